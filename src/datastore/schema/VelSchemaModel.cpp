/*
 * Builds lookup structures over a map of schema types once, in the constructor, and answers
 * questions from them afterwards. The records are linked by raw pointers into the map's nodes, so
 * a map can be moved as it is, but a copied one has to be repointed, which CopyTypes does.
 * Property questions go through FindDefinitions, whose entries hold the declaring types and their
 * definitions side by side. FindColumn picks one declarer from such an entry, and
 * GetTypesImpliedBy combines several entries into the types of an item.
 */
#include "VelSchemaModel.h"

#include "KorGUID.h"
#include "VelErrors.h"
#include "text/SameText.h"

#include <algorithm>

namespace vel {
namespace {

// The root of the first type that alone declares one of the properties and is no aspect; null without one.
const SSchemaType* CertainRoot(std::span<const CVelSchemaModel::SDefinitions* const> properties) {
    // The first match ends the search even if its GetRootType is null, and the caller then narrows
    // nothing. An aspect is passed over, so a property that only an aspect declares cannot set the
    // root.
    for (const auto* property : properties) {
        const SchemaTypeList& types = property->Types;
        if (types.size() == 1 && !types.front()->IsAspect()) return types.front()->GetRootType();
    }
    return nullptr;
}

const String& NamespaceOf(const CVelSchemaModel::SDefinitions& definitions) {
    // The list is not empty, because IndexProperties adds a definition as soon as it has made an
    // entry.
    return definitions.Properties.front()->Namespace;
}

void AssignIfMissing(GUID& guid) {
    if (guid == GUID_NULL) guid = CKorGUID::CreateGUID();
}

// Makes the pointers that the records of a copied map have inherited point into that copy.
void Repoint(SSchemaType& type, const SchemaTypeMap& copy) {
    for (SchemaTypeList* list :
         {&type.FlattenedAspects, &type.Parents, &type.AspectOf, &type.Children, &type.Aspects}) {
        // The inherited pointer still leads to the source's record, so that record must be alive
        // while its name is read. The name must also be a key of the copy, or at() throws.
        for (const SSchemaType*& other : *list) other = &copy.at(other->Name);
    }
    for (SPreCalc& preCalc : type.PreCalcs) {
        for (const SProperty*& argument : preCalc.Properties) {
            if (argument) argument = copy.at(argument->ItemType).FindOwnProperty(argument->Name, argument->Namespace);
        }
    }
}

}  // namespace

// The order of the steps matters: indexing goes through m_ordered, and ranking goes through the
// finished index. Pointers between the records survive the move, since a moved std::map hands over
// its nodes.
CVelSchemaModel::CVelSchemaModel(SchemaTypeMap types) : m_types(std::move(types)) {
    for (const auto& [name, type] : m_types) m_ordered.push_back(&type);
    AssignMissingGuids();
    IndexProperties();
    RankProperties();
}

void CVelSchemaModel::AssignMissingGuids() {
    for (auto& [name, type] : m_types) {
        AssignIfMissing(type.GUID);
        for (SProperty& property : type.Properties) AssignIfMissing(property.GUID);
    }
}

void CVelSchemaModel::IndexProperties() {
    for (const SSchemaType* type : m_ordered) {
        for (const SProperty& property : type->Properties) {
            // The key is a view of the property's own name, so the records must keep their names
            // unchanged for as long as the index exists.
            std::vector<SDefinitions>& namesakes = m_definitionsByName[property.Name];
            auto entry = std::ranges::find(namesakes, property.Namespace, NamespaceOf);
            if (entry == namesakes.end()) entry = namesakes.emplace(entry);
            // If a type declares the same pair twice, only its first definition is taken. This
            // keeps Types and Properties the same length, and FindColumn relies on equal positions
            // in both.
            if (AppendOnce(entry->Types, type)) entry->Properties.push_back(&property);
        }
    }
}

void CVelSchemaModel::RankProperties() {
    // Two pairs can share a key: name "a" with namespace "b|c" and name "a|b" with namespace "c"
    // both give "a|b|c". A plain map would drop one of them and leave its rank at 0.
    std::multimap<String, SDefinitions*> byKey;
    for (auto& [name, namesakes] : m_definitionsByName) {
        for (SDefinitions& entry : namesakes) byKey.emplace(String(name) + u'|' + NamespaceOf(entry), &entry);
    }
    std::size_t rank = 0;
    for (const auto& [key, entry] : byKey) entry->Rank = rank++;
}

SchemaTypeMap CVelSchemaModel::CopyTypes() const {
    SchemaTypeMap copy = m_types;
    // Repointing has to wait until the whole map is copied, because a record can refer to any
    // other.
    for (auto& [name, type] : copy) Repoint(type, copy);
    return copy;
}

const SSchemaType* CVelSchemaModel::FindType(StringView name) const {
    const auto found = m_types.find(name);
    return found == m_types.end() ? nullptr : &found->second;
}

const SSchemaType& CVelSchemaModel::GetItemType(StringView name) const {
    if (const SSchemaType* type = FindType(name)) return *type;
    throw UnknownTypeError(name);
}

SchemaTypeList CVelSchemaModel::GetTables(StringView typeName, bool withSubtypes, bool withAspects) const {
    const SSchemaType& type = GetItemType(typeName);
    SchemaTypeList tables = type.GetRelatedTables(withSubtypes, withAspects);
    if (type.Flattened) {
        const SchemaTypeList carried = type.GetFlattenedOwners();
        // A flattened F under P first gets the tables F and P, and P is then removed. The type
        // itself needs the exception because a root counts among its own ancestors and would
        // otherwise vanish from its own list.
        std::erase_if(tables, [&](const SSchemaType* table) { return table != &type && Contains(carried, table); });
    }
    return tables;
}

const CVelSchemaModel::SDefinitions* CVelSchemaModel::FindDefinitions(StringView name, StringView ns) const {
    const auto namesakes = m_definitionsByName.find(name);
    if (namesakes == m_definitionsByName.end()) return nullptr;
    for (const SDefinitions& entry : namesakes->second) {
        if (SameText(NamespaceOf(entry), ns)) return &entry;
    }
    return nullptr;
}

const SProperty* CVelSchemaModel::FindColumnForProperty(StringView name, StringView ns) const {
    const SDefinitions* definitions = FindDefinitions(name, ns);
    return definitions ? definitions->Properties.front() : nullptr;
}

const SProperty* CVelSchemaModel::FindColumnForProperty(StringView name, StringView ns,
                                                        const SchemaTypeList& types) const {
    return FindColumn(name, ns, types).Property;
}

CVelSchemaModel::SColumn CVelSchemaModel::FindColumn(StringView name, StringView ns,
                                                     const SchemaTypeList& types) const {
    const SDefinitions* definitions = FindDefinitions(name, ns);
    return definitions ? FindColumn(*definitions, types) : SColumn();
}

CVelSchemaModel::SColumn CVelSchemaModel::FindColumn(const SDefinitions& definitions, const SchemaTypeList& types) {
    const SchemaTypeList& owners = definitions.Types;
    // The order of `types` decides, not that of the owners: with owners A, B, C and types C, A the
    // result is C, with the definition at position 2. If no owner is listed, the first aspect
    // among the owners is taken.
    const auto listed = std::ranges::find_first_of(types, owners);
    const auto owner = listed != types.end() ? std::ranges::find(owners, *listed)
                                             : std::ranges::find_if(owners, &SSchemaType::IsAspect);
    if (owner == owners.end()) return {};
    return {*owner, definitions.Properties[std::size_t(owner - owners.begin())]};
}

SchemaTypeList CVelSchemaModel::GetTypesImpliedBy(std::vector<const SDefinitions*> properties) const {
    const SSchemaType* root = CertainRoot(properties);  // Goes by the item's order, so it comes before the ranking.
    std::ranges::sort(properties, {}, &SDefinitions::Rank);

    SchemaTypeList declaring;
    declaring.reserve(properties.size());
    for (const SDefinitions* property : properties) {
        // Say A under root R and B under root S both declare one property, and C under R alone
        // declares another. The root is then R, and the shared property adds A but not B. Sole
        // declarers are kept whatever their root.
        const bool narrow = root && property->Types.size() > 1;
        for (const SSchemaType* type : property->Types) {
            if (!narrow || type->GetRootType() == root) AppendOnce(declaring, type);
        }
    }

    SchemaTypeList implied;
    implied.reserve(m_ordered.size());
    for (const SSchemaType* type : declaring) {
        // Added without a check, which is how repeats arise: if B and its root parent A are both
        // declaring, in that order, the list becomes B, A, A.
        implied.push_back(type);
        type->GetParents(implied);
    }
    return implied;
}

}  // namespace vel
