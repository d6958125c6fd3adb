// Deleting items, for good or softly, with the links that start at them and the items that depend on them.
#include <unordered_map>
#include <unordered_set>

#include "KorDatabaseErrors.h"
#include "KorLog.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelDataStoreObj.h"
#include "VelItemFacts.h"
#include "VelQueryText.h"
#include "VelStoredGuid.h"

namespace vel {

// One delete. It works a generation at a time: the given items, then their dependents, and so on. Links that were
// given go last, so they still keep their targets alive.
class CVelDataStore::CDeletion {
public:
    CDeletion(CVelDataStore& store, SDeleteOptions options) : m_store(store), m_options(options) {}

    // Under the lock, which the analysis cannot tell for a store that it knows by reference only.
    void Run(std::vector<Item> generation) {
        m_store.m_lock.AssertHeld();
        std::vector<std::vector<Item>> givenLinks;
        while (!generation.empty()) {
            givenLinks.push_back(TakeLinksOutOf(generation));
            if (!generation.empty()) generation = DeleteItems(generation);
            m_options.Forcefully = false;
        }
        for (; !givenLinks.empty(); givenLinks.pop_back()) DeleteLinks(givenLinks.back());
    }

private:
    // Returns the stored links among the elements, and leaves each of the others once.
    std::vector<Item> TakeLinksOutOf(std::vector<Item>& elements) VEL_REQUIRES(m_store.m_lock) {
        std::vector<Item> links = m_store.GetImpl({u"Link", QueryIn(u"Link.GUID", GuidsOf(elements))}).Items();
        const std::vector<String> linkGuids = GuidsOf(links);
        std::unordered_set<String> seen(linkGuids.begin(), linkGuids.end());
        std::erase_if(elements, [&](const Item& element) { return !seen.insert(StoredGuid(element.Guid())).second; });
        return links;
    }

    // Returns the dependents that nothing links to any more.
    std::vector<Item> DeleteItems(std::span<const Item> items) VEL_REQUIRES(m_store.m_lock) {
        const std::vector<Item> links = m_store.GetLinksFrom(items);
        std::vector<String> guids = GuidsOf(items);
        for (const Item& link : links) guids.push_back(link.Guid());

        if (m_options.Soft) {
            AnnounceLinks(links);
            m_store.AddItemsToDeletedDataStore(guids);
        }
        RemoveFilesAndAnnounce(items);
        TouchMembersOfGroups(items);
        if (!m_options.Soft) AnnounceLinks(links);
        DeleteRows(guids);
        return FindOrphanedDependents(links);
    }

    void DeleteLinks(std::span<const Item> links) VEL_REQUIRES(m_store.m_lock) {
        if (links.empty()) return;
        AnnounceLinks(links);
        for (const Item& link : links) m_store.TouchLinkedContact(link);
        const std::vector<String> guids = GuidsOf(links);
        if (m_options.Soft) m_store.AddItemsToDeletedDataStore(guids);
        DeleteRows(guids);
    }

    // What the store holds is announced as it was fetched; any other element as the caller gave it.
    void RemoveFilesAndAnnounce(std::span<const Item> items) VEL_REQUIRES(m_store.m_lock) {
        constexpr StringView fields = u"Item.ItemType, Item.URI, File.LocalFilePath, File.DatastoreControlled";
        const std::vector<String> guids = GuidsOf(items);
        const std::unordered_map<String, String> storedTypes = FindSchemaTypes(guids);
        for (const Item& found : m_store.GetImpl({fields, QueryIn(u"Item.GUID", guids)}).Items()) {
            RemoveFile(found);
            found.SetSchemaType(storedTypes.at(found.Guid()));
            Announce(found);
            Record(found);
        }
        for (const Item& item : items)
            if (!storedTypes.contains(StoredGuid(item.Guid()))) Announce(item);
    }

    // The most derived type of each stored item, by GUID.
    std::unordered_map<String, String> FindSchemaTypes(std::span<const String> guids) VEL_REQUIRES(m_store.m_lock) {
        std::unordered_map<String, String> types;
        for (auto& [guid, tables] : m_store.m_flat.GetRowTables(m_store.m_schema, SCHEMA_TYPE_ITEM, guids))
            types.emplace(guid, m_store.m_schema.GetLowermostChild(tables).Name);
        return types;
    }

    void RemoveFile(const Item& item) VEL_REQUIRES(m_store.m_lock) {
        const bool hasLocalFile = item.Has(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS);
        if (m_options.Forcefully || (m_options.Soft && hasLocalFile))
            m_store.m_files.HardDeleteItem(item);
        else if (hasLocalFile && m_options.Files != FileRemoval::None)
            m_store.m_files.DeleteItem(item, m_options.Files == FileRemoval::ControlledOrWatched);
    }

    void TouchMembersOfGroups(std::span<const Item> items) VEL_REQUIRES(m_store.m_lock) {
        std::vector<Item> groups;
        for (const Item& item : items)
            if (HasItemType(item, ITEM_TYPE_CONTACTGROUP)) groups.push_back(item);
        for (const Item& member : m_store.GetGroupMembers(groups))
            m_store.m_flat.UpdateItem(m_store.m_schema, member, true);
    }

    void AnnounceLinks(std::span<const Item> links) VEL_REQUIRES(m_store.m_lock) {
        for (const Item& link : links) {
            link.SetSchemaType(SCHEMA_TYPE_LINK);
            Announce(link);
            Record(link);
        }
    }

    void Announce(const Item& item) VEL_REQUIRES(m_store.m_lock) {
        m_store.m_events.DispatchDeletingEvent(item);
        m_store.m_events.DispatchDeletedEvent(item);
    }

    // A soft delete is recorded by its copy, and enters the history when that is purged.
    void Record(const Item& item) VEL_REQUIRES(m_store.m_lock) {
        if (!m_options.Soft && !m_deleted.contains(item.Guid())) m_history.push_back({item.Guid(), item.SchemaType()});
    }

    void DeleteRows(std::span<const String> guids) VEL_REQUIRES(m_store.m_lock) {
        m_store.AddToDeletedHistory(std::exchange(m_history, {}));
        m_store.m_flat.DeleteItemsByGUIDs(m_store.m_schema, guids);
        m_store.m_triples.DeleteItemsByGUIDs(guids);
        m_deleted.insert(guids.begin(), guids.end());
    }

    std::vector<Item> FindOrphanedDependents(std::span<const Item> deletedLinks) VEL_REQUIRES(m_store.m_lock) {
        std::vector<String> targets;
        std::unordered_set<String> candidates;
        for (const Item& link : deletedLinks) {
            String target = link.Text(LINK_PROPERTY_TOGUID, KYT_NS);
            if (IsDependentLink(link) && !m_deleted.contains(target) && candidates.insert(target).second)
                targets.push_back(std::move(target));
        }
        if (targets.empty()) return {};

        for (const String& linked : FindStillLinked(targets)) candidates.erase(linked);
        std::vector<Item> orphans;
        for (const String& target : targets)
            if (candidates.contains(target)) orphans.push_back(ItemWithGuid(target));
        return orphans;
    }

    // Only a target with at least one link has a row.
    std::vector<String> FindStillLinked(std::span<const String> targets) VEL_REQUIRES(m_store.m_lock) {
        const ItemList rows = m_store.GetImpl(
            {u"Link.ToGUID, COUNT(Link.GUID)", QueryIn(u"Link.ToGUID", targets), u"GROUP BY Link.ToGUID"});
        if (KorIsDebuggingLevel()) {
            Bstr text;
            Check(rows.Raw()->ToTextWithOptions(Variant(2), text.Put()));
            KorLog(LogDebug, u"spLinksToDepItems\n%s\n", text.View());
        }
        std::vector<String> linked;
        for (std::size_t index = 0, count = rows.Count(); index < count; ++index) {
            const PropertyBag row(AsObject<IVelItemProperties>(rows.Element(index)));
            linked.push_back(row.Text(LINK_PROPERTY_TOGUID, KYT_NS));
        }
        return linked;
    }

    CVelDataStore& m_store;
    SDeleteOptions m_options;
    std::vector<SHistoryEntry> m_history;  // Of what has been announced, and still has its rows.
    std::unordered_set<String> m_deleted;
};

HRESULT CVelDataStore::Delete(IDispatch* piItemOrEnum) try {
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    DeleteImpl(piItemOrEnum, Variant(0));
    transaction.CommitTransaction();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

HRESULT CVelDataStore::Delete2(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) try {
    if (!ppiRetVal) return E_POINTER;
    *ppiRetVal = nullptr;
    const CMethodScope scope(*this);
    CVelTransactionHolder transaction(m_transaction);
    DeleteImpl(piItemOrEnum, dwFlags);
    ComPtr<IDispatch> alwaysEmpty = ItemList::Create().Raw();
    transaction.CommitTransaction();

    *ppiRetVal = alwaysEmpty.Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

void CVelDataStore::DeleteImpl(IDispatch* itemOrEnum, const VARIANT& flagsArgument) try {
    const LONG flags = FlagsArgument(flagsArgument, 0);
    if (flags < 0) throw KorError(ErrUnimplemented).With(u"dwFlags", flags);

    std::vector<Item> items = ItemsArgument(itemOrEnum);
    if (flags & EVelDataStoreDeleteFlags_SoftDelete) return SoftDeleteManyItemsImpl(std::move(items));

    const bool watchedToo = flags & EVelDataStoreDeleteFlags_DeleteFileIfInWatchFolder;
    DeleteManyItemsImpl(std::move(items),
                        {.Files = watchedToo ? FileRemoval::ControlledOrWatched : FileRemoval::Controlled,
                         .Forcefully = (flags & EVelDataStoreDeleteFlags_DeleteForcefully) != 0});
}
KOR_FRAME

void CVelDataStore::DeleteManyItemsImpl(std::vector<Item> items, SDeleteOptions options) try {
    CDeletion(*this, options).Run(std::move(items));
}
KOR_FRAME

void CVelDataStore::AddToDeletedHistory(std::span<const SHistoryEntry> entries) try {
    for (const SHistoryEntry& entry : entries) {
        const Item record = Item::Create(SCHEMA_TYPE_DELETEHISTORY);
        record.Set(DELETEHISTORY_PROPERTY_DELETEDTIME, DATASTORE_DELETEHISTORY_NS, CKorTime::GetUTCTimeAsOleDate());
        record.Set(DELETEHISTORY_PROPERTY_ITEMGUID, DATASTORE_DELETEHISTORY_NS, entry.Guid);
        record.Set(DELETEHISTORY_PROPERTY_SCHEMATYPES, DATASTORE_DELETEHISTORY_NS, entry.SchemaType);
        m_flat.AddItem(m_schema, record);
    }
} catch (...) {
    // A record that is refused does not stop a delete. A failing disk does: others learn of deletes from the history.
    const CKorException error = KorCaught();
    if (!m_database.IsInTransaction() || (error.FindEntry(ErrSQLite.code) && !IsRefusedStatement(error))) throw error;
    KorLogError(LogWarning, error);
}

}  // namespace vel
