// What the flat handler keeps of the shapes of the items that it updates.
#pragma once

#include "VelDBHandlerFlat.Grid.h"
#include "VelDBHandlerFlat.Places.h"
#include "VelSchemaFollower.h"
#include "VelSchemaRecords.h"
#include "VelStoredProperties.h"

#include <vel/Item.h>
#include <vel/Text.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace vel {

class CVelSchemaHandler;

// The types that items' properties imply, for the last few shapes of item. Under one version of the schema the names
// and namespaces of an item's properties, in their order, alone decide its types, whatever the values.
class CImpliedTypes {
public:
    // The types of the live model that the item's properties imply.
    const SchemaTypeList& Of(const CVelSchemaHandler& schema, const Item& item);

private:
    struct SShape {
        std::vector<String> Names;  // Each name followed by its namespace.
        SchemaTypeList Types;
    };
    static bool Fits(const SShape& shape, const Item& item);

    CVelSchemaCache<SShape, 8> m_shapes;
};

// The rows that an update writes for every item that has the same types as the first, and marked properties of the
// same names and namespaces in the same order. These alone decide the tables, the columns and which properties go to
// the triple store, whatever the values, so such an item needs only its values converted into the cells, which keep
// their names and their room from one item to the next.
class CUpdatePlan {
public:
    // From the first item, as it was written: stamped, with its types, and with the rows of its update, each keyed by
    // its last cell. None when a cell is not the place of exactly one of its values.
    static std::optional<CUpdatePlan> Make(const CVelSchemaHandler& schema, const Item& item,
                                           const SchemaTypeList& types, std::vector<CValueGrid::SRow> rows);

    // Converts the item's marked values into the rows, and splits its marked properties as an update does. False when
    // the item is of another shape, or a value does not fit its column: the rows and the split are then unfit to use.
    bool Fill(const Item& item, SStoredProperties& split);
    void SetKey(StringView guid);

    const SchemaTypeList& Types() const { return m_types; }
    std::vector<CValueGrid::SRow>& Rows() { return m_rows; }

private:
    struct SPlannedProperty {
        String Name;
        String Namespace;
        bool Stored = true;                 // False in a namespace that is not stored.
        const SProperty* Column = nullptr;  // None for one that goes to the triple store.
        std::vector<SCellIndex> Cells{};
    };

    CUpdatePlan() = default;
    bool Plan(const CVelSchemaHandler& schema, const Item& item);
    void FillProperty(const SPlannedProperty& property, const VARIANT& value);

    SchemaTypeList m_types;
    std::vector<SPlannedProperty> m_properties;  // The marked ones, in the item's order.
    std::vector<CValueGrid::SRow> m_rows;
};

// The plans of the shapes of item updated last, under one model and one version of the schema.
class CUpdatePlans {
public:
    // The plan that the item of these types fits, filled with its values; null when none does. `split` then holds
    // nothing.
    CUpdatePlan* Fill(const CVelSchemaHandler& schema, const SchemaTypeList& types, const Item& item,
                      SStoredProperties& split);
    void Keep(const CVelSchemaHandler& schema, CUpdatePlan plan);

private:
    CVelSchemaCache<CUpdatePlan, 4> m_plans;
};

}  // namespace vel
