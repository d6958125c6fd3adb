#pragma once

#include "KorDBField.h"
#include "VelSchemaRecords.h"

#include <vel/Types.h>

#include <span>
#include <vector>

namespace vel {

// A value of an item, and where it belongs.
struct SColumnValue {
    const SSchemaType* Table;
    const SProperty* Column;
    const VARIANT* Value;
};

// Whether an add or update writes the value into the property's column, converting it where it must.
bool ColumnTakes(const SProperty& property, const VARIANT& value);

// The cells that one add or update writes, table by table. Too many of either is ErrColumnOutOfRange.
class CValueGrid {
public:
    struct SRow {
        const SSchemaType* Table;
        std::vector<SKorDBField> Cells;
    };

    CValueGrid() { m_rows.reserve(UsualTableCount); }

    // Gives the type and its ancestors a row each, unless the type has one.
    void AddItemTypeToTables(const SSchemaType& type);
    SchemaTypeList Tables() const;

    // Makes a cell of each value, and a copy of it for each of the flattened ones among `types` that carries its
    // column. Tables that have no row yet get one.
    void AddValues(std::span<const SColumnValue> values, const SchemaTypeList& types);

    // In the order of their tables' names.
    std::vector<SRow>& Rows() { return m_rows; }

private:
    static constexpr std::size_t UsualTableCount = 8;

    SRow& RowOf(const SSchemaType& table);
    SKorDBField& AddCell(const SSchemaType& table, SKorDBField cell);

    std::vector<SRow> m_rows;
};

}  // namespace vel
