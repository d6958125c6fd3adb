// The objects of a WMA or WMV file, each a GUID, a size of 64 bits and its content, some of them made of further
// objects or of records.
#pragma once

#include "MediaStream.h"

namespace vel {

// Whether each object of the file lies within its parent, the header holds the objects that it counts, and each object
// of texts holds the records that it counts. TagLib trusts all of these when it writes.
bool AsfHoldsTogether(MediaStream& file);

// Whether the file begins with a header that ends within it and holds together as above. TagLib reads each of the
// header's objects of texts for as many records as it counts, on past its end and the file's.
bool AsfHeaderHoldsTogether(MediaStream& file);

}  // namespace vel
