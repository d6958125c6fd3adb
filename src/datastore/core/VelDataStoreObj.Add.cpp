// Adding items.
#include "VelDataStoreObj.h"
#include "KorFileUtilities.h"
#include "KorTime.h"
#include "VelArguments.h"
#include "VelItemFacts.h"
#include "VelItemsAsGiven.h"
#include "VelStoredGuid.h"

namespace vel {
namespace {

FileMode AddMode(LONG flags) {
    if (flags & EVelDataStoreAddFlags_CopyFiles) return FileMode::Copy;
    return flags & EVelDataStoreAddFlags_MoveFiles ? FileMode::Move : FileMode::Keep;
}

// An add changes an item without a URI only by giving it a GUID and appending the dates that it lacks: no file is
// placed, no plugin reads it, and with absolute paths no path of it is rewritten. Any other item is copied whole.
void KeepAsGiven(CVelItemsAsGiven& given, const Item& item, bool relativePaths) {
    if (item && !relativePaths && !item.Has(ITEM_PROPERTY_URI, KYT_NS)) {
        given.KeepBeforeAppends(item);
    } else {
        given.Keep(item);
    }
}

// An item on its way in, and when its file was made, if it has one.
struct SNewItem {
    const Item& Columns;
    std::optional<DATE> FileTime;
};

}  // namespace

HRESULT CVelDataStore::Add(IDispatch* piItemOrEnum, VARIANT dwFlags, IDispatch** ppiRetVal) try {
    if (!ppiRetVal) return E_POINTER;
    const CMethodScope scope(*this);
    const LONG flags = FlagsArgument(dwFlags, EVelDataStoreAddFlags_KeepOriginalFiles);

    CVelTransactionHolder transaction(m_transaction);
    CVelItemsAsGiven given;
    ComPtr<IDispatch> result;
    if (const ItemList items = ItemList::From(piItemOrEnum)) {
        result = AddCollection(items, flags, given).Raw();
    } else {
        const Item item = ItemArgument(piItemOrEnum);
        KeepAsGiven(given, item, HasFlag(EVelDataStoreInitFlags_RelativeFilePaths));
        result = AddItemImpl(item, flags).Raw();
    }
    transaction.CommitTransaction();
    given.Forget();

    *ppiRetVal = result.Detach();
    return S_OK;
}
KOR_COM_FRAME(IVelDataStore)

// An item is copied while it is at hand: a pass of its own over all of them would bring each into the cache twice.
ItemList CVelDataStore::AddCollection(const ItemList& items, LONG flags, CVelItemsAsGiven& given) {
    const std::size_t count = items.Count();
    const ScopeTimer timer(Format(u"CVelDataStore::Add() NumOfItems:%d", count));
    ItemList stored = ItemList::Create();
    const bool relativePaths = HasFlag(EVelDataStoreInitFlags_RelativeFilePaths);
    ForEachElement(items, count, [&](const Item& item, std::size_t index) {
        m_lock.AssertHeld();
        KeepAsGiven(given, item, relativePaths);
        stored.Add(AddItemImpl(item, flags));
        m_events.DispatchProgressEvent(LONG(index + 1), LONG(count));
    });
    return stored;
}

// Returns the item that was stored: a plugin that reads the file makes a new one.
Item CVelDataStore::AddItemImpl(const Item& given, LONG flags) try {
    const ScopeTimer timer(u"CVelDataStore::AddItemImpl()");
    if (!given) throw KorError(ErrInvalidFunctionParameter);
    Item item = given;
    try {
        const std::optional<String> uri = NormalizeURI(item);
        if (uri) CheckFilePath(item, *uri);
        std::optional<DATE> fileTime;
        if (uri && HasFileToPlace(item, *uri)) {
            fileTime = EarliestTimeOf(CKorFileUtilities::GetFileInfo(*uri, true));
            item = PlaceFile(item, flags);
        }
        InsertNewItem(item, fileTime);
    } catch (...) {
        throw KorCaught().With(u"Item", item.ToText());
    }
    // The URI is the stored one now. Only a client that sets it again asks an update to move the file. An item that the
    // store made holds what it stored: nothing in it is a change that an update should write.
    given.SetMark(ITEM_PROPERTY_URI, KYT_NS, false);
    if (item.Raw() != given.Raw()) item.SetMarks(false);
    return item;
}
KOR_FRAME

// Returns the item's URI; none when that is no text.
std::optional<String> CVelDataStore::NormalizeURI(const Item& item) {
    const Variant given = item.Value(ITEM_PROPERTY_URI, KYT_NS);
    if (given.vt != VT_BSTR) return std::nullopt;
    String uri = GetNormalizedURL(BstrView(given.bstrVal));
    if (uri != BstrView(given.bstrVal)) item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
    return uri;
}

// A native path is cleaned in its text, links unresolved, so that the file looked up and the URI stored are one.
String CVelDataStore::GetNormalizedURL(StringView uri) {
    constexpr StringView scheme = u"file://";
    String path(uri);
    if (uri.starts_with(scheme)) {
        uri.remove_prefix(scheme.size());
        const bool rooted = uri.size() > 1 && IsPathSeparator(uri[0]) && !IsPathSeparator(uri[1]);
        const bool onDrive = rooted && uri.size() > 2 && uri[2] == u':';
        if (rooted && !onDrive && IsNativePath(uri)) return CleanPath(uri);
        path = CKorFileUtilities::SetPathSeparator(uri.substr(rooted ? 1 : 0), u'\\');
    }
    CVelFileHandler::ForceUpperCaseDriveLetter(path);
    return CleanPath(path);
}

// An item that is to have a file names it by its absolute path. Other items may hold any text in their URI.
void CVelDataStore::CheckFilePath(const Item& item, StringView uri) {
    if (!CKorFileUtilities::IsRelativePath(uri) || CKorFileUtilities::IsURL(uri)) return;
    if (item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS) || HasFlag(EVelDataStoreInitFlags_SkipFileOperations))
        return;
    if (IsMeantToHaveFile(item)) CKorFileUtilities::CheckAbsolutePath(uri);
}

bool CVelDataStore::HasFileToPlace(const Item& item, StringView uri) const {
    return !uri.empty() && !CKorFileUtilities::IsURL(uri) && !HasFlag(EVelDataStoreInitFlags_SkipFileOperations) &&
           !item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS) && m_schema.IsOfSchemaType(item, SCHEMA_TYPE_FILE);
}

Item CVelDataStore::PlaceFile(const Item& given, LONG flags) {
    CheckValuesBeforeFileChanges(given, /*markedOnly=*/false);
    const SSyncedItem synced = m_plugins.ValidateAndSyncMetadata(
        given, m_files.PlacementMode(AddMode(flags)), flags & EVelDataStoreAddFlags_FileMetadataWins,
        flags & EVelDataStoreAddFlags_ValidateForcefully, m_files.Journal());
    const Item& item = synced.Result;
    m_files.AddItem(item, synced.Mode);
    if (!synced.MovedLink.empty()) m_files.DeleteMovedLink(synced.MovedLink);
    // Unmarked, since nobody chose it: no update takes it for a change to write into the file.
    if (item.Text(ITEM_PROPERTY_TITLE, KYT_NS).empty())
        item.Fill(ITEM_PROPERTY_TITLE, KYT_NS, TitleOfFile(item.Text(ITEM_PROPERTY_URI, KYT_NS)));
    return item;
}

void CVelDataStore::SetDefaultDates(const Item& item, std::optional<DATE> fileTime) {
    if (!m_schema.IsOfSchemaType(item, SCHEMA_TYPE_ITEM)) return;
    const DATE now = CKorTime::GetUTCTimeAsOleDate();
    SetDateIfAbsent(item, ITEM_PROPERTY_IMPORTDATE, DATASTORE_NS, now);
    // The one date that clients expect in local time. Asking for the time zone costs a system call, so a call asks it
    // once for the moments of a minute.
    if (!item.Has(ITEM_PROPERTY_CREATIONDATE, KYT_NS)) {
        const DATE local = CKorTime::TimeToLocalTime(fileTime.value_or(now), m_zone);
        item.Set(ITEM_PROPERTY_CREATIONDATE, KYT_NS, Variant::Date(local));
    }
    if (fileTime && m_schema.IsOfSchemaType(item, SCHEMA_TYPE_MEDIAITEM))
        SetDateIfAbsent(item, MEDIAITEM_PROPERTY_CAPTUREDATE, KYT_NS, *fileTime);
}

// An item of a kind that the store has added before lacks the same dates: the flat handler knows which, so that
// only an item of a new kind is asked for them.
void CVelDataStore::InsertNewItem(const Item& item, std::optional<DATE> fileTime) {
    const SNewItem added{item, fileTime};
    // Two captures fit in the function object itself; a third would cost an allocation for every item.
    WithStoredPaths(item, [this, &added] {
        m_lock.AssertHeld();
        const Item& columns = added.Columns;
        std::vector<Property> unknown;
        if (added.FileTime || !AddItemOfKnownKind(columns, unknown)) {
            const std::size_t undated = columns.Count();
            SetDefaultDates(columns, added.FileTime);
            const std::optional<std::size_t> given = added.FileTime ? std::nullopt : std::optional(undated);
            unknown = m_flat.AddItem(m_schema, columns, {}, given);
        }
        m_triples.StoreStatements(columns, unknown);
    });
    AnnounceAdded(item);
}

bool CVelDataStore::AddItemOfKnownKind(const Item& item, std::vector<Property>& unknown) {
    const SAddMoment moment{CKorTime::GetUTCTimeAsOleDate(), m_zone};
    return m_flat.AddItemOfKnownKind(m_schema, item, moment, unknown);
}

void CVelDataStore::InsertItem(const SWholeItem& whole) {
    const Item& item = whole.Columns;
    // Two captures fit in the function object itself; a third would cost an allocation for every item.
    WithStoredPaths(item, [this, &whole] {
        m_lock.AssertHeld();
        m_triples.StoreStatements(whole.Columns, m_flat.AddItem(m_schema, whole.Columns, whole.Types));
        m_triples.StoreStatements(whole.Columns, whole.Triples);
    });
    for (const Property& triple : whole.Triples) item.Fill(triple.name, triple.ns, triple.value);
    AnnounceAdded(item);
}

void CVelDataStore::AnnounceAdded(const Item& item) {
    m_events.DispatchAddingEvent(item);
    m_events.DispatchAddedEvent(item);
    if (m_schema.IsOfSchemaType(item, SCHEMA_TYPE_LINK)) TouchLinkedContact(item);
}

// Runs `write` while the item holds its paths in the form that the database keeps. Afterwards the item has its own
// paths again and keeps its marks, as in a store with absolute paths, so that the client can try once more if this or a
// later step fails.
void CVelDataStore::WithStoredPaths(const Item& item, const std::function<void()>& write) {
    if (!HasFlag(EVelDataStoreInitFlags_RelativeFilePaths)) return write();

    CVelItemsAsGiven before;
    before.Keep(item);
    m_files.RelativeFilePropertiesWrite(item);
    write();
    before.Forget();
    m_files.RelativeFilePropertiesRead(item, /*keepMarks=*/true);
}

// A contact counts as modified when a link to it comes or goes.
void CVelDataStore::TouchLinkedContact(const Item& link) {
    const String guid = StoredGuid(link.Text(LINK_PROPERTY_TOGUID, KYT_NS));
    // Few targets are contacts, and fetching one whole costs ten times as much as asking this.
    const String mayBeContact = CKorDatabase::FormatSQL(
        u"GUID = %Q AND (lower(ItemType) = %Q OR GUID IN (SELECT GUID FROM Contact))", guid, ITEM_TYPE_CONTACT);
    if (m_flat.GetItemCount(m_schema, SCHEMA_TYPE_ITEM, mayBeContact) == 0) return;

    const Item target = FindItem(SCHEMA_TYPE_ITEM, guid);
    if (HasItemType(target, ITEM_TYPE_CONTACT) || m_schema.IsOfSchemaType(target, SCHEMA_TYPE_CONTACT))
        m_flat.UpdateItem(m_schema, target, true);
}

}  // namespace vel
