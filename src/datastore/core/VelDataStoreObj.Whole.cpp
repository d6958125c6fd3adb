// What a store does for an item that passes to or from its deleted-items store. Both stores run this code.
#include "VelDataStoreObj.h"
#include "KorString.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

// The receiving store computes them anew. Left on the item, they would count as undefined properties there.
void RemovePreCalcs(const SWholeItem& whole, const CVelSchemaModel& model) {
    for (const String& type : whole.Types)
        for (const SPreCalc& preCalc : model.GetItemType(type).PreCalcs)
            whole.Columns.Remove(preCalc.Name, preCalc.Namespace);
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
    whole.Types =
        CKorStringHelper::TokenizeString(item.Text(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS), u",");
    item.Remove(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS);
    RemovePreCalcs(whole, m_schema.GetModel());

    const ItemList triples = ItemList::Create();
    triples.Add(ItemWithGuid(item.Guid()));
    m_triples.FillItemUnknownProperties(triples);
    whole.Triples = triples.At(0).Properties();
    std::erase_if(whole.Triples, [&](const Property& triple) { return item.Has(triple.name, triple.ns); });
    return whole;
}

bool CVelDataStore::HasDependentLinkTo(StringView guid) {
    return m_database.ExecuteCount(
               CKorDatabase::FormatSQL(u"SELECT EXISTS (SELECT 1 FROM Link WHERE ToGUID = %Q AND LinkType = %d)", guid,
                                       EVelLinkType_Dependent)) != 0;
}

}  // namespace vel
