// The two ends of a soft-deleted item: it is restored, or purged.
#include <algorithm>
#include <map>

#include "KorFileUtilities.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelDeletedItemsStore.h"
#include "VelItemFacts.h"

namespace vel {
namespace {

String OriginalGuidOf(const Item& copy) {
    return copy.Text(DELETEINFO_PROPERTY_ORIGINALGUID, DATASTORE_DELETEINFO_NS);
}

String OriginalTypeOf(const Item& copy) {
    const String type = copy.Text(DELETEINFO_PROPERTY_SCHEMATYPES, DATASTORE_DELETEINFO_NS);
    return type.empty() ? SCHEMA_TYPE_ITEM : type;
}

// Of copies that are ordered oldest first, keeps the newest of each original.
void DropOlderCopies(std::vector<Item>& copies) {
    std::map<String, String> newest;
    for (const Item& copy : copies) newest[OriginalGuidOf(copy)] = copy.Guid();
    std::erase_if(copies, [&](const Item& copy) { return newest[OriginalGuidOf(copy)] != copy.Guid(); });
}

void PointAtFile(const Item& item, String path) {
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, !CKorFileUtilities::FileExists(path));
    CVelFileHandler::ForceUpperCaseDriveLetter(path);
    item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
    item.Set(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, CKorFileUtilities::GetPathFromFilename(path));
    item.Set(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, PathKey(CKorFileUtilities::GetShortFilePath(path)));
}

// Calls `visit` for the copy and then, depth first, for the copies whose GUIDs it returns. A copy that has been visited
// must be absent afterwards, which is what ends a cycle.
template <class Visit>
void VisitWithDependents(CVelDeletedItemsStore& store, const Item& first, Visit&& visit) {
    std::vector<String> pending = visit(first);
    std::ranges::reverse(pending);
    while (!pending.empty()) {
        const Item copy = store.FindCopy(pending.back()).Copy;
        pending.pop_back();
        if (!copy) continue;
        const std::vector<String> dependents = visit(copy);
        pending.insert(pending.end(), dependents.rbegin(), dependents.rend());
    }
}

// The result of `work` for an item, or a new collection of its results for each element of a collection.
template <class Work>
ComPtr<IDispatch> MapItems(IDispatch* itemOrEnum, StringView timerName, Work&& work,
                           std::source_location where = std::source_location::current()) {
    const ItemList items = ItemList::From(itemOrEnum);
    if (!items) return work(ItemArgument(itemOrEnum, where)).Raw();

    const std::size_t count = items.Count();
    const ScopeTimer timer(Format(u"%s NumOfItems:%d", timerName, count));
    const ItemList results = ItemList::Create();
    const auto addResult = [&](const Item& item, std::size_t) {
        if (!item) throw ComError(E_POINTER);
        const Item result = work(item);
        results.AddElement(result ? Variant(static_cast<IDispatch*>(result.Raw())) : Variant());
    };
    ForEachElement(items, count, addResult, where);
    return results.Raw();
}

}  // namespace

ComPtr<IDispatch> CVelDataStore::DeleteControl_Restore(IDispatch* itemOrEnum) try {
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    if (!itemOrEnum) throw KorError(ErrInvalidFunctionParameter);
    DeletedItems();
    RefreshSchema();

    ComPtr<IDispatch> restored = MapItems(itemOrEnum, u"CVelDataStore::DeleteControl_Restore()",
                                          [&](const Item& item) { return RestoreItemImpl(item); });
    transaction.CommitTransaction();
    return restored;
}
KOR_FRAME

// Returns the restored item; a new, empty one when there is no such copy.
Item CVelDataStore::RestoreItemImpl(const Item& given) try {
    const ScopeTimer timer(u"CVelDataStore::RestoreItemImpl()");
    const auto [copy, isLink] = DeletedItems().FindCopy(given.Guid());
    if (!copy) return Item::Create();

    if (isLink) {
        RestoreCopy(copy, false);
    } else {
        VisitWithDependents(DeletedItems(), copy, [&](const Item& next) {
            RestoreItem(next);
            return RestoreLinksFrom(next);
        });
    }
    return copy;
}
KOR_FRAME

void CVelDataStore::RestoreItem(const Item& copy) {
    if (const String aspects = copy.Text(DELETEINFO_PROPERTY_ITEMASPECTS, DATASTORE_DELETEINFO_NS); !aspects.empty())
        copy.Set(DATASTORE_PROPERTY_ITEMASPECTS, DATASTORE_NOSTORE_NS, aspects);
    const bool fileRemains = m_schema.IsOfSchemaType(copy, SCHEMA_TYPE_FILE) && RestoreFile(copy);
    copy.Set(RESTOREDITEM_PROPERTY_RESTOREDDATE, DATASTORE_RESTOREITEM_NS, CKorTime::GetUTCTimeAsOleDate());
    RestoreCopy(copy, fileRemains);
}

// Returns the GUIDs of the copies that depend on the item and are not live.
std::vector<String> CVelDataStore::RestoreLinksFrom(const Item& item) {
    std::vector<Item> links = DeletedItems().FindLinksFrom(item.Guid());
    DropOlderCopies(links);

    std::vector<String> dependents;
    for (const Item& link : links) {
        String dependent = DeletedItems().FindDependent(link);
        if (!dependent.empty() && !FindItem(u"Item.URI", link.Text(LINK_PROPERTY_TOGUID, KYT_NS)))
            dependents.push_back(std::move(dependent));
        RestoreCopy(link, false);
    }
    return dependents;
}

// Turns the copy back into what it was. The plugins are left out, so the file returns byte for byte.
void CVelDataStore::RestoreCopy(const Item& copy, bool fileRemains) {
    DeletedItems().MarkRestored(copy.Guid(), fileRemains);
    m_transaction.RequireLastingCommit();  // The copy goes after it.
    copy.SetGuid(OriginalGuidOf(copy));
    copy.SetSchemaType(OriginalTypeOf(copy));
    try {
        InsertItem(copy);
    } catch (...) {
        throw KorCaught().With(u"Item", copy.ToText());
    }
}

// Puts the file back, never over another one. True when the deleted-items store still has it too.
bool CVelDataStore::RestoreFile(const Item& copy) {
    const String place = copy.Text(DELETEINFO_PROPERTY_ORIGINALFILEURL, DATASTORE_DELETEINFO_NS);
    if (!DeletedItems().HasOwnFile(copy)) {
        PointAtFile(copy, place);
        return false;
    }
    if (HasFlag(EVelDataStoreInitFlags_SkipFileOperations)) {
        CKorFileUtilities::CheckFileExists(place);
        PointAtFile(copy, place);
        copy.Set(FILE_PROPERTY_FILENAME, DATASTORE_NS, CKorFileUtilities::GetFilenameFromPath(place));
        return true;
    }
    // An abort removes this transaction's own copies before files move back, so nothing may have to move back to one.
    const bool leaveFile = DeletedItems().IsNew(copy.Guid());
    m_files.AddItem(copy, leaveFile ? FileMode::Copy : FileMode::Move, place);
    return leaveFile;
}

ComPtr<IDispatch> CVelDataStore::DeleteControl_Purge(IDispatch* itemOrEnum, const VARIANT& flags) try {
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    const bool soft =
        FlagsArgument(flags, EVelDataStoreDeleteStatusFlags_SoftDelete) & EVelDataStoreDeleteStatusFlags_SoftDelete;
    if (!itemOrEnum) throw KorError(ErrInvalidFunctionParameter);

    constexpr StringView timerName = u"CVelDataStore::DeleteControl_Purge()";
    ComPtr<IDispatch> result;
    if (soft) {
        CVelDeletedItemsStore::CBatch batch(DeletedItems());
        result = MapItems(itemOrEnum, timerName, [&](const Item& item) { return PurgeItemImpl(item); });
        batch.Commit();
    } else {
        result = MapItems(itemOrEnum, timerName, [](const Item& item) { return item; });
        PurgeFromHistory(ItemsArgument(itemOrEnum));
    }
    transaction.CommitTransaction();
    return result;
}
KOR_FRAME

// Returns a null handle; but a new, empty item when there is no such copy.
Item CVelDataStore::PurgeItemImpl(const Item& given) try {
    const ScopeTimer timer(u"CVelDataStore::PurgeItemImpl()");
    const auto [copy, isLink] = DeletedItems().FindCopy(given.Guid());
    if (!copy) return Item::Create();

    if (isLink) {
        PurgeCopy(copy);
    } else {
        VisitWithDependents(DeletedItems(), copy, [&](const Item& next) {
            PurgeCopy(next);
            return PurgeLinksFrom(next);
        });
    }
    return {};
}
KOR_FRAME

// Returns the GUIDs of the copies that depend on the copy.
std::vector<String> CVelDataStore::PurgeLinksFrom(const Item& copy) {
    std::vector<String> dependents;
    for (const Item& link : DeletedItems().FindLinksFrom(OriginalGuidOf(copy))) {
        if (String dependent = DeletedItems().FindDependent(link); !dependent.empty())
            dependents.push_back(std::move(dependent));
        PurgeCopy(link);
    }
    return dependents;
}

void CVelDataStore::PurgeCopy(const Item& copy) {
    const SHistoryEntry entry{OriginalGuidOf(copy), OriginalTypeOf(copy)};
    AddToDeletedHistory({&entry, 1});
    DeletedItems().Purge(copy);
}

void CVelDataStore::PurgeFromHistory(std::span<const Item> items) try {
    String guids;
    for (const String& guid : GuidsOf(items)) {
        if (!guids.empty()) guids += u',';
        CKorDatabase::AppendSQLText(guids, guid);
    }
    m_database.Execute(Format(u"DELETE FROM DeleteHistory WHERE ItemGUID IN (%s)", guids));
}
KOR_FRAME

}  // namespace vel
