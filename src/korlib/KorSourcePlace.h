#pragma once

#include <vel/Text.h>

#include <cstdint>
#include <source_location>

namespace vel {

// A place in the source, as error entries name it.
struct KorSourcePlace {
    explicit KorSourcePlace(const std::source_location& where);

    // Without folder and extensions, so that the files of one class ("VelSchemaHandler.Merge.cpp") share a name.
    String file;
    std::int32_t line;
    // "CKorFile::Open". A lambda goes by the function that holds it.
    String function;
};

}  // namespace vel
