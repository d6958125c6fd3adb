#include "com/Guid.h"

#include <vel/Com.h>

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Each "." is a hexadecimal digit.
constexpr vel::StringView Pattern = u"{........-....-....-....-............}";

// A GUID's bytes in the order of its text.
using Bytes = std::array<std::uint8_t, sizeof(GUID)>;

Bytes ToBytes(const GUID& guid) {
    Bytes bytes{BYTE(guid.Data1 >> 24), BYTE(guid.Data1 >> 16), BYTE(guid.Data1 >> 8), BYTE(guid.Data1),
                BYTE(guid.Data2 >> 8),  BYTE(guid.Data2),       BYTE(guid.Data3 >> 8), BYTE(guid.Data3)};
    std::memcpy(&bytes[8], guid.Data4, sizeof guid.Data4);
    return bytes;
}

GUID FromBytes(const Bytes& bytes) {
    const auto word = [&](int at) { return WORD(bytes[at] << 8 | bytes[at + 1]); };
    GUID guid{DWORD(word(0)) << 16 | word(2), word(4), word(6), {}};
    std::memcpy(guid.Data4, &bytes[8], sizeof guid.Data4);
    return guid;
}

constexpr const char16_t* UpperDigits = u"0123456789ABCDEF";
constexpr const char16_t* LowerDigits = u"0123456789abcdef";

// Writes the characters of the pattern, without an end.
void WriteGuid(const GUID& guid, char16_t* text, const char16_t* digits) {
    const Bytes bytes = ToBytes(guid);
    *text++ = u'{';
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (at == 4 || at == 6 || at == 8 || at == 10) *text++ = u'-';
        *text++ = digits[bytes[at] >> 4];
        *text++ = digits[bytes[at] & 0xF];
    }
    *text = u'}';
}

int HexValue(char16_t digit) {
    if (digit >= u'0' && digit <= u'9') return digit - u'0';
    if (digit >= u'A' && digit <= u'F') return digit - u'A' + 10;
    if (digit >= u'a' && digit <= u'f') return digit - u'a' + 10;
    return -1;
}

// Randomness is fetched in batches, since a system call for each GUID would cost more than the rest of an item.
struct RandomPool {
    GUID values[16];  // 256 bytes: the most that getrandom always delivers whole.
    std::size_t left;
};
thread_local RandomPool t_pool;

bool Refill(RandomPool& pool) {
    // A forked child must not hand out the values that its parent will. Only the forking thread lives on in it.
    static const int forkHandlerError = pthread_atfork(nullptr, nullptr, [] { t_pool.left = 0; });
    if (forkHandlerError) return false;
    while (getrandom(pool.values, sizeof pool.values, 0) != sizeof pool.values)
        if (errno != EINTR) return false;
    pool.left = std::size(pool.values);
    return true;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    RandomPool& pool = t_pool;
    if (pool.left == 0 && !Refill(pool)) return E_FAIL;
    *guid = pool.values[--pool.left];
    guid->Data3 = (guid->Data3 & 0x0FFF) | 0x4000;    // Version 4.
    guid->Data4[0] = (guid->Data4[0] & 0x3F) | 0x80;  // The variant of RFC 4122.
    return S_OK;
}

HRESULT CLSIDFromString(const char16_t* bracedText, CLSID* guid) {
    if (!guid) return E_INVALIDARG;
    *guid = GUID_NULL;
    const vel::StringView text = vel::CStr(bracedText);
    if (text.size() != Pattern.size()) return CO_E_CLASSSTRING;

    Bytes bytes{};
    for (std::size_t i = 0, digit = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] != u'.') {
            if (text[i] != Pattern[i]) return CO_E_CLASSSTRING;
            continue;
        }
        const int value = HexValue(text[i]);
        if (value < 0) return CO_E_CLASSSTRING;
        BYTE& byte = bytes[digit++ / 2];
        byte = BYTE(byte << 4 | value);
    }
    *guid = FromBytes(bytes);
    return S_OK;
}

int StringFromGUID2(const GUID& guid, char16_t* text, int capacity) {
    constexpr int Size = Pattern.size() + 1;
    if (!text || capacity < Size) return 0;
    WriteGuid(guid, text, UpperDigits);
    text[Pattern.size()] = 0;
    return Size;
}

vel::String vel::GuidText(const GUID& guid) {
    String text(Pattern.size(), 0);
    WriteGuid(guid, text.data(), UpperDigits);
    return text;
}

vel::String vel::LowerGuidText(const GUID& guid) {
    String text(Pattern.size(), 0);
    WriteGuid(guid, text.data(), LowerDigits);
    return text;
}
