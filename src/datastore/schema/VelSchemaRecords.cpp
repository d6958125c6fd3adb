#include "VelSchemaRecords.h"

namespace vel {
namespace {

void AppendFlattenedDescendants(const SSchemaType& type, SchemaTypeList& out) {
    for (const SSchemaType* child : type.Children) {
        if (child->Flattened) out.push_back(child);
        AppendFlattenedDescendants(*child, out);
    }
}

const SProperty* FindInAny(const SchemaTypeList& types, StringView name, std::optional<StringView> ns) {
    for (const SSchemaType* type : types) {
        if (const SProperty* found = type->FindProperty(name, false, ns)) return found;
    }
    return nullptr;
}

}  // namespace

std::vector<String> NamesOf(const SchemaTypeList& types) {
    std::vector<String> names;
    names.reserve(types.size());
    for (const SSchemaType* type : types) names.push_back(type->Name);
    return names;
}

String FlattenedColumnName(StringView ownerType, StringView property) {
    return String(u"__").append(ownerType).append(u"_").append(property);
}

String PreCalcColumnName(StringView name) {
    return String(u"___").append(name);
}

const SProperty* SSchemaType::FindOwnProperty(StringView name, std::optional<StringView> ns) const {
    for (const SProperty& property : Properties) {
        if (property.Name == name && (!ns || property.Namespace == *ns)) return &property;
    }
    return nullptr;
}

const SProperty* SSchemaType::FindProperty(StringView name, bool searchChildren, std::optional<StringView> ns) const {
    if (const SProperty* own = FindOwnProperty(name, ns)) return own;
    if (const SProperty* inherited = FindInAny(Parents, name, ns)) return inherited;
    return searchChildren ? FindInAny(Children, name, ns) : nullptr;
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
        if (Contains(out, parent)) continue;
        parent->GetParents(out);
        AppendOnce(out, parent);
    }
}

const SSchemaType* SSchemaType::GetRootType() const {
    if (Root) return this;
    return Parents.empty() ? nullptr : Parents.front()->GetRootType();
}

SchemaTypeList SSchemaType::GetFlattenedChildren() const {
    SchemaTypeList descendants;
    AppendFlattenedDescendants(*this, descendants);
    return descendants;
}

SchemaTypeList SSchemaType::GetFlattenedOwners() const {
    SchemaTypeList owners = GetParents();
    owners.insert(owners.end(), FlattenedAspects.begin(), FlattenedAspects.end());
    return owners;
}

bool SSchemaType::HasIndex(const SIndex& index) const {
    return std::ranges::find(Indexes, index) != Indexes.end();
}

}  // namespace vel
