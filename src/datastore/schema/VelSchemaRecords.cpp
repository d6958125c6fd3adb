/*
 * Walks the graph that schema types form through their parents, children and aspects, to find
 * properties, ancestors, roots and tables. The walks follow plain pointers between records and
 * change none of them. PropertySearch and TableWalk remember the types with several parents that
 * they have passed, so one object has to serve a whole search. The lists of types come without
 * repeats, except that the flattened descendants can name a type more than once.
 */
#include "VelSchemaRecords.h"

#include <map>

namespace vel {
namespace {

// A child that is not flattened is left out, but the walk still goes on below it. A type with two
// parents under the starting type is listed once for each path.
void AppendFlattenedDescendants(const SSchemaType& type, SchemaTypeList& out) {
    for (const SSchemaType* child : type.Children) {
        if (child->Flattened) out.push_back(child);
        AppendFlattenedDescendants(*child, out);
    }
}

// Paths through a hierarchy multiply, exponentially at worst, only at such types. So the walks below remember just
// these, and a plain tree costs them no memory.
bool IsFork(const SSchemaType& type) {
    return type.Parents.size() > 1;
}

struct PropertySearch {
    StringView name;
    std::optional<StringView> ns;
    SchemaTypeList searchedForks{};

    const SProperty* AtOrAbove(const SSchemaType& type) {
        if (const SProperty* own = type.FindOwnProperty(name, ns)) return own;
        // A fork met again can be given up at once: had the first visit found the property, the
        // search would have ended there.
        if (IsFork(type) && !AppendOnce(searchedForks, &type)) return nullptr;
        return AtOrAboveAny(type.Parents);
    }

    const SProperty* AtOrAboveAny(const SchemaTypeList& types) {
        for (const SSchemaType* type : types) {
            if (const SProperty* found = AtOrAbove(*type)) return found;
        }
        return nullptr;
    }
};

// The relations that a table walk follows from one type.
struct Reach {
    bool children = false;
    bool parents = false;
    bool aspects = false;
    bool aspectTargets = false;

    auto operator<=>(const Reach&) const = default;
};

struct TableWalk {
    SchemaTypeList tables;
    std::map<Reach, SchemaTypeList> walkedForks;

    void GetTablesForIT(const SSchemaType& type, Reach reach) {
        // Forks are remembered for each set of relations, not once for all. One that was first
        // passed on the way to parents must be walked again when aspects are wanted too, or its
        // aspects would be missed.
        if (IsFork(type) && !AppendOnce(walkedForks[reach], &type)) return;
        AppendOnce(tables, &type);

        const auto listed = std::ssize(tables);
        if (reach.children) WalkEach(type.Children, {true, false, reach.aspects, reach.aspectTargets});
        // Holds the descendants that the step above has newly listed. It is a copy because the
        // walks below append to `tables`, which can move its elements.
        const SchemaTypeList below(tables.begin() + listed, tables.end());

        if (reach.parents) {
            const Reach upwards{false, true, reach.aspects, reach.aspectTargets};
            WalkEach(type.Parents, upwards);
            // The children were walked without their parents, so the ancestors that descendants
            // have on other branches are collected here.
            WalkEach(below, upwards);
        }
        if (reach.aspects) WalkEach(below, {.parents = true});
        // The last flag is off, so the walk does not go on from these targets to what they are
        // themselves aspects of.
        if (reach.aspectTargets) WalkEach(type.AspectOf, {reach.children, true, reach.aspects, false});
        if (reach.aspects) WalkEach(type.Aspects, {.parents = true, .aspects = true});
    }

    void WalkEach(const SchemaTypeList& types, Reach reach) {
        for (const SSchemaType* type : types) GetTablesForIT(*type, reach);
    }
};

}  // namespace

std::vector<String> NamesOf(const SchemaTypeList& types) {
    std::vector<String> names;
    names.reserve(types.size());
    for (const SSchemaType* type : types) names.push_back(type->Name);
    return names;
}

String FlattenedColumnName(StringView ownerType, StringView property) {
    // Owner "File" and property "Size" give "__File_Size".
    return String(u"__").append(ownerType).append(u"_").append(property);
}

String PreCalcColumnName(StringView name) {
    return String(u"___").append(name);
}

const SProperty* SSchemaType::FindOwnProperty(StringView name, std::optional<StringView> ns) const {
    for (const SProperty& property : Properties) {
        // Without a namespace the first property of that name matches, whatever its namespace.
        if (property.Name == name && (!ns || property.Namespace == *ns)) return &property;
    }
    return nullptr;
}

const SProperty* SSchemaType::FindProperty(StringView name, bool searchChildren, std::optional<StringView> ns) const {
    PropertySearch search{name, ns};
    if (const SProperty* found = search.AtOrAbove(*this)) return found;
    // Looks at the direct children and their ancestors, but not at grandchildren. The same search
    // object goes on, so forks already searched above this type are not searched again.
    return searchChildren ? search.AtOrAboveAny(Children) : nullptr;
}

const SPreCalc* SSchemaType::FindPreCalc(StringView name) const {
    const auto found = std::ranges::find(PreCalcs, name, &SPreCalc::Name);
    return found == PreCalcs.end() ? nullptr : &*found;
}

SchemaTypeList SSchemaType::GetParents() const {
    SchemaTypeList ancestors;
    GetParents(ancestors);
    return ancestors;
}

void SSchemaType::GetParents(SchemaTypeList& out) const {
    if (Root) {
        AppendOnce(out, this);
        return;
    }
    for (const SSchemaType* parent : Parents) {
        // Skipping loses nothing, since a parent is appended after its own ancestors. For a type
        // under P, itself under the root R, the list becomes R, P.
        if (Contains(out, parent)) continue;
        parent->GetParents(out);
        AppendOnce(out, parent);
    }
}

const SSchemaType* SSchemaType::GetRootType() const {
    if (Root) return this;
    // Follows first parents only, and gives null when that line ends without a root.
    return Parents.empty() ? nullptr : Parents.front()->GetRootType();
}

SchemaTypeList SSchemaType::GetFlattenedChildren() const {
    SchemaTypeList descendants;
    AppendFlattenedDescendants(*this, descendants);
    return descendants;
}

SchemaTypeList SSchemaType::GetFlattenedOwners() const {
    SchemaTypeList owners = GetParents();
    for (const SSchemaType* aspect : FlattenedAspects) AppendOnce(owners, aspect);
    return owners;
}

SchemaTypeList SSchemaType::GetRelatedTables(bool withSubtypes, bool withAspects) const {
    TableWalk walk;
    // Parents are followed whatever the arguments; the types that an aspect belongs to are
    // followed only when the walk starts at an aspect.
    walk.GetTablesForIT(*this, {withSubtypes, true, withAspects, IsAspect()});
    return std::move(walk.tables);
}

bool SSchemaType::HasIndex(const SIndex& index) const {
    return std::ranges::find(Indexes, index) != Indexes.end();
}

SchemaTypeList ReachableFrom(const SSchemaType& type, std::initializer_list<SchemaRelation> relations) {
    SchemaTypeList reached{&type};
    // Goes by index because the list grows during the loop, which would invalidate iterators. Each
    // type is added once, so the loop ends even if the relations form a circle.
    for (std::size_t next = 0; next < reached.size(); ++next) {
        const SSchemaType& current = *reached[next];
        for (const SchemaRelation relation : relations) {
            for (const SSchemaType* other : current.*relation) AppendOnce(reached, other);
        }
    }
    return reached;
}

}  // namespace vel
