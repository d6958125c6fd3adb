// Bringing the deleted-items model up to the live one. Nothing is ever taken from it.
#include "VelSchemaHandler.h"

#include "KorException.h"
#include "VelSchemaBuilder.h"
#include "VelSchemaTables.h"

#include <algorithm>

namespace vel {
namespace {

SSchemaType& Counterpart(CVelSchemaBuilder& deleted, const SSchemaType& live) {
    CVelSchemaHandler::ValidateName(live.Name);
    if (SSchemaType* existing = deleted.FindType(live.Name)) return *existing;
    const bool guidIsTaken =
        std::ranges::any_of(deleted.Types(), [&](const auto& entry) { return entry.second.GUID == live.GUID; });
    SSchemaType& type = deleted.AddType(live.Name);
    // A client's document may state it, and is merged into both stores. Where an earlier version let it take the GUID
    // of a type of this store's own, such as DeleteInfo, the type gets a new one.
    if (!guidIsTaken) type.GUID = live.GUID;
    type.Root = live.Root;
    type.CoreType = live.CoreType;
    return type;
}

void MergeProperties(CVelSchemaBuilder& deleted, const SSchemaType& live) {
    SSchemaType& type = Counterpart(deleted, live);
    deleted.OfferDefaultRoot(type);
    for (SProperty property : live.Properties) {
        CVelSchemaHandler::ValidateName(property.Namespace);
        if (!live.CoreType) CVelSchemaBuilder::CheckNotCore(type, property);
        property.GUID = GUID_NULL;
        // An ancestor's namesake does not count: the type needs the column that it has in the live database.
        const SProperty* existing = type.FindOwnProperty(property.Name, property.Namespace);
        deleted.MergeProperty(type, std::move(property), existing);
    }
    CVelSchemaBuilder::CheckRootHasGuid(type);
}

void MergeInheritance(CVelSchemaBuilder& deleted, SSchemaType& type, const SSchemaType& live) {
    for (const SSchemaType* parent : live.Parents) deleted.AddParent(type, deleted.GetType(parent->Name));
    for (const SSchemaType* liveTarget : live.AspectOf) {
        SSchemaType& target = deleted.GetType(liveTarget->Name);
        CVelSchemaBuilder::CheckNotAspect(target, type);
        deleted.AddAspectTarget(type, target);
    }
    deleted.AddDefaultParent(type);
}

void MergePreCalc(CVelSchemaBuilder& deleted, SSchemaType& type, const SPreCalc& live) {
    CVelSchemaHandler::ValidateName(live.Name);
    SPreCalc& preCalc = deleted.AddPreCalc(type, live.Name, live.Namespace);
    deleted.SetExpression(preCalc, live.SQLExpression);
    preCalc.Properties.clear();
    for (const SProperty* argument : live.Properties) {
        if (argument) preCalc.Properties.push_back(deleted.FindProperty({argument->ItemType, argument->Name}));
    }
}

void MergeStructure(CVelSchemaBuilder& deleted, const SSchemaType& live) {
    SSchemaType& type = deleted.GetType(live.Name);
    MergeInheritance(deleted, type, live);
    if (live.Flattened) deleted.Flatten(type);
    for (const SSchemaType* aspect : live.FlattenedAspects) deleted.AddFlattenedAspect(type, aspect->Name);
    for (const SPreCalc& preCalc : live.PreCalcs) MergePreCalc(deleted, type, preCalc);
    for (const SIndex& index : live.Indexes) CVelSchemaBuilder::AddIndex(type, index);
}

}  // namespace

bool CVelSchemaHandler::LoadDeletedSchemaFromDB() try {
    CVelSchemaBuilder deleted(ReadSchemaTables(m_deletedDatabase));
    for (const SSchemaType* live : GetModel().Types()) MergeProperties(deleted, *live);
    for (const SSchemaType* live : GetModel().Types()) MergeStructure(deleted, *live);
    const bool changed = deleted.Changed();
    m_state.Deleted = std::make_shared<CVelSchemaModel>(std::move(deleted).Finish());
    return changed;
}
KOR_FRAME

CVelSchemaModel CVelSchemaHandler::ReadDeletedSchemaFromDB() const try {
    return CVelSchemaModel(ReadSchemaTables(m_deletedDatabase));
}
KOR_FRAME

void CVelSchemaHandler::SaveSchemaToDeletedDB() try { WriteSchemaTables(m_deletedDatabase, GetDeletedModel()); }
KOR_FRAME

}  // namespace vel
