// catalogue STORE FOLDER [QUERY]
//
// Catalogues the pictures, music and videos below FOLDER in the store at STORE, and lists those that match the query.
// The files are only read.
#include <vel/EventSink.h>
#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>
#include <vel/VelItemPluginsLib.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>

#include "Table.h"

using namespace vel;

namespace {

class Catalogue {
public:
    Catalogue() { Check(m_store->get_Tools(m_tools.Put())); }

    // Creates the store, if there is none yet.
    void Open(StringView storeFolder) const {
        Check(m_store->Init(Variant(storeFolder), Variant(0), Variant(u"catalogue")));
    }

    void Watch(StringView folder) const {
        const Item watchFolder = Item::Create();
        watchFolder.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, folder);
        watchFolder.Set(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS, true);

        ComPtr<IVelDataStoreConfig> config;
        Check(m_store->get_Config(config.Put()));
        Check(config->SetWatchFolders(watchFolder.Raw()));
    }

    // Events arrive on a thread of the store's, while this one is still scanning.
    void Rescan(Progress& progress) const {
        const Subscription subscription(m_store.Get(), [&](const Item& event) {
            const auto kind = event.Int(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS);
            if (kind == EVelEventType_ItemReScanned)
                progress.Step(Item::From(event.Value(EVENT_PROPERTY_ITEM, DATASTORE_EVENT_NS)));
            else if (kind == EVelEventType_ReScanProcessCompleted)
                progress.Finish();
        });

        const LONG media =
            EVelDataStoreWFMediaType_Audio | EVelDataStoreWFMediaType_Image | EVelDataStoreWFMediaType_Video;
        const LONG work = EVelDataStoreWFScanType_ScanForMissedFiles | EVelDataStoreWFScanType_ValidateFileMissingFlag;
        Check(m_tools->ReScanWatchFolder(Variant(media), Variant(work)));

        VARIANT_BOOL timedOut = VARIANT_FALSE;
        Check(m_tools->FlushEvents(Variant::Missing(), &timedOut));
    }

    // An empty query matches everything.
    std::vector<Item> Find(StringView query) const {
        ComPtr<IVelEnum> found;
        Check(m_store->Get(Bstr(u"MediaItem").Get(), Variant(query), Variant(u"order by Item.URI asc"), found.Put()));
        return ItemList(found).Items();
    }

    // The media files below the folder that the store holds no item for, counted by the reason why. A rescan looks at
    // the files that a plugin reads, and leaves out links and hidden files.
    std::map<std::string, std::size_t> PassedOver(const std::string& folder) const {
        std::set<String> stored;
        for (const Item& item : Find(u"")) stored.insert(item.Text(ITEM_PROPERTY_URI, KYT_NS));

        std::map<std::string, std::size_t> reasons;
        using std::filesystem::directory_options;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder, directory_options::skip_permission_denied)) {
            const String path = FromUtf8(entry.path().string());
            if (entry.is_symlink() || !entry.is_regular_file() || IsHidden(entry.path()) || stored.contains(path))
                continue;
            ComPtr<IVelItemPlugin> plugin;
            Check(m_plugins->GetPluginForFile(Bstr(path).Get(), plugin.Put()));
            if (plugin) ++reasons[WhyRefused(*plugin, path)];
        }
        return reasons;
    }

    // The store describes a failure in XML, and can put that into words. We leave out the stack trace that follows
    // them.
    std::string Explain(const ComError& error) const {
        if (error.Result() != VEL_E_ERRORXML) return error.what();
        Bstr text;
        Check(m_tools->PrettyPrintError(Bstr(error.Description()).Get(), text.Put()));
        const StringView words = text.View().substr(0, text.View().rfind(u"Stack trace:"));
        return ToUtf8(Format(words.substr(0, words.find_last_not_of(u'\n') + 1)));  // Each "%" comes doubled.
    }

private:
    static bool IsHidden(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

    // The plugin judges the file as the store does before it adds one. Any other refusal is a warning in the log.
    static std::string WhyRefused(IVelItemPlugin& plugin, StringView path) {
        const Item file = Item::Create();
        file.Set(ITEM_PROPERTY_URI, KYT_NS, path);
        EVelValidationStatus status = EVelValidationStatus_Valid;
        Check(plugin.ValidateItemFile(file.Raw(), &status));
        if (status == EVelValidationStatus_Corrupt) return "corrupt";
        if (status == EVelValidationStatus_Unavailable) return "unreadable";
        return "refused for a reason that the event log gives";
    }

    ComPtr<IVelDataStore> m_store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);
    ComPtr<IVelDataStoreTools> m_tools;
    ComPtr<IVelItemPluginFactory> m_plugins = CreateInstance<IVelItemPluginFactory>(CLSID_VelItemPluginFactory);
};

// To the store, a watch folder that cannot be read is no error: its drive may just be unplugged.
std::string ReadableFolder(const std::string& folder) {
    std::error_code failure;
    const std::filesystem::directory_iterator probe(folder, failure);
    if (failure) throw std::runtime_error("Cannot read the folder " + folder + ": " + failure.message());
    return std::filesystem::canonical(folder);
}

void Run(const std::string& store, const std::string& folder, const std::string& query) {
    const Catalogue catalogue;
    try {
        catalogue.Open(FromUtf8(store));
        catalogue.Find(FromUtf8(query));  // A mistake in the query should not have to wait for the scan.
        catalogue.Watch(FromUtf8(folder));

        std::cout << "Scanning " << folder << std::endl;
        Progress progress;
        catalogue.Rescan(progress);
        PrintPassedOver(catalogue.PassedOver(folder));

        if (!query.empty()) std::cout << "Query: " << query << "\n\n";
        PrintTable(catalogue.Find(FromUtf8(query)));
    } catch (const ComError& error) {
        throw std::runtime_error(catalogue.Explain(error));
    }
}

}  // namespace

int main(int count, char** arguments) try {
    if (count < 3 || count > 4) {
        std::cerr << "Usage: catalogue STORE FOLDER [QUERY]\n";
        return 2;
    }
    Run(arguments[1], ReadableFolder(arguments[2]), count == 4 ? arguments[3] : "");
    return 0;
} catch (const std::exception& error) {
    std::cerr << "catalogue: " << error.what() << '\n';
    return 1;
}
