// What a store does for an item that passes to or from its deleted-items store. Both stores run this code.
#include <algorithm>

#include "KorString.h"
#include "VelDataStoreObj.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

// The receiving store computes them anew. Left on the item, they would count as undefined properties there.
void RemovePreCalcs(const SWholeItem& whole, const CVelSchemaModel& model) {
    for (const String& type : whole.Types)
        for (const SPreCalc& preCalc : model.GetItemType(type).PreCalcs) whole.Columns.Remove(preCalc.Name, preCalc.Namespace);
}

// Those of the item's types that the model knows, and that its schema type does not imply.
std::vector<String> FurtherTypes(const SWholeItem& whole, const CVelSchemaModel& model) {
    const SSchemaType& own = model.GetItemType(whole.Columns.SchemaType());
    const SchemaTypeList ancestors = own.GetParents();
    std::vector<String> further = whole.Types;
    std::erase_if(further, [&](const String& name) {
        const SSchemaType* type = model.FindType(name);
        return !type || type == &own || Contains(ancestors, type);
    });
    return further;
}

}  // namespace

SWholeItem CVelDataStore::FetchWhole(StringView guid) {
    SWholeItem whole{FindItem(SCHEMA_TYPE_ITEM, guid, true)};
    if (whole) {
        whole.Columns.SetSchemaType(GetReportedType(whole.Columns).Name);
    } else {
        const String query = QueryEquals(u"Link.GUID", StoredGuid(guid));
        whole.Columns = GetImpl({.ItemType = SCHEMA_TYPE_LINK, .Query = query, .RecordSchemaTypes = true}).At(0);
        whole.IsLink = true;
        if (!whole) return {};
    }
    const Item& item = whole.Columns;
    whole.Types = CKorStringHelper::TokenizeString(item.Text(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS), u",");
    item.Remove(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS);
    RemovePreCalcs(whole, m_schema.GetModel());

    const ItemList triples = ItemList::Create();
    triples.Add(ItemWithGuid(item.Guid()));
    m_triples.FillItemUnknownProperties(triples);
    whole.Triples = triples.At(0).Properties();
    std::erase_if(whole.Triples, [&](const Property& triple) { return item.Has(triple.name, triple.ns); });
    return whole;
}

void CVelDataStore::InsertWhole(const SWholeItem& whole) {
    if (const std::vector<String> types = FurtherTypes(whole, m_schema.GetModel()); !types.empty())
        whole.Columns.Set(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS, CKorStringHelper::UnTokenizeString(types, u","));
    InsertItem(whole.Columns, whole.Triples);
}

bool CVelDataStore::HasDependentLinkTo(StringView guid) {
    return m_database.ExecuteCount(CKorDatabase::FormatSQL(
               u"SELECT EXISTS (SELECT 1 FROM Link WHERE ToGUID = %Q AND LinkType = %d)", guid, EVelLinkType_Dependent)) != 0;
}

}  // namespace vel
