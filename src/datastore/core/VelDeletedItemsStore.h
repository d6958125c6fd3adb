#pragma once

#include <vel/Item.h>

#include <set>
#include <vector>

#include "VelDataStoreObj.h"

namespace vel {

// A live store's second store, which keeps a *copy* of each soft-deleted item and link: with a GUID of its own, the
// aspect DeleteInfo, and its own file.
//
// The two stores commit separately, and this class orders their commits so that an item is never in neither: a copy is
// committed before the live rows go, and a restored copy is removed only after the live store has committed. So that it
// is never in both either, each live transaction that makes or restores copies writes a token of its own into the live
// database, and marks those copies with it here, before the live commit. Whoever next takes the live write lock, or
// opens the store, settles the marks that are left: the token that the live database holds stands, any other did not
// commit. It is used under the live store's object lock.
class CVelDeletedItemsStore {
public:
    // Among the triples of a copy from a store with relative paths: its URI as that store kept it. Unlike
    // "OriginalFileURL" it still holds when the store has moved.
    static constexpr const char16_t* StoredURIProperty = u"OriginalStoredURI";

    // What is done within its scope commits or aborts as one, whatever becomes of the live transaction.
    class [[nodiscard]] VEL_SCOPED_CAPABILITY CBatch {
    public:
        explicit CBatch(CVelDeletedItemsStore& owner) VEL_ACQUIRE(owner.m_store->m_lock);
        ~CBatch() VEL_RELEASE() = default;
        void Commit() { m_transaction.CommitTransaction(); }

    private:
        CKorLockHolder m_hold;
        CVelTransactionHolder m_transaction;
    };

    // Opens or creates the store in this folder, beside the live store that owns it.
    CVelDeletedItemsStore(CVelDataStore& live, String folder);
    // Opens it again, to take in a schema that was changed through another connection.
    void Reopen();
    // Ends with a separator.
    String GetFolder() const;

    // Finding copies. One that has been restored counts as absent.

    ItemList Get(StringView itemType, const VARIANT& query, const VARIANT& ordering = Variant::Missing());
    SWholeItem FindCopy(StringView copyGuid);
    // Much faster than one by one. The GUIDs are in their stored form.
    WholeItems FindCopies(std::span<const String> copyGuids);
    // For a copy that was found earlier.
    bool IsAbsent(const String& copyGuid) const { return m_restored.contains(copyGuid) || m_stale.contains(copyGuid); }
    // The GUID of the newest copy of a live item, or nothing.
    String FindCopyOf(StringView liveGuid);
    // Of an item or a link.
    bool HasCopyOf(StringView liveGuid);
    // The copies of the links that started at a live item, the oldest first, with their flat properties.
    std::vector<Item> FindLinksFrom(StringView liveGuid);
    // For one that FindLinksFrom gave.
    SWholeItem FetchWholeLink(const Item& link);
    bool HasDependentLinkTo(StringView liveGuid);
    // The copy's file. Empty when it has none, or when the one at its place belongs to a later copy.
    String FindOwnFile(const Item& copy);

    // Changes.

    // Takes a live item or link that carries its DeleteInfo and no GUID. Its file is copied byte for byte.
    void AddCopy(const SWholeItem& copy);
    // Whether the open live transaction made this copy, and so removes it if it aborts.
    bool IsNew(const String& copyGuid) const { return m_new.contains(copyGuid); }
    void MarkRestored(const String& copyGuid);
    void Purge(const Item& copy);
    // For an extension of the live schema. It is applied just before the live store commits, or before the next copy is
    // made.
    void QueueExtension(StringView xml) { m_extensions.emplace_back(xml); }
    void ApplyExtensions();

    // Whether a live transaction that has ended left marks here, or copies that it could not settle.
    bool IsUnsettled();
    // Under the live write lock, when no live transaction can be open but the caller's, before it changes anything.
    void SettleMarks();

    void OnLiveCommitting();
    void OnLiveCommit();
    void OnLiveAbort();

private:
    using Copies = std::set<String>;  // GUIDs.

    struct SMark {
        String Guid, Token;
        bool Made = false, Restored = false;
    };

    CVelDataStore& ReadyStore();
    void MakeReady() VEL_REQUIRES(m_store->m_lock);
    String FindNewest(StringView table, StringView condition);
    void Remove(std::vector<Item> copies, bool withFiles);
    const String& LiveToken();
    void Mark(const String& copyGuid, bool made) VEL_REQUIRES(m_store->m_lock);
    std::vector<SMark> ReadMarks(StringView token) VEL_REQUIRES(m_store->m_lock);
    bool Settle(StringView token, bool committed) noexcept;
    void Settle(const std::vector<SMark>& marks, StringView committedToken) VEL_REQUIRES(m_store->m_lock);
    void RemoveCopies(std::span<const String> guids) VEL_REQUIRES(m_store->m_lock);
    void NoteIfFileIsGone(const Item& copy);

    CVelDataStore& m_live;
    const String m_folder;
    ComPtr<CVelDataStore> m_store;

    // Of the open live transaction.
    String m_token;  // Empty until it touches this store.
    Copies m_new;
    Copies m_restored;
    std::vector<String> m_extensions;

    // Copies that a finished transaction could not settle. The next one to take the write lock tries again.
    Copies m_stale;
};

}  // namespace vel
