// The triple store's tables and identifiers, and the writing of statements.
#include "VelDBHandlerRDF.h"

#include "KorDatabase.h"
#include "KorErrors.h"
#include "KorGUID.h"
#include "KorLog.h"
#include "KorString.h"
#include "ScopeTimer.h"
#include "VelDBHandlerRDF.Values.h"
#include "VelSchemaHandler.h"
#include "VelStoredGuid.h"

#include <algorithm>
#include <optional>

namespace vel {

namespace {

constexpr StringView ResourcePrefix = u"urn:uuid:";

// A table that numbers URIs, and the query of a URI's number, which is kept compiled.
struct SIdTable {
    StringView Name;
    StringView KeyColumn;
    StringView FindID;
};
constexpr SIdTable Resources{u"__RDF_Resource", u"ResourceURI",
                             u"SELECT ResourceID FROM __RDF_Resource WHERE ResourceURI = ?;"};
constexpr SIdTable Predicates{u"__RDF_Predicate", u"PredicateURI",
                              u"SELECT PredicateID FROM __RDF_Predicate WHERE PredicateURI = ?;"};

// The resource table stands for the whole set: once it exists, nothing below runs. A table or an
// index added here therefore never reaches a database that already has the first one.
void CreateTables(CKorDatabase& database) {
    if (database.IsTableExists(Resources.Name)) return;
    // An INTEGER PRIMARY KEY that an INSERT leaves out is numbered by the engine, and
    // InsertOrGetID reads that number back as the id of the last inserted row.
    database.Execute(u"CREATE TABLE __RDF_Resource\t\t(ResourceID INTEGER PRIMARY KEY, ResourceURI VARCHAR UNIQUE);");
    database.Execute(
        u"CREATE TABLE __RDF_Predicate\t\t(PredicateID INTEGER PRIMARY KEY, PredicateURI VARCHAR UNIQUE);");
    // The primary key allows one statement per resource and predicate. A new value is written by a
    // plain INSERT, so the old statement must be deleted first.
    database.Execute(
        u"CREATE TABLE __RDF_Statement\t\t(ResourceID INTEGER, PredicateID INTEGER, Type INTEGER, NumValue REAL NULL, "
        u"StrValue VARCHAR NULL, ResObjID INTEGER NULL, PRIMARY KEY(ResourceID, PredicateID));");
    database.Execute(u"CREATE INDEX __RDF_IX_Statement_NumValue ON __RDF_Statement(NumValue ASC);");
    database.Execute(u"CREATE INDEX __RDF_IX_Statement_StrValue ON __RDF_Statement(StrValue);");
}

// The URI is bound to the "?" and not written into the text, so one compiled query serves every
// URI of a table. A URI without a row gives nullopt.
std::optional<std::int64_t> FindID(CKorDatabase& database, const SIdTable& table, StringView key) {
    const SKorDBField value{.Name = String(table.KeyColumn), .Type = KORDBTYPE_STRING, .StringValue = String(key)};
    CKorStatement statement = database.PrepareKept(table.FindID, {&value, 1});
    const KorDBRow row = database.Step(statement);
    if (!row) return std::nullopt;
    return CKorDatabase::ConvertTo_KORDBTYPE_LONG(row[0]);
}

// Nothing may insert into the same database between the INSERT and the last line, or the number
// returned would belong to another row.
std::int64_t InsertOrGetID(CKorDatabase& database, const SIdTable& table, StringView key) {
    if (const auto id = FindID(database, table, key)) return *id;
    database.Execute(CKorDatabase::FormatSQL(u"INSERT INTO %s(%s) VALUES(%Q);", table.Name, table.KeyColumn, key));
    return database.GetLastInsertRowID();
}

// The SQL goes to the log as an argument of the format, so a percent sign in a URI is not taken
// for a placeholder there.
void LogAndExecute(CKorDatabase& database, StringView logFormat, StringView sql) {
    KorLog(LogDebug, logFormat, sql);
    database.Execute(sql);
}

// The predicate URI could not be split again.
void CheckNamespace(const Property& property) {
    // Take the name "a" and the namespace "x|y": joined they give "a|x|y", which
    // PredicateURLToProp cuts at the last bar into "a|x" and "y".
    if (property.ns.find(u'|') == String::npos) return;
    throw KorError(ErrInvalidFunctionParameter)
        .With(u"Property", property.name)
        .With(u"PropertyNS", property.ns)
        .With(u"Reason", u"The namespace of a property that no schema type defines cannot hold \"|\".");
}

// An empty `guid` leaves `ofItem` empty, and the deletion then covers all items. Only statements
// go; the rows that number resources and predicates stay.
void DeleteStatementsOf(CKorDatabase& database, std::span<const SProperty> properties, StringView guid) {
    const ScopeTimer timer(u"Deleting properties from RDF");
    String ofItem;
    if (!guid.empty()) {
        const auto resourceID = FindID(database, Resources, CVelDBHandlerRDF::GUIDToResourceURI(guid));
        // An item without a number has no statements. Going on with an empty `ofItem` would delete
        // those of all other items instead.
        if (!resourceID) return;
        ofItem = Format(u" AND __RDF_Statement.ResourceID=%d", *resourceID);
    }
    for (const SProperty& property : properties) {
        const String predicate = CVelDBHandlerRDF::PropToPredicateURL(property.Name, property.Namespace);
        const auto predicateID = FindID(database, Predicates, predicate);
        // A predicate that was never numbered has no statements either, but the properties after
        // it may have some.
        if (!predicateID) continue;

        // Type holds the VARTYPE that a value was stored with. For a property type that takes
        // VT_I2 and VT_I4 the condition reads "Type IN (2,3)", and a statement stored as VT_BSTR
        // stays.
        std::vector<String> types;
        for (const VARTYPE fitting : InfoOf(property.Type).VariantTypes)
            types.push_back(CKorStringHelper::IntToString(fitting));
        LogAndExecute(
            database, u"Delete sql: %s\n",
            Format(
                u"DELETE FROM __RDF_Statement WHERE __RDF_Statement.PredicateID=%d AND __RDF_Statement.Type IN (%s)%s;",
                *predicateID, CKorStringHelper::UnTokenizeString(types, u","), ofItem));
    }
}

}  // namespace

CVelDBHandlerRDF::CVelDBHandlerRDF(CKorDatabase& database, CKorDatabase& deletedDatabase)
    : m_database(database), m_deletedDatabase(deletedDatabase) {}

void CVelDBHandlerRDF::PrepareDatabaseForSchema() try { CreateTables(m_database); }
KOR_FRAME

void CVelDBHandlerRDF::PrepareDeletedDatabaseForSchema() try { CreateTables(m_deletedDatabase); }
KOR_FRAME

String CVelDBHandlerRDF::GUIDToResourceURI(StringView guid) {
    return StoredGuidToResourceURI(StoredGuid(guid));
}

// Cuts off the first and the last character without looking whether they are braces, so "{ab12}"
// gives "urn:uuid:ab12". A text of two characters or fewer gives the bare prefix.
String CVelDBHandlerRDF::StoredGuidToResourceURI(StringView storedGuid) {
    String uri(ResourcePrefix);
    if (storedGuid.size() > 2) uri.append(storedGuid.substr(1, storedGuid.size() - 2));
    return uri;
}

// Nothing is checked here: "urn:uuid:AB" becomes "{ab}", and a URI without the prefix is put in
// braces whole. InsertOrGetResource relies on parsing the result to refuse such a text.
String CVelDBHandlerRDF::ResourceURIToGUID(StringView uri) {
    return StoredGuid(u'{' + CKorStringHelper::Replace(uri, ResourcePrefix, {}) + u'}');
}

String CVelDBHandlerRDF::PropToPredicateURL(StringView name, StringView ns) {
    return String(name).append(u"|").append(ns);
}

CVelDBHandlerRDF::SPropertyName CVelDBHandlerRDF::PredicateURLToProp(StringView uri) {
    // A name may hold a "|"; a namespace, being a URI, does not.
    const std::size_t bar = uri.rfind(u'|');
    // Without a bar the whole text is taken as the namespace, and the name is left empty.
    if (bar == StringView::npos) return {{}, String(uri)};
    return {String(uri.substr(0, bar)), String(uri.substr(bar + 1))};
}

std::int64_t CVelDBHandlerRDF::InsertOrGetResource(StringView uri) try {
    // Comes before the lookup, so a URI that is refused adds no row.
    CKorGUID::StringToGUID(ResourceURIToGUID(uri));  // Fails unless the URI names a GUID.
    return InsertOrGetID(m_database, Resources, uri);
}
KOR_FRAME

std::int64_t CVelDBHandlerRDF::InsertOrGetPredicate(StringView uri) try {
    return InsertOrGetID(m_database, Predicates, uri);
}
KOR_FRAME

void CVelDBHandlerRDF::StoreStatement(std::int64_t resourceID, StringView predicate, const VARIANT& value) try {
    const std::optional<SStatementValue> stored = VariantToStatement(value);
    // Nothing is written for such a value, not even a row for its predicate, which gets its number
    // only in the arguments below.
    if (!stored) return;
    // %f rounds to six decimals: 0.1234567 is kept as 0.123457. The INSERT fails if the item
    // already has a statement with this predicate.
    m_database.Execute(CKorDatabase::FormatSQL(
        u"INSERT INTO __RDF_Statement (ResourceID, PredicateID, Type, NumValue, StrValue) VALUES(%d,%d,%d,%f,%Q);",
        resourceID, InsertOrGetPredicate(predicate), stored->Type, stored->Number, stored->Text));
}
KOR_FRAME

void CVelDBHandlerRDF::StoreStatements(const Item& item, std::span<const Property> properties) {
    // Leaves before the resource is numbered, so an item without such properties gets no row.
    if (properties.empty()) return;
    // All namespaces are checked before the first write, so a bad one at the end does not leave
    // the earlier properties stored.
    std::ranges::for_each(properties, CheckNamespace);
    const std::int64_t resourceID = InsertOrGetResource(GUIDToResourceURI(item.Guid()));
    for (const Property& property : properties) {
        StoreStatement(resourceID, PropToPredicateURL(property.name, property.ns), property.value);
    }
}

// Goes by name and namespace alone. Neither the values passed in nor the types of the stored
// statements matter, unlike in DeleteStatementsOf.
void CVelDBHandlerRDF::DeleteStatements(StringView subject, std::span<const Property> properties) {
    if (properties.empty()) return;
    const auto resourceID = FindID(m_database, Resources, subject);
    if (!resourceID) return;  // Most items never had a statement.

    // A list of quoted URIs. The subquery below turns them into numbers, and a URI that has none
    // just matches nothing.
    String predicates;
    for (const Property& property : properties) {
        if (!predicates.empty()) predicates += u',';
        CKorDatabase::AppendSQLText(predicates, PropToPredicateURL(property.name, property.ns));
    }
    LogAndExecute(
        m_database, u"Delete sql: %s\n",
        Format(u"DELETE FROM __RDF_Statement WHERE __RDF_Statement.ResourceID=%d AND "
               u"__RDF_Statement.PredicateID IN (SELECT PredicateID FROM __RDF_Predicate WHERE PredicateURI IN "
               u"(%s))",
               *resourceID, predicates));
}

// A statement of a property that has a column now, left from before the column came, must not outlive a write of the
// column: it would come back once the column is null.
void CVelDBHandlerRDF::UpdateItemUnknownProperties(const Item& item, StringView storedGuid,
                                                   SStoredProperties split) try {
    // StoreStatements checks this again, but only after the old statements are gone. Here a
    // refusal still leaves them in place.
    std::ranges::for_each(split.Unknown, CheckNamespace);

    // `split` is the function's own copy, so its lists may be changed. The unknown properties are
    // copied and not moved, as they are stored further down.
    std::vector<Property>& replaced = split.WithColumn;
    replaced.insert(replaced.end(), split.Unknown.begin(), split.Unknown.end());
    DeleteStatements(StoredGuidToResourceURI(storedGuid), replaced);

    // Their old statements are deleted by now, which is all that a null asks for. With three
    // unknown properties, one of them null, three are deleted and two stored. If none is left,
    // StoreStatements returns before it numbers the item.
    std::erase_if(split.Unknown, [](const Property& property) { return property.value.vt == VT_NULL; });
    StoreStatements(item, split.Unknown);
}
KOR_FRAME

void CVelDBHandlerRDF::CheckValues(std::span<const Property> properties) try {
    for (const Property& property : properties) {
        CheckNamespace(property);
        // Called for its exception only; the encoding is dropped. An empty value passes, since it
        // gives nullopt and no error.
        static_cast<void>(VariantToStatement(property.value));
    }
}
KOR_FRAME

void CVelDBHandlerRDF::DeleteItemsByGUIDs(std::span<const String> guids) try {
    for (const String& list : SQLKeyLists(guids, GUIDToResourceURI)) {
        // The statements must go first: they are found through the resource rows that the second
        // DELETE removes. The other way round they would stay behind with a ResourceID that no URI
        // leads to.
        LogAndExecute(m_database, u"Delete statements sql: %s\n",
                      Format(u"DELETE FROM __RDF_Statement WHERE __RDF_Statement.ResourceID IN "
                             u"(SELECT ResourceID FROM __RDF_Resource WHERE ResourceURI IN (%s));",
                             list));
        LogAndExecute(m_database, u"Delete resource sql: %s\n",
                      Format(u"DELETE FROM __RDF_Resource WHERE ResourceURI IN (%s)", list));
    }
}
KOR_FRAME

void CVelDBHandlerRDF::RemoveProperties(std::span<const SProperty> properties, StringView guid) try {
    DeleteStatementsOf(m_database, properties, guid);
}
KOR_FRAME

void CVelDBHandlerRDF::RemovePropertiesDeletedDB(std::span<const SProperty> properties, StringView guid) try {
    DeleteStatementsOf(m_deletedDatabase, properties, guid);
}
KOR_FRAME

}  // namespace vel
