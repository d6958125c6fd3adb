// A store driven as a client drives it, through the built module and the public headers alone. Every call throws
// ComError when it fails. It needs no test framework, so child processes, benchmarks and fuzzers use it too.
#pragma once

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

#include <initializer_list>
#include <vector>

namespace vel::test {

// A namespace that no schema defines.
inline constexpr char16_t OTHER_NS[] = u"http://example.com/ns";

// Builds the item in memory only; it reaches a store through Add.
inline Item NewItem(StringView schemaType, StringView title, StringView mimeType = ITEM_TYPE_UNKNOWN_BINARY) {
    Item item = Item::Create(schemaType);
    item.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, mimeType);
    item.Set(ITEM_PROPERTY_TITLE, KYT_NS, title);
    return item;
}

// Sets the path and nothing else, so the type, title and MIME type are absent from what the store
// is given.
inline Item FileItem(StringView path) {
    Item item = Item::Create();
    item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
    return item;
}

// Reads both GUIDs at once, so the two items need theirs before the call. The link type is set
// only for a dependent link; otherwise the property stays absent.
inline Item NewLink(const Item& from, const Item& to, bool dependent = false) {
    Item link = Item::Create(SCHEMA_TYPE_LINK);
    link.Set(LINK_PROPERTY_FROMGUID, KYT_NS, from.Guid());
    link.Set(LINK_PROPERTY_TOGUID, KYT_NS, to.Guid());
    if (dependent) link.Set(LINK_PROPERTY_LINKTYPE, KYT_NS, EVelLinkType_Dependent);
    return link;
}

// Keeps the order of the vector, and repeats an item that occurs twice.
inline ItemList ListOf(const std::vector<Item>& items) {
    ItemList list = ItemList::Create();
    for (const Item& item : items) list.Add(item);
    return list;
}

inline String TitleOf(const Item& item) {
    return item.Text(ITEM_PROPERTY_TITLE, KYT_NS);
}
inline String UriOf(const Item& item) {
    return item.Text(ITEM_PROPERTY_URI, KYT_NS);
}

inline std::vector<String> TitlesOf(const std::vector<Item>& items) {
    std::vector<String> titles;
    for (const Item& item : items) titles.push_back(TitleOf(item));
    return titles;
}

// An argument that is an item or a collection.
struct ItemOrList {
    // The constructors are implicit, so that a method with this parameter can be called with an
    // item, a list, a vector or items in braces. The last two are first gathered into a new list,
    // which the pointer below keeps alive after the ItemList is gone.
    ItemOrList(const Item& item) : object(item.Raw()) {}
    ItemOrList(const ItemList& list) : object(list.Raw()) {}
    ItemOrList(const std::vector<Item>& items) : ItemOrList(ListOf(items)) {}
    ItemOrList(std::initializer_list<Item> items) : ItemOrList(ListOf(items)) {}

    ComPtr<IDispatch> object;
};

// A thin layer over the store's COM interface: it wraps the arguments, turns failed results into
// exceptions and results into items. The methods are const because they change the store behind
// the pointer, not the pointer. A default-constructed client has a store object, but must call
// Open before it works with a folder.
class StoreClient {
public:
    StoreClient() = default;
    explicit StoreClient(StringView folder, LONG flags = 0) { Open(folder, flags); }

    void Open(StringView folder, LONG flags = 0) const {
        Check(store->Init(Variant(folder), Variant(flags), Variant::Missing()));
    }

    // This getter and the four below ask the current store object at each call and keep nothing,
    // so they stay right when `store` is replaced, as StoreTest::Reopen does.
    ComPtr<IVelDataStoreConfig> Config() const { return Call(store, &IVelDataStore::get_Config); }
    ComPtr<IVelDataStoreTools> Tools() const { return Call(store, &IVelDataStore::get_Tools); }
    ComPtr<IVelDataStoreTransaction> Transaction() const { return Call(store, &IVelDataStore::get_Transaction); }
    ComPtr<IVelDataStoreDeleteControl> DeleteControl() const { return Call(store, &IVelDataStore::get_DeleteControl); }
    ComPtr<IVelDataStoreSchemaInfo> SchemaInfo() const { return Call(store, &IVelDataStore::get_SchemaInfo); }

    // Returns the item that the store hands back, which is the one to use for what the store has
    // filled in.
    Item Add(const Item& item, LONG flags = 0) const { return Item::From(AddAny(item, flags).Get()); }
    // Takes the same path as Add, but reads the store's answer as a list.
    std::vector<Item> AddAll(const ItemOrList& items, LONG flags = 0) const {
        return ItemList::From(AddAny(items, flags).Get()).Items();
    }
    void Update(const ItemOrList& items, LONG flags = 0) const {
        // The temporary pointer takes the output that is not wanted here. It lives until the end
        // of the whole expression, and then releases what it received.
        Check(store->Update(items.object.Get(), Variant(flags), ComPtr<IDispatch>().Put()));
    }
    void Delete(const ItemOrList& items, LONG flags = 0) const {
        Check(store->Delete2(items.object.Get(), Variant(flags), ComPtr<IDispatch>().Put()));
    }

    // The result wraps the store's enumerator; Get below reads it out into a vector.
    ItemList GetList(StringView itemType, StringView query = {}, StringView ordering = {}) const {
        ComPtr<IVelEnum> found;
        Check(store->Get(Bstr(itemType).Get(), Variant(query), Variant(ordering), found.Put()));
        return ItemList(found);
    }
    std::vector<Item> Get(StringView itemType, StringView query = {}, StringView ordering = {}) const {
        return GetList(itemType, query, ordering).Items();
    }
    // What the store holds of the item, undefined properties included; or a null handle.
    Item Fetch(const Item& item) const { return GetList(u"Item*", Format(u"Item.GUID = \"%s\"", item.Guid())).At(0); }
    // What the store makes of a file without storing it.
    Item ReadFileMetadata(StringView path) const {
        ComPtr<IVelItem> item;
        Check(Tools()->ReadFileMetadata(Bstr(path).Get(), Variant::Missing(), item.Put()));
        return Item(item);
    }
    LONG Count(StringView itemType) const {
        LONG count = 0;
        Check(store->GetCount(Bstr(itemType).Get(), Variant::Missing(), &count));
        return count;
    }

    // Each of these fetches the transaction object anew, so Begin and Commit need not share a
    // pointer, only the same store object.
    void Begin() const { Check(Transaction()->BeginTransaction()); }
    void Commit() const { Check(Transaction()->CommitTransaction()); }
    void Abort() const { Check(Transaction()->AbortTransaction()); }
    // VARIANT_TRUE is -1, so the result rests on the conversion to bool, not on a comparison with
    // 1.
    bool InTransaction() const {
        VARIANT_BOOL open = VARIANT_FALSE;
        Check(Transaction()->IsInTransaction(&open));
        return open;
    }

    void ExtendSchema(StringView xml) const { Check(Config()->ExtendSchema(Bstr(xml).Get())); }
    void FlushEvents() const {
        VARIANT_BOOL timedOut = VARIANT_FALSE;
        Check(Tools()->FlushEvents(Variant::Missing(), &timedOut));
    }

    void SoftDelete(const ItemOrList& items) const { Delete(items, EVelDataStoreDeleteFlags_SoftDelete); }
    // The results are the copies that Restore and Purge take. Without arguments it asks for the
    // widest type pattern, with no query.
    std::vector<Item> GetDeleted(StringView itemType = u"Item*", StringView query = {}) const {
        ComPtr<IVelEnum> found;
        Check(DeleteControl()->GetDeletedItems(Bstr(itemType).Get(), Variant(query), Variant::Missing(), found.Put()));
        return ItemList(found).Items();
    }
    void Restore(const ItemOrList& copies) const {
        Check(DeleteControl()->Restore(copies.object.Get(), Variant::Missing(), ComPtr<IDispatch>().Put()));
    }
    // By default this is limited to the soft-deleted state; other states need their flags passed.
    void Purge(const ItemOrList& copies, LONG flags = EVelDataStoreDeleteStatusFlags_SoftDelete) const {
        Check(DeleteControl()->Purge(copies.object.Get(), Variant(flags), ComPtr<IDispatch>().Put()));
    }

    // Makes this the one watch folder.
    void Watch(StringView folder, bool subfolders = true) const {
        // The configuration takes watch folders as items too. This one is only a carrier for the
        // two properties and is not added to the store.
        const Item entry = Item::Create();
        entry.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, folder);
        entry.Set(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS, subfolders);
        Check(Config()->SetWatchFolders(entry.Raw()));
    }
    // The flags are bits. By default all three media types are combined, and both scans: the one
    // for missed files and the one that checks the flag for missing files.
    void Rescan(LONG media = EVelDataStoreWFMediaType_Audio | EVelDataStoreWFMediaType_Image |
                             EVelDataStoreWFMediaType_Video,
                LONG scan = EVelDataStoreWFScanType_ScanForMissedFiles |
                            EVelDataStoreWFScanType_ValidateFileMissingFlag) const {
        Check(Tools()->ReScanWatchFolder(Variant(media), Variant(scan)));
    }

    // Created by the initializer, before a constructor body runs, so the constructor that takes a
    // folder can call Open at once.
    ComPtr<IVelDataStore> store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);

private:
    // The interface type is deduced from the getter's own signature, so a caller names only the
    // getter.
    template <class I>
    static ComPtr<I> Call(const ComPtr<IVelDataStore>& owner, HRESULT (IVelDataStore::*getter)(I**)) {
        ComPtr<I> object;
        Check((owner.Get()->*getter)(object.Put()));
        return object;
    }

    // Shared by Add and AddAll. The answer stays an untyped pointer, because only the caller knows
    // whether it passed one item or several.
    ComPtr<IDispatch> AddAny(const ItemOrList& items, LONG flags) const {
        ComPtr<IDispatch> stored;
        Check(store->Add(items.object.Get(), Variant(flags), stored.Put()));
        return stored;
    }
};

}  // namespace vel::test
