#pragma once

#include <vel/Item.h>

#include <span>
#include <vector>

#include "VelDBHandlerFlat.h"
#include "VelDBHandlerRDF.h"
#include "VelSchemaHandler.h"

namespace vel {

// Moves values out of the triple store into columns that have just been made for them. A value stays where it is when
// its type does not fit the column, or when its item cannot have that column. It runs in the caller's transaction.
class CUpdateHandler final : private CVelDBHandlerRDF::GetCallback {
public:
    CUpdateHandler(const CVelSchemaHandler& schema, CVelDBHandlerFlat& flat, CVelDBHandlerRDF& triples)
        : m_schema(schema), m_flat(flat), m_triples(triples) {}

    void UpdatePropertiesFromRDFToFlat(std::span<const SProperty> added);
    void UpdateDeletedDBPropertiesFromRDFToFlat(std::span<const SProperty> added);

private:
    // One of the two databases, with the handlers' operations on it.
    struct STarget;

    struct SItemValues {
        String Guid;
        std::vector<Property> Values;
    };

    void Move(const STarget& target, std::span<const SProperty> added);
    void MoveItem(const STarget& target, std::span<const SProperty> added, const SItemValues& found);
    void GC_GotLiteralStatement(StringView subject, StringView predicate, const Variant& value) override;

    const CVelSchemaHandler& m_schema;
    CVelDBHandlerFlat& m_flat;
    CVelDBHandlerRDF& m_triples;
    std::vector<SItemValues> m_found;
};

}  // namespace vel
