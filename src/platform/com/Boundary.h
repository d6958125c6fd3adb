// The bodies of interface methods, which must not let an exception out. Every failure replaces the thread's error
// information, so that a caller never reads that of an earlier call.
#pragma once

#include "com/ComObject.h"

namespace vel {

// What an interface method answers for `work`: S_OK, or the result of the failure that it threw.
template <class Work>
HRESULT RunAtBoundary(Work&& work) noexcept try {
    work();
    return S_OK;
} catch (...) {
    return CaughtResult();
}

// Hands what `make` returns to the caller, or an empty result when it fails.
template <class T, class Make>
HRESULT Answer(T* result, Make&& make) noexcept {
    if (!result) return ReportBare(E_POINTER);
    *result = T{};
    return RunAtBoundary([&] {
        if constexpr (requires { make().Detach(); })
            *result = make().Detach();
        else
            *result = make();
    });
}

}  // namespace vel
