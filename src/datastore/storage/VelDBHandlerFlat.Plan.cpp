/*
 * Works out from the first item of a kind which cells its properties go to, then reuses those rows
 * for later items without looking the columns up again. Make refuses a plan whose cells are not
 * each filled from one place. For a later item, Fill compares the properties one by one with the
 * plan and converts the values, AppendDates supplies the dates that the add gives, and SetKey puts
 * in the GUID. All three overwrite the same m_rows, so a plan holds one item at a time. CAddPlans
 * tries the kept plans in turn until one fits.
 */
#include "VelDBHandlerFlat.Plan.h"

#include "KorTime.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Grid.h"
#include "VelDBHandlerFlat.h"
#include "VelSchemaHandler.h"
#include "os/Locale.h"
#include "text/SameText.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {

namespace {

// Leaves the cell its name.
void CopyPayload(const SKorDBField& from, SKorDBField& to) {
    // Type and IsNull go along with the values, so nothing of the previous item shows through when
    // this one brings a NULL or another type.
    to.Type = from.Type;
    to.IsNull = from.IsNull;
    to.StringValue = from.StringValue;
    to.LongValue = from.LongValue;
    to.DoubleValue = from.DoubleValue;
    to.BlobValue = from.BlobValue;
}

}  // namespace

std::optional<CAddPlan> CAddPlan::Make(const CVelSchemaHandler& schema, const Item& item, const SchemaTypeList& types,
                                       std::vector<SNewRow> rows, bool stamped, std::optional<std::size_t> given) {
    CAddPlan plan;
    plan.m_schemaType = item.SchemaType();
    plan.m_aspects = item.Text(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS);
    plan.m_dated = given.has_value();
    plan.m_rows = std::move(rows);
    // Read from m_rows, since `rows` has been moved from by now.
    for (const SNewRow& row : plan.m_rows) plan.m_tables.push_back(row.Table);
    if (!plan.Plan(schema, item, types)) return std::nullopt;
    // The stamp is the last property. With 7 properties, a stamp and `given` 4, `unstamped` is 6:
    // properties 4 and 5 must be the import and creation dates, and 6 is the stamp. Without
    // `given`, only the stamp counts as appended.
    const std::size_t unstamped = plan.m_properties.size() - (stamped ? 1 : 0);
    if (!plan.PlanAppendedDates(given.value_or(unstamped), unstamped)) return std::nullopt;
    return plan;
}

bool CAddPlan::PlanAppendedDates(std::size_t given, std::size_t unstamped) {
    m_given = given;
    for (std::size_t index = given; index < m_properties.size(); ++index) {
        const SPlannedProperty& date = m_properties[index];
        // FillProperty uses the column and the first cell of a date unchecked, so a date without a
        // column cannot be part of a plan.
        if (!date.Column) return false;
        if (index >= unstamped) {
            // Goes by position alone; the name of the stamp is not compared.
            m_appended.push_back(EAppendedDate::LastModified);
        } else if (date.Name == ITEM_PROPERTY_IMPORTDATE && date.Namespace == DATASTORE_NS) {
            m_appended.push_back(EAppendedDate::Import);
        } else if (date.Name == ITEM_PROPERTY_CREATIONDATE && date.Namespace == KYT_NS) {
            m_appended.push_back(EAppendedDate::Creation);
        } else {
            return false;
        }
    }
    return true;
}

bool CAddPlan::Plan(const CVelSchemaHandler& schema, const Item& item, const SchemaTypeList& types) {
    // SetKey writes the GUID into the last cell of each row, whatever that cell is.
    if (!KeyedLast<SNewRow>(m_rows)) return false;

    bool placed = true;
    const CVelSchemaModel& model = schema.GetModel();
    item.ForEachProperty([&](StringView name, StringView ns, const VARIANT&, bool) {
        // Properties that are not stored get an entry too, because Fill matches the item against
        // the plan by position.
        SPlannedProperty& planned = m_properties.emplace_back(String(name), String(ns));
        planned.Aspects = name == DATASTORE_PROPERTY_ITEMASPECTS && ns == DATASTORE_NOSTORE_NS;
        planned.ItemType = name == ITEM_PROPERTY_ITEMTYPE && ns == KYT_NS;
        if (schema.IsNostoreNamespace(ns)) return;
        const auto [table, column] = model.FindColumn(name, ns, types);
        planned.Unknown = !column;
        // The key is neither unknown nor given a column here, so Fill passes over its value and
        // leaves the cell to SetKey.
        if (!column || name == KeyColumn) return;
        planned.Column = column;
        std::optional<std::vector<SCellIndex>> cells = CellsOf<SNewRow>(m_rows, *table, *column);
        // The callback cannot end the loop, so a failure is remembered and reported after it.
        placed = placed && cells;
        if (cells) planned.Cells = std::move(*cells);
    });
    // A cell that no property fills would carry the value of one item into the next.
    return placed && FillsEachCellOnce<SNewRow, SPlannedProperty>(m_rows, m_properties);
}

bool CAddPlan::Fill(const Item& item, std::vector<Property>& unknown) {
    struct SVisit {
        std::vector<Property>& Unknown;
        std::size_t Expected;  // The properties that it came with.
        std::size_t Next = 0;
        bool Fits = true;
    } visit{unknown, m_given};
    // Reset first, as the item may have no item type at all.
    m_contact = false;
    // Two captures fit in the function object itself; a third would cost an allocation for every item.
    item.ForEachProperty([this, &visit](StringView name, StringView ns, const VARIANT& value, bool marked) {
        // With 5 properties expected, a sixth is refused here, while an item with only 4 leaves
        // Next at 4 and fails the final comparison.
        if (!visit.Fits || visit.Next == visit.Expected) {
            visit.Fits = false;
            return;
        }
        const SPlannedProperty& planned = m_properties[visit.Next++];
        // The text of the aspects is compared as well as the name, since it decides which tables
        // the item has rows in.
        visit.Fits = SameText(name, planned.Name) && SameText(ns, planned.Namespace) &&
                     (!planned.Aspects || (value.vt == VT_BSTR && SameText(BstrView(value.bstrVal), m_aspects)));
        if (!visit.Fits) return;
        if (planned.ItemType)
            m_contact = value.vt == VT_BSTR && os::EqualsNoCase(BstrView(value.bstrVal), ITEM_TYPE_CONTACT);
        if (planned.Unknown) {
            visit.Unknown.push_back({String(name), String(ns), Variant(value), marked});
        } else if (planned.Column) {
            try {
                FillProperty(planned, value);
            } catch (const CKorException&) {
                visit.Fits = false;  // Left to the full road, which refuses the value in the usual way.
            }
        }
    });
    return visit.Fits && visit.Next == visit.Expected;
}

// The local time is asked for only where it is needed: it costs more than the rest of the date, and most items bring
// their date of creation.
DATE CAddPlan::DateOf(EAppendedDate kind, const SAddMoment* moment) {
    switch (kind) {
        case EAppendedDate::Import: return moment->Utc;
        case EAppendedDate::Creation: return CKorTime::TimeToLocalTime(moment->Utc, moment->Zone);
        // The stamp reads the clock itself, so `moment` may be null when the plan appends nothing
        // else.
        default: return CKorTime::GetUTCTimeAsOleDate();
    }
}

void CAddPlan::AppendDates(const Item& item, const SAddMoment* moment) {
    for (std::size_t index = 0; index < m_appended.size(); ++index) {
        const EAppendedDate kind = m_appended[index];
        const SPlannedProperty& planned = m_properties[m_given + index];
        // Taken once for both the item and the row, so that the two agree even when the clock is
        // read.
        const Variant date = Variant::Date(DateOf(kind, moment));
        item.Set(planned.Name, planned.Namespace, date);
        FillProperty(planned, date);
    }
}

void CAddPlan::SetKey(StringView guid) {
    for (SNewRow& row : m_rows) row.Cells.back().StringValue.assign(guid);
}

// Needs a property with a column and at least one cell. The value is converted once, for its own
// column; the flattened copies take the result.
void CAddPlan::FillProperty(const SPlannedProperty& property, const VARIANT& value) {
    const auto cell = [&](SCellIndex index) -> SKorDBField& { return m_rows[index.Row].Cells[index.Cell]; };
    SKorDBField& own = cell(property.Cells.front());
    RefillCell(own, value, *property.Column);
    for (std::size_t copy = 1; copy < property.Cells.size(); ++copy) CopyPayload(own, cell(property.Cells[copy]));
}

CAddPlan* CAddPlans::Fill(const CVelSchemaHandler& schema, const Item& item, std::vector<Property>& unknown,
                          bool dated) {
    const String schemaType = item.SchemaType();
    return m_plans.Find(schema, [&](CAddPlan& plan) {
        // The cheap tests come first, before Fill starts to overwrite the rows of the plan.
        if (plan.Dated() != dated || plan.SchemaType() != schemaType) return false;
        if (plan.Fill(item, unknown)) return true;
        // A plan that fails midway may have collected some properties already, and the next plan
        // starts from the beginning. This empties the whole vector, including anything the caller
        // had put in it.
        unknown.clear();
        return false;
    });
}

void CAddPlans::Keep(const CVelSchemaHandler& schema, CAddPlan plan) {
    m_plans.Keep(schema, std::move(plan));
}

}  // namespace vel
