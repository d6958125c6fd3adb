#include "VelItemPluginHandler.h"

#include "KorCOMUtilities.h"
#include "KorFileUtilities.h"
#include "KorLog.h"
#include "VelErrors.h"
#include "VelItemHelpers.h"
#include "os/Files.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vel {
namespace {

using Files = CKorFileUtilities;

constexpr std::pair<const char16_t*, const char16_t*> StoreOwnedProperties[] = {
    {ITEM_PROPERTY_URI, KYT_NS},
    {ITEM_PROPERTY_SIZE, KYT_NS},
    {ITEM_PROPERTY_ITEMTYPE, KYT_NS},
    {ITEM_PROPERTY_ORIGIN, KYT_NS},
    {FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS},
    {FILE_PROPERTY_FILEMISSING, DATASTORE_NS},
    {FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS},
    {FILE_PROPERTY_FOLDERPATH, DATASTORE_NS},
    {FILE_PROPERTY_HASHMD5, DATASTORE_NS},
    {FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS},
};

EVelValidationStatus Validate(IVelItemPlugin& plugin, const Item& item, bool forcefully) {
    Bstr kind;
    Check(plugin.GetKindName(kind.Put()));
    EVelValidationStatus status = EVelValidationStatus_Unavailable;
    if (kind.View() == u"Audio") {
        const auto query = Query<IVelSyncQuery>(&plugin);
        Check(query ? query->Query(item.Raw(), ToVariantBool(forcefully), &status) : E_POINTER);
    } else {
        Check(plugin.ValidateItemFile(item.Raw(), &status));
    }
    return status;
}

// A plugin gets the path cleaned, so that it opens the very file that the store means.
Item Read(IVelItemPlugin& plugin, StringView path) {
    ComPtr<IVelItem> item;
    Check(plugin.ReadMetadata(Bstr(CleanPath(path)).Get(), item.Put()));
    return item ? Item(std::move(item)) : Item();
}

void Write(IVelItemPlugin& plugin, StringView path, const Item& item) {
    Check(plugin.WriteMetadata(Bstr(CleanPath(path)).Get(), item.Raw()));
}

void LogConflicts(const Item& conflicts) {
    if (!KorIsDebuggingLevel()) return;
    Bstr text;
    Check(conflicts.RawProperties()->ToTextWithOptions(Variant(2), text.Put()));
    KorLog(LogDebug, u"Writing conflicting properties to file. Properties:\n%s\n", text.View());
}

// Whether the file at the path must be spared, and its metadata go into a private copy for the store to adopt.
bool NeedsCopy(FileMode mode, StringView path) {
    return mode == FileMode::Copy || (mode == FileMode::Move && Files::IsLink(path));
}

// Points the item at a private copy of its file, and returns that copy's path.
String StageCopy(SSyncedItem& synced, StringView path, CVelFileHandlerTransaction& journal) {
    if (synced.Mode == FileMode::Move) synced.MovedLink = String(path);
    synced.Staging = CKorTempFolder::Create();
    journal.NoteStaging(synced.Staging.Path());
    const String name = Files::GetFilenameFromPath(Files::MakeAbsolutePath(path));
    const String copy = Files::ConcatPathname(synced.Staging.Path(), name);
    Files::CopyFileW(path, copy, true);
    Files::SetFileReadonly(copy, false);
    synced.Result.Set(ITEM_PROPERTY_URI, KYT_NS, copy);
    synced.Mode = FileMode::Adopt;
    return copy;
}

// What the item's holder has set. Any other value is the store's or the file's own, and no reason to change the file.
Item MarkedOnly(const Item& item) {
    const Item marked = item.Duplicate();
    for (const Property& property : item.Properties()) {
        if (!property.marked) marked.Remove(property.name, property.ns);
    }
    return marked;
}

// The name without the number that the store gives a file whose name a namesake holds: "a" of "a[2]".
std::optional<String> WithoutPlaceNumber(const String& name) {
    const std::size_t open = name.rfind(u'[');
    if (open == String::npos || !name.ends_with(u']') || open + 2 >= name.size()) return std::nullopt;
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (!std::all_of(name.begin() + std::ptrdiff_t(open) + 1, name.end() - 1, isDigit)) return std::nullopt;
    return name.substr(0, open);
}

// The titles that the store may have taken from the name of the file at the path. One that it placed under a
// numbered name, beside a namesake, may show the title of the name that it came with.
std::vector<String> NameTitles(StringView path) {
    std::vector<String> titles{TitleOfFile(path)};
    if (auto unnumbered = WithoutPlaceNumber(titles.front())) titles.push_back(std::move(*unnumbered));
    return titles;
}

// A file that holds no title shows the one that the store takes from its name. Set to that, it is no change: the name
// stays out of the file.
void DropTitleOfName(const Item& changes, const std::vector<String>& nameTitles,
                     const std::function<Item()>& readFile) {
    const String title = changes.Text(ITEM_PROPERTY_TITLE, KYT_NS);
    const bool isNameTitle = !title.empty() && std::ranges::find(nameTitles, title) != nameTitles.end();
    if (!isNameTitle) return;
    const Item file = readFile();
    if (!file || file.Text(ITEM_PROPERTY_TITLE, KYT_NS).empty()) changes.Remove(ITEM_PROPERTY_TITLE, KYT_NS);
}

// Differs after any write, be it in place or by replacement.
auto VersionOf(StringView path) {
    const auto status = os::FindStatus(Files::GetUnicodePath(path)).value_or(os::FileStatus());
    return std::tuple(status.id, status.size, status.written);
}

// Whether the file changed.
bool WriteAndCompare(IVelItemPlugin& plugin, StringView path, const Item& item) {
    const auto before = VersionOf(path);
    Write(plugin, path, item);
    return VersionOf(path) != before;
}

}  // namespace

ComPtr<IVelItemPluginFactory> CVelItemPluginHandler::GetFactory() try {
    if (!m_factory) {
        m_factory = CKorCOMUtils::CreateObject(CLSID_VelItemPluginFactory, u"VelItemPluginsLib::VelItemPluginFactory")
                        .TryAs<IVelItemPluginFactory>();
    }
    return m_factory;
}
KOR_FRAME

IVelItemPluginFactory& CVelItemPluginHandler::RequireFactory() {
    if (!GetFactory()) throw ComError(E_POINTER);
    return *m_factory;
}

ComPtr<IVelItemPlugin> CVelItemPluginHandler::GetPlugin(const Item& item) try {
    if (!item) return {};
    const String type = item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS);
    String uri;
    ComPtr<IVelItemPlugin> plugin;
    if (!type.empty() && type != ITEM_TYPE_UNKNOWN_BINARY) {
        Check(RequireFactory().GetPluginForMimeType(Bstr(type).Get(), plugin.Put()));
    } else if (item.Has(ITEM_PROPERTY_URI, KYT_NS)) {
        uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
        Check(RequireFactory().GetPluginForFile(Bstr(uri).Get(), plugin.Put()));
    }
    if (!plugin && KorIsDebuggingLevel()) LogMissingPlugin(type.empty() ? Files::GetFileExtension(uri) : type);
    return plugin;
}
KOR_FRAME

bool CVelItemPluginHandler::IsMimeTypeSupported(StringView mimeType) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    Check(RequireFactory().IsMimeTypeSupported(Bstr(mimeType).Get(), &supported));
    return supported != VARIANT_FALSE;
}

void CVelItemPluginHandler::LogMissingPlugin(const String& key) {
    if (!key.empty() && m_missingPluginKeys.insert(key).second) KorLog(LogDebug, u"ItemPlugin not found for %s\n", key);
}

void CVelItemPluginHandler::Clear() {
    m_factory.Reset();
}

Item CVelItemPluginHandler::ReadMetadata(const Item& item) try {
    const auto plugin = GetPlugin(item);
    return plugin ? Read(*plugin, item.Text(ITEM_PROPERTY_URI, KYT_NS)) : Item();
}
KOR_FRAME

SSyncedItem CVelItemPluginHandler::ValidateAndSyncMetadata(const Item& item, FileMode mode, bool fileMetadataWins,
                                                           bool validateForcefully,
                                                           CVelFileHandlerTransaction& journal) try {
    SSyncedItem synced{item, mode};
    const auto plugin = GetPlugin(item);
    if (!plugin) {
        if (!item.Has(ITEM_PROPERTY_ITEMTYPE, KYT_NS))
            item.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, ITEM_TYPE_UNKNOWN_BINARY);
        return synced;
    }

    const Variant uriValue = item.Value(ITEM_PROPERTY_URI, KYT_NS);
    const String uri = uriValue.vt == VT_BSTR ? AsText(uriValue) : String();
    const EVelValidationStatus status = Validate(*plugin, item, validateForcefully);
    if (status == EVelValidationStatus_Corrupt) throw KorError(ErrFileCorrupt).With(u"Filename", uri);
    const Item fileItem = status == EVelValidationStatus_Valid && !uri.empty() ? Read(*plugin, uri) : Item();
    if (!fileItem) return synced;

    synced.Result = CVelItemHelpers::MergeItems(item, fileItem, fileMetadataWins ? ItemSide::Second : ItemSide::First);
    if (fileMetadataWins) return synced;

    const Item conflicts = CVelItemHelpers::FindConflictingProperties2(MarkedOnly(item), fileItem, ItemSide::First);
    FilterOutNonPluginProperties(conflicts);
    DropTitleOfName(conflicts, {TitleOfFile(uri)}, [&] { return fileItem; });
    if (conflicts.Count() == 0) return synced;

    LogConflicts(conflicts);
    if (NeedsCopy(mode, uri)) {
        Write(*plugin, StageCopy(synced, uri, journal), conflicts);
    } else {
        journal.RewriteFile(uri, [&] { return WriteAndCompare(*plugin, uri, conflicts); });
    }
    synced.Result = CVelItemHelpers::MergeItems(synced.Result, conflicts, ItemSide::Second);  // As they were written.
    return synced;
}
KOR_FRAME

bool CVelItemPluginHandler::WriteMetadataToFile(const Item& item, CVelFileHandlerTransaction& journal) try {
    const auto plugin = GetPlugin(item);
    if (!plugin || !item.Has(ITEM_PROPERTY_URI, KYT_NS) || item.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS))
        return false;

    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    const Item written = MarkedOnly(item);
    DropTitleOfName(written, NameTitles(uri), [&] { return Read(*plugin, uri); });
    const bool changed = journal.RewriteFile(uri, [&] { return WriteAndCompare(*plugin, uri, written); });
    for (const Property& property : item.Properties()) {
        if (property.marked && written.Has(property.name, property.ns))
            item.Set(property.name, property.ns, written.Value(property.name, property.ns));
    }
    return changed;
}
KOR_FRAME

void FilterOutNonPluginProperties(const Item& item) try {
    for (const auto& [name, ns] : StoreOwnedProperties) item.Remove(name, ns);
}
KOR_FRAME

String TitleOfFile(StringView path) {
    const String name = Files::GetFilenameFromPath(path);
    return name.substr(0, name.size() - Files::GetFileExtension(path).size());
}

}  // namespace vel
