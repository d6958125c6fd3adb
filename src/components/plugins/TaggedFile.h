#pragma once

#include "MediaFormat.h"
#include "TagStream.h"

#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <functional>
#include <memory>
#include <vector>

namespace vel {

// One face for TagLib's file classes, which differ in the tags that they have and in how those are saved.
struct TaggedFile {
    struct Tag {
        std::function<TagLib::PropertyMap()> get;
        std::function<void(const TagLib::String& key, const TagLib::String& text)> set;  // An empty text removes.
    };

    std::unique_ptr<TagLib::File> file;
    std::vector<Tag> tags;  // The best first. That one is there even if the file has none yet.
    std::function<bool()> save;
    bool encrypted = false;
    bool savingLosesData = false;
};

// Without a `file` when TagLib cannot read it. The stream must outlive the result.
TaggedFile OpenTaggedFile(TagStream& stream, Container container);

}  // namespace vel
