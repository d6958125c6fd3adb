#include "KorSourcePlace.h"

#include <string>
#include <string_view>

namespace vel {
namespace {

std::string_view FileStem(std::string_view path) {
    path.remove_prefix(path.rfind('/') + 1);
    return path.substr(0, path.find('.'));
}

bool SkipNamespace(std::string_view& text) {
    for (const std::string_view name : {"vel::", "{anonymous}::", "(anonymous namespace)::"}) {
        if (!text.starts_with(name)) continue;
        text.remove_prefix(name.size());
        return true;
    }
    return false;
}

// The last word before the parameter list of a signature, less template arguments and our namespaces.
std::string FunctionName(std::string_view signature) {
    std::string name;
    int templateDepth = 0;
    while (!signature.empty()) {
        if ((name.empty() || name.ends_with("::")) && SkipNamespace(signature)) continue;
        // An operator's symbol may itself be a bracket.
        if (name.ends_with("::operator")) return name.append(signature.substr(0, signature.find('(', 1)));

        const char character = signature.front();
        signature.remove_prefix(1);
        if (character == '<' || character == '>') {
            templateDepth += character == '<' ? 1 : -1;
        } else if (templateDepth == 0) {
            if (character == '(') break;
            name += character;
            if (character == ' ' || character == '*' || character == '&') name.clear();
        }
    }
    return name;
}

}  // namespace

KorSourcePlace::KorSourcePlace(const std::source_location& where)
    : file(FromUtf8(FileStem(where.file_name()))),
      line(std::int32_t(where.line())),
      function(FromUtf8(FunctionName(where.function_name()))) {}

}  // namespace vel
