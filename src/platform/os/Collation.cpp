#include "os/Locale.h"

#include <vel/ComError.h>

#include <unicode/ucol.h>

#include <atomic>
#include <map>
#include <mutex>

#include "os/Registry.h"

namespace vel::os {
namespace {

icu::LocalUCollatorPointer OpenCollator(const std::string& locale, UCollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUCollatorPointer collator(ucol_open(locale.c_str(), &status));
    ucol_setAttribute(collator.getAlias(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(collator.getAlias(), UCOL_STRENGTH, strength, &status);
    if (U_FAILURE(status)) throw ComError(E_FAIL, Format(u"No collation for the locale \"%s\".", FromUtf8(locale)));
    return collator;
}

struct Collators {
    explicit Collators(const std::string& locale)
        : withCase(OpenCollator(locale, UCOL_TERTIARY)), withoutCase(OpenCollator(locale, UCOL_SECONDARY)) {}

    icu::LocalUCollatorPointer withCase;
    icu::LocalUCollatorPointer withoutCase;
};

// Never closed, so that other threads can go on comparing with a locale that has just been replaced.
const Collators& CollatorsFor(const std::string& locale) {
    static std::mutex lock;
    static auto& opened = *new std::map<std::string, Collators>;
    std::lock_guard hold(lock);
    return opened.try_emplace(locale, locale).first->second;
}

std::atomic<const Collators*> g_userCollators = nullptr;

const Collators& CurrentCollators() {
    if (const Collators* user = g_userCollators.load(std::memory_order_acquire)) return *user;
    static const Collators& root = CollatorsFor("");
    return root;
}

}  // namespace

void LoadUserLocale() {
    const String locale = registry::ReadText(UserLocaleKey, UserLocaleValue).value_or(u"");
    g_userCollators.store(&CollatorsFor(ToUtf8(locale)), std::memory_order_release);
}

int Collate(StringView left, StringView right, bool ignoreCase) noexcept {
    if (left == right) return 0;
    const Collators& collators = CurrentCollators();
    return ucol_strcoll((ignoreCase ? collators.withoutCase : collators.withCase).getAlias(), left.data(),
                        std::int32_t(left.size()), right.data(), std::int32_t(right.size()));
}

}  // namespace vel::os
