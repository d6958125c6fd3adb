#include "TaggedFile.h"

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

namespace vel {
namespace {

// A template, because TagLib's `properties` and `setProperties` are not virtual.
template <class Tag>
TaggedFile::Tag Accessors(Tag* tag) {
    return {[tag] { return tag->properties(); }, [tag](const TagLib::PropertyMap& map) { tag->setProperties(map); }};
}

// For the tags that have a few texts only. Their `setProperties` would also cut a full date down to its year.
TaggedFile::Tag BasicAccessors(TagLib::Tag* tag) {
    return {[tag] { return tag->properties(); },
            [tag](const TagLib::PropertyMap& map) {
                tag->setTitle(map.value("TITLE").toString());
                tag->setArtist(map.value("ARTIST").toString());
                tag->setAlbum(map.value("ALBUM").toString());
                tag->setComment(map.value("COMMENT").toString());
                tag->setGenre(map.value("GENRE").toString());
            }};
}

// A tag keeps its version, for the sake of the players that can read no other.
TagLib::ID3v2::Version VersionOf(const TagLib::ID3v2::Tag& tag) {
    return tag.header()->majorVersion() < 4 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

TaggedFile OpenMpeg(TagStream& stream) {
    using File = TagLib::MPEG::File;
    auto owner = std::make_unique<File>(&stream, TagLib::ID3v2::FrameFactory::instance());
    File* file = owner.get();
    // TagLib takes any bytes at all for such a file.
    if (!file->isValid() || (!file->hasID3v2Tag() && file->audioProperties()->sampleRate() == 0)) return {};

    TaggedFile opened{std::move(owner), {Accessors(file->ID3v2Tag(true))}, {}};
    if (file->hasAPETag()) opened.tags.push_back(Accessors(file->APETag()));
    if (file->hasID3v1Tag()) opened.tags.push_back(BasicAccessors(file->ID3v1Tag()));
    opened.save = [file] {
        return file->save(File::AllTags, File::StripOthers, VersionOf(*file->ID3v2Tag()), File::DoNotDuplicate);
    };
    return opened;
}

TaggedFile OpenWave(TagStream& stream) {
    using File = TagLib::RIFF::WAV::File;
    auto owner = std::make_unique<File>(&stream);
    File* file = owner.get();
    if (!file->isValid() || file->audioProperties()->sampleRate() == 0) return {};
    return {std::move(owner), {Accessors(file->ID3v2Tag()), BasicAccessors(file->InfoTag())}, [file] {
                return file->save(File::AllTags, File::StripOthers, VersionOf(*file->ID3v2Tag()));
            }};
}

template <class File>
TaggedFile OpenWithOneTag(TagStream& stream) {
    auto owner = std::make_unique<File>(&stream);
    File* file = owner.get();
    if (!file->isValid() || !file->tag() || !file->audioProperties()) return {};
    return {std::move(owner),
            {Accessors(file->tag())},
            [file] { return file->save(); },
            file->audioProperties()->isEncrypted()};
}

}  // namespace

TaggedFile OpenTaggedFile(TagStream& stream, Container container) {
    switch (container) {
        case Container::MpegAudio: return OpenMpeg(stream);
        case Container::Wave: return OpenWave(stream);
        case Container::Mp4: return OpenWithOneTag<TagLib::MP4::File>(stream);
        case Container::Asf: return OpenWithOneTag<TagLib::ASF::File>(stream);
        default: return {};
    }
}

}  // namespace vel
