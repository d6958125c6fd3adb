// What all fuzz targets share. A target defines FuzzText, or its own entry point for input that is bytes; a broken
// promise, or an exception that escapes, is a finding.
#pragma once

#include <vel/ComError.h>
#include <vel/Text.h>

#include <optional>

namespace vel::test {

// Receives each input, read as UTF-8. U+E000 to U+E7FF stand for the surrogates, which UTF-8 cannot hold alone.
void FuzzText(StringView text);

// A path within a folder that lasts as long as the process. The platform's home is in that folder too.
String ScratchPath(StringView name);

// These end the process when the promise is broken.
void Require(bool kept, const char* promise, StringView detail = {});
void RequireEqual(StringView actual, StringView expected, const char* promise);

// The error of the call that fails within `action`, if one does.
template <class Action>
std::optional<ComError> FailureOf(Action&& action) {
    try {
        action();
    } catch (const ComError& error) {
        return error;
    }
    return std::nullopt;
}

// The store must refuse an input on purpose, and not because an exception of some library happened to stop it.
void RequireClearRefusal(const ComError& error);

}  // namespace vel::test
