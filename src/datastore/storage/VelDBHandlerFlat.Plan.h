// What the flat handler works out once about the items that it adds.
#pragma once

#include "KorDBField.h"
#include "VelDBHandlerFlat.Places.h"
#include "VelSchemaFollower.h"
#include "VelSchemaRecords.h"

#include <vel/Item.h>
#include <vel/Text.h>
#include <vel/Types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace vel {

class CVelSchemaHandler;
struct SAddMoment;

// A row of a new item: its table, the text of its insert, and its cells, the key last.
struct SNewRow {
    const SSchemaType* Table;
    String Shape;
    std::vector<SKorDBField> Cells;
};

// The rows of every item that has the same schema type and aspects as the first, and properties of the same names and
// namespaces in the same order. These alone decide an item's types, its tables and its columns, whatever the values,
// so such an item needs only its values converted into the cells, which keep their names and their room from one item
// to the next.
class CAddPlan {
public:
    // From the first item, with the rows that it was written in and the types that it had before it was stamped.
    // `stamped`: whether it got its "LastModifiedDate" from the add, as its last property. `given`: for an item that
    // the add gave the dates of its import and creation that it lacked, how many properties it had before; none for
    // an item that gets no such dates. None when a cell is not the place of exactly one of its values, or a date that
    // the add gave has no column.
    static std::optional<CAddPlan> Make(const CVelSchemaHandler& schema, const Item& item, const SchemaTypeList& types,
                                        std::vector<SNewRow> rows, bool stamped, std::optional<std::size_t> given);

    // Converts the values that the item was given into the rows, and gives those of its properties that have no
    // column. False when the item is of another kind, or a value does not fit its column: the rows are then unfit to
    // write, and the item is as it was.
    bool Fill(const Item& item, std::vector<Property>& unknown);
    // Gives the item the dates that the first one got from the add, in the rows too: those of its import and creation
    // at the moment, which a plan made with them needs, and its "LastModifiedDate".
    void AppendDates(const Item& item, const SAddMoment* moment);
    void SetKey(StringView guid);

    std::vector<SNewRow>& Rows() { return m_rows; }
    const SchemaTypeList& Tables() const { return m_tables; }
    const String& SchemaType() const { return m_schemaType; }
    // Whether it was made from an item that the add gave the dates of its import and creation that it lacked.
    bool Dated() const { return m_dated; }
    // Whether the item that filled it last is a contact.
    bool IsContact() const { return m_contact; }

private:
    struct SPlannedProperty {
        String Name;
        String Namespace;
        const SProperty* Column = nullptr;  // None for a value that is not written.
        bool Unknown = false;               // It has no column, and goes to the caller.
        bool Aspects = false;               // Its text names tables of the item.
        bool ItemType = false;
        std::vector<SCellIndex> Cells{};  // Its own column's first, then the flattened copies.
    };

    enum class EAppendedDate { Import, Creation, LastModified };

    CAddPlan() = default;
    static DATE DateOf(EAppendedDate kind, const SAddMoment* moment);
    // The dates that the item got from the add, from the `given`th property on; the stamp from `unstamped` on. False
    // when one of them is no such date, or has no column.
    bool PlanAppendedDates(std::size_t given, std::size_t unstamped);
    bool Plan(const CVelSchemaHandler& schema, const Item& item, const SchemaTypeList& types);
    void FillProperty(const SPlannedProperty& property, const VARIANT& value);

    String m_schemaType;
    String m_aspects;
    std::vector<SPlannedProperty> m_properties;  // In the item's order; the appended dates last.
    std::size_t m_given = 0;                     // Those that the item came with.
    std::vector<EAppendedDate> m_appended;       // Of the properties after those given, in their order.
    bool m_dated = false;
    bool m_contact = false;
    std::vector<SNewRow> m_rows;
    SchemaTypeList m_tables;
};

// The plans of the kinds of item added last, under one model and one version of the schema.
class CAddPlans {
public:
    // The plan that the item fits, filled with its values; null when none does. `dated`: of an add that gives the
    // item the dates of its import and creation if it lacks them.
    CAddPlan* Fill(const CVelSchemaHandler& schema, const Item& item, std::vector<Property>& unknown, bool dated);
    void Keep(const CVelSchemaHandler& schema, CAddPlan plan);

private:
    CVelSchemaCache<CAddPlan, 8> m_plans;
};

}  // namespace vel
