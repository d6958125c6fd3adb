// The strips or tiles that hold a TIFF picture's pixels, as its first directory finds them.
#pragma once

#include "MediaStream.h"

namespace vel {

// Whether the first directory holds together: it, its tables of strips or tiles, and each strip or tile that they
// find lie within the file, and each table of starts has its table of sizes, as long. Exiv2 reads past such damage,
// and would write what it made of it.
bool TiffPixelsHoldTogether(MediaStream& file);

}  // namespace vel
