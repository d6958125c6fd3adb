// The rows of the four tables in which a database keeps its schema. They hold neither indexes nor UpdateOnExtend.
#pragma once

#include "VelSchemaModel.h"

namespace vel {

class CKorDatabase;

// Every list of a type comes back in the order in which it was saved. Children and Aspects, which are not saved, come
// in model order.
SchemaTypeMap ReadSchemaTables(CKorDatabase& database);
// Replaces all rows, within the caller's transaction.
void WriteSchemaTables(CKorDatabase& database, const CVelSchemaModel& model);

}  // namespace vel
