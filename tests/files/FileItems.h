#pragma once

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>

namespace vel::test {

// An item for the file. Without a MIME type, the extension chooses the plugin.
inline Item FileItem(StringView uri, StringView mimeType = {}) {
    const Item item = Item::Create(SCHEMA_TYPE_FILE);
    item.Set(ITEM_PROPERTY_URI, KYT_NS, uri);
    if (!mimeType.empty()) item.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, mimeType);
    return item;
}

inline String UriOf(const Item& item) {
    return item.Text(ITEM_PROPERTY_URI, KYT_NS);
}

}  // namespace vel::test
