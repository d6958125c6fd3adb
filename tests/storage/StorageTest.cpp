/*
 * Gives the storage tests their shared helpers, which turn variants, property bags and rows into
 * comparable text and bundle the usual reads and changes. Describe keeps the variant type beside
 * the value, while Select drops it and shows just what the column holds. Fetch joins both stores:
 * the row from `flat` first, then the rest from `triples`.
 */
#include "StorageTest.h"

#include "KorString.h"
#include "KorVariant.h"

#include <algorithm>

namespace vel::test {

namespace {

// A number and the same digits as text look alike here, as do a null and the text NULL; an empty
// blob is a lone x.
String TextOf(const SKorDBField& field) {
    switch (field.Type) {
        case KORDBTYPE_NULL: return u"NULL";
        case KORDBTYPE_STRING: return field.StringValue;
        case KORDBTYPE_LONG: return Format(u"%d", field.LongValue);
        case KORDBTYPE_BLOB: return u"x" + CKorStringHelper::BytesToHexString(field.BlobValue.Bytes());
        default: return Format(u"%.10g", field.DoubleValue);
    }
}

}  // namespace

std::string Describe(const VARIANT& value) {
    String text;
    if (value.vt == VT_BSTR) {
        text = BstrView(value.bstrVal);
    } else if (value.vt == VT_DATE || CKorVariant::IsFloatType(value)) {
        // Dates print as day numbers with 15 significant digits, such as 7:39448.5.
        text = Format(u"%.15g", AsDouble(value));
    } else if (value.vt != VT_EMPTY) {
        text = CKorVariant::ToXSDString(value).Text;
    }
    return ToUtf8(Format(u"%d:", value.vt) + text);
}

Lines Describe(const PropertyBag& properties) {
    Lines lines;
    for (const Property& property : properties.Properties()) {
        lines.push_back(ToUtf8(property.name + u'|' + property.ns + u'=') + Describe(property.value));
    }
    std::ranges::sort(lines);
    return lines;
}

Variant Typed(VARTYPE type, std::int64_t number) {
    return ChangeType(Variant(number), type);
}

Variant Bytes(std::initializer_list<std::uint8_t> bytes) {
    return Variant::Blob({bytes.begin(), bytes.size()});
}

Variant BoolOfOne() {
    Variant value(true);
    value.boolVal = 1;
    return value;
}

Lines Select(CKorDatabase& database, StringView sql) {
    Lines lines;
    database.Execute(sql, [&](KorDBRow row) {
        std::vector<String> values;
        for (const SKorDBField& field : row) values.push_back(TextOf(field));
        lines.push_back(ToUtf8(CKorStringHelper::UnTokenizeString(values, u"|")));
    });
    return lines;
}

Item StorageTest::Fetch(const Item& item) {
    const Item stored = flat.GetItemByGUID(schema, item.Guid());
    if (!stored) throw std::runtime_error("The item is not stored.");
    const ItemList list = ItemList::Create();
    // The fill works on a list and changes the item in place, so `stored` has the added properties
    // on return.
    list.Add(stored);
    triples.FillItemUnknownProperties(list);
    return stored;
}

void StorageTest::UpdateOne(const Item& stored, CStr name, CStr ns, const Variant& value) {
    // A fresh item has no other marked property that the update could write.
    const Item change = Item::Create();
    change.SetGuid(stored.Guid());
    change.Set(name, ns, value);
    Update(change);
}

PropertyBag StorageTest::Evaluate(StringView itemType, std::vector<String> columns) {
    const ItemList rows = flat.GetItems(schema, {.ItemType = String(itemType),
                                                 .Columns = std::move(columns),
                                                 .FunctionColumns = true,
                                                 .ReportSchemaTypes = true});
    // The query has to give at least one row, as the first element is read.
    return PropertyBag(AsObject<IVelItemProperties>(rows.Element(0)));
}

}  // namespace vel::test
