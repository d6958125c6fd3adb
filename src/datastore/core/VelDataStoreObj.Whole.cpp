// What a store does for an item that passes to or from its deleted-items store. Both stores run this code.
#include "VelDataStoreObj.h"
#include "KorString.h"
#include "VelItemFacts.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

// The receiving store computes them anew. Left on the item, they would count as undefined properties there.
void RemovePreCalcs(const SWholeItem& whole, const CVelSchemaModel& model) {
    for (const String& type : whole.Types)
        for (const SPreCalc& preCalc : model.GetItemType(type).PreCalcs)
            whole.Columns.Remove(preCalc.Name, preCalc.Namespace);
}

// Takes an item as FindWithTypes gives it.
SWholeItem WithoutTriples(const Item& item, bool isLink, const CVelSchemaHandler& schema) {
    const String types = item.Text(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS);
    item.Remove(DATASTORE_PROPERTY_SCHEMATYPES, DATASTORE_NOSTORE_NS);
    SWholeItem whole{.Columns = item, .Types = CKorStringHelper::TokenizeString(types, u","), .IsLink = isLink};
    if (!isLink) item.SetSchemaType(schema.GetLowermostChild(whole.Types).Name);
    RemovePreCalcs(whole, schema.GetModel());
    return whole;
}

void AddTriples(WholeItems& wholes, CVelDBHandlerRDF& triples) {
    const ItemList holders = ItemList::Create();
    for (const auto& [guid, whole] : wholes) holders.Add(ItemWithGuid(guid));
    triples.FillItemUnknownProperties(holders);

    for (const Item& holder : holders.Items()) {
        SWholeItem& whole = wholes.at(holder.Guid());
        whole.Triples = holder.Properties();
        std::erase_if(whole.Triples, [&](const Property& triple) { return whole.Columns.Has(triple.name, triple.ns); });
    }
}

// A column that holds NULL against its default would take the default in the other store.
void MarkNullColumns(WholeItems& wholes, const CVelSchemaModel& model) {
    for (auto& [guid, whole] : wholes) {
        for (const String& type : whole.Types) {
            for (const SProperty& property : model.GetItemType(type).Properties) {
                const bool mayHoldNull = property.CanBeNull && !property.DefaultValue.empty();
                if (!mayHoldNull || whole.Columns.Has(property.Name, property.Namespace)) continue;
                whole.Columns.Set(property.Name, property.Namespace, Variant::Null());
            }
        }
    }
}

}  // namespace

WholeItems CVelDataStore::FetchWhole(std::span<const String> guids) {
    WholeItems found = FetchWholeOf(SCHEMA_TYPE_ITEM, guids);
    std::vector<String> others(guids.begin(), guids.end());
    std::erase_if(others, [&](const String& guid) { return found.contains(guid); });
    found.merge(FetchWholeOf(SCHEMA_TYPE_LINK, others));
    return found;
}

WholeItems CVelDataStore::FetchWholeOf(StringView rootType, std::span<const String> guids) {
    WholeItems found;
    for (const Item& item : FindWithTypes(rootType, guids))
        found.emplace(item.Guid(), WithoutTriples(item, rootType == SCHEMA_TYPE_LINK, m_schema));
    AddTriples(found, m_triples);
    MarkNullColumns(found, m_schema.GetModel());
    return found;
}

bool CVelDataStore::HasDependentLinkTo(StringView guid) {
    return m_database.ExecuteCount(
               CKorDatabase::FormatSQL(u"SELECT EXISTS (SELECT 1 FROM Link WHERE ToGUID = %Q AND LinkType = %d)", guid,
                                       EVelLinkType_Dependent)) != 0;
}

bool CVelDataStore::IsLive(StringView guid) {
    const String stored = StoredGuid(guid);
    return m_database.ExecuteCount(CKorDatabase::FormatSQL(
               u"SELECT EXISTS (SELECT 1 FROM Item WHERE GUID = %Q) OR EXISTS (SELECT 1 FROM Link WHERE GUID = %Q)",
               stored, stored)) != 0;
}

}  // namespace vel
