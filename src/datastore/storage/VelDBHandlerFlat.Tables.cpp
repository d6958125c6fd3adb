// Bringing the tables in line with the schema.
#include "VelDBHandlerFlat.h"

#include "KorDatabaseErrors.h"
#include "KorErrors.h"
#include "KorString.h"
#include "ScopeTimer.h"
#include "VelColumnDefault.h"
#include "VelDBHandlerFlat.Columns.h"
#include "VelDBHandlerFlat.Rows.h"
#include "VelErrors.h"
#include "VelSchemaHandler.h"
#include "os/Locale.h"

#include <algorithm>
#include <charconv>

namespace vel {

namespace {

StringView GetDBColumnType(PropertyType type) {
    return InfoOf(type).ColumnType;
}

bool IsNumber(StringView text) {
    if (text.starts_with(u'+') || text.starts_with(u'-')) text.remove_prefix(1);
    if (text.find_first_of(u".0123456789") != 0) return false;  // Not "inf" or "nan".

    const std::string digits = ToUtf8(text);
    const char* const end = digits.data() + digits.size();
    double number = 0;
    return std::from_chars(digits.data(), end, number).ptr == end;
}

// A schema merged now has only defaults of their columns' kinds. One stored before keeps the columns it was given.
String DefaultClause(const SProperty& property) {
    const String& value = property.DefaultValue;
    if (value.empty()) return {};
    if (const std::optional<String> literal = DefaultLiteral(property)) return u" DEFAULT " + *literal;
    if (property.Type == PropertyType::Bool) return u" DEFAULT 0";
    if (IsNumber(value)) return u" DEFAULT " + value;
    return CKorDatabase::FormatSQL(u" DEFAULT %Q", value);
}

String GetColumnDefSQL(StringView column, const SProperty& property, bool notNull) try {
    return Format(u"%s %s%s%s", CKorDatabase::QuotedSQLIdentifier(column), GetDBColumnType(property.Type),
                  notNull ? u" NOT NULL" : u"", DefaultClause(property));
}
KOR_FRAME

StringView ColumnConstraint(const SProperty& property) {
    if (property.Name == KeyColumn) return u"PRIMARY KEY";
    return property.CanBeNull ? u"" : u"NOT NULL";
}

void CreateTableForItemType(CKorDatabase& database, const SSchemaType& type) try {
    std::vector<String> columns;
    if (!type.Root) columns.emplace_back(u" GUID CHAR(38) PRIMARY KEY");
    for (const SProperty& property : type.Properties) {
        columns.push_back(Format(u"%s %s %s%s", CKorDatabase::QuotedSQLIdentifier(property.Name),
                                 GetDBColumnType(property.Type), ColumnConstraint(property), DefaultClause(property)));
    }
    database.Execute(
        Format(u"CREATE TABLE %s (%s)", SQLName(type.Name), CKorStringHelper::UnTokenizeString(columns, u", ")));
}
KOR_FRAME

// The existing table of one type. It knows the columns that were there when it was made.
class CTableUpgrade {
public:
    // `before` is the type as the tables were made for it; null when it is new.
    CTableUpgrade(CKorDatabase& database, const SSchemaType& type, const SSchemaType* before = nullptr)
        : m_database(database),
          m_type(type),
          m_before(before),
          m_columns(CVelSchemaHandler::GetTableColumns(database, type.Name)) {
        // The engine has tables of its own, such as sqlite_master and json_each. Joining one would fail every fetch.
        if (!FindColumn(KeyColumn)) {
            throw KorError(ErrInvalidSchemaXml)
                .With(u"Reason", u"type name is taken by a table that holds no items")
                .With(u"ItemType", type.Name);
        }
    }

    // Appends to `added` the properties that get a column.
    void AddOwnColumns(bool deletedDB, std::vector<SProperty>& added) {
        for (const SProperty& property : m_type.Properties) {
            const STableColumn* column = FindColumnOf(property, property.Name);
            if (!column) {
                AddColumn(property.Name, property, !property.CanBeNull);
                added.push_back(property);
            } else if (deletedDB) {
                CheckType(*column, property);
            } else if (column->DeclaredType != GetDBColumnType(property.Type)) {
                throw KorError(ErrColumnTypeMismatch)
                    .With(u"Given Schematype", WordOf(property.Type))
                    .With(u"Existing Scematype", column->DeclaredType);
            }
        }
    }

    // The items of `adoptFrom`, a table or empty, get a row when they have a value to copy.
    void AddFlattenedColumns(StringView adoptFrom) {
        std::vector<SOwnerColumns> added;
        for (const SSchemaType* owner : m_type.GetFlattenedOwners()) added.push_back(AddInheritedColumns(*owner));

        ScopeTimer timer(u"Copy parent properties to flattened table.", 0.0, true);
        bool adopted = false;
        for (const SOwnerColumns& columns : added) adopted |= CopyValues(columns, adoptFrom);
        timer.Stop();

        for (const SPreCalc& preCalc : m_type.PreCalcs) AddPreCalcColumn(preCalc);

        if (adopted) {  // The new rows also need the columns of earlier extensions.
            UpdateInheritedColumns(m_database, m_type);
            UpdatePreCalcColumns(m_database, m_type);
        }
    }

private:
    struct SOwnerColumns {
        const SSchemaType* Owner;
        std::vector<const SProperty*> Properties;
    };

    const STableColumn* FindColumn(StringView name) const {
        const auto column = std::ranges::find(m_columns, name, &STableColumn::Name);
        return column == m_columns.end() ? nullptr : &*column;
    }

    // Null also for a column that is another property's: adding it again fails, where sharing it would lose values.
    const STableColumn* FindColumnOf(const SProperty& property, StringView name) const {
        return FindPropertyOfColumn(m_type, name) == &property ? FindColumn(name) : nullptr;
    }

    const STableColumn* FindColumnOf(const SPreCalc& preCalc, StringView name) const {
        const bool isItsOwn = m_type.FindPreCalc(preCalc.Name) == &preCalc && !FindPropertyOfColumn(m_type, name);
        return isItsOwn ? FindColumn(name) : nullptr;
    }

    static void CheckType(const STableColumn& column, const SProperty& property) {
        if (column.DeclaredType == GetDBColumnType(property.Type)) return;
        throw KorError(ErrUndefinedError)
            .With(u"Reason", u"a column of the database has another type than its property")
            .With(u"Column", column.Name)
            .With(u"Type", column.DeclaredType);
    }

    void AddColumn(StringView name, const SProperty& property, bool notNull) {
        const auto isTaken = [&](const STableColumn& column) { return os::EqualsAsciiNoCase(column.Name, name); };
        if (std::ranges::any_of(m_columns, isTaken)) {
            throw SchemaXmlError(u"the column that the property needs holds another one")
                .With(u"ItemType", m_type.Name)
                .With(u"PropertyName", property.Name)
                .With(u"Column", name);
        }
        // The engine lets this pass while the table is empty, but the live and the deleted-items database must agree.
        if (notNull && property.DefaultValue.empty()) {
            throw SchemaXmlError(u"a property added to an existing type must admit NULL or have a default")
                .With(u"ItemType", m_type.Name)
                .With(u"PropertyName", property.Name)
                .With(u"PropertyNS", property.Namespace);
        }
        m_database.Execute(
            Format(u"ALTER TABLE %s ADD COLUMN %s", SQLName(m_type.Name), GetColumnDefSQL(name, property, notNull)));
    }

    SOwnerColumns AddInheritedColumns(const SSchemaType& owner) {
        SOwnerColumns added{&owner, {}};
        for (const SProperty& property : owner.Properties) {
            if (property.Name == KeyColumn) continue;
            const String name = FlattenedColumnName(owner.Name, property.Name);
            if (const STableColumn* column = FindColumnOf(property, name)) {
                CheckType(*column, property);
            } else {
                AddColumn(name, property, false);
                added.Properties.push_back(&property);
            }
        }
        return added;
    }

    static String SelectValues(const SOwnerColumns& columns) {
        std::vector<String> names, conditions;
        for (const SProperty* property : columns.Properties) {
            names.push_back(SQLName(property->Name));
            conditions.push_back(Format(u"(%s NOTNULL)", names.back()));
        }
        return Format(u"SELECT GUID, %s FROM %s WHERE %s", CKorStringHelper::UnTokenizeString(names, u","),
                      SQLName(columns.Owner->Name), CKorStringHelper::UnTokenizeString(conditions, u" OR "));
    }

    // True when it inserted a row.
    bool CopyValues(const SOwnerColumns& columns, StringView adoptFrom) {
        if (columns.Properties.empty()) return false;

        bool adopted = false;
        m_database.Execute(SelectValues(columns), [&](KorDBRow row) {
            // The key comes first in the row, and last among the cells.
            std::vector<SKorDBField> cells(row.begin() + 1, row.end());
            for (std::size_t i = 0; i < cells.size(); ++i) {
                cells[i].Name = FlattenedColumnName(columns.Owner->Name, columns.Properties[i]->Name);
            }
            cells.push_back(row.front());
            cells.back().Name = KeyColumn;

            const SKorDBField& key = cells.back();
            if (HasRow(m_database, m_type.Name, key)) {
                UpdateRow(m_database, m_type.Name, cells);
            } else if (!adoptFrom.empty() && HasRow(m_database, adoptFrom, key)) {
                InsertRow(m_database, m_type.Name, cells);
                adopted = true;
            }
        });
        return adopted;
    }

    void AddPreCalcColumn(const SPreCalc& preCalc) {
        const SProperty* source = preCalc.Properties.empty() ? nullptr : preCalc.Properties.front();
        if (!source) {
            throw KorError(ErrInvalidSchemaXml)
                .With(u"Reason", u"precalc property function has no argument properties");
        }

        const String name = PreCalcColumnName(preCalc.Name);
        if (const STableColumn* column = FindColumnOf(preCalc, name)) {
            CheckType(*column, *source);
            // A new expression must hold for the stored rows too, and one that the engine refuses fails now, and not
            // in every later add. The rows already hold the value of an old one.
            if (IsNewExpression(preCalc)) ComputeStoredValues(preCalc);
        } else {
            AddColumn(name, *source, false);
            ComputeStoredValues(preCalc);
        }
    }

    // The engine reads the expression only now, and one that it refuses, such as a call of an unknown function, is
    // the document's fault.
    void ComputeStoredValues(const SPreCalc& preCalc) {
        try {
            UpdatePreCalcColumn(m_database, m_type, preCalc);
        } catch (const CKorException& error) {
            if (!IsRefusedStatement(error)) throw;
            throw CKorException(error)
                .Then(ErrInvalidSchemaXml)
                .With(u"Reason", u"the database refuses the expression of a precalc property")
                .With(u"ItemType", m_type.Name)
                .With(u"Name", preCalc.Name);
        }
    }

    bool IsNewExpression(const SPreCalc& preCalc) const {
        const SPreCalc* earlier = m_before ? m_before->FindPreCalc(preCalc.Name) : nullptr;
        return !earlier || earlier->SQLExpression != preCalc.SQLExpression;
    }

    CKorDatabase& m_database;
    const SSchemaType& m_type;
    const SSchemaType* const m_before;
    const std::vector<STableColumn> m_columns;
};

struct SNewAncestor {
    const SSchemaType* Type;
    const SSchemaType* Ancestor;
};

// The ancestors that types with parents of their own have gained. Items of a descendant also have rows in the type's
// table, so what holds for the type holds for them.
std::vector<SNewAncestor> FindNewAncestors(const CVelSchemaModel& before, const SchemaTypeList& after) {
    std::vector<SNewAncestor> found;
    for (const SSchemaType* type : after) {
        const SSchemaType* earlier = before.FindType(type->Name);
        if (!earlier || earlier->Parents.size() == type->Parents.size()) continue;
        const std::vector<String> known = NamesOf(earlier->GetParents());
        for (const SSchemaType* ancestor : type->GetParents()) {
            if (ancestor != type && std::ranges::find(known, ancestor->Name) == known.end())
                found.push_back({type, ancestor});
        }
    }
    return found;
}

const SProperty* FindMandatoryWithoutDefault(const SSchemaType& type) {
    const auto isMandatory = [](const SProperty& property) {
        return property.Name != KeyColumn && !property.CanBeNull && property.DefaultValue.empty();
    };
    const auto found = std::ranges::find_if(type.Properties, isMandatory);
    return found == type.Properties.end() ? nullptr : &*found;
}

// Gives the stored items of the type a row in the table of its new ancestor, without which a fetch by any of their
// types would miss them. The new columns take their defaults. Returns whether any item got one.
bool AdoptStoredItems(CKorDatabase& database, const SNewAncestor& link, bool deletedDB) {
    const String table = SQLName(link.Ancestor->Name);
    const String missing =
        Format(u"SELECT GUID FROM %s WHERE GUID NOT IN (SELECT GUID FROM %s)", SQLName(link.Type->Name), table);
    if (database.ExecuteCount(Format(u"SELECT EXISTS (%s)", missing)) == 0) return false;
    if (const SProperty* mandatory = FindMandatoryWithoutDefault(*link.Ancestor)) {
        // The live store has its extension, and a refusal would keep it from ever opening with soft delete.
        if (deletedDB) return false;
        throw SchemaXmlError(u"stored items would lack a mandatory property of a new ancestor")
            .With(u"ItemType", link.Type->Name)
            .With(u"ParentItem", link.Ancestor->Name)
            .With(u"PropertyName", mandatory->Name);
    }
    database.Execute(Format(u"INSERT INTO %s (GUID) %s", table, missing));
    if (link.Ancestor->Flattened) {
        UpdateInheritedColumns(database, *link.Ancestor);
        UpdatePreCalcColumns(database, *link.Ancestor);
    }
    return true;
}

// Values of the ancestor's properties that the adopted items kept in the triple store can now move to its columns.
void AddMovableProperties(std::vector<SProperty>& added, const SSchemaType& ancestor) {
    for (const SProperty& property : ancestor.Properties) {
        if (property.Name != KeyColumn && std::ranges::find(added, property) == added.end()) added.push_back(property);
    }
}

std::vector<SProperty> PrepareTables(CKorDatabase& database, const CVelSchemaHandler& schema,
                                     const CVelSchemaModel& before, bool deletedDB) {
    const SchemaTypeList& types = (deletedDB ? schema.GetDeletedModel() : schema.GetModel()).Types();

    std::vector<SProperty> added;
    for (const SSchemaType* type : types) {
        if (database.IsTableExists(type->Name)) {
            CTableUpgrade(database, *type).AddOwnColumns(deletedDB, added);
        } else {
            CreateTableForItemType(database, *type);
            added.insert(added.end(), type->Properties.begin(), type->Properties.end());
        }
    }

    // Only now does every owner have all its columns.
    for (const SSchemaType* type : types) {
        if (!type->Flattened) continue;
        const bool adopts = type->UpdateOnExtend && !deletedDB;
        CTableUpgrade(database, *type, before.FindType(type->Name))
            .AddFlattenedColumns(adopts ? schema.GetDirectCoreParent(type->Name) : String());
    }

    for (const SNewAncestor& link : FindNewAncestors(before, types)) {
        if (AdoptStoredItems(database, link, deletedDB)) AddMovableProperties(added, *link.Ancestor);
    }
    return added;
}

}  // namespace

std::vector<SProperty> CVelDBHandlerFlat::PrepareDatabaseForSchema(const CVelSchemaHandler& schema,
                                                                   const CVelSchemaModel& before) try {
    return PrepareTables(m_database, schema, before, false);
}
KOR_FRAME

std::vector<SProperty> CVelDBHandlerFlat::PrepareDeletedDatabaseForSchema(const CVelSchemaHandler& schema,
                                                                          const CVelSchemaModel& before) try {
    return PrepareTables(m_deletedDatabase, schema, before, true);
}
KOR_FRAME

}  // namespace vel
