// The statements by which the flat handler writes rows. GUIDs are in their stored form.
#pragma once

#include "KorDatabase.h"
#include "VelSchemaRecords.h"

#include <vel/Text.h>

#include <optional>

namespace vel {

SKorDBField KeyCell(StringView guid);

bool HasRow(CKorDatabase& database, StringView table, const SKorDBField& key);
// The key is among the cells.
void InsertRow(CKorDatabase& database, StringView table, KorDBFields cells);
// The key comes last among the cells. False when the table holds no row of the key, and so nothing was written.
bool UpdateRow(CKorDatabase& database, StringView table, KorDBFields cells);

// These work on a flattened type's table: on one item's row or, without a GUID, on every row.

// Takes the values of all inherited columns from their owners' tables.
void UpdateInheritedColumns(CKorDatabase& database, const SSchemaType& type, std::optional<StringView> guid = {});
void UpdatePreCalcColumns(CKorDatabase& database, const SSchemaType& type, std::optional<StringView> guid = {});
void UpdatePreCalcColumn(CKorDatabase& database, const SSchemaType& type, const SPreCalc& preCalc,
                         std::optional<StringView> guid = {});

}  // namespace vel
