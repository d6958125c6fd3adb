#pragma once

#include "KorFileUtilities.h"
#include "KorLock.h"
#include "VelFileHandlerTransaction.h"
#include "VelFileMode.h"
#include "VelItemPluginHandler.h"
#include "VelWatchFolder.h"

#include <vel/Item.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vel {

class CVelDBHandlerFlat;
class CVelSchemaHandler;

// The files of a store's items: where they go, the properties that describe them, and what an update or a delete does
// to them. Every copy, move and delete passes through the journal, so an abort takes it back.
//
// Call it under the store's object lock. Only SetWatchFolderList may run beside other calls.
class CVelFileHandler {
public:
    // Creates the store folder and its "Files". The storage paths and the watch folders stay as they are.
    void Init(StringView storeFolder, bool relativeFilePaths, bool skipFileOperations);
    // Releases the plugin factory; nothing else.
    void Clear();

    const String& StoreFolder() const { return m_storeFolder; }
    // In the form of LocalFilePath.
    const String& ShortStoreFolder() const { return m_shortStoreFolder; }
    bool RelativeFilePaths() const { return m_relativeFilePaths; }

    // Where managed files of a MIME type go; `itemType` may be a prefix followed by "*", or "*" alone. The folder is
    // named by its absolute path. An empty folder removes the entry, an empty type all entries.
    void SetItemStoragePath(StringView itemType, StringView folder);
    void SetWatchFolderList(std::vector<CVelWatchFolder> folders);

    static void ForceUpperCaseDriveLetter(String& path);

    // They nest; an abort ends all levels. A file that a commit or an abort cannot deal with is logged, not thrown, so
    // the commit can follow that of the database.
    void BeginTransaction();
    void CommitTransaction();
    void AbortTransaction();
    // Has the transaction's copies and moves written to the disk. False when it has touched no file.
    bool SyncChanges() { return m_journal.SyncChanges(); }
    // The journal writes each step into this file first. See CVelFileHandlerTransaction.
    void OpenJournal(StringView path, std::function<String()> committedToken) {
        m_journal.Open(path, std::move(committedToken));
    }
    void RecoverJournal() { m_journal.Recover(); }
    const String& JournalToken() const { return m_journal.Token(); }
    // For the work on files that others do, such as writing metadata into them.
    CVelFileHandlerTransaction& Journal() { return m_journal; }

    // AddItem and the two deletes do nothing in a store that skips file operations.

    // Places the file at the item's URI, then sets the URI and the file properties. A `target` is taken as it is, and a
    // file there makes the call fail; without one the store chooses a free name. The file is placed as PlacementMode
    // says, unless the target is the file itself.
    void AddItem(const Item& item, FileMode mode, StringView target = {});
    // A store with relative paths keeps every file within its folder, so it copies in place of keeping.
    FileMode PlacementMode(FileMode mode) const {
        return mode == FileMode::Keep && m_relativeFilePaths ? FileMode::Copy : mode;
    }
    // Copies or moves a file that already is an item's, into or out of the deleted-items store. Unlike AddItem it
    // leaves the file's time alone, and finds a place for a name of any length.
    void RelocateItem(const Item& item, FileMode mode, StringView target = {});
    // Lets the files follow a URI that the client has set. Call it before the item's rows change.
    void UpdateItem(CVelDBHandlerFlat& flat, const CVelSchemaHandler& schema, const Item& item, FileMode mode);
    // Deletes the file if the store controls it or, on request, if it is watched.
    void DeleteItem(const Item& item, bool deleteIfInWatchFolder);
    // Deletes the file, whoever controls it.
    void HardDeleteItem(const Item& item);
    // Deletes a link whose target the store has taken a copy of.
    void DeleteMovedLink(StringView path);
    // Whether the file is one that the open transaction has deleted, under its hidden name.
    bool IsHidden(StringView path) { return m_journal.IsHidden(path); }

    // The path proposed for a managed copy of the file at `source`, an absolute path. It may be taken.
    String GetItemPath(const Item& item, StringView source);
    // A path that no file and no item has, of the store's own choosing, for a managed file named like `namesake`.
    String ChooseFreePlace(const Item& item, StringView namesake);
    // Answers whether an item names the path, so that the names the store chooses pass over it.
    void SetPathHolders(std::function<bool(StringView path)> isPathHeld) { m_isPathHeld = std::move(isPathHeld); }

    // Sets the path properties and, for a file that was found, its time, size and hash. The URI stays.
    static void UpdateItemProperties(const Item& item, bool skipIfMissing, const SFileInfo& file);
    // The same from the file at the item's URI; nothing when there is none.
    static void RefreshFileProperties(const Item& item);
    // Of what UpdateItemProperties reads from the file, FileMissing aside, the item gets the values that the stored
    // item has, unmarked, in place of those it holds, so that an update writes them only if it reads the file anew.
    // `stored` may be null.
    static void TakeFileDescription(const Item& item, const Item& stored);
    // Whether the file has the size and the write time that the item records.
    static bool MatchesFile(const Item& item, StringView path);
    // Moves the file's write time back to the item's LastModifiedDate; never forward.
    static void SetFileTime(const Item& item, StringView path);

    // In a store with relative paths, these turn URI, LocalFilePath and FolderPath into their stored form and back.
    // Writing keeps the update marks. Reading clears all of them, as befits what a query returns, unless it is to keep
    // them; it passes over a null handle.
    void RelativeFilePropertiesWrite(const Item& item) const;
    void RelativeFilePropertiesRead(const PropertyBag& properties, bool keepMarks = false) const;
    // Whether the property is one of those three, in a store with relative paths.
    bool IsStoredRelative(StringView name, StringView ns) const;
    // A path as such a property stores it.
    String MakeStoredPath(StringView path) const;
    // A stored URI as clients see it.
    String ResolveStoredPath(StringView stored) const;

private:
    std::optional<String> ProposeItemPath(const Item& item, StringView source);
    String FreePlaceLike(const String& proposal) const;
    String MappedFolder(const String& itemType) const;
    String PluginFolder(IVelItemPlugin& plugin, const String& mappedFolder) const;
    void PlaceFile(const Item& item, FileMode mode, StringView source, StringView place);
    void Transfer(FileMode mode, StringView source, StringView target);
    bool IsWatched(StringView path);

    String m_storeFolder;
    String m_shortStoreFolder;
    String m_filesFolder;
    bool m_relativeFilePaths = false;
    bool m_skipFileOperations = false;
    std::map<String, String> m_storagePaths;
    std::function<bool(StringView path)> m_isPathHeld;

    std::int32_t m_level = 0;
    CVelFileHandlerTransaction m_journal;
    CVelItemPluginHandler m_plugins;

    CKorCOMLock m_watchFolderLock;
    std::vector<CVelWatchFolder> m_watchFolders VEL_GUARDED_BY(m_watchFolderLock);
};

}  // namespace vel
