// The start-up clean-up. The store records how many of the steps it has had, so an open normally costs one lookup.
#include "VelSchemaHandler.h"

#include "KorDatabase.h"
#include "VelErrors.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>

namespace vel {
namespace {

// Holds the number of steps done, as text. A store without it reads as 0 and gets every step.
constexpr StringView CleanupLevelProperty = u"DatabaseCleanup";

String UpperCaseDriveSQL(StringView table, StringView column) {
    const String drive = Format(u"SUBSTR(%s, 1, 3)", column);
    return Format(uR"(UPDATE %s SET %s = UPPER(%s) || SUBSTR(%s, 4) WHERE SUBSTR(%s, 2, 2) = ':\' AND %s != UPPER(%s))",
                  table, column, drive, column, column, drive, drive);
}

bool IsItemButNoFile(const SSchemaType& type) {
    // Root types and File itself must be left out: RemoveNonFileItemEntriesFromFile deletes the
    // File row of every GUID in the tables of the types that pass.
    if (type.Root || type.Name == SCHEMA_TYPE_FILE) return false;
    const std::vector<String> ancestors = NamesOf(type.GetParents());
    const auto descendsFrom = [&](StringView name) { return std::ranges::find(ancestors, name) != ancestors.end(); };
    return descendsFrom(SCHEMA_TYPE_ITEM) && !descendsFrom(SCHEMA_TYPE_FILE);
}

// Keeps the first of each group of equal entries.
template <class Entry, class Equal>
void RemoveRepeats(std::vector<Entry>& entries, Equal equal) {
    std::vector<Entry> kept;
    for (Entry& entry : entries) {
        // An entry is compared with the kept ones before it is moved, so no moved-from value is
        // ever compared. The order stays: A, B, A becomes A, B.
        if (std::ranges::none_of(kept, [&](const Entry& earlier) { return equal(earlier, entry); })) {
            kept.push_back(std::move(entry));
        }
    }
    entries = std::move(kept);
}

}  // namespace

void CVelSchemaHandler::CleanupDatabase() try {
    // A step's place in this list is its level: only ever append.
    constexpr void (CVelSchemaHandler::*Steps[])() = {
        &CVelSchemaHandler::ClearOrphanRows,
        &CVelSchemaHandler::SetDriveLettersToUpperCase,
        &CVelSchemaHandler::UpdateDSControlledFlag,
        &CVelSchemaHandler::RemoveNonFileItemEntriesFromFile,
        &CVelSchemaHandler::RemoveDuplicateAspectsEntry,
    };
    constexpr auto HighestLevel = std::int32_t(std::size(Steps));

    const std::int32_t level = GetNumericProperty(CleanupLevelProperty);
    if (level == HighestLevel) return;
    // A store at level 2 skips the first two steps and runs the other three. The clamp keeps a
    // stored level below 0 or above the list from reaching subspan, where it would be undefined
    // behaviour.
    for (const auto step : std::span(Steps).subspan(std::clamp(level, 0, HighestLevel))) (this->*step)();
    // Written only after the last step. If a step throws, the level stays as it was and the next
    // run repeats the steps from there, so each step must bear being run twice.
    SetNumericProperty(CleanupLevelProperty, HighestLevel);
}
KOR_FRAME

void CVelSchemaHandler::ClearOrphanRows() try {
    m_database.Execute(
        u"DELETE FROM File WHERE File.GUID IN "
        u"(SELECT File.GUID FROM File WHERE File.GUID NOT IN (SELECT ITEM.GUID FROM ITEM))");
} catch (...) {
    throw KorCaught().Then(ErrClearOrphanRowsFailed);
}

void CVelSchemaHandler::SetDriveLettersToUpperCase() try {
    m_database.Execute(UpperCaseDriveSQL(u"ITEM", u"URI"));
    m_database.Execute(UpperCaseDriveSQL(u"FILE", u"FolderPath"));
} catch (...) {
    throw KorCaught().Then(ErrDriveLetterUpdateFailed);
}

// A file that was found in a watch folder is the user's, and never the store's to delete.
void CVelSchemaHandler::UpdateDSControlledFlag() try {
    m_database.Execute(
        Format(u"UPDATE FILE SET DatastoreControlled = 0 WHERE EXISTS "
               u"(SELECT * FROM ITEM WHERE ITEM.GUID = FILE.GUID AND ITEM.Origin = %d) AND DatastoreControlled != 0",
               EVelItemOrigin_PCWatchFolder));
} catch (...) {
    throw KorCaught().Then(ErrControlledFlagUpdateFailed);
}

void CVelSchemaHandler::RemoveNonFileItemEntriesFromFile() try {
    // Each type that passes needs a table of its own name with a GUID column, or the statement
    // fails and ends the step.
    for (const SSchemaType* type : GetModel().Types()) {
        if (!IsItemButNoFile(*type)) continue;
        m_database.Execute(Format(u"DELETE FROM File WHERE File.GUID IN ( SELECT GUID FROM %s)",
                                  CKorDatabase::SQLIdentifier(type->Name)));
    }
} catch (...) {
    throw KorCaught().Then(ErrRemoveNonFileItemsFailed);
}

void CVelSchemaHandler::RemoveDuplicateAspectsEntry() try {
    // Works on a copy and then swaps in a new model, so whoever still shares the former one does
    // not see it change.
    SchemaTypeMap types = GetModel().CopyTypes();
    for (auto& [name, type] : types) {
        RemoveRepeats(type.FlattenedAspects, std::equal_to());
        // Entries that are equal but have different expressions are not repeats, and both stay.
        RemoveRepeats(type.PreCalcs, [](const SPreCalc& a, const SPreCalc& b) {
            return a == b && a.SQLExpression == b.SQLExpression;
        });
    }
    m_state.Live = std::make_shared<CVelSchemaModel>(std::move(types));
    ++m_version;
    // Saves what GetModel() gives, so the new model has to be in place by now.
    SaveSchemaToDB();
} catch (...) {
    throw KorCaught().Then(ErrRemoveDuplicateAspectsFailed);
}

}  // namespace vel
