/*
 * Spares repeated updates the work of finding types and columns when items bring the same property
 * names and namespaces in the same order. The types come first, from a kept shape or from the
 * schema; with them a kept plan is sought and filled with the item's values. A filled plan still
 * carries the key of an earlier item until SetKey replaces it, so that call must come before its
 * rows are written. When no plan fits, the caller builds the rows itself and can turn them into a
 * plan through Make and Keep.
 */
#include "VelDBHandlerFlat.Shapes.h"

#include "KorException.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelSchemaHandler.h"
#include "text/SameText.h"

#include <algorithm>
#include <span>

namespace vel {

// The result refers into the cached shape, so it lasts no longer than that entry.
const SchemaTypeList& CImpliedTypes::Of(const CVelSchemaHandler& schema, const Item& item) {
    if (const SShape* found = m_shapes.Find(schema, [&item](const SShape& shape) { return Fits(shape, item); }))
        return found->Types;

    SShape shape{.Names = {}, .Types = schema.GetItemSchemaTypes(item)};
    item.ForEachName([&shape](StringView name, StringView ns) {
        shape.Names.emplace_back(name);
        shape.Names.emplace_back(ns);
    });
    return m_shapes.Keep(schema, std::move(shape)).Types;
}

bool CImpliedTypes::Fits(const SShape& shape, const Item& item) {
    struct SVisit {
        // The names still to be matched, two strings for each property. With two properties kept
        // there are four: an item with one leaves two over and fails the final test, and one with
        // three finds none left at its third.
        std::span<const String> Left;
        bool Fits = true;
    } visit{shape.Names};
    // One capture keeps the function object free of an allocation.
    item.ForEachName([&visit](StringView name, StringView ns) {
        visit.Fits =
            visit.Fits && visit.Left.size() >= 2 && SameText(visit.Left[0], name) && SameText(visit.Left[1], ns);
        if (visit.Fits) visit.Left = visit.Left.subspan(2);
    });
    return visit.Fits && visit.Left.empty();
}

std::optional<CUpdatePlan> CUpdatePlan::Make(const CVelSchemaHandler& schema, const Item& item,
                                             const SchemaTypeList& types, std::vector<CValueGrid::SRow> rows) {
    CUpdatePlan plan;
    plan.m_types = types;
    plan.m_rows = std::move(rows);
    if (!plan.Plan(schema, item)) return std::nullopt;
    return plan;
}

bool CUpdatePlan::Plan(const CVelSchemaHandler& schema, const Item& item) {
    // SetKey later overwrites the last cell of every row without looking at what it holds.
    if (!KeyedLast<CValueGrid::SRow>(m_rows)) return false;

    bool placed = true;
    item.ForEachProperty([&](StringView name, StringView ns, const VARIANT&, bool marked) {
        if (!marked) return;
        // Entered before the early returns below, because Fill counts every marked property,
        // stored or not.
        SPlannedProperty& planned = m_properties.emplace_back(String(name), String(ns));
        planned.Stored = !schema.IsNostoreNamespace(ns);
        if (!planned.Stored) return;
        const auto [table, column] = schema.GetModel().FindColumn(name, ns, m_types);
        planned.Column = column;
        // The key property keeps its column but gets no cells: Fill reports it among those with a
        // column and converts nothing.
        if (!column || name == KeyColumn) return;
        std::optional<std::vector<SCellIndex>> cells = CellsOf<CValueGrid::SRow>(m_rows, *table, *column);
        placed = placed && cells;
        if (cells) planned.Cells = std::move(*cells);
    });
    // Rows are reused, so a cell that no property fills would carry the previous item's value into
    // the next update.
    return placed && FillsEachCellOnce<CValueGrid::SRow, SPlannedProperty>(m_rows, m_properties);
}

bool CUpdatePlan::Fill(const Item& item, SStoredProperties& split) {
    struct SVisit {
        SStoredProperties& Split;
        std::size_t Next = 0;
        bool Fits = true;
    } visit{split};
    // Two captures fit in the function object itself; a third would cost an allocation for every item.
    item.ForEachProperty([this, &visit](StringView name, StringView ns, const VARIANT& value, bool marked) {
        if (!marked || !visit.Fits) return;
        // Stops an item with more marked properties than the plan; one with fewer is caught by the
        // count at the end.
        visit.Fits = visit.Next < m_properties.size();
        if (!visit.Fits) return;
        const SPlannedProperty& planned = m_properties[visit.Next++];
        visit.Fits = SameText(name, planned.Name) && SameText(ns, planned.Namespace);
        if (!visit.Fits || !planned.Stored) return;
        if (!planned.Column) {
            visit.Split.Unknown.push_back({String(name), String(ns), Variant(value), marked});
            return;
        }
        try {
            FillProperty(planned, value);
        } catch (const CKorException&) {
            visit.Fits = false;  // Left to the full road, which refuses the value in the usual way.
            return;
        }
        visit.Split.WithColumn.push_back({String(name), String(ns), Variant(value), marked});
    });
    return visit.Fits && visit.Next == m_properties.size();
}

void CUpdatePlan::SetKey(StringView guid) {
    for (CValueGrid::SRow& row : m_rows) row.Cells.back().StringValue.assign(guid);
}

void CUpdatePlan::FillProperty(const SPlannedProperty& property, const VARIANT& value) {
    // One value can have several cells, as flattened tables hold copies of it.
    for (const SCellIndex index : property.Cells)
        RefillCell(m_rows[index.Row].Cells[index.Cell], value, *property.Column);
}

CUpdatePlan* CUpdatePlans::Fill(const CVelSchemaHandler& schema, const SchemaTypeList& types, const Item& item,
                                SStoredProperties& split) {
    return m_plans.Find(schema, [&](CUpdatePlan& plan) {
        if (plan.Types() != types) return false;
        if (plan.Fill(item, split)) return true;
        // A plan may fail after some properties were already split off, and the next plan tried
        // would append to them.
        split = {};
        return false;
    });
}

void CUpdatePlans::Keep(const CVelSchemaHandler& schema, CUpdatePlan plan) {
    m_plans.Keep(schema, std::move(plan));
}

}  // namespace vel
