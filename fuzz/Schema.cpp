// The input is a series of schema documents, separated by form feeds. They extend a filled store with soft delete.
#include "SampleStore.h"
#include "SchemaMutator.h"

#include "KorString.h"
#include "os/XmlDom.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace vel::test {
namespace {

namespace fs = std::filesystem;

StoreClient Open(StringView name) {
    return StoreClient(ScratchPath(name), QuietStoreFlags | EVelDataStoreInitFlags_EnableSoftDelete);
}

String Field(const Item& description, CStr name) {
    return description.Text(name, DATASTORE_INTERNAL_NS);
}

// The types, their properties and their relations, in no order that depends on how they were loaded.
String DescribeSchema(const StoreClient& store) {
    std::vector<String> lines;
    for (const StringView kind : {u"__SchemaItem", u"__SchemaProperty", u"__SchemaInheritance"})
        for (const Item& item : store.Get(kind)) lines.push_back(item.ToText());
    std::ranges::sort(lines);
    return CKorStringHelper::UnTokenizeString(lines, u"\n");
}

// By their GUIDs.
std::map<String, String> TypeNames(const StoreClient& store) {
    std::map<String, String> names;
    for (const Item& type : store.Get(u"__SchemaItem")) names[type.Guid()] = Field(type, SCHEMA_PROPERTY_ITEMTYPE);
    return names;
}

// The store as it is before any extension. One of its items is in the deleted-items store.
struct Baseline {
    Baseline() {
        const StoreClient store = Open(u"baseline");
        AddSampleItems(store);
        store.SoftDelete(store.Get(u"Item", u"Item.Title = \"Work\""));
        items = store.Get(u"Item*");
        types = TypeNames(store);
    }

    StoreClient OpenCopy() const {
        const fs::path copy = ToUtf8(ScratchPath(u"copy"));
        fs::remove_all(copy);
        fs::copy(ToUtf8(ScratchPath(u"baseline")), copy, fs::copy_options::recursive);
        return Open(u"copy");
    }

    std::vector<Item> items;
    std::map<String, String> types;
};

// A value may change its type when it moves into a column, so only its presence is checked.
void RequireProperties(const Item& actual, const Item& expected, const char* promise) {
    Require(bool(actual), promise, expected.ToText());
    for (const Property& property : expected.Properties())
        Require(actual.Has(property.name, property.ns), promise, expected.ToText() + u"\n" + actual.ToText());
}

// True when the store took the document.
bool Extend(const StoreClient& store, StringView xml, String& schema) {
    if (const auto failure = FailureOf([&] { store.ExtendSchema(xml); })) {
        RequireClearRefusal(*failure);
        RequireEqual(DescribeSchema(store), schema, "a refused document changes nothing");
        return false;
    }
    schema = DescribeSchema(store);
    return true;
}

Variant SampleValue(StringView type) {
    if (type == u"string") return u"text";
    if (type == u"guid") return u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    if (type == u"blob") return Variant::Blob(std::vector<std::uint8_t>{0, 7});
    if (type == u"date") return Variant::Date(39630.5);
    if (type == u"float") return 2.5;
    return type == u"bool" ? Variant(true) : Variant(42);
}

std::vector<Item> FieldsOf(const StoreClient& store, StringView type) {
    ComPtr<IVelEnum> fields;
    Check(store.SchemaInfo()->GetFieldProperties(Bstr(type).Get(), fields.Put()));
    return ItemList(fields).Items();
}

bool DerivesFromItem(const StoreClient& store, StringView type) {
    const String itemField = FieldsOf(store, SCHEMA_TYPE_ITEM).front().Guid();
    return std::ranges::count(FieldsOf(store, type), itemField, &Item::Guid) > 0;
}

// An item of the type that has a value for each of the fields, other than the key and those of the store's namespaces.
Item SampleOf(StringView type, const std::vector<Item>& fields) {
    Item item = NewItem(type, u"sample");
    for (const Item& field : fields) {
        const String name = Field(field, SCHEMA_PROPERTY_NAME), ns = Field(field, SCHEMA_PROPERTY_NAMESPACE);
        if (ns.find(u".vantrel.") == String::npos && name != ITEM_PROPERTY_GUID)
            item.Set(name, ns, SampleValue(Field(field, SCHEMA_PROPERTY_TYPE)));
    }
    return item;
}

// The store may refuse the item: the schema can demand what it lacks. But what the store takes, it must keep.
void CheckLifeOf(const StoreClient& store, const Item& item) {
    Item stored;
    if (const auto failure = FailureOf([&] { stored = store.Add(item.Duplicate()); }))
        return RequireClearRefusal(*failure);
    const Item fetched = store.Fetch(stored);
    RequireProperties(fetched, item, "an added item keeps its properties");

    fetched.SetMarks(true);
    store.Update(fetched);
    store.SoftDelete(fetched);
    store.Restore(store.GetDeleted(u"Item*", Format(u"DeleteInfo.OriginalGUID = \"%s\"", stored.Guid())));
    RequireProperties(store.Fetch(stored), fetched, "a restored item keeps its properties");
}

void CheckUsable(const StoreClient& store, const Baseline& baseline) {
    for (const Item& item : baseline.items)
        RequireProperties(store.Fetch(item), item, "an extension keeps the properties of the items");
    store.Restore(store.GetDeleted());
    Require(store.Count(u"Item") == LONG(baseline.items.size()) + 1, "an item deleted earlier can be restored");
    store.Add(NewItem(SCHEMA_TYPE_IMAGE, u"plain"));
}

void CheckNewTypes(const StoreClient& store, const Baseline& baseline) {
    const std::map<String, String> names = TypeNames(store);
    for (const Item& relation : store.Get(u"__SchemaInheritance")) {
        const String subject = Field(relation, SCHEMA_PROPERTY_SUBJECTGUID);
        if (baseline.types.contains(subject)) continue;
        const bool aspect = Field(relation, SCHEMA_PROPERTY_INHERITANCETYPE) == SCHEMA_XML_ASPECTOF;
        const String& type = names.at(aspect ? Field(relation, SCHEMA_PROPERTY_OBJECTGUID) : subject);
        if (DerivesFromItem(store, type)) CheckLifeOf(store, SampleOf(type, FieldsOf(store, names.at(subject))));
    }
}

}  // namespace

void FuzzText(StringView text) {
    static const Baseline baseline;
    // Most inputs are refused, and leave the store fit for the next.
    static StoreClient store = baseline.OpenCopy();
    static const String firstSchema = DescribeSchema(store);

    String schema = firstSchema;
    std::vector<String> taken;
    for (const String& xml : CKorStringHelper::TokenizeString(text, u"\f")) {
        // Malformed XML gets no further than the parser, and asking that alone is a hundred times faster.
        if (os::XmlDocument::Parse(xml) && Extend(store, xml, schema)) taken.push_back(xml);
    }
    if (taken.empty()) return;

    store = {};
    store = Open(u"copy");
    RequireEqual(DescribeSchema(store), schema, "the schema survives reopening");
    CheckUsable(store, baseline);
    CheckNewTypes(store, baseline);

    for (const String& xml : taken) store.ExtendSchema(xml);
    RequireEqual(DescribeSchema(store), schema, "merging a document again changes nothing");

    store = {};
    store = baseline.OpenCopy();
}

}  // namespace vel::test

// Nearly every change to single bytes spoils the XML, so most changes are to whole attribute values and elements.
extern "C" std::size_t LLVMFuzzerCustomMutator(char* bytes, std::size_t size, std::size_t capacity, unsigned seed) {
    return vel::test::MutateSchemaXml({bytes, capacity}, size, seed);
}
