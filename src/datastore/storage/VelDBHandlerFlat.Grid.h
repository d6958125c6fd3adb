#pragma once

#include "KorDBField.h"
#include "VelSchemaRecords.h"

#include <vel/Types.h>

#include <span>
#include <vector>

namespace vel {

// A value of an item as its column takes it, and where it belongs.
struct SColumnCell {
    const SSchemaType* Table;
    const SProperty* Column;
    SKorDBField Cell;
};

// The cell that an add or update writes for the value into the property's column, converted where it must be. Fails
// for a value that the column cannot take.
SKorDBField ValueToColumn(const VARIANT& value, const SProperty& property);
// The same into a cell that has its name, whose payload it replaces.
void FillCell(SKorDBField& cell, const VARIANT& value, const SProperty& property);
// The same into a cell that FillCell has filled for the column before, which keeps the type that it got then.
void RefillCell(SKorDBField& cell, const VARIANT& value, const SProperty& property);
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

    // Adds the cells, and a copy of each for each of the flattened ones among `types` that carries its column. Tables
    // that have no row yet get one.
    void AddCells(std::vector<SColumnCell> cells, const SchemaTypeList& types);

    // In the order of their tables' names.
    std::vector<SRow>& Rows() { return m_rows; }

private:
    static constexpr std::size_t UsualTableCount = 8;

    SRow& RowOf(const SSchemaType& table);
    SKorDBField& AddCell(const SSchemaType& table, SKorDBField cell);

    std::vector<SRow> m_rows;
};

}  // namespace vel
