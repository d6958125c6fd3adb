// The two ends of a soft-deleted item: it is restored, or purged.
#include <algorithm>
#include <map>

#include "KorFileUtilities.h"
#include "KorHashing.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelDeletedItemsStore.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

constexpr HRESULT NameIsTaken = HRESULT_FROM_WIN32(80);
// How often a restore chooses another free name for a file, when another process took each one first.
constexpr int PlacingAttempts = 10;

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

String TargetOf(const Item& link) {
    return link.Text(LINK_PROPERTY_TOGUID, KYT_NS);
}

// For a file that does not have to move.
void PointAtFile(const Item& item, String path) {
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, !CKorFileUtilities::FileExists(path));
    CVelFileHandler::ForceUpperCaseDriveLetter(path);
    item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
    item.Set(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, CKorFileUtilities::GetPathFromFilename(path));
    item.Set(FILE_PROPERTY_FILENAME, DATASTORE_NS, CKorFileUtilities::GetFilenameFromPath(path));
    item.Set(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, PathKey(CKorFileUtilities::GetShortFilePath(path)));
}

// Calls `visit` for the copy and then, depth first, for the copies whose GUIDs it returns, as far as they exist. A copy
// that has been visited must be absent afterwards, which is what ends a cycle.
template <class Visit>
void VisitWithDependents(CVelDeletedItemsStore& store, SWholeItem& first, Visit&& visit) {
    std::vector<String> pending = visit(first);
    std::ranges::reverse(pending);
    while (!pending.empty()) {
        SWholeItem copy = store.FindCopy(pending.back());
        pending.pop_back();
        if (!copy) continue;
        const std::vector<String> dependents = visit(copy);
        pending.insert(pending.end(), dependents.rbegin(), dependents.rend());
    }
}

// Passes over what is no item: MapItems reports that in its turn.
std::vector<String> GuidsIn(IDispatch* itemOrEnum) {
    const ItemList list = ItemList::From(itemOrEnum);
    std::vector<Item> items = list ? list.Items() : std::vector{Item::From(itemOrEnum)};
    std::erase_if(items, [](const Item& item) { return !item; });
    return GuidsOf(items);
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
    BringSchemasInStep();

    WholeItems copies = DeletedItems().FindCopies(GuidsIn(itemOrEnum));
    ComPtr<IDispatch> restored = MapItems(itemOrEnum, u"CVelDataStore::DeleteControl_Restore()", [&](const Item& item) {
        m_lock.AssertHeld();
        return RestoreItemImpl(std::exchange(copies[StoredGuid(item.Guid())], {}));
    });
    transaction.CommitTransaction();
    return restored;
}
KOR_FRAME

// Returns the restored item; a new, empty one when there is no such copy, or it has come back as another's dependent.
Item CVelDataStore::RestoreItemImpl(SWholeItem copy) try {
    const ScopeTimer timer(u"CVelDataStore::RestoreItemImpl()");
    if (!copy || DeletedItems().IsAbsent(copy.Columns.Guid())) return Item::Create();

    if (copy.IsLink) {
        RestoreCopy(copy);
    } else {
        VisitWithDependents(DeletedItems(), copy, [&](SWholeItem& next) {
            m_lock.AssertHeld();
            RestoreItem(next);
            return RestoreLinksFrom(next.Columns);
        });
    }
    return copy.Columns;
}
KOR_FRAME

void CVelDataStore::RestoreItem(SWholeItem& copy) {
    const Item& item = copy.Columns;
    const String keptFile = DeletedItems().FindOwnFile(item);
    RestoreURI(copy);

    if (!keptFile.empty())
        RestoreFile(item, keptFile);
    else if (NamesLocalFile(item))
        RestoreWithoutKeptFile(item);
    // The soft delete's mark goes where there never was a file. One that has lost its file keeps its name, and stays
    // missing.
    else if (item.Text(ITEM_PROPERTY_URI, KYT_NS).empty() && item.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS).empty())
        item.Remove(FILE_PROPERTY_FILEMISSING, DATASTORE_NS);

    item.Set(RESTOREDITEM_PROPERTY_RESTOREDDATE, DATASTORE_RESTOREITEM_NS, CKorTime::GetUTCTimeAsOleDate());
    RestoreCopy(copy);
}

// Returns the GUIDs of the copies that depend on the item and are not live.
std::vector<String> CVelDataStore::RestoreLinksFrom(const Item& item) {
    std::vector<Item> links = DeletedItems().FindLinksFrom(item.Guid());
    DropOlderCopies(links);

    std::vector<String> dependents;
    for (const Item& link : links) {
        if (GetImpl({u"Link.GUID", QueryEquals(u"Link.GUID", OriginalGuidOf(link))}).Count() == 0)
            RestoreCopy(DeletedItems().FetchWholeLink(link));
        if (IsDependentLink(link) && !FindItem(u"Item.URI", TargetOf(link)))
            dependents.push_back(DeletedItems().FindCopyOf(TargetOf(link)));
    }
    return dependents;
}

// The item returns to its old place only while that is still its own; else without a place, since an update would write
// into another's file, and a rescan take the two items for duplicates.
void CVelDataStore::RestoreWithoutKeptFile(const Item& copy) {
    const String place = copy.Text(ITEM_PROPERTY_URI, KYT_NS);
    if (IsOwnPlace(copy, place))
        PointAtFile(copy, place);
    else
        ForgetFilePlace(copy);
}

// No live item holds it, and a file that has come there since has the bytes that the item last saw, as far as their
// size and hash tell.
bool CVelDataStore::IsOwnPlace(const Item& copy, StringView place) {
    if (IsPathHeld(place)) return false;
    if (!CKorFileUtilities::FileExists(place)) return true;
    const std::int64_t size = copy.Int(ITEM_PROPERTY_SIZE, KYT_NS);
    return std::int64_t(CKorFileUtilities::GetFileSize(place)) == size &&
           CKorHashing::GetHash(place, true) == copy.Text(FILE_PROPERTY_HASHMD5, DATASTORE_NS);
}

// Turns the copy back into what it was. The plugins are left out, so the file returns byte for byte.
void CVelDataStore::RestoreCopy(const SWholeItem& copy) {
    const Item& item = copy.Columns;
    DeletedItems().MarkRestored(item.Guid());
    m_transaction.RequireLastingCommit();  // The copy goes after it.
    item.SetGuid(OriginalGuidOf(item));
    item.SetSchemaType(OriginalTypeOf(item));
    try {
        InsertItem(copy);
    } catch (...) {
        throw KorCaught().With(u"Item", item.ToText());
    }
}

// Even a URI that names no file has changed: the deleted-items store takes it for a path within its folder.
void CVelDataStore::RestoreURI(SWholeItem& copy) const {
    const Item& item = copy.Columns;
    const auto stored = std::ranges::find_if(copy.Triples, [](const Property& triple) {
        return triple.name == CVelDeletedItemsStore::StoredURIProperty && triple.ns == DATASTORE_INTERNAL_NS;
    });
    if (stored != copy.Triples.end()) {
        item.Set(ITEM_PROPERTY_URI, KYT_NS, m_files.ResolveStoredPath(AsText(stored->value)));
        copy.Triples.erase(stored);
    } else if (item.Has(DELETEINFO_PROPERTY_ORIGINALFILEURL, DATASTORE_DELETEINFO_NS)) {
        item.Set(ITEM_PROPERTY_URI, KYT_NS, item.Value(DELETEINFO_PROPERTY_ORIGINALFILEURL, DATASTORE_DELETEINFO_NS));
    }
}

// Puts the kept file at the copy's URI, never over another one.
void CVelDataStore::RestoreFile(const Item& copy, const String& keptFile) {
    const String place = copy.Text(ITEM_PROPERTY_URI, KYT_NS);
    if (IsLeftInPlace(place, keptFile)) return PointAtFile(copy, place);
    if (HasFlag(EVelDataStoreInitFlags_SkipFileOperations)) {
        CKorFileUtilities::CheckFileExists(place);
        throw KorError(NameIsTaken).With(u"File", place);
    }
    // A live item keeps its name even while its file is missing.
    const bool taken = CKorFileUtilities::FileExists(place) || IsPathHeld(place);
    const String target = taken ? FreePlaceFor(copy, place) : place;
    // An abort removes this transaction's own copies before files move back, so nothing may have to move back to one.
    const bool leaveFile = DeletedItems().IsNew(copy.Guid());
    copy.Set(ITEM_PROPERTY_URI, KYT_NS, keptFile);
    PlaceKeptFile(copy, leaveFile ? FileMode::Copy : FileMode::Move, target);
}

// The move never replaces a file. Should one have come to the chosen name since it was chosen, a name that the store
// controls is chosen anew.
void CVelDataStore::PlaceKeptFile(const Item& copy, FileMode mode, String target) {
    for (int attempt = 1;; ++attempt) {
        try {
            return m_files.RelocateItem(copy, mode, target);
        } catch (const CKorException& error) {
            if (attempt == PlacingAttempts || !error.FindEntry(NameIsTaken)) throw;
            target = FreePlaceFor(copy, target);
        }
    }
}

// As a soft delete that skipped file operations leaves it. A file of the same bytes that another item has is that
// item's.
bool CVelDataStore::IsLeftInPlace(StringView place, StringView keptFile) {
    return CKorFileUtilities::FileExists(place) && CKorFileUtilities::FileContentsEqual(place, keptFile) &&
           !IsPathHeld(place);
}

// The client can free a name of its own, but not one that the store controls: such a file takes another.
String CVelDataStore::FreePlaceFor(const Item& copy, const String& taken) {
    const bool controlled =
        copy.Bool(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS) || IsBelow(PathKey(m_files.StoreFolder()), taken);
    if (!controlled) throw KorError(NameIsTaken).With(u"File", taken);
    return m_files.ChooseFreePlace(copy, taken);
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
        result = MapItems(itemOrEnum, timerName, [&](const Item& item) {
            m_lock.AssertHeld();
            return PurgeItemImpl(item);
        });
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
    SWholeItem copy = DeletedItems().FindCopy(given.Guid());
    if (!copy) return Item::Create();

    if (copy.IsLink) {
        PurgeCopy(copy.Columns);
    } else {
        VisitWithDependents(DeletedItems(), copy, [&](const SWholeItem& next) {
            m_lock.AssertHeld();
            PurgeCopy(next.Columns);
            return PurgeLinksFrom(next.Columns);
        });
    }
    return {};
}
KOR_FRAME

// Returns the GUIDs of the copies that depended on this one alone. The links stay while another copy of the same item
// may still need them.
std::vector<String> CVelDataStore::PurgeLinksFrom(const Item& copy) {
    if (!DeletedItems().FindCopyOf(OriginalGuidOf(copy)).empty()) return {};

    std::vector<String> dependents;
    for (const Item& link : DeletedItems().FindLinksFrom(OriginalGuidOf(copy))) {
        PurgeCopy(link);
        const String target = TargetOf(link);
        if (IsDependentLink(link) && !DeletedItems().HasDependentLinkTo(target) && !HasDependentLinkTo(target))
            dependents.push_back(DeletedItems().FindCopyOf(target));
    }
    return dependents;
}

void CVelDataStore::PurgeCopy(const Item& copy) {
    DeletedItems().Purge(copy);
    RecordPurge({OriginalGuidOf(copy), OriginalTypeOf(copy)});
}

// A copy that an interrupted restore left behind, or an older one, may go while its item lives on.
bool CVelDataStore::IsGoneForGood(StringView guid) {
    return !IsLive(guid) && !m_deletedItems->HasCopyOf(guid);
}

void CVelDataStore::RecordPurge(SHistoryEntry entry) {
    if (!IsGoneForGood(entry.Guid)) return;
    AddToDeletedHistory({&entry, 1});
    m_purgeRecords.push_back(std::move(entry));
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
