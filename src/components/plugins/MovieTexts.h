// The texts that a 3GPP or QuickTime file keeps in boxes of its own in the movie's user data, beside or in place of a
// tag.
#pragma once

#include "MediaStream.h"

#include <vel/Text.h>

#include <map>
#include <string>

namespace vel {

// By box type ("titl", "perf", "dscp", "\xA9nam"), the text of the first box of each type that the file has.
std::map<std::string, String> ReadMovieTexts(MediaStream& file);

// Gives each box of the type the text, UTF-8, or removes it for an empty text; adds none. The boxes that hold it, and
// the index of every track's samples that follow it, are kept in step.
void UpdateMovieText(MediaStream& file, std::string_view type, const std::string& text);

}  // namespace vel
