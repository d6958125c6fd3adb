// Shared libraries. One that has been loaded stays for the life of the process, since its threads and objects may.
#pragma once

#include <vel/Text.h>

namespace vel::os {

// Loads the library if need be, and gives the address of its export; null when it has none of that name. Throws
// ComError, with the loader's reason, when the library cannot be loaded.
VEL_API void* LoadExport(const String& libraryPath, const char* name);

// The absolute path of the library or program in which the address lies.
VEL_API String LibraryPathOf(const void* address);

// The path that a file of this name has in the folder of libVelPlatform.so.
VEL_API String PathBesidePlatform(StringView name);

}  // namespace vel::os
