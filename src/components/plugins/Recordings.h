// Audio and video, through TagLib.
#pragma once

#include "MediaFormat.h"
#include "Metadata.h"

namespace vel {

Metadata ReadRecording(const String& path, const MediaFormat& format);

// Changes the file in place: a failure may leave it damaged.
void WriteRecording(const String& path, const MediaFormat& format, const TextChanges& changes);

}  // namespace vel
