// Images, through Exiv2.
#pragma once

#include "Metadata.h"

namespace vel {

Metadata ReadPicture(const String& path);

// Changes the file in place: a failure may leave it damaged.
void WritePicture(const String& path, const TextChanges& changes);

}  // namespace vel
