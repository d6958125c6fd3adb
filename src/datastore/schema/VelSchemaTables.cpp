/*
 * Loads a stored schema into a model and saves a model back to its rows. Reading works in passes,
 * because rows refer to each other by GUID or by name: all types come first, then for each type
 * its properties, flattened aspects and inheritance, and the pre-calculated columns come last. The
 * passes share the model under construction and two maps filled by the first pass. Writing clears
 * the tables and inserts each list element by element, and the reader sorts by rowid to get the
 * same order back.
 */
#include "VelSchemaTables.h"

#include "KorDatabase.h"
#include "KorErrors.h"
#include "KorGUID.h"
#include "KorString.h"
#include "VelErrors.h"
#include "VelSchemaBuilder.h"

#include <vel/VelDataStoreLib.h>

namespace vel {
namespace {

// Joins the names in the FlattenedAspects and Properties columns, so that the aspects A and B are
// stored as "A|B". Writer and reader must use the same separator, and no name may contain it, or
// it would come back as two.
constexpr StringView ListSeparator = u"|";

String Text(const SKorDBField& value) {
    return String(CKorDatabase::ConvertTo_KORDBTYPE_STRING(value));
}

std::int64_t Number(const SKorDBField& value) {
    return CKorDatabase::ConvertTo_KORDBTYPE_LONG(value);
}

std::vector<String> List(const SKorDBField& value) {
    return CKorStringHelper::TokenizeString(Text(value), ListSeparator);
}

String GuidText(const GUID& guid) {
    return CKorGUID::GUIDToString(guid);
}

// Holds what the passes of one load share. The maps point into the model or name its types, so
// they are of use only until the model is moved out.
class TableReader {
public:
    explicit TableReader(CKorDatabase& database) : m_database(database) {}

    // Callable only on an rvalue, because it ends by moving the model out of the reader: one
    // reader serves one load. ReadTypes() must come first, since the other passes look types up in
    // what it fills. The loop runs over the aspect map because that has an entry for every type
    // and keeps the aspect names at hand.
    SchemaTypeMap Read() && {
        ReadTypes();
        for (const auto& [name, aspectNames] : m_flattenedAspects) {
            SSchemaType& type = m_model.GetType(name);
            ReadProperties(type);
            ResolveFlattenedAspects(type, aspectNames);
            ReadInheritance(type);
        }
        // Last, because their arguments can be properties of any type.
        for (const auto& [name, type] : m_model.Types()) {
            // The loop sees the types as const, so the type is fetched again by name to be filled.
            // Types that are not flattened are passed over, and rows stored for them would not be
            // loaded.
            if (type.Flattened) ReadPreCalcs(m_model.GetType(name));
        }
        return std::move(m_model).Finish();
    }

private:
    void ReadTypes() {
        const StringView sql = u"SELECT GUID,ItemType,Root,CoreType,Flattened,FlattenedAspects FROM __SchemaItem";
        m_database.Execute(sql, [&](KorDBRow row) {
            SSchemaType& type = m_model.AddType(Text(row[1]));
            type.GUID = CKorGUID::StringToGUID(Text(row[0]));
            type.Root = Number(row[2]) != 0;
            type.CoreType = Number(row[3]) != 0;
            type.Flattened = Number(row[4]) != 0;
            // Kept as names for now, since the row of an aspect may come later than that of the
            // type that flattens it.
            m_flattenedAspects[type.Name] = List(row[5]);
            // The key is the GUID's text just as stored, not a parsed value, because inheritance
            // rows are matched against it as text. The address must stay valid while further types
            // are added.
            m_typesByGuid[Text(row[0])] = &type;
        });
    }

    // Runs a query whose one argument is the type's GUID, and hands on the rows in the order they were written.
    void ForEachRow(StringView query, const SSchemaType& type, const std::function<void(KorDBRow)>& onRow) {
        // The ordering is appended after formatting, so a query passed in must end with its WHERE
        // condition. The order has meaning: the first parent, for one, is the primary parent.
        m_database.Execute(CKorDatabase::FormatSQL(query, GuidText(type.GUID)) + u" ORDER BY rowid", onRow);
    }

    void ReadProperties(SSchemaType& type) {
        const StringView query =
            u"SELECT GUID, Name, Namespace, Type, CanBeNull, DefaultValue FROM __SchemaProperty WHERE ItemGUID = %Q";
        ForEachRow(query, type, [&](KorDBRow row) {
            // ItemType has no column of its own and is taken from the type being read. CanBeNull
            // is true for exactly 1, whereas the flags of a type are true for any number but 0.
            type.Properties.push_back({.GUID = CKorGUID::StringToGUID(Text(row[0])),
                                       .Name = Text(row[1]),
                                       .ItemType = type.Name,
                                       .Namespace = Text(row[2]),
                                       .Type = ReadPropertyType(Text(row[3])),
                                       .CanBeNull = Number(row[4]) == 1,
                                       .DefaultValue = Text(row[5])});
        });
    }

    // Needs every type in the model already. An unknown name ends the whole load with an error
    // that tells both the type and the aspect.
    void ResolveFlattenedAspects(SSchemaType& type, const std::vector<String>& names) {
        for (const String& name : names) {
            const SSchemaType* aspect = m_model.FindType(name);
            if (!aspect) {
                throw KorError(ErrUndefinedError)
                    .With(u"Reason", u"the stored schema flattens an aspect that it does not hold")
                    .With(u"SchemaType", type.Name)
                    .With(u"Aspect", name);
            }
            type.FlattenedAspects.push_back(aspect);
        }
    }

    void ReadInheritance(SSchemaType& type) {
        const StringView query =
            u"SELECT SubjectGUID, InheritanceType, ObjectGUID FROM __SchemaInheritance WHERE SubjectGUID = %Q";
        ForEachRow(query, type, [&](KorDBRow row) { Link(type, Text(row[1]), Text(row[2])); });
    }

    // Turns one inheritance row into a link between two types. The target is looked up before the
    // kind is examined, so an unknown GUID fails whatever the kind.
    void Link(SSchemaType& type, const String& kind, const String& targetGuid) {
        const auto target = m_typesByGuid.find(targetGuid);
        if (target == m_typesByGuid.end()) {
            throw KorError(ErrUnknownInheritanceItemType)
                .With(u"ItemType", type.Name)
                .With(u"ParentGUID", targetGuid)
                .With(u"InheritanceType", kind);
        }
        // A row whose kind is neither of these two adds no link and raises no error.
        if (kind == SCHEMA_XML_PARENT) m_model.AddParent(type, *target->second);
        if (kind == SCHEMA_XML_ASPECTOF) m_model.AddAspectTarget(type, *target->second);
    }

    void ReadPreCalcs(SSchemaType& type) {
        const StringView query =
            u"SELECT Name, Namespace, SQLExpression, Properties FROM __SchemaPreCalc WHERE ItemGUID = %Q";
        ForEachRow(query, type, [&](KorDBRow row) {
            type.PreCalcs.push_back({Text(row[0]), Text(row[1]), Text(row[2]), ResolveArguments(List(row[3]))});
        });
    }

    // Turns stored references such as "A.B", meaning property B of type A, into pointers, in the
    // stored order. A reference that cannot be parsed ends the load.
    std::vector<const SProperty*> ResolveArguments(const std::vector<String>& references) {
        std::vector<const SProperty*> arguments;
        for (const String& reference : references) {
            const auto name = SQualifiedName::Parse(reference);
            if (!name) throw UnknownTypeError(reference);
            arguments.push_back(m_model.FindProperty(*name));
        }
        return arguments;
    }

    CKorDatabase& m_database;
    // Owns the types to which the pointers gathered during the load refer.
    CVelSchemaBuilder m_model;
    std::map<String, std::vector<String>> m_flattenedAspects;  // Has an entry for every type.
    std::map<String, SSchemaType*> m_typesByGuid;
};

void WriteType(CKorDatabase& database, const SSchemaType& type) {
    // The aspects are saved for a flattened type only; for any other the column gets an empty
    // list, whatever the model holds.
    const std::vector<String> aspects = type.Flattened ? NamesOf(type.FlattenedAspects) : std::vector<String>{};
    database.Execute(CKorDatabase::FormatSQL(
        u"INSERT INTO __SchemaItem (GUID, ItemType, Root, CoreType, Flattened, FlattenedAspects ) "
        u"VALUES (%Q, %Q, %d, %d, %d, %Q)",
        GuidText(type.GUID), type.Name, type.Root, type.CoreType, type.Flattened,
        CKorStringHelper::UnTokenizeString(aspects, ListSeparator)));
}

// The property type is stored as its word, which ReadPropertyType() turns back when the row is
// loaded.
void WriteProperty(CKorDatabase& database, const SSchemaType& type, const SProperty& property) {
    database.Execute(CKorDatabase::FormatSQL(
        u"INSERT INTO __SchemaProperty (GUID, ItemGUID, Name, Namespace, Type, CanBeNull, DefaultValue) "
        u"VALUES (%Q, %Q, %Q, %Q, %Q, %d, %Q)",
        GuidText(property.GUID), GuidText(type.GUID), property.Name, property.Namespace, WordOf(property.Type),
        property.CanBeNull, property.DefaultValue));
}

// Arguments are saved as "Type.Property", with the type that declares the property, which need not
// be the one that owns the column. The row gets a fresh GUID at each save, and the reader does not
// select it.
void WritePreCalc(CKorDatabase& database, const SSchemaType& type, const SPreCalc& preCalc) {
    std::vector<String> references;
    for (const SProperty* argument : preCalc.Properties) {
        // A null argument has no name to save and is left out: of {a, null, b} the row holds a and
        // b.
        if (argument) references.push_back(argument->ItemType + u'.' + argument->Name);
    }
    database.Execute(CKorDatabase::FormatSQL(
        u"INSERT INTO __SchemaPreCalc (GUID, ItemGUID, Name, Namespace, SQLExpression, Properties) "
        u"VALUES (%Q, %Q, %Q, %Q, %Q, %Q)",
        GuidText(CKorGUID::CreateGUID()), GuidText(type.GUID), preCalc.Name, preCalc.Namespace, preCalc.SQLExpression,
        CKorStringHelper::UnTokenizeString(references, ListSeparator)));
}

// Writes one row for each target, in list order, and nothing for an empty list.
void WriteInheritance(CKorDatabase& database, const SSchemaType& type, StringView kind, const SchemaTypeList& targets) {
    for (const SSchemaType* target : targets) {
        database.Execute(CKorDatabase::FormatSQL(
            u"INSERT INTO __SchemaInheritance (SubjectGUID, InheritanceType, ObjectGUID) VALUES (%Q, %Q, %Q)",
            GuidText(type.GUID), kind, GuidText(target->GUID)));
    }
}

}  // namespace

SchemaTypeMap ReadSchemaTables(CKorDatabase& database) {
    return TableReader(database).Read();
}

void WriteSchemaTables(CKorDatabase& database, const CVelSchemaModel& model) {
    database.Execute(
        u"DELETE FROM __SchemaItem; DELETE FROM __SchemaProperty; DELETE FROM __SchemaInheritance; "
        u"DELETE FROM __SchemaPreCalc");
    // A type's inheritance rows may name a target whose own row follows later. That does no harm,
    // because the reader loads all types before it links any.
    for (const SSchemaType* type : model.Types()) {
        WriteType(database, *type);
        for (const SProperty& property : type->Properties) WriteProperty(database, *type, property);
        for (const SPreCalc& preCalc : type->PreCalcs) WritePreCalc(database, *type, preCalc);
        WriteInheritance(database, *type, SCHEMA_XML_PARENT, type->Parents);
        WriteInheritance(database, *type, SCHEMA_XML_ASPECTOF, type->AspectOf);
    }
}

}  // namespace vel
