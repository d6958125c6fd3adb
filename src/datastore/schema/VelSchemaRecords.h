// What a schema model is made of. All names, namespaces and type words are compared exactly. Pointers own nothing and
// never leave the model that holds the record.
#pragma once

#include "VelPropertyType.h"

#include <vel/Text.h>
#include <vel/Types.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vel {

struct SSchemaType;
using SchemaTypeList = std::vector<const SSchemaType*>;

inline bool Contains(const SchemaTypeList& types, const SSchemaType* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Appends the type unless the list holds it. True when it did.
inline bool AppendOnce(SchemaTypeList& types, const SSchemaType* type) {
    if (Contains(types, type)) return false;
    types.push_back(type);
    return true;
}

std::vector<String> NamesOf(const SchemaTypeList& types);

// The column in which a flattened type's table carries a property of an ancestor or of a flattened aspect.
String FlattenedColumnName(StringView ownerType, StringView property);
// The column of a pre-calculated property.
String PreCalcColumnName(StringView name);

struct SProperty {
    ::GUID GUID{};
    String Name;      // Also the name of its column.
    String ItemType;  // The type that declares it, and so the table that holds its column.
    String Namespace;
    PropertyType Type = PropertyType::Text;
    bool CanBeNull = true;
    String DefaultValue;  // Empty for none.

    bool operator==(const SProperty&) const = default;
};

struct SIndex {
    std::vector<String> Properties;  // Each a property, a pre-calculated property, or "Type.Property".
    std::vector<String> Collations;  // One for each of Properties; empty for none.

    bool operator==(const SIndex&) const = default;
};

// A column of a flattened type that is computed from other columns of the same row.
struct SPreCalc {
    String Name;
    String Namespace;
    String SQLExpression;                      // Ready for use in a statement.
    std::vector<const SProperty*> Properties;  // The arguments; null for one that names no property.

    // Whether the two declare the same property, however they compute it.
    bool operator==(const SPreCalc& other) const { return Name == other.Name && Namespace == other.Namespace; }
};

// A schema type, whose name is also that of its table. Parents and aspect targets never form a cycle.
struct SSchemaType {
    String Name;
    ::GUID GUID{};
    bool IsAbstract = false;
    bool Root = false;
    bool CoreType = false;   // Of the built-in schema.
    bool Flattened = false;  // Its table also carries the columns of its ancestors and of its flattened aspects.
    bool UpdateOnExtend = false;
    SchemaTypeList FlattenedAspects;
    std::deque<SProperty> Properties;  // Its own only. A deque, so that appending moves none of them.
    std::vector<SIndex> Indexes;
    std::vector<SPreCalc> PreCalcs;
    SchemaTypeList Parents;  // The first is the primary parent.
    SchemaTypeList AspectOf;
    SchemaTypeList Children;  // The reverse of Parents.
    SchemaTypeList Aspects;   // The reverse of AspectOf.

    bool IsAspect() const { return !AspectOf.empty(); }

    // The first property of that name that the type itself declares, or null. Without `ns` any namespace matches.
    const SProperty* FindOwnProperty(StringView name, std::optional<StringView> ns = {}) const;
    // The same among its own, then its ancestors' (depth first), then, if asked, its direct children's.
    const SProperty* FindProperty(StringView name, bool searchChildren = false,
                                  std::optional<StringView> ns = {}) const;
    // The first pre-calculated property of that name in any namespace, or null.
    const SPreCalc* FindPreCalc(StringView name) const;

    // Every ancestor once, each after its own ancestors. A root lists just itself.
    SchemaTypeList GetParents() const;
    // The same, appended to `out`, leaving out what `out` already holds.
    void GetParents(SchemaTypeList& out) const;
    // Follows the primary parents. Null when they lead to no root, as for an aspect.
    const SSchemaType* GetRootType() const;
    // The flattened descendants, depth first. One that is reached along two paths is listed twice.
    SchemaTypeList GetFlattenedChildren() const;
    // The types whose columns a flattened type's table carries: GetParents(), then those of FlattenedAspects that are
    // not among them.
    SchemaTypeList GetFlattenedOwners() const;
    // The types that hold data of this type's items, each once and itself first, in the order of a SELECT's joins.
    SchemaTypeList GetRelatedTables(bool withSubtypes, bool withAspects) const;

    bool HasIndex(const SIndex& index) const;
};

// One of the lists by which a type refers to others.
using SchemaRelation = SchemaTypeList SSchemaType::*;

// The type itself, and each type that some chain of the relations leads to, once.
SchemaTypeList ReachableFrom(const SSchemaType& type, std::initializer_list<SchemaRelation> relations);

// A table that a query or an ordering needs joined to the SELECT.
struct SAdditionalTable {
    String Table;
    // A whole condition, if it holds a "=" after its first character; else the table or alias whose GUID must match;
    // empty for no condition.
    String JoinOn;
    String Alias;

    bool operator==(const SAdditionalTable&) const = default;
};

}  // namespace vel
