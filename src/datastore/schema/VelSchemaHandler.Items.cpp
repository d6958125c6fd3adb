// The schema itself, answered as items.
#include "VelSchemaHandler.h"

#include "KorErrors.h"
#include "KorGUID.h"
#include "VelErrors.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

namespace vel {
namespace {

// DescriberFor knows these three names and no others, so a further kind of schema item needs a
// name here, a describer and a branch there.
constexpr StringView TypeItems = u"__SchemaItem";
constexpr StringView PropertyItems = u"__SchemaProperty";
constexpr StringView InheritanceItems = u"__SchemaInheritance";

struct Field {
    CStr name;
    Variant value;
};

// The GUID goes through GUIDToString, as do the GUID fields of the describers below, so a reader
// can match an item's GUID against them as text.
void AddItem(const ItemList& items, StringView itemType, const GUID& guid, std::initializer_list<Field> fields) {
    const Item item = Item::Create(itemType);
    item.SetGuid(CKorGUID::GUIDToString(guid));
    for (const Field& field : fields) item.Set(field.name, DATASTORE_INTERNAL_NS, field.value);
    items.Add(item);
}

void DescribeType(const ItemList& items, const SSchemaType& type) {
    AddItem(items, TypeItems, type.GUID,
            {{SCHEMA_PROPERTY_ISROOT, type.Root},
             {SCHEMA_PROPERTY_ISABSTRACT, type.IsAbstract},
             {SCHEMA_PROPERTY_ITEMTYPE, type.Name}});
}

void DescribeProperties(const ItemList& items, const SSchemaType& type) {
    // Only the type's own properties are listed. An inherited one appears under the ancestor that
    // declares it, so readers must follow the inheritance items to find it.
    for (const SProperty& property : type.Properties) {
        AddItem(items, PropertyItems, property.GUID,
                {{SCHEMA_PROPERTY_NAME, property.Name},
                 {SCHEMA_PROPERTY_NAMESPACE, property.Namespace},
                 {SCHEMA_PROPERTY_ITEMTYPEGUID, CKorGUID::GUIDToString(type.GUID)},
                 {SCHEMA_PROPERTY_TYPE, WordOf(property.Type)},
                 {SCHEMA_PROPERTY_CANBENULL, property.CanBeNull},
                 {SCHEMA_PROPERTY_DEFAULTVALUE, property.DefaultValue}});
    }
}

// Makes one item per direct link, with `type` as subject and the parent or aspect target as
// object. Two parents and one aspect target give three items.
void DescribeInheritance(const ItemList& items, const SSchemaType& type) {
    const auto describe = [&](const SchemaTypeList& targets, StringView kind) {
        for (const SSchemaType* target : targets) {
            // A link has no GUID of its own, so these items all carry the null one; subject,
            // object and kind tell them apart.
            AddItem(items, InheritanceItems, GUID_NULL,
                    {{SCHEMA_PROPERTY_SUBJECTGUID, CKorGUID::GUIDToString(type.GUID)},
                     {SCHEMA_PROPERTY_OBJECTGUID, CKorGUID::GUIDToString(target->GUID)},
                     {SCHEMA_PROPERTY_INHERITANCETYPE, kind}});
        }
    };
    describe(type.Parents, SCHEMA_XML_PARENT);
    describe(type.AspectOf, SCHEMA_XML_ASPECTOF);
}

using Describer = void (*)(const ItemList&, const SSchemaType&);

// Names are compared exactly, case included. Null means that the name is no schema item type, and
// callers must test for it.
Describer DescriberFor(StringView itemType) {
    if (itemType == TypeItems) return DescribeType;
    if (itemType == PropertyItems) return DescribeProperties;
    if (itemType == InheritanceItems) return DescribeInheritance;
    return nullptr;
}

}  // namespace

bool CVelSchemaHandler::IsSchemaItemType(StringView typeName) {
    return DescriberFor(typeName) != nullptr;
}

ItemList CVelSchemaHandler::GetItems(StringView typeName, StringView query) const try {
    ItemList items = ItemList::Create();
    const Describer describe = DescriberFor(typeName);
    // Checked before the query, so an unknown name fails with this error whatever the query holds.
    if (!describe) throw KorError(ErrInvalidSchematype);
    if (!query.empty()) throw KorError(ErrUnimplemented);
    for (const SSchemaType* type : GetModel().Types()) describe(items, *type);
    return items;
}
KOR_FRAME

std::int32_t CVelSchemaHandler::GetItemCount(StringView typeName, StringView query) const try {
    // Builds every item just to count them, and so fails for the same names and queries as
    // GetItems.
    return std::int32_t(GetItems(typeName, query).Count());
}
KOR_FRAME

}  // namespace vel
