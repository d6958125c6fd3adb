// Images, through Exiv2.
#pragma once

#include "MediaFormat.h"
#include "Metadata.h"

namespace vel {

Metadata ReadPicture(const String& path, Container container);

// Changes the file in place: a failure may leave it damaged.
void WritePicture(const String& path, const TextChanges& changes);

}  // namespace vel
