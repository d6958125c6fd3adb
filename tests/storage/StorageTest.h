#pragma once

#include "SchemaXml.h"
#include "StorageFixture.h"

#include <string>
#include <vector>

namespace vel::test {

using Lines = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The variant type and the value: "8:text".
std::string Describe(const VARIANT& value);
// "name|namespace=type:value" for each property, sorted.
Lines Describe(const PropertyBag& properties);

// A value of any type, converted from a number.
Variant Typed(VARTYPE type, std::int64_t number);
Variant Bytes(std::initializer_list<std::uint8_t> bytes);
// A true that is not VARIANT_TRUE, as C clients write it.
Variant BoolOfOne();

// Each row's values, separated by "|".
Lines Select(CKorDatabase& database, StringView sql);

class StorageTest : public StorageFixture {
protected:
    std::vector<SProperty> ExtendWith(StringView types) { return Extend(Format(u"<schema>%s</schema>", types)); }
    Lines Select(StringView sql) { return test::Select(database, sql); }
    // The stored item with all its properties, those of the triple store included.
    Item Fetch(const Item& item);
    // Updates one property of a stored item through an object that holds nothing else.
    void UpdateOne(const Item& stored, CStr name, CStr ns, const Variant& value);
    // The first element of what the function columns select.
    PropertyBag Evaluate(StringView itemType, std::vector<String> columns);
};

}  // namespace vel::test
