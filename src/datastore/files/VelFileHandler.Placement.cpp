// Choosing the place of a managed file, and bringing it there.
#include "VelFileHandler.h"

#include "KorErrors.h"
#include "KorString.h"
#include "VelErrors.h"
#include "os/Locale.h"

#include <vel/VelDataStoreLib.h>

#include <algorithm>
#include <optional>

namespace vel {
namespace {

using Files = CKorFileUtilities;

constexpr std::size_t MaxProposalLength = 255;  // Of a whole path below a plugin's folder, in characters.

String WithValidChars(String name) {
    return Files::ReplaceInvalidChars(name, u"-", false);
}

// Neither hidden nor "..", and perhaps empty.
String SafeFolderName(StringView proposal) {
    const auto isLoose = [](char16_t character) { return character == u'.' || os::IsSpace(character); };
    while (!proposal.empty() && isLoose(proposal.front())) proposal.remove_prefix(1);
    String name = CutFilename(proposal, MaxFilenameLength);
    while (!name.empty() && isLoose(name.back())) name.pop_back();
    return WithValidChars(std::move(name));
}

// The sub-path may come from a file's metadata, that is from anyone: whatever it says, the result lies within `folder`.
String Below(String folder, StringView subPath) {
    constexpr char16_t separators[] = {u'/', u'\\', u'\0'};
    for (const String& part : CKorStringHelper::TokenizeString(subPath, {separators, std::size(separators)}))
        folder = Files::ConcatPathname(folder, SafeFolderName(part));
    return folder;
}

String SafeFilename(String name) {
    name.erase(name.find_last_not_of(u'.') + 1);
    return name.empty() ? u"-" : WithValidChars(std::move(name));
}

// That of an audio file (artist and album) is cut to fit; any other must fit as it is. Nothing when it cannot.
std::optional<String> SubPathFor(IVelItemPlugin& plugin, const Item& item, StringView itemType, StringView folder,
                                 StringView name) {
    Bstr proposal;
    Check(plugin.GetItemSubPath(item.Raw(), proposal.Put()));
    String subPath = proposal.Text();

    const bool isAudio = os::ToLower(itemType).find(u"audio/") != String::npos;
    const std::size_t length = isAudio ? folder.size() + 1 + subPath.size() + 1 + name.size()
                                       : Files::ConcatPathname(folder, subPath).size() + 1 + name.size();
    if (length <= MaxProposalLength) return subPath;

    const std::size_t excess = length - MaxProposalLength;
    if (!isAudio || subPath.size() <= excess) return std::nullopt;
    subPath.resize(subPath.size() - excess);
    if ((subPath.back() & 0xFC00) == 0xD800) subPath.pop_back();  // Half a character.
    return subPath;
}

String PlaceWithoutPlugin(const String& folder, StringView source) {
    return Files::ConcatPathname(Below(folder, u"Other"), SafeFilename(Files::GetFilenameFromPath(source)));
}

}  // namespace

void CVelFileHandler::AddItem(const Item& item, FileMode mode, StringView target) try {
    if (m_skipFileOperations) return;
    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    Files::CheckFileExists(uri);
    String path = Files::GetFileInfo(uri).strLongPath;

    if (const FileMode placement = PlacementMode(mode); placement != FileMode::Keep) {
        String place = target.empty() ? FreePlaceLike(GetItemPath(item, path)) : Files::MakeAbsolutePath(target);
        PlaceFile(item, placement, path, place);
        path = std::move(place);
    }
    SetFileTime(item, path);
    UpdateItemProperties(item, false, Files::GetFileInfo(path));
}
KOR_FRAME

void CVelFileHandler::RelocateItem(const Item& item, FileMode mode, StringView target) try {
    const String path = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    const String place = target.empty() ? ChooseFreePlace(item, path) : String(target);
    PlaceFile(item, mode, path, place);
    UpdateItemProperties(item, false, Files::GetFileInfo(place));
}
KOR_FRAME

void CVelFileHandler::PlaceFile(const Item& item, FileMode mode, StringView source, StringView place) {
    Files::BuildDirectory(Files::GetPathFromFilename(place));
    try {
        Transfer(mode, source, place);
    } catch (CKorException& error) {
        const bool full = error.FindEntry(DiskFull);
        if (full || error.FindEntry(E_OUTOFMEMORY)) error.AddEntry(ErrTargetDriveFull);
        if (full) error.AppendEntries(KorError(DiskFull));  // The code to act on stays the system's.
        throw;
    }
    item.Set(ITEM_PROPERTY_URI, KYT_NS, place);
}

void CVelFileHandler::Transfer(FileMode mode, StringView source, StringView target) {
    switch (mode) {
        case FileMode::Move: return m_journal.MoveFileW(source, target, true);
        case FileMode::Adopt: return m_journal.AdoptFile(source, target);
        default: return m_journal.CopyFileW(source, target, true);
    }
}

// A name that a live item holds stays its item's, even while its file is missing or under its hidden name.
String CVelFileHandler::FreePlaceLike(const String& proposal) const {
    for (std::int32_t number = 0;; ++number) {
        String place = proposal;
        Files::MakeFilenameUnique(place, MaxFilenameLength, number);
        if (!m_isPathHeld || !m_isPathHeld(place)) return place;
    }
}

// A name too long for the folder of its kind goes among the others.
String CVelFileHandler::ChooseFreePlace(const Item& item, StringView namesake) {
    return FreePlaceLike(ProposeItemPath(item, namesake).value_or(PlaceWithoutPlugin(m_filesFolder, namesake)));
}

String CVelFileHandler::GetItemPath(const Item& item, StringView source) try {
    std::optional<String> path = ProposeItemPath(item, source);
    if (!path) throw KorError(ErrFilePathTooLong);
    return std::move(*path);
}
KOR_FRAME

// Nothing when the path would be too long.
std::optional<String> CVelFileHandler::ProposeItemPath(const Item& item, StringView source) {
    const String itemType = item.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS);
    const String mappedFolder = MappedFolder(itemType);
    const auto plugin = m_plugins.GetPlugin(item);
    if (!plugin) return PlaceWithoutPlugin(mappedFolder.empty() ? m_filesFolder : mappedFolder, source);

    const String name = Files::GetFilenameFromPath(source);
    const String folder = PluginFolder(*plugin, mappedFolder);
    const auto subPath = SubPathFor(*plugin, item, itemType, folder, name);
    if (!subPath) return std::nullopt;
    return Files::ConcatPathname(Below(folder, *subPath), SafeFilename(name));
}

// Empty when the client has set none.
String CVelFileHandler::MappedFolder(const String& itemType) const {
    if (itemType.empty()) return {};
    auto entry = m_storagePaths.find(itemType);
    if (entry == m_storagePaths.end()) {
        entry = std::ranges::find_if(m_storagePaths, [&](const auto& candidate) {
            const StringView key = candidate.first;
            return key.size() >= 2 && key.ends_with(u'*') && itemType.starts_with(key.substr(0, key.size() - 1));
        });
    }
    if (entry == m_storagePaths.end()) entry = m_storagePaths.find(u"*");
    return entry == m_storagePaths.end() ? String() : Files::MakeAbsolutePath(entry->second);
}

String CVelFileHandler::PluginFolder(IVelItemPlugin& plugin, const String& mappedFolder) const {
    Bstr text;
    if (!m_relativeFilePaths) {
        if (!mappedFolder.empty()) return mappedFolder;
        Check(plugin.GetDefaultFolder(text.Put()));
        if (!text.View().empty()) return Files::MakeAbsolutePath(text.View());
    }
    Check(plugin.GetKindName(text.Put()));
    return Below(m_filesFolder, text.View());
}

}  // namespace vel
