#include "VelWatchFolderSettings.h"

#include <vel/VelDataStoreLib.h>

#include <map>
#include <optional>

#include "KorCOMUtilities.h"
#include "KorErrors.h"
#include "KorFileUtilities.h"
#include "KorLog.h"
#include "KorRegistry.h"
#include "KorString.h"
#include "KorVariant.h"
#include "VelStoreRegistry.h"
#include "os/Locale.h"

namespace vel {
namespace {

constexpr StringView PathValue = u"Path", SubFoldersValue = u"SubFolders", FilterValue = u"Filter";

struct SWatchFolderSetting {
    String Folder;
    bool SubFolders;
    String Filter;  // Such as ".jpg,.png".
};

String ListKey(StringView storeKey) {
    return Format(u"%s\\WatchFolders", storeKey);
}

// Names the key of each folder. Different folders can come to one name ("/a/B" and "/a/b", "/a_b"); the later ones
// then get a number, so that none takes another's place.
class CFolderKeys {
public:
    explicit CFolderKeys(String listKey) : m_listKey(std::move(listKey)) {}

    String KeyOf(StringView folder) {
        const String shortPath = CKorFileUtilities::GetShortFilePath(folder);
        KorLog(LogDebug, u" Folder -GetShortFilePath strEscDSPath: %s \n", os::ToLower(shortPath));
        const String plainName = RegistryNameOfPath(folder);
        String name = plainName;
        for (int number = 2; !PathsEqual(m_folderByName.try_emplace(name, shortPath).first->second, shortPath);
             ++number)
            name = Format(u"%s~%d", plainName, number);
        return Format(u"%s\\%s", m_listKey, name);
    }

private:
    String m_listKey;
    std::map<String, String> m_folderByName;
};

std::vector<Item> ItemsOf(IUnknown* itemOrEnum) {
    if (const ItemList list = ItemList::From(itemOrEnum)) return list.Items();
    if (const Item item = Item::From(itemOrEnum)) return {item};
    return {};
}

String FilterText(const Variant& extensions) {
    if (extensions.vt != (VT_ARRAY | VT_BSTR)) return {};
    std::vector<String> dotted;
    for (const String& given : CKorVariant::VariantToStringVector(extensions)) {
        if (given.empty()) continue;
        const StringView extension = CKorStringHelper::TrimLeft(given);
        dotted.push_back(Format(extension.starts_with(u'.') ? u"%s" : u".%s", extension));
    }
    return CKorStringHelper::UnTokenizeString(dotted, u",");
}

// Nothing for an item that names no folder.
std::optional<SWatchFolderSetting> SettingOf(const Item& item) try {
    if (!item) throw KorError(ErrInvalidFunctionParameter);
    if (KorIsDebuggingLevel())
        KorLog(LogDebug, u"CVelDataStoreConfig::WriteWatchFolderRegistrySetting is called for Items: %s ",
               item.ToText());
    if (!item.Has(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS)) return std::nullopt;

    const String folder = item.Text(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS);
    KorLog(LogDebug,
           u"CVelDataStoreConfig::WriteWatchFolderRegistrySetting is called and path of WATCHFOLDER_PROPERTY_FOLDER: "
           u"%s \n",
           folder);
    if (folder.empty()) return std::nullopt;

    const Variant subFolders = item.Value(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS);
    return SWatchFolderSetting{folder, subFolders.vt == VT_BOOL && subFolders.boolVal != VARIANT_FALSE,
                               FilterText(item.Value(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS))};
} catch (...) {
    KorLogError(LogWarning, KorCaught());
    return std::nullopt;
}

void WriteWatchFolderRegistrySetting(const String& key, const SWatchFolderSetting& setting) try {
    KorLog(LogDebug, u" Folder-CKorRegistry::SetValue is called with value strWatchRegKey: %s \n", key);
    CKorRegistry::SetValue(key, PathValue, setting.Folder);
    CKorRegistry::SetValue(key, SubFoldersValue, DWORD{setting.SubFolders});
    KorLog(LogDebug, u" CKorRegistry::SetValue strWatchRegKey: %s and the Filer-strFilter: %s  ", key, setting.Filter);
    CKorRegistry::SetValue(key, FilterValue, setting.Filter);
}
KOR_FRAME

// A null handle when the key cannot be read.
Item ReadWatchFolderRegistrySetting(const String& key) try {
    Item item(CKorCOMUtils::CreateObject(CLSID_VelItem, u"VelItemsLib::VelItem").As<IVelItem>());
    item.Set(WATCHFOLDER_PROPERTY_FOLDER, DATASTORE_NOSTORE_NS, CKorRegistry::GetStringValue(key, PathValue, u""));
    item.Set(WATCHFOLDER_PROPERTY_SUBFOLDERS, DATASTORE_NOSTORE_NS,
             CKorRegistry::GetDWORDValue(key, SubFoldersValue, 0) != 0);
    const auto extensions = CKorStringHelper::TokenizeString(CKorRegistry::GetStringValue(key, FilterValue, u""), u",");
    item.Set(WATCHFOLDER_PROPERTY_FILTER, DATASTORE_NOSTORE_NS, CKorVariant::StringVectorToVariant(extensions));
    return item;
} catch (...) {
    KorLogError(LogWarning, KorCaught());
    return {};
}

template <class Write>
void NoteFailure(CKorException& failures, Write&& write) try {
    write();
} catch (const CKorException& error) {
    KorLogError(LogWarning, error);
    failures.AppendEntries(error);
}

}  // namespace

CKorException WriteWatchFolders(StringView storeKey, IUnknown* itemOrEnum) {
    std::vector<SWatchFolderSetting> settings;
    for (const Item& item : ItemsOf(itemOrEnum))
        if (auto setting = SettingOf(item)) settings.push_back(std::move(*setting));
    for (const SWatchFolderSetting& setting : settings) CKorFileUtilities::CheckAbsolutePath(setting.Folder);

    CKorException failures;
    NoteFailure(failures, [&] { CKorRegistry::Delete(ListKey(storeKey)); });
    CFolderKeys keys(ListKey(storeKey));
    for (const SWatchFolderSetting& setting : settings)
        NoteFailure(failures, [&] { WriteWatchFolderRegistrySetting(keys.KeyOf(setting.Folder), setting); });
    return failures;
}

ItemList ReadWatchFolders(StringView storeKey) {
    const String listKey = ListKey(storeKey);
    ItemList folders(CKorCOMUtils::CreateObject(CLSID_VelEnum, u"VelItemsLib::VelEnum").As<IVelEnum>());
    for (const String& name : CKorRegistry::GetSubKeyNames(listKey))
        if (const Item folder = ReadWatchFolderRegistrySetting(Format(u"%s\\%s", listKey, name))) folders.Add(folder);
    return folders;
}

}  // namespace vel
