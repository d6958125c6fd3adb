#pragma once

#include "KorTempFolder.h"
#include "VelFileHandlerTransaction.h"
#include "VelFileMode.h"

#include <vel/Item.h>
#include <vel/VelItemPluginsLib.h>

#include <set>

namespace vel {

// What an add goes on with. Keep it until CVelFileHandler::AddItem has returned.
struct SSyncedItem {
    Item Result;
    FileMode Mode;
    CKorTempFolder Staging{};  // With FileMode::Adopt, holds the file that the item's URI names.
    String MovedLink{};        // A link that was to move in: the adopted copy of its target takes its place.
};

// Finds the plugin for an item, and keeps an item and its file's metadata in step. Calls must not overlap.
class CVelItemPluginHandler {
public:
    // Created on first use. Null when the class lacks the interface.
    ComPtr<IVelItemPluginFactory> GetFactory();
    // By the item's MIME type, or by its URI when it has none that tells anything. May be null.
    ComPtr<IVelItemPlugin> GetPlugin(const Item& item);
    bool IsMimeTypeSupported(StringView mimeType);
    // Releases the factory.
    void Clear();

    // The metadata of the file at the item's URI, as a new item. Null when no plugin reads any.
    Item ReadMetadata(const Item& item);

    // For an add. Refuses a corrupt file, and merges the file's metadata with the item into a new item; the item itself
    // is the result when there is nothing to merge. Unless the file's metadata wins, the item's differing values that
    // its holder has set (marked) are written into the file, through the journal; not so the title that the store takes
    // from the name of a file that holds none. In copy mode they go into a private copy, and the mode becomes Adopt; so
    // they do when a link is to be moved in, since its target is a file that the store does not take.
    SSyncedItem ValidateAndSyncMetadata(const Item& item, FileMode mode, bool fileMetadataWins, bool validateForcefully,
                                        CVelFileHandlerTransaction& journal);

    // For an update. Writes the item's marked properties into its file through the journal, and then holds them as the
    // file got them; the file keeps all else, and gets no title that is merely its name, or the name that it had before
    // the store numbered it beside a namesake. True when the file changed, so that its size, time and hash are to be
    // read anew.
    bool WriteMetadataToFile(const Item& item, CVelFileHandlerTransaction& journal);

private:
    IVelItemPluginFactory& RequireFactory();
    void LogMissingPlugin(const String& key);

    ComPtr<IVelItemPluginFactory> m_factory;
    std::set<String> m_missingPluginKeys;  // Logged already.
};

// Removes the properties that are the store's own, and so never go into a file.
void FilterOutNonPluginProperties(const Item& item);

// The title that the store gives a file that holds none: its name without the extension.
String TitleOfFile(StringView path);

}  // namespace vel
