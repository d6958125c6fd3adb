// The live database's own tables: their layout, the store's properties, the version, the model and its indexes.
#include "VelSchemaHandler.h"

#include "KorDatabase.h"
#include "KorString.h"
#include "KorTime.h"
#include "VelErrors.h"
#include "VelSchemaBuilder.h"
#include "VelSchemaTables.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <cstdlib>
#include <source_location>

namespace vel {
namespace {

constexpr StringView VersionProperty = u"Version";
// Needs nothing but a new stamp.
constexpr std::int32_t PreviousDatabaseVersion = 13;

// The layout that every store starts from. Init runs UpgradeLayout straight after it, so a new
// store gets the later columns and __SchemaPreCalc in the same way as an old one.
constexpr StringView FirstLayout[] = {
    u"CREATE TABLE __SchemaItem ( GUID CHAR(38) PRIMARY KEY, ItemType VARCHAR, Root INTEGER NOT NULL DEFAULT 0, "
    u"CoreType INTEGER NOT NULL DEFAULT 0);",
    u"CREATE TABLE __SchemaProperty ( GUID CHAR(38)  PRIMARY KEY, ItemGUID CHAR(38), Name VARCHAR, Namespace VARCHAR, "
    u"Type VARCHAR, CanBeNull INTEGER NOT NULL DEFAULT 1, DefaultValue VARCHAR);",
    u"CREATE TABLE __SchemaInheritance ( SubjectGUID CHAR(38), InheritanceType CHAR(16), ObjectGUID CHAR(38), "
    u"PRIMARY KEY (SubjectGUID, ObjectGUID));",
    u"CREATE TABLE __DatastoreInfoProp( Name CHAR(32) PRIMARY KEY, Value VARCHAR );",
    u"PRAGMA short_column_names = 0;",
    u"PRAGMA full_column_names = 1;",
};

void UpgradeLayout(CKorDatabase& database) {
    // Goes by what the tables hold and not by the version, so running it again changes nothing.
    const std::vector<STableColumn> columns = CVelSchemaHandler::GetTableColumns(database, u"__SchemaItem");
    const auto lacks = [&](StringView name) {
        return std::ranges::find(columns, name, &STableColumn::Name) == columns.end();
    };
    if (lacks(u"Flattened")) {
        // SQLite adds a NOT NULL column to an existing table only with a default that is not NULL.
        // Rows that are there already read as 0, not flattened.
        database.Execute(u"ALTER TABLE __SchemaItem ADD COLUMN Flattened INTEGER NOT NULL DEFAULT 0");
    }
    if (lacks(u"FlattenedAspects")) database.Execute(u"ALTER TABLE __SchemaItem ADD COLUMN FlattenedAspects VARCHAR");
    if (!database.IsTableExists(u"__SchemaPreCalc")) {
        database.Execute(
            u"CREATE TABLE __SchemaPreCalc ( GUID CHAR(38)  PRIMARY KEY, ItemGUID CHAR(38), Name VARCHAR, "
            u"Namespace VARCHAR, SQLExpression VARCHAR, Properties VARCHAR)");
    }
}

// The index of the type cannot be made: `name` says what of it is at fault, `value` how the schema gives that.
CKorException IndexRefusal(const SSchemaType& type, StringView name, StringView value,
                           std::source_location where = std::source_location::current()) {
    return KorError(ErrInvalidIndexDefinition, where).With(u"SchemaType", type.Name).With(name, value);
}

// Finds the column that an index entry means. A plain name is a pre-calculated column if the type
// has one of that name, and otherwise stands for itself; "Type.Property" means a flattened column.
String IndexColumn(const SSchemaType& type, const String& text) {
    const auto qualified = SQualifiedName::Parse(text);
    if (!qualified) return type.FindPreCalc(text) ? PreCalcColumnName(text) : text;

    const SProperty* property = type.Flattened ? type.FindProperty(qualified->Property) : nullptr;
    // Refuses a qualified name on a type that is not flattened, and one whose property was
    // declared by another type than the name says.
    if (!property || property->ItemType != qualified->Type) throw IndexRefusal(type, u"Property", text);
    return FlattenedColumnName(property->ItemType, property->Name);
}

// The engine would take a quoted name that is no column for a text, and index that constant.
void CheckIsColumn(const SSchemaType& type, const std::vector<STableColumn>& columns, StringView column,
                   const String& text) {
    // SQLite ignores the case of ASCII letters in column names, so the comparison does too.
    const auto isIt = [&](const STableColumn& candidate) { return os::EqualsAsciiNoCase(candidate.Name, column); };
    if (std::ranges::none_of(columns, isIt)) throw IndexRefusal(type, u"Property", text);
}

void CheckIsCollation(CKorDatabase& database, const SSchemaType& type, const String& collation) {
    // EXISTS yields 0 or 1, which ExecuteCount reads. NOCASE is there because SQLite ignores case
    // in the names of collations.
    const String known = CKorDatabase::FormatSQL(
        u"SELECT EXISTS (SELECT 1 FROM pragma_collation_list WHERE name = %Q COLLATE NOCASE)", collation);
    if (database.ExecuteCount(known) == 0) throw IndexRefusal(type, u"Collation", collation);
}

String CreateIndexSQL(CKorDatabase& database, const SSchemaType& type, const SIndex& index) {
    if (index.Properties.empty()) throw KorError(ErrInvalidIndexDefinition).With(u"SchemaType", type.Name);
    // The table must exist by now: for an unknown one table_info gives no rows, and the first
    // property would be refused as no column.
    const std::vector<STableColumn> tableColumns = CVelSchemaHandler::GetTableColumns(database, type.Name);
    std::vector<String> nameParts;
    std::vector<String> columns;
    for (std::size_t i = 0; i < index.Properties.size(); ++i) {
        nameParts.push_back(IndexColumn(type, index.Properties[i]));
        CheckIsColumn(type, tableColumns, nameParts.back(), index.Properties[i]);
        columns.push_back(CKorDatabase::SQLIdentifier(nameParts.back()));
        // Collations runs parallel to Properties and needs an entry for each of them; an empty one
        // means no COLLATE clause.
        if (const String& collation = index.Collations[i]; !collation.empty()) {
            CheckIsCollation(database, type, collation);
            // Pushed only now, because the lines above take the column from nameParts.back().
            nameParts.push_back(collation);
            columns.back() += u" COLLATE " + CKorDatabase::SQLIdentifier(collation);
        }
    }
    // IF NOT EXISTS goes by the name alone, so the name spells out the columns and collations:
    // Title with NOCASE and then Year on a type Song give "__Song_IX_Title_NOCASE_Year". A changed
    // definition thus gets a new index and is not mistaken for the old one.
    const String name = Format(u"__%s_IX_%s", type.Name, CKorStringHelper::UnTokenizeString(nameParts, u"_"));
    return Format(u"CREATE INDEX IF NOT EXISTS %s ON %s (%s)", CKorDatabase::SQLIdentifier(name),
                  CKorDatabase::SQLIdentifier(type.Name), CKorStringHelper::UnTokenizeString(columns, u","));
}

}  // namespace

void CVelSchemaHandler::Init() try {
    if (!m_database.IsTableExists(u"__SchemaItem")) {
        for (const StringView statement : FirstLayout) m_database.Execute(statement);
        SetDatastoreProperty(u"CreationDate", CKorTime::FormatW3CDate(CKorTime::GetUTCTimeAsOleDate()));
    }
    // Needs __SchemaItem, so it follows the creation of the tables.
    UpgradeLayout(m_database);
    CheckDatabaseVersion();
}
KOR_FRAME

void CVelSchemaHandler::CheckDatabaseVersion() try {
    const bool hasProperties = m_database.IsTableExists(u"__DatastoreInfoProp");
    const std::int32_t version = hasProperties ? GetNumericProperty(VersionProperty) : 0;
    // A store that was just created has no version yet and reads as 0, so it is stamped here.
    // Without the properties table the version counts as 0 too, but that store goes on to the
    // comparison below. A version equal to or above the component's passes unchanged.
    if (hasProperties && (version == 0 || version == PreviousDatabaseVersion)) {
        SetNumericProperty(VersionProperty, CURRENT_DATASTORE_DBVERSION);
    } else if (version < CURRENT_DATASTORE_DBVERSION) {
        throw KorError(ErrIncompatibleDatabaseVersion)
            .With(u"DatabaseVersion", version)
            .With(u"ComponentVersion", CURRENT_DATASTORE_DBVERSION)
            .With(u"DatabaseFile", m_database.GetDatabasePath());
    }
}
KOR_FRAME

String CVelSchemaHandler::GetDatastoreProperty(StringView name) const try {
    CKorStatement statement =
        m_database.Prepare(CKorDatabase::FormatSQL(u"SELECT Name,Value FROM __DatastoreInfoProp WHERE Name=%Q", name));
    const KorDBRow row = m_database.Step(statement);
    // Column 1 is Value. A missing property and an empty one both give an empty string.
    return row ? String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[1])) : String();
}
KOR_FRAME

void CVelSchemaHandler::SetDatastoreProperty(StringView name, StringView value) try {
    // Name is the primary key, so an INSERT alone would fail for a property that is already set.
    m_database.Execute(CKorDatabase::FormatSQL(u"DELETE FROM __DatastoreInfoProp WHERE Name=%Q", name));
    m_database.Execute(
        CKorDatabase::FormatSQL(u"INSERT INTO __DatastoreInfoProp (Name,Value) VALUES (%Q,%Q)", name, value));
}
KOR_FRAME

std::int32_t CVelSchemaHandler::GetNumericProperty(StringView name) const {
    // Text that does not begin with a number gives 0, as does a missing property; the version
    // check and the clean-up both count on that.
    const long long value = std::strtoll(ToUtf8(GetDatastoreProperty(name)).c_str(), nullptr, 10);
    // Narrowing alone could wrap round: a stored 3000000000 becomes 2147483647 and not a negative
    // number.
    return std::int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void CVelSchemaHandler::SetNumericProperty(StringView name, std::int32_t value) {
    SetDatastoreProperty(name, CKorStringHelper::IntToString(value));
}

std::vector<STableColumn> CVelSchemaHandler::GetTableColumns(CKorDatabase& database, StringView table) try {
    std::vector<STableColumn> columns;
    database.Execute(Format(u"PRAGMA table_info(%s);", CKorDatabase::SQLIdentifier(table)), [&](KorDBRow row) {
        // In a row of table_info, column 1 is the name and column 2 the declared type.
        columns.push_back({String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[1])),
                           String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[2]))});
    });
    return columns;
}
KOR_FRAME

void CVelSchemaHandler::LoadSchemaFromDB() try {
    SchemaTypeMap types = ReadSchemaTables(m_database);
    for (auto& [name, type] : types) {
        // The schema tables hold no indexes, so each type takes them from the model that is still
        // live. This must come before the swap below; a type that the live model does not know
        // ends up with none.
        if (const SSchemaType* known = GetModel().FindType(name)) type.Indexes = known->Indexes;
    }
    m_state.Live = std::make_shared<CVelSchemaModel>(std::move(types));
    ++m_version;
}
KOR_FRAME

void CVelSchemaHandler::SaveSchemaToDB() try { WriteSchemaTables(m_database, GetModel()); }
KOR_FRAME

bool CVelSchemaHandler::CreateDBIndexes() try {
    bool any = false;
    for (const SSchemaType* type : GetModel().Types()) {
        for (const SIndex& index : type->Indexes) {
            m_database.Execute(CreateIndexSQL(m_database, *type, index));
            any = true;
        }
    }
    // Tells whether the model defines any index, not whether one was created: the statement also
    // succeeds for an index that exists.
    return any;
}
KOR_FRAME

}  // namespace vel
