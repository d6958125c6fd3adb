/*
 * Turns result rows into items, property sets or lists of tables. The constructor settles from the
 * column names of the first row whether each column is a key, a value or to be skipped, and the
 * Read methods then go by position alone. Every row passed later must therefore have the same
 * columns in the same order. ReadItem and ReadProperties rebuild the shared m_values at each call;
 * its entries borrow from the row and from m_blobs, so the row must stay unchanged until the call
 * returns.
 */
#include "VelDBHandlerFlat.Result.h"

#include "KorCOMClassFactory.h"
#include "KorErrors.h"
#include "KorLog.h"
#include "KorString.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelErrors.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <optional>

namespace vel {

namespace {

using Role = SResultColumn::Role;

// Takes off the outer quotes and halves the doubled ones inside: "a""b" in quotes becomes a"b. A
// name that does not start with a quote is returned as it is.
String Unquoted(StringView identifier) {
    if (identifier.size() < 2 || identifier.front() != u'"') return String(identifier);
    return CKorStringHelper::Replace(identifier.substr(1, identifier.size() - 2), u"\"\"", u"\"");
}

// The table and the column in the name of a result column.
SColumnReference GetITAndPropFromColumn(StringView name) try {
    const SColumnReference reference = SplitColumnReference(name);
    // Only a name that lacks its type is refused here; an empty name passes.
    if (reference.Type.empty() && !name.empty()) throw KorError(ErrUnknownItemtypeOrProperty).With(name, name);
    return reference;
}
KOR_FRAME

// What a column of a table holds: a property or a pre-calculated one.
struct SColumnSource {
    const SSchemaType* Table;
    const SProperty* Property;
    const SPreCalc* PreCalc;

    // The order of the tests matters: Property is null for a pre-calculated column.
    bool IsDerived() const { return PreCalc || Property->ItemType != Table->Name; }
};

// None for a column that the model does not know, as one that another process has added since the model was loaded.
std::optional<SColumnSource> FindSource(const SSchemaType& table, StringView column) {
    if (const SProperty* property = FindPropertyOfColumn(table, column))
        return SColumnSource{&table, property, nullptr};
    for (const SPreCalc& preCalc : table.PreCalcs) {
        if (PreCalcColumnName(preCalc.Name) == column) return SColumnSource{&table, nullptr, &preCalc};
    }
    // Tried last, so that a column of the table itself goes before an inherited property found by
    // its plain name.
    if (const SProperty* inherited = table.FindProperty(column)) return SColumnSource{&table, inherited, nullptr};
    return std::nullopt;
}

// The same for a column as a statement names it, which must be known.
SColumnSource FindSourceOfArgument(const CVelSchemaModel& model, StringView argument) {
    const SColumnReference reference = GetITAndPropFromColumn(argument);
    const SSchemaType& table = model.GetItemType(Unquoted(reference.Type));
    const String column = Unquoted(reference.Property);
    if (const std::optional<SColumnSource> source = FindSource(table, column)) return *source;
    throw KorError(ErrUndefinedError)
        .With(u"Reason", u"a column that was read stands for no property of its table")
        .With(u"SchemaType", table.Name)
        .With(u"Column", column);
}

SResultColumn DefineValue(const SColumnSource& source) {
    // IsBool and IsDate stay false, so a pre-calculated number reaches the client as the plain
    // number that was read.
    if (source.PreCalc) return {.Name = source.PreCalc->Name, .Namespace = source.PreCalc->Namespace};
    const SProperty& property = *source.Property;
    return {.Name = property.Name,
            .Namespace = property.Namespace,
            .IsBool = property.Type == PropertyType::Bool,
            .IsDate = property.Type == PropertyType::Date};
}

// An argument as the client knows it, whichever table served it: by the type that declares the property.
String DeclaredName(const SColumnSource& source) {
    if (source.PreCalc) return source.Table->Name + u'.' + source.PreCalc->Name;
    const SProperty& property = *source.Property;
    // A key that is not declared by SCHEMA_TYPE_ITEM is named after the table it was read from.
    // Any other property goes by its declaring type: p, declared by A and read from the flattened
    // table of B, is named A.p.
    const bool keyOfOtherRoot = property.Name == KeyColumn && property.ItemType != SCHEMA_TYPE_ITEM;
    return (keyOfOtherRoot ? source.Table->Name : property.ItemType) + u'.' + property.Name;
}

// The value is named after the call, and has the namespace and the type of the first property among the arguments;
// without one, no namespace.
SResultColumn DefineFunctionValue(const CVelSchemaModel& model, StringView text) {
    const SFunctionCall call = SplitFunctionCall(text);
    const auto first = std::ranges::find_if_not(call.Arguments, IsLiteral);
    SResultColumn column;
    // Only the namespace and the two type flags of this survive; the name is replaced below.
    if (first != call.Arguments.end()) column = DefineValue(FindSourceOfArgument(model, *first));

    std::vector<String> arguments;
    for (const StringView argument : call.Arguments) {
        arguments.push_back(IsLiteral(argument) ? String(argument)
                                                : DeclaredName(FindSourceOfArgument(model, argument)));
    }
    column.Name = Format(u"%s(%s)", Unquoted(call.Name), CKorStringHelper::UnTokenizeString(arguments, u","));
    // Otherwise a count of 3 over a bool property would be read as true. IsDate needs no such
    // reset, since AddValue ignores it for whole numbers.
    if (os::EqualsNoCase(call.Name, u"count")) column.IsBool = false;
    return column;
}

// A column that the model does not know yet is passed over until the store loads the model that has it.
SResultColumn DefineTableValue(const SSchemaType& table, StringView name, bool withDerived) {
    // Keeps the table, from which ReadSchemaTypes takes the name. A key does not become a value;
    // ReadItem passes it on as the identity.
    if (name == KeyColumn) return {.Use = Role::Key, .Table = &table};
    const std::optional<SColumnSource> source = FindSource(table, name);
    // A skipped column still gets an entry, so that the positions in m_columns match those in the
    // row.
    if (!source || (!withDerived && source->IsDerived())) return {.Use = Role::Skipped};
    return DefineValue(*source);
}

std::vector<SResultColumn> DefineItemProperties(const CVelSchemaModel& model, KorDBRow row, bool withDerived) try {
    std::vector<SResultColumn> columns;
    columns.reserve(row.size());
    const SSchemaType* table = nullptr;  // That of the column before, and so mostly of this one.
    for (const SKorDBField& field : row) {
        // Tested before the name is split, because the arguments of a call hold column references
        // of their own.
        if (IsFunctionCall(model, field.Name)) {
            columns.push_back(DefineFunctionValue(model, field.Name));
            continue;
        }
        const SColumnReference reference = GetITAndPropFromColumn(field.Name);
        if (!table || table->Name != reference.Type) table = model.FindType(reference.Type);
        columns.push_back(
            DefineTableValue(table ? *table : model.GetItemType(reference.Type), reference.Property, withDerived));
    }
    return columns;
}
KOR_FRAME

bool HoldsGuid(const SResultColumn& column, const SKorDBField& field) {
    // A table joined by LEFT OUTER JOIN gives a NULL key where the item has no row in it, so this
    // also tells whether the item has one.
    return column.Use == Role::Key && field.Type == KORDBTYPE_STRING && !field.StringValue.empty();
}

}  // namespace

CResultReader::CResultReader(const CVelSchemaModel& model, CKorCOMClassFactory& factory, KorDBRow firstRow,
                             bool withDerived)
    : m_keys(factory.CreateObject<IVelPropertyKeys>(CLSID__VelPropertyKeys, u"VelItemsLib::_VelPropertyKeys")),
      m_columns(DefineItemProperties(model, firstRow, withDerived)) {
    // A row yields at most one value for each column, so m_values does not grow beyond this.
    m_values.reserve(m_columns.size());
}

ComPtr<IVelItem> CResultReader::ReadItem(KorDBRow row, CStr schemaType) {
    const char16_t* guid = nullptr;
    // The first key that holds a GUID wins. If none does, `guid` stays null and is passed on so.
    // The pointer refers to the text in the row.
    for (std::size_t i = 0; i < row.size() && !guid; ++i) {
        if (HoldsGuid(m_columns[i], row[i])) guid = row[i].StringValue.c_str();
    }
    ReadValues(row);

    ComPtr<IVelItem> item;
    Check(m_keys->CreateItem(schemaType.c_str(), guid, m_values.data(), ULONG(m_values.size()), item.Put()));
    return item;
}

ComPtr<IVelItemProperties> CResultReader::ReadProperties(KorDBRow row) {
    ReadValues(row);
    ComPtr<IVelItemProperties> properties;
    Check(m_keys->CreateProperties(m_values.data(), ULONG(m_values.size()), properties.Put()));
    return properties;
}

String CResultReader::ReadSchemaTypes(KorDBRow row) const {
    String tables;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!HoldsGuid(m_columns[i], row[i])) continue;
        if (i > 0) tables += u',';
        tables += m_columns[i].Table->Name;
    }
    return tables;
}

void CResultReader::ReadValues(KorDBRow row) {
    // The entries go before the blobs that they refer to.
    m_values.clear();
    m_blobs.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A NULL leaves no entry, so the client gets no such property rather than an empty one.
        // The entries thus do not line up with the columns, and each carries its own key.
        if (!row[i].IsNull && m_columns[i].Use == Role::Value) AddValue(m_columns[i], row[i]);
    }
}

void CResultReader::AddValue(SResultColumn& column, const SKorDBField& field) {
    // 0 means that the key has not been asked for. It is stored in the column, so later rows reuse
    // it.
    if (column.Key == 0) Check(m_keys->Define(column.Name.c_str(), column.Namespace.c_str(), &column.Key));

    VelRowValue entry{.key = column.Key, .length = 0, .value = {}};
    VARIANT& value = entry.value;
    switch (field.Type) {
        case KORDBTYPE_STRING:
            value.vt = VT_BSTR;
            // This is no real BSTR: it points into the string of the row and has no length in
            // front of it. The length travels in the entry instead, and the pointer must not be
            // freed as a BSTR.
            value.bstrVal = const_cast<char16_t*>(field.StringValue.data());  // Only read.
            entry.length = ULONG(field.StringValue.size());
            break;
        case KORDBTYPE_LONG:
        case KORDBTYPE_BOOL:
            // For a bool column, 2 becomes true; for any other it stays 2. Neither kind of variant
            // owns memory, so nothing leaks by detaching it.
            value = (column.IsBool ? Variant(field.LongValue != 0) : Variant(field.LongValue)).Detach();
            break;
        case KORDBTYPE_TIMESTAMP:
        case KORDBTYPE_DOUBLE:
            // The number is the same in both cases; only the tag tells the client that it is a
            // date.
            value.vt = column.IsDate ? VT_DATE : VT_R8;
            value.dblVal = field.DoubleValue;
            break;
        // The entry is a shallow copy; m_blobs owns the data and keeps it until the next row is
        // read.
        case KORDBTYPE_BLOB: value = m_blobs.emplace_back(Variant::Blob(field.BlobValue.Bytes())); break;
        // Returns before the entry is added, so the rest of the row is still read.
        default: KorLog(LogWarning, u"Unknown KorDBType: %d. skipping property %s\n", field.Type, field.Name); return;
    }
    m_values.push_back(entry);
}

}  // namespace vel
