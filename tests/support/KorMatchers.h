// For tests of the layers that throw CKorException.
#pragma once

#include "KorException.h"
#include "TestSupport.h"

namespace vel::test {

// What `action` throws; an empty exception when it succeeds.
template <class Action>
CKorException ErrorOf(Action&& action) {
    try {
        action();
    } catch (const CKorException& error) {
        return error;
    }
    return {};
}

// The code of what `action` throws; 0 when it succeeds.
template <class Action>
std::int32_t ErrorCodeOf(Action&& action) {
    return ErrorOf(action).GetErrorCode().value_or(0);
}

}  // namespace vel::test
