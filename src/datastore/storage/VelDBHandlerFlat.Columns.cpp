#include "VelDBHandlerFlat.Columns.h"

#include "KorLog.h"
#include "KorString.h"
#include "VelErrors.h"

#include <vel/Variant.h>

namespace vel {

namespace {

bool LooksLikeGuid(StringView text) {
    constexpr std::size_t BracedLength = 38;
    return text.size() == BracedLength && text.front() == u'{' && text.back() == u'}';
}

}  // namespace

const SProperty* FindPropertyOfColumn(const SSchemaType& type, StringView column) {
    if (const SProperty* own = type.FindOwnProperty(column)) return own;
    if (!type.Flattened) return nullptr;

    // Names may hold "_" themselves, so only the schema can tell where the owner's name ends.
    for (const SSchemaType* owner : type.GetFlattenedOwners()) {
        const String prefix = FlattenedColumnName(owner->Name, {});
        if (!column.starts_with(prefix)) continue;
        if (const SProperty* copied = owner->FindOwnProperty(column.substr(prefix.size()))) return copied;
    }
    return nullptr;
}

// Of the kinds that take texts, a text that looks like one is a GUID's.
std::optional<PropertyType> GetSchemaPropertyType(const VARIANT& value) {
    if (value.vt == VT_BSTR && LooksLikeGuid(BstrView(value.bstrVal))) return PropertyType::Guid;
    const std::optional<PropertyType> kind = FirstPropertyTypeTaking(value.vt);
    if (!kind) KorLog(LogDebug, u"No matching schema type for VariantType %d.\n", value.vt);
    return kind;
}

CKorException TypeMismatch(const SProperty& property, const VARIANT& value, std::source_location where) {
    const std::optional<PropertyType> kind = GetSchemaPropertyType(value);
    return KorError(ErrPropertyTypeMismatch, where)
        .With(u"Property", property.Name)
        .With(u"PropertyNS", property.Namespace)
        .With(u"TypeInSchema", WordOf(property.Type))
        .With(u"TypeInItem", kind ? WordOf(*kind) : StringView());
}

SColumnReference SplitColumnReference(StringView text) {
    const std::size_t dot = text.find(u'.');
    if (dot == StringView::npos) return {{}, text};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

bool IsFunctionCall(const CVelSchemaModel& model, StringView text) {
    return text.find(u'(') != StringView::npos && !model.FindType(SplitColumnReference(text).Type);
}

SFunctionCall SplitFunctionCall(StringView text) {
    const std::size_t open = text.find(u'(');
    SFunctionCall call{text.substr(0, open), {}};

    StringView list = text.substr(open + 1);
    list = list.substr(0, list.find_last_not_of(u") ") + 1);

    std::size_t start = 0;
    char16_t quote = 0;  // A doubled quote closes and reopens, which comes to the same.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (quote) {
            if (list[i] == quote) quote = 0;
        } else if (list[i] == u'\'' || list[i] == u'"') {
            quote = list[i];
        } else if (list[i] == u',') {
            call.Arguments.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    call.Arguments.push_back(list.substr(start));
    return call;
}

bool IsLiteral(StringView argument) {
    // The name of a type begins with a letter.
    constexpr StringView LiteralStarts = u"'+-.0123456789";
    const StringView text = CKorStringHelper::TrimLeft(argument);
    return text.find(u'.') == StringView::npos || LiteralStarts.find(text.front()) != StringView::npos;
}

}  // namespace vel
