// Where the values of an item land among the cells of its rows, for the plans that keep those rows from one item to
// the next. A row is anything with a `Table` and its `Cells`, the key last.
#pragma once

#include "VelDBHandlerFlat.Columns.h"
#include "VelSchemaRecords.h"

#include <vel/Text.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vel {

// Where a cell lies among an item's rows: its row, and its place in that row.
struct SCellIndex {
    std::size_t Row;
    std::size_t Cell;
};

// Whether every row ends with its key, as a plan takes them.
template <class Row>
bool KeyedLast(std::span<const Row> rows) {
    return std::ranges::all_of(rows,
                               [](const Row& row) { return !row.Cells.empty() && row.Cells.back().Name == KeyColumn; });
}

// The cell of that name in the row of the table, keys aside; none when there is none.
template <class Row>
std::optional<SCellIndex> FindCell(std::span<const Row> rows, const SSchemaType* table, StringView column) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].Table != table) continue;
        const auto& cells = rows[row].Cells;
        for (std::size_t cell = 0; cell + 1 < cells.size(); ++cell) {
            if (cells[cell].Name == column) return SCellIndex{row, cell};
        }
    }
    return std::nullopt;
}

// The cells that a value of the table's column fills: its own, then its copy in each flattened table among the rows.
// None when one of them is missing.
template <class Row>
std::optional<std::vector<SCellIndex>> CellsOf(std::span<const Row> rows, const SSchemaType& table,
                                               const SProperty& column) {
    std::vector<SCellIndex> cells;
    const auto add = [&](const SSchemaType* in, StringView name) {
        const std::optional<SCellIndex> cell = FindCell(rows, in, name);
        if (cell) cells.push_back(*cell);
        return cell.has_value();
    };
    if (!add(&table, column.Name)) return std::nullopt;
    for (const Row& row : rows) {
        const bool copies = row.Table->Flattened && Contains(row.Table->GetFlattenedOwners(), &table);
        if (copies && !add(row.Table, FlattenedColumnName(table.Name, column.Name))) return std::nullopt;
    }
    return cells;
}

// Whether each cell of the rows but their keys is the place of exactly one of the values, each of which has its
// `Cells`.
template <class Row, class Value>
bool FillsEachCellOnce(std::span<const Row> rows, std::span<const Value> values) {
    std::vector<std::vector<int>> uses;  // Of each cell, by the values.
    for (const Row& row : rows) uses.emplace_back(row.Cells.size() - 1, 0);
    for (const Value& value : values) {
        for (const SCellIndex cell : value.Cells) ++uses[cell.Row][cell.Cell];
    }
    const auto once = [](const std::vector<int>& row) {
        return std::ranges::all_of(row, [](int count) { return count == 1; });
    };
    return std::ranges::all_of(uses, once);
}

}  // namespace vel
