#include "KorRegistry.h"

#include "KorErrors.h"
#include "os/Registry.h"

#include <algorithm>

namespace vel {
namespace {

namespace registry = os::registry;

constexpr HRESULT NotFound = HRESULT_FROM_WIN32(2), InvalidData = HRESULT_FROM_WIN32(13),
                  MoreData = HRESULT_FROM_WIN32(234);
constexpr StringView KeyLabel = u"Registry key";

void CheckRoot(StringView path) {
    constexpr StringView roots[] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER", u"HKEY_CURRENT_CONFIG", u"HKEY_USERS",
                                    u"HKEY_CLASSES_ROOT"};
    const auto names = registry::SplitKey(path);
    if (names.empty() || std::ranges::count(roots, names.front()) == 0) throw KorError(ErrInvalidFunctionParameter);
}

bool IsRoot(StringView path) {
    return registry::SplitKey(path).size() == 1;
}

String ValuePath(StringView path, StringView name) {
    return Format(u"%s\\%s", path, name);
}

// Runs a platform call. A failure becomes the system's entry followed by `error`, which names `subject`.
template <class Call>
auto Reporting(const KorErrorText& error, StringView subject, Call&& call,
               std::source_location where = std::source_location::current()) {
    try {
        return call();
    } catch (const ComError& cause) {
        throw KorError(cause.Result(), where).Then(error, where).With(KeyLabel, subject);
    }
}

// These two throw ComError unless the value is there and has the type.
String ReadText(StringView path, StringView name) {
    const auto value = registry::Read(path, name);
    if (!value) throw ComError(NotFound);
    if (const String* text = std::get_if<String>(&*value)) return *text;
    throw ComError(MoreData);
}

DWORD ReadNumber(StringView path, StringView name) {
    const auto value = registry::Read(path, name);
    if (!value) throw ComError(NotFound);
    if (const DWORD* number = std::get_if<DWORD>(&*value)) return *number;
    const std::size_t textBytes = (std::get<String>(*value).size() + 1) * sizeof(char16_t);
    throw ComError(textBytes > sizeof(DWORD) ? MoreData : InvalidData);
}

// Settings are mostly absent, so this throws nothing to find that out.
template <class T>
T ReadOr(StringView path, StringView name, T defaultValue) {
    try {
        const auto value = registry::Read(path, name);
        return value && std::holds_alternative<T>(*value) ? std::get<T>(*value) : defaultValue;
    } catch (const ComError&) {
        return defaultValue;
    }
}

void Write(StringView path, StringView name, const registry::Value& value) {
    CKorRegistry::RegOpenRegKey(path, true, true);
    Reporting(ErrFailedToWriteRegistryValue, ValuePath(path, name), [&] { registry::Write(path, name, value); });
}

}  // namespace

bool CKorRegistry::RegOpenRegKey(StringView path, bool throwOnFailure, bool create) try {
    CheckRoot(path);
    HRESULT failure = NotFound;
    try {
        if (IsRoot(path) || registry::KeyExists(path)) return true;
        if (create) {
            registry::CreateKey(path);
            return true;
        }
    } catch (const ComError& cause) {
        failure = cause.Result();
    }
    if (!throwOnFailure && !create) return false;
    throw KorError(failure).Then(ErrFailedToOpenRegistryKey).With(KeyLabel, path);
}
KOR_FRAME

String CKorRegistry::GetStringValue(StringView path, StringView name) try {
    CKorException error;
    try {
        RegOpenRegKey(path, true);
        return ReadText(path, name);
    } catch (const ComError& cause) {
        error = KorError(cause.Result());
    } catch (const CKorException& cause) {
        error = cause;
    }
    throw std::move(error)
        .Then(ErrFailedToReadRegistryValue)
        .With(KeyLabel, ValuePath(path, name))
        .With(u"bUse64bitHive", 0);
}
KOR_FRAME

String CKorRegistry::GetStringValue(StringView path, StringView name, StringView defaultValue) try {
    CheckRoot(path);
    return ReadOr(path, name, String(defaultValue));
} catch (const CKorException&) {
    return String(defaultValue);
}

DWORD CKorRegistry::GetDWORDValue(StringView path, StringView name, DWORD defaultValue, bool throwOnFailure) try {
    CheckRoot(path);
    if (!throwOnFailure) return ReadOr(path, name, defaultValue);

    RegOpenRegKey(path, true);
    return Reporting(ErrFailedToReadRegistryValue, ValuePath(path, name), [&] { return ReadNumber(path, name); });
}
KOR_FRAME

void CKorRegistry::SetValue(StringView path, StringView name, StringView text) try { Write(path, name, String(text)); }
KOR_FRAME

void CKorRegistry::SetValue(StringView path, StringView name, DWORD number) try { Write(path, name, number); }
KOR_FRAME

std::vector<String> CKorRegistry::GetSubKeyNames(StringView path) try {
    return RegOpenRegKey(path, false) ? registry::SubKeys(path) : std::vector<String>();
}
KOR_FRAME

std::vector<CKorRegistry::SValueInfo> CKorRegistry::GetValueNames(StringView path, DWORD typeFilter) try {
    std::vector<SValueInfo> names;
    if (!RegOpenRegKey(path, false)) return names;
    for (auto& [name, value] : registry::Values(path)) {
        const DWORD type = std::holds_alternative<DWORD>(value) ? REG_DWORD : REG_SZ;
        if (typeFilter == AllTypes || typeFilter == type) names.push_back({std::move(name), type});
    }
    return names;
}
KOR_FRAME

bool CKorRegistry::Exists(StringView path, std::optional<StringView> name) try {
    return RegOpenRegKey(path, false) && (!name || registry::Read(path, *name));
}
KOR_FRAME

void CKorRegistry::Delete(StringView path, std::optional<StringView> name) try {
    if (!Exists(path, name)) return;
    if (!name) return DeleteRecursively(path);
    Reporting(ErrFailedToDeleteRegistryValue, ValuePath(path, *name), [&] { registry::DeleteValue(path, *name); });
}
KOR_FRAME

void CKorRegistry::DeleteRecursively(StringView path) try {
    CheckRoot(path);
    Reporting(ErrFailedToDeleteRegistryKey, path, [&] {
        if (IsRoot(path)) throw ComError(E_ACCESSDENIED);
        if (!registry::KeyExists(path)) throw ComError(NotFound);
        registry::DeleteKey(path);
    });
}
KOR_FRAME

}  // namespace vel
