// The properties that describe an item's file, and their relative form.
#include "VelFileHandler.h"

#include "KorException.h"
#include "KorHashing.h"

#include <vel/VelDataStoreLib.h>

#include <cmath>

namespace vel {
namespace {

using Files = CKorFileUtilities;

// A DATE counts days from 30 December 1899. SetFileTime ignores dates at or beyond this bound, as
// it does zero and negative ones.
constexpr DATE LatestPlausibleDate = 73000;  // In November 2099.
// In days, so about 86 microseconds. Near day 45000 neighbouring doubles lie some 7e-12 apart,
// which leaves room for the last digits to change in storage.
constexpr DATE StoredDateRounding = 1e-9;    // Under a millisecond.

// Writing, reading and IsStoredRelative share this table, so a property added here is converted in
// both directions and reported as relative.
constexpr std::pair<const char16_t*, const char16_t*> PathProperties[] = {
    {ITEM_PROPERTY_URI, KYT_NS},
    {FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS},
    {FILE_PROPERTY_FOLDERPATH, DATASTORE_NS},
};

// What UpdateItemProperties reads from the file, but for FileMissing, which an update finds out for itself.
constexpr std::pair<const char16_t*, const char16_t*> FileDescription[] = {
    {FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS},
    {FILE_PROPERTY_FOLDERPATH, DATASTORE_NS},
    {FILE_PROPERTY_FILENAME, DATASTORE_NS},
    {FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS},
    {ITEM_PROPERTY_SIZE, KYT_NS},
    {FILE_PROPERTY_HASHMD5, DATASTORE_NS},
};

// Were a path to gain a mark on its way to or from its stored form, an update through an old copy of the item would
// undo a move.
void SetKeepingMark(const PropertyBag& properties, CStr name, CStr ns, const String& path) {
    // Read before Set, which may change the mark, and put back afterwards.
    const bool marked = properties.IsMarked(name, ns);
    properties.Set(name, ns, path);
    properties.SetMark(name, ns, marked);
}

// As "http://host/a" and "mailto:a@host" have. No path that we make relative has a colon in its first name.
bool HasScheme(StringView uri) {
    return uri.find(u':') < uri.find(u'/');
}

}  // namespace

// For a file that was not found, the path properties and FileMissing are still set, while time,
// size and hash keep their earlier values.
void CVelFileHandler::UpdateItemProperties(const Item& item, bool skipIfMissing, const SFileInfo& file) try {
    if (skipIfMissing && !file.bFound) return;

    const String path = Files::MakeAbsolutePath(file.strPath);
    String folder = Files::GetPathFromFilename(path);
    ForceUpperCaseDriveLetter(folder);
    // In the same PathKey form as the short store folder that Init keeps, so the two can be
    // compared.
    item.Set(FILE_PROPERTY_LOCALFILEPATH, DATASTORE_INTERNAL_NS, PathKey(file.strShortPath));
    item.Set(FILE_PROPERTY_FOLDERPATH, DATASTORE_NS, folder);
    item.Set(FILE_PROPERTY_FILENAME, DATASTORE_NS, Files::GetFilenameFromPath(path));
    if (file.bFound) {
        item.Set(FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS, Variant::Date(file.dLastWriteTime));
        item.Set(ITEM_PROPERTY_SIZE, KYT_NS, std::int64_t(file.nSize));
        // Time and size come from `file`, but the hash is taken from the path now, so callers
        // should pass a description they have just fetched.
        item.Set(FILE_PROPERTY_HASHMD5, DATASTORE_NS, CKorHashing::GetHash(path, true));
    }
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, !file.bFound);
}
KOR_FRAME

void CVelFileHandler::RefreshFileProperties(const Item& item) try {
    const String uri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    if (Files::FileExists(uri)) UpdateItemProperties(item, false, Files::GetFileInfo(uri));
}
KOR_FRAME

void CVelFileHandler::TakeFileDescription(const Item& item, const Item& stored) try {
    for (const auto& [name, ns] : FileDescription) {
        if (!item.Has(name, ns)) continue;  // Most items hold few of these: nothing to take, nothing to unmark.
        if (stored && stored.Has(name, ns)) {
            item.Fill(name, ns, stored.Value(name, ns));
        } else {
            // With no stored value to take, the item keeps its own and loses only the mark, so the
            // update does not write it.
            item.SetMark(name, ns, false);
        }
    }
}
KOR_FRAME

bool CVelFileHandler::MatchesFile(const Item& item, StringView path) {
    const SFileInfo file = Files::GetFileInfo(path);
    const DATE recorded = item.Date(FILE_PROPERTY_FILEMODIFIEDDATE, DATASTORE_NS);
    // A difference of 5e-10 days still matches; one second, about 1.2e-5 days, does not. The hash
    // is not compared.
    return item.Int(ITEM_PROPERTY_SIZE, KYT_NS) == std::int64_t(file.nSize) &&
           std::abs(recorded - file.dLastWriteTime) < StoredDateRounding;
}

void CVelFileHandler::SetFileTime(const Item& item, StringView path) try {
    const Variant modified = item.Value(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
    const bool plausible = modified.vt == VT_DATE && modified.date > 0 && modified.date < LatestPlausibleDate;
    // With 44000 on the item and 45000 on the file, the file is set back to 44000; the other way
    // round it is left alone. An implausible date is ruled out before the file is asked.
    if (plausible && modified.date < Files::GetFileTime(path, EKorFileTime_LastWrite))
        Files::SetFileTime(path, EKorFileTime_LastWrite, modified.date);
}
KOR_FRAME

void CVelFileHandler::RelativeFilePropertiesWrite(const Item& item) const try {
    if (!m_relativeFilePaths) return;
    for (const auto& [name, ns] : PathProperties) {
        const String path = item.Text(name, ns);
        // A path that is already relative is passed over, so writing the same item twice does not
        // convert it twice.
        if (!Files::IsRelativePath(path)) SetKeepingMark(item, name, ns, MakeStoredPath(path));
    }
}
KOR_FRAME

void CVelFileHandler::RelativeFilePropertiesRead(const PropertyBag& properties, bool keepMarks) const try {
    // Without relative paths this returns before the marks are cleared, so they stay whatever
    // `keepMarks` says.
    if (!m_relativeFilePaths || !properties) return;
    for (const auto& [name, ns] : PathProperties) {
        const String stored = properties.Text(name, ns);
        // An absent property reads as empty and is skipped, so that reading does not add it to the
        // bag.
        if (!stored.empty()) SetKeepingMark(properties, name, ns, ResolveStoredPath(stored));
    }
    if (!keepMarks) properties.SetMarks(false);
}
KOR_FRAME

bool CVelFileHandler::IsStoredRelative(StringView name, StringView ns) const {
    if (!m_relativeFilePaths) return false;
    for (const auto& [pathName, pathNs] : PathProperties) {
        // Both parts must match: the same name in another namespace is a different property.
        if (name == pathName && ns == pathNs) return true;
    }
    return false;
}

String CVelFileHandler::MakeStoredPath(StringView path) const {
    return Files::MakeRelativePath(m_storeFolder, path);
}

String CVelFileHandler::ResolveStoredPath(StringView stored) const {
    if (!m_relativeFilePaths || stored.empty() || !Files::IsRelativePath(stored) || HasScheme(stored))
        return String(stored);
    return CleanPath(Files::ConcatPathname(m_storeFolder, stored));
}

}  // namespace vel
