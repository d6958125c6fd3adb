#include "VelDBHandlerFlat.Grid.h"

#include "KorVariant.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"
#include "VelStoredValue.h"

#include <algorithm>
#include <cstdint>

namespace vel {

namespace {

constexpr std::size_t MaxTables = 63;
constexpr std::size_t MaxCellsPerRow = 511;  // Besides the key.
constexpr std::size_t UsualCellsPerRow = 8;
constexpr VARTYPE VT_BYTES = VT_ARRAY | VT_UI1;

bool IsWhole(const VARIANT& value) {
    return CKorVariant::IsIntegerType(value) || value.vt == VT_BOOL;
}

// A column of whole numbers holds 64 bits with a sign.
bool FitsInteger(const VARIANT& value) {
    return IsWhole(value) && !(value.vt == VT_UI8 && value.ullVal > std::uint64_t(INT64_MAX));
}

bool IsReal(const VARIANT& value) {
    return CKorVariant::IsFloatType(value) || value.vt == VT_DATE;
}

// Whether a column of the type takes the value as it is.
bool Fits(const VARIANT& value, KorDBType type) {
    switch (type) {
        case KORDBTYPE_STRING: return value.vt == VT_BSTR;
        case KORDBTYPE_LONG:
        case KORDBTYPE_BOOL: return FitsInteger(value);
        case KORDBTYPE_TIMESTAMP:
        case KORDBTYPE_DOUBLE: return IsReal(value);
        default: return value.vt == VT_BYTES;
    }
}

VARTYPE VariantTypeOf(KorDBType type) {
    switch (type) {
        case KORDBTYPE_STRING: return VT_BSTR;
        case KORDBTYPE_LONG: return VT_I8;
        case KORDBTYPE_BOOL: return VT_BOOL;
        case KORDBTYPE_TIMESTAMP: return VT_DATE;
        case KORDBTYPE_DOUBLE: return VT_R8;
        default: return VT_BYTES;
    }
}

Variant ConvertFor(const SProperty& property, KorDBType type, const VARIANT& value) {
    if (!IsWhole(value) && !IsReal(value) && value.vt != VT_BSTR && value.vt != VT_BYTES) {
        throw UnsupportedValueError(value);
    }
    Variant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VariantTypeOf(type)))) throw TypeMismatch(property, value);
    return converted;
}

// The value must fit the cell.
void SetPayload(SKorDBField& cell, const SProperty& property, const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        const StringView text = BstrView(value.bstrVal);
        if (property.Type == PropertyType::Guid)
            cell.StringValue = StoredGuid(text);
        else
            cell.StringValue.assign(text);  // A cell that is filled again keeps its room.
    } else if (value.vt == VT_BOOL) {
        cell.LongValue = ToVariantBool(value.boolVal != VARIANT_FALSE);  // True is stored as -1.
    } else if (IsWhole(value) && cell.Type == KORDBTYPE_BOOL) {
        cell.LongValue = ToVariantBool(AsInt64(value) != 0);  // So that every true is one value.
    } else if (IsWhole(value)) {
        cell.LongValue = AsInt64(value);
    } else if (IsReal(value)) {
        cell.DoubleValue = value.vt == VT_DATE ? value.date : CKorVariant::ToFloat(value);
    } else {
        cell.BlobValue = CKorBufMalloc(AsBytes(value));
    }
}

}  // namespace

SKorDBField ValueToColumn(const VARIANT& value, const SProperty& property) try {
    SKorDBField cell{.Name = property.Name};
    FillCell(cell, value, property);
    return cell;
}
KOR_FRAME

void FillCell(SKorDBField& cell, const VARIANT& value, const SProperty& property) {
    cell.Type = InfoOf(property.Type).FieldType;
    RefillCell(cell, value, property);
}

void RefillCell(SKorDBField& cell, const VARIANT& value, const SProperty& property) try {
    RefuseNotANumber(value);
    cell.IsNull = value.vt == VT_EMPTY || value.vt == VT_NULL;
    if (cell.IsNull) return;
    if (Fits(value, cell.Type))
        SetPayload(cell, property, value);
    else
        SetPayload(cell, property, ConvertFor(property, cell.Type, value));
}
KOR_FRAME

bool ColumnTakes(const SProperty& property, const VARIANT& value) {
    try {
        ValueToColumn(value, property);
        return true;
    } catch (const CKorException&) {
        return false;
    }
}

void CValueGrid::AddItemTypeToTables(const SSchemaType& type) try {
    const std::size_t before = m_rows.size();
    RowOf(type);
    if (m_rows.size() == before) return;
    for (const SSchemaType* parent : type.Parents) AddItemTypeToTables(*parent);
}
KOR_FRAME

SchemaTypeList CValueGrid::Tables() const {
    SchemaTypeList tables;
    tables.reserve(m_rows.size());
    for (const SRow& row : m_rows) tables.push_back(row.Table);
    return tables;
}

void CValueGrid::AddCells(std::vector<SColumnCell> cells, const SchemaTypeList& types) {
    std::vector<SColumnCell> copies;
    for (const SSchemaType* type : types) {
        if (!type->Flattened) continue;
        const SchemaTypeList owners = type->GetFlattenedOwners();
        for (const SColumnCell& cell : cells) {
            if (!Contains(owners, cell.Table)) continue;
            SColumnCell& copy = copies.emplace_back(type, cell.Column, cell.Cell);
            copy.Cell.Name = FlattenedColumnName(cell.Table->Name, cell.Column->Name);
        }
    }
    // The copies follow the cells of their tables' own columns.
    for (SColumnCell& cell : cells) AddCell(*cell.Table, std::move(cell.Cell));
    for (SColumnCell& copy : copies) AddCell(*copy.Table, std::move(copy.Cell));
}

CValueGrid::SRow& CValueGrid::RowOf(const SSchemaType& table) {
    if (const auto row = std::ranges::find(m_rows, &table, &SRow::Table); row != m_rows.end()) return *row;

    if (m_rows.size() == MaxTables) throw KorError(ErrColumnOutOfRange);
    const auto next = std::ranges::find_if(m_rows, [&](const SRow& row) { return row.Table->Name > table.Name; });
    SRow& row = *m_rows.insert(next, {&table, {}});
    row.Cells.reserve(UsualCellsPerRow);  // The cells are large, and rarely more: growing would copy them twice.
    return row;
}

SKorDBField& CValueGrid::AddCell(const SSchemaType& table, SKorDBField cell) {
    std::vector<SKorDBField>& cells = RowOf(table).Cells;
    if (cells.size() == MaxCellsPerRow) throw KorError(ErrColumnOutOfRange);
    return cells.emplace_back(std::move(cell));
}

}  // namespace vel
