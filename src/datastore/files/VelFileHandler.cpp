// Settings, transactions, and what updates and deletes do to files.
#include "VelFileHandler.h"

#include "KorException.h"
#include "KorLog.h"
#include "KorString.h"
#include "VelDBHandlerFlat.h"

#include <vel/VelDataStoreLib.h>

namespace vel {
namespace {

using Files = CKorFileUtilities;

// Empty when the URI is no text.
String FileToDelete(const Item& item) {
    const Variant uri = item.Value(ITEM_PROPERTY_URI, KYT_NS);
    return uri.vt == VT_BSTR ? AsText(uri) : String();
}

// Brings the item in line with a file already in its place, without copying or moving it. If there
// is no file, the item keeps the client's URI and its old description.
void PointAtFile(const Item& item, const String& uri) {
    if (!Files::FileExists(uri)) return;
    CVelFileHandler::UpdateItemProperties(item, false, Files::GetFileInfo(uri));
    item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
}

}  // namespace

void CVelFileHandler::Init(StringView storeFolder, bool relativeFilePaths, bool skipFileOperations) try {
    // The folder must exist before the next two lines, as Windows finds the long and short forms
    // of a path on the disk.
    Files::BuildDirectory(storeFolder);
    m_storeFolder = Files::GetLongFilePath(storeFolder);
    m_shortStoreFolder = PathKey(Files::GetShortFilePath(storeFolder));
    m_filesFolder = Files::ConcatPathname(m_storeFolder, u"Files");
    Files::BuildDirectory(m_filesFolder);
    m_relativeFilePaths = relativeFilePaths;
    m_skipFileOperations = skipFileOperations;
}
KOR_FRAME

void CVelFileHandler::Clear() {
    m_plugins.Clear();
}

void CVelFileHandler::SetItemStoragePath(StringView itemType, StringView folder) try {
    // Trimmed first, so a folder of blanks counts as empty and removes the entry.
    folder = CKorStringHelper::Trim(folder);
    if (itemType.empty()) {
        m_storagePaths.clear();
    } else if (folder.empty()) {
        m_storagePaths.erase(String(itemType));
    } else {
        // Checked before the map changes, so a refused folder leaves the earlier entry in force.
        Files::CheckAbsolutePath(folder);
        m_storagePaths[String(itemType)] = folder;
    }
}
KOR_FRAME

void CVelFileHandler::SetWatchFolderList(std::vector<CVelWatchFolder> folders) try {
    CKorLockHolder hold(m_watchFolderLock);
    m_watchFolders = std::move(folders);
}
KOR_FRAME

bool CVelFileHandler::IsWatched(StringView path) {
    CKorLockHolder hold(m_watchFolderLock);
    return CVelWatchFolderHelpers::IsWatchedFile(m_watchFolders, path);
}

void CVelFileHandler::ForceUpperCaseDriveLetter(String& path) {
    // "c:/x" becomes "C:/x". A path without a drive, such as "/home", stays as it is.
    if (path.size() >= 2 && path[0] >= u'a' && path[0] <= u'z' && path[1] == u':') path[0] += u'A' - u'a';
}

void CVelFileHandler::BeginTransaction() try {
    // The level rises only after the journal has begun, so a failure here leaves it at 0.
    if (m_level == 0) m_journal.BeginTransaction();
    ++m_level;
}
KOR_FRAME

void CVelFileHandler::CommitTransaction() try {
    if (m_level == 0) return KorLog(LogWarning, u"Commit called without a transaction.\n");
    // After two begins the first commit only lowers the level from 2 to 1; the second reaches 0
    // and commits the journal. The level is already 0 if that throws, so the next begin starts
    // afresh.
    if (--m_level == 0) m_journal.CommitTransaction();
}
KOR_FRAME

void CVelFileHandler::AbortTransaction() try {
    // Zeroed before the journal is called. An outer level that commits afterwards only logs a
    // warning, and a second abort does nothing.
    if (std::exchange(m_level, 0) > 0) m_journal.AbortTransaction();
}
KOR_FRAME

void CVelFileHandler::UpdateItem(CVelDBHandlerFlat& flat, const CVelSchemaHandler& schema, const Item& item,
                                 FileMode mode) try {
    String newUri = item.Text(ITEM_PROPERTY_URI, KYT_NS);
    if (newUri.empty() || !item.IsMarked(ITEM_PROPERTY_URI, KYT_NS)) return;
    ForceUpperCaseDriveLetter(newUri);
    if (m_skipFileOperations) return PointAtFile(item, newUri);

    // The stored row still holds the old URI, which is the only record here of where the old file
    // lies.
    const Item stored = flat.GetItemByGUID(schema, item.Guid());
    if (!stored) return;
    const String oldUri = ResolveStoredPath(stored.Text(ITEM_PROPERTY_URI, KYT_NS));
    if (mode == FileMode::FollowUri) {
        // If the old path holds no ordinary file, as when the client has moved it already, nothing
        // is moved and the item is just pointed at the new path.
        if (m_journal.IsOrdinaryFile(oldUri)) m_journal.MoveFileW(oldUri, newUri, false);
        return PointAtFile(item, newUri);
    }

    // The new file takes the old one's place, if that had one and has not lost it.
    const bool hasPlace = IsNativePath(oldUri) && !stored.Bool(FILE_PROPERTY_FILEMISSING, DATASTORE_NS);
    // Must come before the delete below, so that a wrong URI fails while the old file is
    // untouched.
    Files::CheckFileExists(newUri);
    // Two different paths can name one file; deleting the old one would then take the new one with
    // it.
    if (!Files::IsSameFile(oldUri, newUri)) {
        // The client may have only just written the new file. A power cut must not take it after the old one has gone.
        if (mode != FileMode::Copy) Files::SyncToDisk(newUri);
        // Also frees the old path, which AddItem may get as its target and which must not be
        // occupied by another file.
        m_journal.DeleteFileW(oldUri);
    }
    AddItem(item, mode, hasPlace ? oldUri : String());
}
KOR_FRAME

void CVelFileHandler::DeleteItem(const Item& item, bool deleteIfInWatchFolder) try {
    if (m_skipFileOperations) return;
    // The URI is used as the item holds it, so a stored relative one has to be resolved before the
    // call.
    const String path = FileToDelete(item);
    // The watch folders, and their lock, are consulted only for a file the store does not control,
    // and only on request.
    if (item.Bool(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS) || (deleteIfInWatchFolder && IsWatched(path)))
        m_journal.DeleteFileW(path);
}
KOR_FRAME

void CVelFileHandler::HardDeleteItem(const Item& item) try {
    if (!m_skipFileOperations) m_journal.DeleteFileW(FileToDelete(item));
}
KOR_FRAME

void CVelFileHandler::DeleteMovedLink(StringView path) try {
    if (!m_skipFileOperations) m_journal.DeleteFileW(path);
}
KOR_FRAME

}  // namespace vel
