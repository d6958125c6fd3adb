// Fetching and counting items. Every lookup of the store itself takes this path too.
#include "VelDataStoreObj.h"
#include "KorLog.h"
#include "KorString.h"
#include "VelArguments.h"
#include "VelErrors.h"
#include "VelItemTypeParser.h"
#include "VelItemTypeProcessor.h"
#include "VelOrderingProcessor.h"
#include "VelQueryParser.h"
#include "VelQueryProcessor.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"
#include "os/ThreadLock.h"

#include <algorithm>
#include <vector>

namespace vel {
namespace {

// The default argument is evaluated at the call site, so the error carries the place in Get or
// GetCount that passed the query, not this helper. A missing query is allowed; a number, for
// example, is refused here before it is read as text.
StringView QueryArgument(const VARIANT& query, std::source_location where = std::source_location::current()) {
    if (query.vt != VT_BSTR && !CKorVariant::IsMissing(query))
        throw KorError(ErrInvalidFunctionParameter, where).With(u"Param", u"varQuery").With(u"Type", query.vt);
    return TextArgument(query);
}

SItemTypeField ReadItemTypeField(StringView itemType) try {
    if (itemType.empty()) throw KorError(ErrInvalidFunctionParameter);
    CVelItemTypeProcessor processor;
    VelParseItemTypeString(itemType).apply(processor);
    // The field lives inside the local processor. Returning it by value copies it out before the
    // processor is destroyed.
    const SItemTypeField& field = processor.GetField();
    if (field.AllProperties && field.Distinct) throw KorError(ErrDistinctWithAllProperties).With(u"ItemType", itemType);
    return field;
}
KOR_FRAME

// Parsing an item-type text costs more than fetching an item by its key, and the store's own lookups, the read before
// each update among them, name the same few texts over and over. The fields of the texts parsed last are kept for all
// the stores of the process; a text that fails to parse is not.
class CParsedItemTypes {
public:
    // The lock is free while a text is parsed, so a slow parse does not hold up other threads'
    // lookups. Two threads that miss the same text at once may both append it; that costs a slot,
    // but both fields come from the same text.
    SItemTypeField Find(StringView itemType) {
        {
            const os::ThreadLockHolder hold(m_lock);
            const auto found = std::ranges::find(m_kept, itemType, &SParsed::Text);
            if (found != m_kept.end()) {
                // Moves the hit to the end and closes the gap: from a, b, c, d a hit on b leaves
                // a, c, d, b. The entry is then at the back, and it is copied into the return
                // value before the lock is released.
                std::rotate(found, found + 1, m_kept.end());
                return m_kept.back().Field;
            }
        }
        SItemTypeField field = ReadItemTypeField(itemType);
        const os::ThreadLockHolder hold(m_lock);
        // Room is made before the push, so the vector never holds more than 16 entries. The front
        // is the one to drop because every hit and every new text goes to the back.
        if (m_kept.size() == MostKept) m_kept.erase(m_kept.begin());
        m_kept.push_back({String(itemType), field});
        return field;
    }

private:
    struct SParsed {
        String Text;
        SItemTypeField Field;
    };
    static constexpr std::size_t MostKept = 16;  // The one used longest ago makes room.

    os::ThreadLock m_lock;
    std::vector<SParsed> m_kept VEL_GUARDED_BY(m_lock);  // The one used last comes last.
};

SItemTypeField ParseItemTypeField(StringView itemType) {
    // One instance serves every store in the process, which is why it has a lock of its own
    // instead of relying on a store's object lock.
    static CParsedItemTypes parsed;
    return parsed.Find(itemType);
}

}  // namespace

HRESULT CVelDataStore::Get(BSTR bstrSchemaType, VARIANT varQuery, VARIANT varOrdering, IVelEnum** ppiRet) try {
    if (!ppiRet) return E_POINTER;
    *ppiRet = nullptr;
    const CMethodScope scope(*this);
    const SQuery query{BstrView(bstrSchemaType), QueryArgument(varQuery), TextArgument(varOrdering),
                       m_defaultCollation};
    KorLog(LogInfo, u" - strItemType: %s\n", query.ItemType);
    KorLog(LogInfo, u" - strQuery: %s\n", query.Query);
    KorLog(LogInfo, u" - strOrdering: %s\n", query.Ordering);

    const ItemList items = GetImpl(query);
    KorLog(LogInfo, u" - resultset: %d items.\n", items.Count());
    *ppiRet = ComPtr(items.Raw()).Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

ItemList CVelDataStore::GetImpl(const SQuery& query) try {
    // The plan settles what to read without fetching any item. The steps below then fetch,
    // complete and adjust the items in that order, for clients and for the store's own lookups
    // alike.
    const SFetchPlan plan = PlanFetch(query);
    const SItemTypeField& field = plan.Field;

    ItemList items;
    if (CVelSchemaHandler::IsSchemaItemType(field.TypeName)) {
        // The schema handler is given the type name and the raw query only, so an ordering is
        // refused instead of being silently dropped.
        if (!query.Ordering.empty()) throw KorError(ErrUnimplemented);
        items = m_schema.GetItems(field.TypeName, query.Query);
    } else {
        items = m_flat.GetItems(m_schema, plan.Selection);
    }

    // The selection reads the columns of the flat tables. Properties outside them are added
    // afterwards, and only when the item type asks for all properties.
    if (field.AllProperties) m_triples.FillItemUnknownProperties(items);
    if (HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) {
        for (const Item& item : items.Items()) m_files.RelativeFilePropertiesRead(item);
    }
    return items;
}
KOR_FRAME

// A store that keeps relative paths turns the texts that a query compares them with into such paths, so that its plans
// depend on the texts.
SFetchPlan CVelDataStore::PlanFetch(const SQuery& query) {
    // The condition is a parameter of its own so that the kept queries can have a text worked out
    // other than the one in the query; everything else in the query stays the same. Thread safety
    // analysis does not carry the caller's lock into a lambda, hence the assertion.
    const auto workOut = [&](StringView condition) {
        m_lock.AssertHeld();
        SQuery written = query;
        written.Query = condition;
        return WorkOutFetch(written);
    };
    if (HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) return workOut(query.Query);
    // Holds what WorkOutFetch depends on besides the schema model and the condition, including the
    // two settings of the store. Anything new that influences a plan must be added here, or a plan
    // made under one setting would be reused under another.
    const SFetchContext context{.ItemType = String(query.ItemType),
                                .Ordering = String(query.Ordering),
                                .Collation = String(query.Collation),
                                .RecordSchemaTypes = query.RecordSchemaTypes,
                                .NullValuesInLast = m_nullValuesInLast,
                                .DistinctForLinks = !m_notUseDistinctInLinks};
    return m_keptQueries.Plan(m_schema.ShareModel(), context, query.Query, workOut);
}

SFetchPlan CVelDataStore::WorkOutFetch(const SQuery& query) {
    SFetchPlan plan{ParseItemTypeField(query.ItemType)};
    const SItemTypeField& field = plan.Field;
    // The selection stays empty for schema types, and their query is not parsed here. GetImpl
    // makes the same test before it touches the selection, so the two tests must stay alike.
    if (CVelSchemaHandler::IsSchemaItemType(field.TypeName)) return plan;

    plan.Selection = {.ItemType = field.TypeName,
                      .Columns = field.Columns,
                      .FunctionColumns = field.Function,
                      .WithSubtypes = field.SubTypes,
                      .WithAspects = field.SubTypes || field.AllProperties,
                      .Distinct = field.Distinct,
                      .ReportSchemaTypes = query.RecordSchemaTypes,
                      .ReportOnEveryItem = true};
    // Comes after the assignment above, which would otherwise wipe out the condition and joins; it
    // also reads the item type and function columns set there.
    ApplyQueryAndOrdering(query, plan.Selection);
    return plan;
}

void CVelDataStore::ApplyQueryAndOrdering(const SQuery& query, SItemSelection& selection) {
    // One alias map serves both processors, condition first, because their joins end up in the
    // same statement.
    AliasMap aliases;
    if (!query.Query.empty()) {
        CVelQueryProcessor condition(m_schema, m_files, selection.ItemType, aliases, query.Collation);
        VelParseCondition(query.Query).apply(condition);
        // Whether the condition is too deep for SQLite shows only once it has been built. Failing
        // here lets the error name the query.
        if (!condition.FitsSqlite()) throw condition.TooDeepError().With(u"Query", query.Query);
        selection.Where = CKorStringHelper::TrimRight(condition.GetCondition());
        selection.QueryProperties = condition.GetProperties();
        // A join over links can yield an item once for each matching link, so an item with two
        // such links would come out twice.
        selection.DistinctForLinks = condition.UsesLinks() && !m_notUseDistinctInLinks;
        selection.Joins = JoinsToSQL(condition.GetJoins());
    }
    if (!query.Ordering.empty()) {
        CVelOrderingProcessor ordering(m_schema, aliases, query.Collation, selection.ItemType, m_nullValuesInLast);
        VelParseOrdering(query.Ordering).apply(ordering);
        if (ordering.HasGroupBy() && !selection.FunctionColumns) {
            throw KorError(ErrUndefinedError)
                .With(u"Reason", u"group by without a function among the columns")
                .With(u"Ordering", query.Ordering);
        }
        selection.Ordering = ordering.GetOrderingText();
        // Appends, because the condition may already have put its joins here; replacing them would
        // leave its WHERE text without the tables it refers to.
        selection.Joins += JoinsToSQL(ordering.GetJoins());
    }
}

Item CVelDataStore::FindItem(StringView itemType, StringView guid) {
    // The item type decides which properties the result carries, so a caller that names two fields
    // gets just those to work with. Callers test the returned item to learn whether there is one.
    return GetImpl({itemType, QueryEquals(u"Item.GUID", StoredGuid(guid))}).At(0);
}

std::vector<Item> CVelDataStore::FindWithTypes(StringView rootType, std::span<const String> guids) {
    // With no GUIDs there is nothing to match, so no query is built. Otherwise no ordering is
    // given, and callers must not expect the items in the order of the GUIDs, nor one for each
    // GUID.
    if (guids.empty()) return {};
    const String query = QueryIn(Format(u"%s.GUID", rootType), guids);
    return GetImpl({.ItemType = rootType, .Query = query, .RecordSchemaTypes = true}).Items();
}

HRESULT CVelDataStore::GetCount(BSTR bstrItemType, VARIANT varQuery, LONG* pnRetVal) try {
    if (!pnRetVal) return E_POINTER;
    // The count is stored only once it is known, so a failed call leaves the caller's variable
    // untouched.
    const CMethodScope scope(*this);
    *pnRetVal = GetCountImpl(BstrView(bstrItemType), QueryArgument(varQuery));
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

LONG CVelDataStore::GetCountImpl(StringView itemType, StringView query) try {
    // Past this line the query is empty, also where it is handed to the schema handler below. Of
    // the parsed item type only the type name matters for the count, apart from the refusal of
    // distinct.
    if (!query.empty()) throw KorError(E_NOTIMPL);
    const SItemTypeField field = ParseItemTypeField(itemType);
    if (field.Distinct) throw KorError(ErrUnimplemented);
    if (CVelSchemaHandler::IsSchemaItemType(field.TypeName)) return m_schema.GetItemCount(field.TypeName, query);
    return m_flat.GetItemCount(m_schema, field.TypeName);
}
KOR_FRAME

// The one call that must not wait for the object lock. Interrupting the connection is safe on any thread.
HRESULT CVelDataStore::Cancel() VEL_NO_THREAD_SAFETY_ANALYSIS {
    // Taking a method scope here would wait for the very call that is to be cancelled. The result
    // is S_OK whether or not a statement was running.
    m_database.Interrupt();
    return S_OK;
}

}  // namespace vel
