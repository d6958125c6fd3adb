/*
 * Moves values in two passes: one query over the triples gathers the values by item in m_found,
 * then MoveItem handles one item at a time. For each item it picks the columns that can take a
 * value, updates the flat row and removes just the triples that moved. STarget lets the same code
 * serve the main and the deleted database.
 */
#include "VelUpdateHandler.h"

#include <algorithm>
#include <utility>

#include "KorDatabase.h"
#include "ScopeTimer.h"
#include "VelDBHandlerFlat.Grid.h"
#include "VelDBHandlerFlat.Rows.h"

namespace vel {
namespace {

// Gives only the right-hand side of a condition, to follow the predicate column. The list must not
// be empty, which Move sees to by returning early.
String PredicateCondition(std::span<const SProperty> properties) {
    String list;
    for (const SProperty& property : properties) {
        if (!list.empty()) list += u',';
        CKorDatabase::AppendSQLText(list, CVelDBHandlerRDF::PropToPredicateURL(property.Name, property.Namespace));
    }
    return u" IN (" + list + u')';
}

// The value that fits the column, or null. One of a fitting kind may still be beyond what the column holds: an unsigned
// integer above the largest signed one stays where it is.
const Property* FindValueFor(const SProperty& column, std::span<const Property> values) {
    // Name and namespace must both match, since the same name may occur in several namespaces.
    const auto found = std::ranges::find_if(
        values, [&](const Property& value) { return value.name == column.Name && value.ns == column.Namespace; });
    if (found == values.end()) return nullptr;
    const std::span<const VARTYPE> fitting = InfoOf(column.Type).VariantTypes;
    const bool fits = std::ranges::find(fitting, found->value.vt) != fitting.end() && ColumnTakes(column, found->value);
    return fits ? &*found : nullptr;
}

// Tells whether a new row could be made from these values alone: a column that is neither nullable
// nor defaulted needs a value that fits it, not just one of its name.
bool FillsMandatoryColumns(const SSchemaType& type, std::span<const Property> values) {
    return std::ranges::all_of(type.Properties, [&](const SProperty& column) {
        return column.CanBeNull || !column.DefaultValue.empty() || FindValueFor(column, values);
    });
}

// Whether a row in `type` suits an item with rows in `has`: as an aspect of it, or as the next step down from it.
bool CanJoin(const SSchemaType& type, const SchemaTypeList& has) {
    const auto isHeld = [&](const SSchemaType* other) { return Contains(has, other); };
    if (type.IsAspect()) return std::ranges::any_of(type.AspectOf, isHeld);
    // A root type never joins an item that lacks its row, and a derived one needs a row in each
    // direct parent first.
    if (type.Root || !std::ranges::all_of(type.Parents, isHeld)) return false;

    // Other rows must lie on the new type's own line of descent. Say B and D both derive from A:
    // an item with rows in A and B can't take D, because B is no ancestor of D. Aspects don't
    // count here.
    const SchemaTypeList ancestors = type.GetParents();
    return std::ranges::all_of(has,
                               [&](const SSchemaType* own) { return own->IsAspect() || Contains(ancestors, own); });
}

}  // namespace

// Member pointers pick the operations, so a database, its model and its handlers' methods must be
// given as one matching set.
struct CUpdateHandler::STarget {
    CKorDatabase& Database;
    const CVelSchemaModel& Model;
    decltype(&CVelDBHandlerRDF::GetStatements) GetStatements;
    decltype(&CVelDBHandlerRDF::RemoveProperties) RemoveProperties;
    decltype(&CVelDBHandlerFlat::GetItemByGUID) GetItemByGUID;
    SStoredProperties (CVelDBHandlerFlat::*UpdateItem)(const CVelSchemaHandler&, const Item&, bool);
};

void CUpdateHandler::UpdatePropertiesFromRDFToFlat(std::span<const SProperty> added) try {
    Move({m_schema.GetDB(), m_schema.GetModel(), &CVelDBHandlerRDF::GetStatements, &CVelDBHandlerRDF::RemoveProperties,
          &CVelDBHandlerFlat::GetItemByGUID, &CVelDBHandlerFlat::UpdateItem},
         added);
}
KOR_FRAME

void CUpdateHandler::UpdateDeletedDBPropertiesFromRDFToFlat(std::span<const SProperty> added) try {
    Move({m_schema.GetDeletedDB(), m_schema.GetDeletedModel(), &CVelDBHandlerRDF::GetDeletedDBStatements,
          &CVelDBHandlerRDF::RemovePropertiesDeletedDB, &CVelDBHandlerFlat::GetDeletedDBItemByGUID,
          &CVelDBHandlerFlat::UpdateDeletedDBItem},
         added);
}
KOR_FRAME

void CUpdateHandler::Move(const STarget& target, std::span<const SProperty> added) {
    if (added.empty()) return;
    ScopeTimer finding(u"Find all added properties from RDF");
    (m_triples.*target.GetStatements)({.Predicate = PredicateCondition(added)}, this,
                                      CVelDBHandlerRDF::Order::SubjectAscending);
    // Ends the first measurement here, so that the query and the moving are timed apart.
    finding.Stop();

    const ScopeTimer moving(u"RemoveProperties + commit");
    // The query has ended before any triple is removed. The exchange leaves m_found empty, so a
    // later call doesn't meet these items again.
    for (const SItemValues& found : std::exchange(m_found, {})) MoveItem(target, added, found);
}

void CUpdateHandler::GC_GotLiteralStatement(StringView subject, StringView predicate, const Variant& value) {
    String guid = CVelDBHandlerRDF::ResourceURIToGUID(subject);
    // Comparing with the last entry is enough because the query is ordered by subject, which puts
    // an item's statements next to each other. In another order, one item would be split over
    // several entries.
    if (m_found.empty() || m_found.back().Guid != guid) m_found.push_back({std::move(guid), {}});
    auto [name, ns] = CVelDBHandlerRDF::PredicateURLToProp(predicate);
    m_found.back().Values.push_back({std::move(name), std::move(ns), value});
}

void CUpdateHandler::MoveItem(const STarget& target, std::span<const SProperty> added, const SItemValues& found) {
    // Its own properties stay on it, unmarked: they tell the flat handler which types a moved value belongs to.
    const Item item = (m_flat.*target.GetItemByGUID)(m_schema, found.Guid);
    // With no flat item to update, its triples stay.
    if (!item) return;

    SchemaTypeList has;
    for (const SSchemaType* type : target.Model.Types())
        if (HasRow(target.Database, type->Name, KeyCell(found.Guid))) has.push_back(type);

    std::vector<SProperty> moved;
    // Goes by column, not by value: when two types declare the same property, one value can fill
    // both columns.
    for (const SProperty& column : added) {
        const Property* value = FindValueFor(column, found.Values);
        if (!value) continue;
        const SSchemaType& type = target.Model.GetItemType(column.ItemType);
        // An existing row takes the value at once. Otherwise the type has to suit the item, and
        // its mandatory columns must be filled from the values found, which cover the added
        // properties only.
        if (!Contains(has, &type) && !(CanJoin(type, has) && FillsMandatoryColumns(type, found.Values))) continue;
        item.Set(value->name, value->ns, value->value);
        moved.push_back(column);
    }
    // Nothing suited, so neither the item nor its triples are touched. Otherwise the triples go
    // only after the update, and a value that was passed over keeps its triple.
    if (moved.empty()) return;
    (m_flat.*target.UpdateItem)(m_schema, item, true);
    (m_triples.*target.RemoveProperties)(moved, found.Guid);
}

}  // namespace vel
