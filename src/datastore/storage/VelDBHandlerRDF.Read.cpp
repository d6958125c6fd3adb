// Reading statements.
#include "VelDBHandlerRDF.h"

#include "KorDatabase.h"
#include "KorErrors.h"
#include "VelDBHandlerRDF.Values.h"

#include <algorithm>
#include <map>

namespace vel {

namespace {

using Order = CVelDBHandlerRDF::Order;

// Bounds the length of the IN list in one statement: 250 items make three queries, for 100, 100
// and 50 of them.
constexpr std::size_t ItemsPerQuery = 100;
// Marks a statement whose object is a resource. The value equals VT_EMPTY, which
// VariantToStatement gives no statement for, so it cannot be mistaken for the type of a literal.
constexpr VARTYPE ResourceStatement = 0;

// The names used here are the alias and the table name of the joins in SelectStatements, and have
// to change together with them.
StringView OrderClause(Order order) {
    switch (order) {
        case Order::None: return {};
        case Order::SubjectAscending: return u" ORDER BY SubjRes.ResourceURI ASC";
        case Order::SubjectDescending: return u" ORDER BY SubjRes.ResourceURI DESC";
        case Order::PredicateAscending: return u" ORDER BY __RDF_Predicate.PredicateURI ASC";
        case Order::PredicateDescending: return u" ORDER BY __RDF_Predicate.PredicateURI DESC";
    }
    // Reached by a value that none of the cases names, which fails instead of being read as
    // unordered.
    throw KorError(ErrInvalidFunctionParameter);
}

String SelectStatements(const CVelDBHandlerRDF::SConditions& conditions, Order order) {
    // The object is joined with an outer join because a literal has no object resource; an inner
    // join would drop all literals. ReportStatements reads the six columns by position, so their
    // order must stay the same in both.
    String sql =
        u"SELECT SubjRes.ResourceURI, __RDF_Predicate.PredicateURI, __RDF_Statement.NumValue, "
        u"__RDF_Statement.StrValue, ObjRes.ResourceURI, __RDF_Statement.Type FROM __RDF_Statement "
        u"INNER JOIN __RDF_Resource AS SubjRes ON (__RDF_Statement.ResourceID = SubjRes.ResourceID) "
        u"LEFT OUTER JOIN __RDF_Resource AS ObjRes ON (__RDF_Statement.ResObjID = ObjRes.ResourceID) "
        u"INNER JOIN __RDF_Predicate ON (__RDF_Predicate.PredicateID = __RDF_Statement.PredicateID)";

    StringView keyword = u" WHERE ";
    const auto require = [&](StringView column, StringView condition) {
        // The keyword is exchanged only when a condition is really added, so the first one gets
        // WHERE even if the subject is empty. Each condition brings its own operator: a predicate
        // of "= 'p'" alone gives " WHERE __RDF_Predicate.PredicateURI = 'p'".
        if (!condition.empty()) AppendFormat(sql, u"%s%s %s", std::exchange(keyword, u" AND "), column, condition);
    };
    require(u"SubjRes.ResourceURI", conditions.Subject);
    require(u"__RDF_Predicate.PredicateURI", conditions.Predicate);
    require(u"__RDF_Statement.Type", conditions.Type);
    return sql.append(OrderClause(order));
}

void ReportStatements(CKorDatabase& database, StringView sql, CVelDBHandlerRDF::GetCallback* callback) {
    database.Execute(sql, [callback](KorDBRow row) {
        // The texts are passed on as views, so a callback that wants to keep one needs a copy of
        // its own.
        const StringView subject = CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[0]);
        const StringView predicate = CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[1]);
        const double number = CKorDatabase::ConvertTo_KORDBTYPE_DOUBLE(row[2]);
        const StringView text = CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[3]);
        const StringView object = CKorDatabase::ConvertTo_KORDBTYPE_STRING(row[4]);
        const auto type = VARTYPE(CKorDatabase::ConvertTo_KORDBTYPE_LONG(row[5]));

        // Without a callback the statement still runs to its end, and its errors still show, but
        // nothing is reported.
        if (!callback) return;
        if (type == ResourceStatement) {
            callback->GC_GotResourceStatement(subject, predicate, object);
        } else {
            callback->GC_GotLiteralStatement(subject, predicate, StatementToVariant(type, text, number));
        }
    });
}

}  // namespace

// Hands statements to a batch of items.
class CVelDBHandlerRDF::CVelRDFGetHandler final : public GetCallback {
public:
    // Of items with the same GUID, the first gets the statements.
    void Add(const Item& item) { m_items.try_emplace(GUIDToResourceURI(item.Guid()), item); }

    // Gives " IN ('a','b')" for two subjects and " IN ()" for none, which SQLite accepts and which
    // matches nothing. An empty text would be wrong for an empty batch: SelectStatements would
    // leave the condition out and read all statements.
    String SubjectCondition() const {
        String condition = u" IN (";
        StringView separator;
        for (const auto& [subject, item] : m_items) {
            condition += std::exchange(separator, u",");
            CKorDatabase::AppendSQLText(condition, subject);
        }
        return condition + u')';
    }

    void GC_GotLiteralStatement(StringView subject, StringView predicate, const Variant& value) override try {
        const auto entry = m_items.find(subject);
        if (entry == m_items.end()) return;
        const Item& item = entry->second;

        // A statement can outlast the coming of a column for its property. The column is the one that is kept current.
        const auto [name, ns] = PredicateURLToProp(predicate);
        // The test also settles repeated statements: of several for the same property, the first
        // to arrive fills it and the later ones are passed over.
        if (!item.Has(name, ns)) item.Fill(name, ns, value);
    }
    KOR_FRAME

private:
    // The transparent comparison lets a subject be looked up as a view, without making a String
    // for each statement.
    std::map<String, Item, std::less<>> m_items;
};

void CVelDBHandlerRDF::GetStatements(const SConditions& conditions, GetCallback* callback, Order order) try {
    ReportStatements(m_database, SelectStatements(conditions, order), callback);
}
KOR_FRAME

void CVelDBHandlerRDF::GetDeletedDBStatements(const SConditions& conditions, GetCallback* callback, Order order) try {
    ReportStatements(m_deletedDatabase, SelectStatements(conditions, order), callback);
}
KOR_FRAME

void CVelDBHandlerRDF::FillItemUnknownProperties(const ItemList& items) try {
    const std::size_t count = items.Count();
    for (std::size_t first = 0; first < count; first += ItemsPerQuery) {
        CVelRDFGetHandler batch;
        for (std::size_t i = first; i < std::min(count, first + ItemsPerQuery); ++i) {
            // Null entries are skipped but still count towards the hundred, so a batch can hold
            // fewer items, or none.
            if (const Item item = items.At(i)) batch.Add(item);
        }
        // The batch is a local object passed by address, which works because the callbacks all
        // come before this call returns.
        GetStatements({.Subject = batch.SubjectCondition()}, &batch, Order::SubjectAscending);
    }
}
KOR_FRAME

}  // namespace vel
