#pragma once

#include "VelSchemaRecords.h"

#include <vel/Text.h>

#include <functional>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

namespace vel {

// Schema types by name, while they are being put together.
using SchemaTypeMap = std::map<String, SSchemaType, std::less<>>;

// The schema of one database. It never changes: a load or a merge makes a new model, so that a failure leaves the old
// one whole. Its records live as long as it does.
class CVelSchemaModel {
public:
    // Everything that declares one pair of name and namespace.
    struct SDefinitions {
        SchemaTypeList Types;                      // In model order.
        std::vector<const SProperty*> Properties;  // The definition in each of Types.
        std::size_t Rank = 0;                      // Its place among all pairs, ordered by name, "|", namespace.
    };

    CVelSchemaModel() = default;
    // Gives a new GUID to every type and property that has none.
    explicit CVelSchemaModel(SchemaTypeMap types);
    CVelSchemaModel(const CVelSchemaModel&) = delete;
    CVelSchemaModel& operator=(const CVelSchemaModel&) = delete;

    // A deep copy, from which to make the next model.
    SchemaTypeMap CopyTypes() const;

    // In model order: by name, code unit by code unit.
    const SchemaTypeList& Types() const { return m_ordered; }
    // Null for an unknown name.
    const SSchemaType* FindType(StringView name) const;
    // Fails with ErrInvalidSchematype for an unknown name.
    const SSchemaType& GetItemType(StringView name) const;

    // The types whose tables hold the type's data, each once and the type itself first. A flattened type's list leaves
    // out the tables whose columns it carries.
    SchemaTypeList GetTables(StringView typeName, bool withSubtypes, bool withAspects) const;

    // Null when no type declares the property. Takes constant time.
    const SDefinitions* FindDefinitions(StringView name, StringView ns) const;
    // The definition in the first type that declares the property, or null. Its ItemType and Name are the table and the
    // column.
    const SProperty* FindColumnForProperty(StringView name, StringView ns) const;
    // The same, but looking only at `types`, in their order, and then at the aspects.
    const SProperty* FindColumnForProperty(StringView name, StringView ns, const SchemaTypeList& types) const;
    // The same with the type that declares it, whose table holds the column; both null when there is none.
    struct SColumn {
        const SSchemaType* Table = nullptr;
        const SProperty* Property = nullptr;
    };
    SColumn FindColumn(StringView name, StringView ns, const SchemaTypeList& types) const;
    static SColumn FindColumn(const SDefinitions& definitions, const SchemaTypeList& types);

    // The types that an item with these properties belongs to, each followed by those of its ancestors that are not yet
    // listed. A type can occur twice. `properties` are results of FindDefinitions, none null, in the item's order.
    SchemaTypeList GetTypesImpliedBy(std::vector<const SDefinitions*> properties) const;

private:
    void AssignMissingGuids();
    void IndexProperties();
    void RankProperties();

    SchemaTypeMap m_types;
    SchemaTypeList m_ordered;
    std::unordered_map<StringView, std::vector<SDefinitions>> m_definitionsByName;  // One entry for each namespace.
};

}  // namespace vel
