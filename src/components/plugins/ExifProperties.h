#pragma once

#include "Metadata.h"

namespace Exiv2 {
class ExifData;
}

namespace vel {

// Adds the camera, its settings, the dates and the position: the EXIF properties that are only ever read.
void AddExifProperties(Metadata& metadata, const Exiv2::ExifData& exif);

// The text of a tag; empty when it is absent.
String ExifText(const Exiv2::ExifData& exif, const char* key);

}  // namespace vel
