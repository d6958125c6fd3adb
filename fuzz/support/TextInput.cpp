// The entry point of the targets whose input is text. A target that reads bytes defines its own, and this one stays
// out of its program.
#include "Fuzz.h"

#include <cstddef>

namespace vel::test {
namespace {

String Decode(std::string_view bytes) {
    constexpr char16_t FirstSurrogate = 0xD800, FirstStandIn = 0xE000, LastStandIn = 0xE7FF;
    String text = FromUtf8(bytes);
    for (char16_t& character : text)
        if (character >= FirstStandIn && character <= LastStandIn) character -= FirstStandIn - FirstSurrogate;
    return text;
}

}  // namespace
}  // namespace vel::test

extern "C" int LLVMFuzzerTestOneInput(const char* bytes, std::size_t size) {
    vel::test::FuzzText(vel::test::Decode({bytes, size}));
    return 0;
}
