// Questions to the models.
#include "VelSchemaHandler.h"

#include "KorDBField.h"
#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "VelErrors.h"
#include "os/Locale.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {
namespace {

// Those of an item's properties that some type declares.
class DefinedProperties {
public:
    explicit DefinedProperties(const CVelSchemaModel& model) : m_model(model) { m_definitions.reserve(UsualCount); }

    void Add(StringView name, StringView ns) {
        // A name that no type declares is dropped here, because GetTypesImpliedBy takes no null
        // entries. The others keep the order in which they were added, which matters there: the
        // first property whose sole declarer is no aspect sets the root.
        if (const auto* definitions = m_model.FindDefinitions(name, ns)) m_definitions.push_back(definitions);
    }
    SchemaTypeList ImpliedTypes() && { return m_model.GetTypesImpliedBy(std::move(m_definitions)); }

private:
    static constexpr std::size_t UsualCount = 32;

    const CVelSchemaModel& m_model;
    // Points into the model's own index, so the list is good only while that model lives.
    std::vector<const CVelSchemaModel::SDefinitions*> m_definitions;
};

bool IsOrDescendsFrom(const SSchemaType& type, StringView typeName) {
    const auto named = [&](const SSchemaType* candidate) { return os::EqualsAsciiNoCase(candidate->Name, typeName); };
    return named(&type) || std::ranges::any_of(type.GetParents(), named);
}

// A type that alone declares one of the item's properties is always among the item's types, with its ancestors. Most
// items show theirs at the first property, which spares working out all the types.
bool HasPropertyOfTypeAlone(const CVelSchemaHandler& schema, const Item& item, StringView typeName) {
    return item.AnyName([&schema, &typeName](StringView name, StringView ns) {
        // True settles the question but false does not: a property that two types declare is
        // passed over here, though the full list may hold both of them.
        const SchemaTypeList& declarers = schema.GetItemtypesForProperty(name, ns);
        return declarers.size() == 1 && IsOrDescendsFrom(*declarers.front(), typeName);
    });
}

}  // namespace

CVelSchemaHandler::CVelSchemaHandler(CKorDatabase& database, CKorDatabase& deletedDatabase)
    : m_database(database), m_deletedDatabase(deletedDatabase) {}

const SSchemaType& CVelSchemaHandler::GetItemType(StringView name) const try {
    // The lookup compares names exactly, unlike IsOfSchemaType, which ignores ASCII case.
    if (const SSchemaType* type = GetModel().FindType(name)) return *type;
    throw UnknownTypeError(name);
}
KOR_FRAME

const SSchemaType& CVelSchemaHandler::GetDeletedItemType(StringView name) const try {
    if (const SSchemaType* type = GetDeletedModel().FindType(name)) return *type;
    throw UnknownTypeError(name);
}
KOR_FRAME

std::vector<String> CVelSchemaHandler::GetTables(StringView typeName, bool withSubtypes, bool withAspects) const try {
    return NamesOf(GetModel().GetTables(typeName, withSubtypes, withAspects));
}
KOR_FRAME

std::vector<String> CVelSchemaHandler::GetDeletedTables(StringView typeName, bool withSubtypes, bool withAspects) const
    try {
    return NamesOf(GetDeletedModel().GetTables(typeName, withSubtypes, withAspects));
}
KOR_FRAME

const SchemaTypeList& CVelSchemaHandler::GetItemtypesForProperty(StringView name, StringView ns) const {
    // Gives the returned reference something to refer to when no type declares the property.
    static const SchemaTypeList none;
    const auto* definitions = GetModel().FindDefinitions(name, ns);
    return definitions ? definitions->Types : none;
}

bool CVelSchemaHandler::IsNostoreNamespace(StringView ns) const {
    return std::ranges::find(m_state.NostoreNamespaces, ns) != m_state.NostoreNamespaces.end();
}

SchemaTypeList CVelSchemaHandler::GetItemSchemaTypes(const Item& item) const try {
    return GetItemSchemaTypes(item, [](StringView, StringView) { return true; });
}
KOR_FRAME

SchemaTypeList CVelSchemaHandler::GetItemSchemaTypes(
    const Item& item, const std::function<bool(StringView name, StringView ns)>& counts) const try {
    DefinedProperties defined(GetModel());
    item.ForEachName([&](StringView name, StringView ns) {
        // A rejected property adds no types, and it cannot set the root by which GetTypesImpliedBy
        // narrows the types of shared properties either.
        if (counts(name, ns)) defined.Add(name, ns);
    });
    return std::move(defined).ImpliedTypes();
}
KOR_FRAME

SchemaTypeList CVelSchemaHandler::GetItemSchemaTypes(std::span<const Property> properties) const {
    DefinedProperties defined(GetModel());
    // The span has to be in the item's order, since the first suitable property decides the root.
    for (const Property& property : properties) defined.Add(property.name, property.ns);
    return std::move(defined).ImpliedTypes();
}

bool CVelSchemaHandler::IsOfSchemaType(const Item& item, StringView typeName) const try {
    if (!item || typeName.empty()) return false;
    // For this name the two properties alone decide. An item that has just one of them is no link,
    // whatever types its other properties imply.
    if (os::EqualsAsciiNoCase(typeName, SCHEMA_TYPE_LINK)) {
        return item.Has(LINK_PROPERTY_FROMGUID, KYT_NS) && item.Has(LINK_PROPERTY_TOGUID, KYT_NS);
    }
    // A path as the URI is enough for a file, but the lack of one is no refusal: the test then
    // goes on to the item's properties.
    if (os::EqualsAsciiNoCase(typeName, SCHEMA_TYPE_FILE) &&
        CKorFileUtilities::IsPath(item.Text(ITEM_PROPERTY_URI, KYT_NS))) {
        return true;
    }
    // The full list is built only after the quick look has failed, for example when types A and B
    // both declare the item's one property.
    return HasPropertyOfTypeAlone(*this, item, typeName) ||
           std::ranges::any_of(GetItemSchemaTypes(item),
                               [&](const SSchemaType* type) { return os::EqualsAsciiNoCase(type->Name, typeName); });
}
KOR_FRAME

CVelSchemaHandler::SLowermostChild CVelSchemaHandler::GetLowermostChild(std::span<const String> typeNames) const try {
    const SSchemaType* lowermost = typeNames.empty() ? nullptr : GetModel().FindType(typeNames.front());
    // An empty list has to end here as well, since subspan(1) below needs at least one name.
    if (!lowermost) throw KorError(ErrInvalidSchematype);

    std::vector<String> aspects;
    for (const String& name : typeNames.subspan(1)) {
        const SSchemaType* type = GetModel().FindType(name);
        if (!type) continue;
        if (type->IsAspect()) aspects.push_back(name);
        // With B under A and C under B, the names A, C, B give C: C descends from A and replaces
        // it, and B does not descend from C. A name on another branch leaves the choice as it is.
        if (Contains(type->GetParents(), lowermost)) lowermost = type;
    }
    return {lowermost->Name, std::move(aspects)};
}
KOR_FRAME

String CVelSchemaHandler::GetDirectCoreParent(StringView typeName) const try {
    const SSchemaType* type = GetModel().FindType(typeName);
    if (!type) throw KorError(ErrInvalidSchematype);
    // The number of ancestors caps the steps. A type whose parent is P, itself under the root R,
    // has two, so the loop looks at P, then at R, and ends.
    for (std::size_t steps = type->GetParents().size(); steps > 0 && !type->Parents.empty(); --steps) {
        type = type->Parents.front();
        if (type->CoreType) return type->Name;
    }
    return {};
}
KOR_FRAME

SchemaTypeList CVelSchemaHandler::GetFlattenedChildren(const SchemaTypeList& types, bool includeListed) {
    SchemaTypeList descendants;
    for (const SSchemaType* type : types) {
        for (const SSchemaType* descendant : type->GetFlattenedChildren()) {
            // If the list holds A and its flattened child B, B is left out unless `includeListed`
            // is set. AppendOnce is needed because a descendant can be reached from several listed
            // types, or along several paths from one.
            if (includeListed || !Contains(types, descendant)) AppendOnce(descendants, descendant);
        }
    }
    return descendants;
}

}  // namespace vel
