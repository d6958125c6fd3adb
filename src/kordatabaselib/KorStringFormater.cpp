#include "KorErrors.h"
#include "KorString.h"

namespace vel {

CKorStringHelper::FormatDataType CKorStringHelper::GetFormatDataType(StringView format, StringView field) {
    if (field.empty()) ThrowInvalidStringFormat(format, u"empty format field");

    const auto endsInOneOf = [&](StringView letters) { return letters.find(field.back()) != StringView::npos; };
    if (endsInOneOf(u"sSnp")) return FormatDataType::Text;
    if (endsInOneOf(u"cCdiouxX")) return FormatDataType::Integer;
    if (endsInOneOf(u"eEfgG")) return FormatDataType::Floating;
    ThrowInvalidStringFormat(format, Format(u"unsupported format:%s", field));
}

void CKorStringHelper::ThrowInvalidStringFormat(StringView format, StringView invalidItem, std::source_location where) {
    CKorException error = KorError(ErrInvalidStringFormat, where).With(u"String", format);
    if (!invalidItem.empty()) error.AddValue(u"Invalid item", invalidItem);
    throw error;
}

}  // namespace vel
