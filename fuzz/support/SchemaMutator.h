#pragma once

#include <span>

namespace vel::test {

// Makes one random change to the schema XML in the first `size` bytes of the buffer, and returns its new size.
std::size_t MutateSchemaXml(std::span<char> buffer, std::size_t size, unsigned seed);

}  // namespace vel::test
