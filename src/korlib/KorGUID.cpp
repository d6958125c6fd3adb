/*
 * Creates GUIDs and turns them into text and back through the COM functions, throwing their
 * failure codes as KorError.
 */
#include "KorGUID.h"

#include "KorException.h"

#include <vel/Com.h>

namespace vel {

GUID CKorGUID::CreateGUID() try {
    GUID guid;
    if (const HRESULT result = CoCreateGuid(&guid); FAILED(result)) throw KorError(result);
    return guid;
}
KOR_FRAME

String CKorGUID::GUIDToString(const GUID& guid, bool withoutBraces) try {
    // 32 digits, 4 hyphens and 2 braces; the buffer has one more place for the closing null.
    // Without braces, 36 characters remain.
    constexpr int BracedLength = 38;
    char16_t text[BracedLength + 1];
    StringFromGUID2(guid, text, BracedLength + 1);
    return withoutBraces ? String(text + 1, BracedLength - 2) : String(text, BracedLength);
}
KOR_FRAME

GUID CKorGUID::StringToGUID(StringView text) try {
    if (text.empty()) return GUID_NULL;
    const bool hasBrace = text.starts_with(u'{') || text.ends_with(u'}');
    const String braced = hasBrace ? String(text) : Format(u"{%s}", text);

    GUID guid;
    if (const HRESULT result = CLSIDFromString(braced.c_str(), &guid); FAILED(result)) throw KorError(result);
    return guid;
}
KOR_FRAME

}  // namespace vel
