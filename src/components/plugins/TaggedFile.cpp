#include "TaggedFile.h"

#include "Metadata.h"

#include <taglib/apefooter.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <iterator>
#include <map>

namespace vel {
namespace {

// A template, because TagLib's `properties` and `setProperties` are not virtual.
template <class Tag>
void SetText(Tag& tag, const TagLib::String& key, const TagLib::String& text) {
    TagLib::PropertyMap values = tag.properties();
    values.erase(key);
    if (!text.isEmpty()) values[key] = text;
    tag.setProperties(values);
}

// A frame tells them only to a tag, so it is lent to an empty one.
TagLib::PropertyMap PropertiesOf(TagLib::ID3v2::Frame* frame) {
    const auto takeBack = [frame](TagLib::ID3v2::Tag* tag) { tag->removeFrame(frame, false); };
    TagLib::ID3v2::Tag borrower;
    borrower.addFrame(frame);
    const std::unique_ptr<TagLib::ID3v2::Tag, decltype(takeBack)> loan(&borrower, takeBack);
    return borrower.properties();
}

// ID3v2's `setProperties` would rebuild other frames too: lyrics in two languages would become one frame of free text.
void SetText(TagLib::ID3v2::Tag& tag, const TagLib::String& key, const TagLib::String& text) {
    using TagLib::ID3v2::Frame;
    std::vector<Frame*> outdated;
    std::ranges::copy_if(tag.frameList(), std::back_inserter(outdated),
                         [&](Frame* frame) { return PropertiesOf(frame).contains(key); });
    for (Frame* frame : outdated) tag.removeFrame(frame);
    if (!text.isEmpty()) tag.addFrame(Frame::createTextualFrame(key, text));
}

// For the tags that have a few texts only. Their `setProperties` would also cut a full date down to its year.
void SetText(TagLib::Tag& tag, const TagLib::String& key, const TagLib::String& text) {
    if (key == "TITLE") tag.setTitle(text);
    if (key == "ARTIST") tag.setArtist(text);
    if (key == "ALBUM") tag.setAlbum(text);
    if (key == "COMMENT") tag.setComment(text);
    if (key == "GENRE") tag.setGenre(text);
}

// ASF's `setProperties` would rewrite every attribute as text: a track number too, which players look for as a number.
void SetText(TagLib::ASF::Tag& tag, const TagLib::String& key, const TagLib::String& text) {
    static const std::map<TagLib::String, TagLib::String> attributes{{"ALBUMARTIST", "WM/AlbumArtist"},
                                                                     {"COMPOSER", "WM/Composer"}};
    if (key == "COPYRIGHT") return tag.setCopyright(text);
    const auto attribute = attributes.find(key);
    if (attribute == attributes.end()) return SetText(static_cast<TagLib::Tag&>(tag), key, text);
    if (text.isEmpty()) return tag.removeItem(attribute->second);
    tag.setAttribute(attribute->second, text);
}

template <class Tag>
TaggedFile::Tag Accessors(Tag* tag) {
    return {[tag] { return tag->properties(); },
            [tag](const TagLib::String& key, const TagLib::String& text) { SetText(*tag, key, text); }};
}

// A tag keeps its version, for the sake of the players that can read no other.
TagLib::ID3v2::Version VersionOf(const TagLib::ID3v2::Tag& tag) {
    return tag.header()->majorVersion() < 4 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

// The frames of a tag, as TagLib finds them: a tag older than version 2.4 is unsynchronised as a whole, and the
// extended header, where it fits, comes first.
TagLib::ByteVector FrameBytes(TagLib::ByteVector body, const TagLib::ID3v2::Tag& tag) {
    const TagLib::ID3v2::Header& header = *tag.header();
    if (header.unsynchronisation() && header.majorVersion() < 4) body = TagLib::ID3v2::SynchData::decode(body);
    const TagLib::ID3v2::ExtendedHeader* extended = tag.extendedHeader();
    if (header.extendedHeader() && extended && extended->size() <= body.size()) return body.mid(extended->size());
    return body;
}

// TagLib stops at the first damaged frame. Whether more than padding follows the frames that it has read; false where
// the tag does not begin at `start`.
bool HasUnreadFrames(TagStream& stream, long start, const TagLib::ID3v2::Tag& tag) {
    const TagLib::ID3v2::Header& header = *tag.header();
    stream.seek(start, TagStream::Beginning);
    if (!stream.readBlock(header.size()).startsWith("ID3")) return false;

    const unsigned frameHeaderSize = header.majorVersion() < 3 ? 6 : 10;
    unsigned read = 0;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList()) read += frameHeaderSize + frame->size();
    const TagLib::ByteVector rest = FrameBytes(stream.readBlock(header.tagSize()), tag).mid(read);
    return std::ranges::any_of(rest, [](char byte) { return byte != 0; });
}

// In a tag older than version 2.4, TagLib writes neither the frames that 2.4 gave up nor those that it brought, nor
// the frames of 2.2 for which it knows no longer name.
bool HasUnwritableFrames(const TagLib::ID3v2::Tag& tag) {
    constexpr const char* Dropped[]{"EQUA", "RVAD", "TRDA", "ASPI", "EQU2", "RVA2", "SEEK",
                                    "SIGN", "TDRL", "TDTG", "TMOO", "TPRO", "TSST"};
    const auto isDropped = [&](const TagLib::ID3v2::Frame* frame) {
        const TagLib::ByteVector id = frame->frameID();
        return id.size() < 4 || std::ranges::any_of(Dropped, [&](const char* dropped) { return id == dropped; });
    };
    return VersionOf(tag) == TagLib::ID3v2::v3 && std::ranges::any_of(tag.frameList(), isDropped);
}

bool SavingLosesFrames(TagStream& stream, long start, const TagLib::ID3v2::Tag& tag) {
    return HasUnwritableFrames(tag) || HasUnreadFrames(stream, start, tag);
}

// TagLib stops at the first damaged item of an APE tag too, or reads none where the footer's size makes no sense, and
// saving would drop the rest. Whether the items that it has read fill the tag otherwise.
bool HasUnreadItems(const TagLib::APE::Tag& tag) {
    unsigned read = TagLib::APE::Footer::size();
    for (const auto& [key, item] : tag.itemListMap()) read += item.size();
    return read != tag.footer()->tagSize();
}

// TagLib takes the APE and ID3v1 tags at the end of a song to follow its ID3v2 tag, and moves them by the change in
// its size: where they do not, it writes them over the sound. Whether the ID3v2 tag at `start` ends before them.
bool EndsBeforeTheTagsAtTheEnd(TagLib::MPEG::File& file, long start) {
    constexpr long OldTagSize = 128;
    if (!file.hasID3v1Tag() && !file.hasAPETag()) return true;
    long end = file.length() - (file.hasID3v1Tag() ? OldTagSize : 0);
    if (file.hasAPETag()) end -= long(file.APETag()->footer()->completeTagSize());
    return start + long(file.ID3v2Tag()->header()->completeTagSize()) <= end;
}

// In force while it lives. TagLib's own writer leaves an ID3v1 text blank unless all of it is Latin-1.
struct Id3v1TextWriter final : TagLib::ID3v1::StringHandler {
    Id3v1TextWriter() { TagLib::ID3v1::Tag::setStringHandler(this); }
    ~Id3v1TextWriter() { TagLib::ID3v1::Tag::setStringHandler(nullptr); }

    TagLib::ByteVector render(const TagLib::String& text) const override {
        const std::string latin1 = ToLatin1(FromUtf8(text.to8Bit(true)));
        return {latin1.data(), unsigned(latin1.size())};
    }
};

TaggedFile OpenMpeg(TagStream& stream) {
    using File = TagLib::MPEG::File;
    auto owner = std::make_unique<File>(&stream, TagLib::ID3v2::FrameFactory::instance());
    File* file = owner.get();
    // TagLib takes any bytes at all for such a file.
    if (!file->isValid() || (!file->hasID3v2Tag() && file->audioProperties()->sampleRate() == 0)) return {};

    // TagLib takes the first tag header before the sound for the tag, even after some junk.
    const long tag = file->hasID3v2Tag() ? file->find("ID3") : 0;
    TaggedFile opened{std::move(owner), {Accessors(file->ID3v2Tag(true))}, {}};
    opened.savingLosesData = SavingLosesFrames(stream, tag, *file->ID3v2Tag()) ||
                             (file->hasAPETag() && HasUnreadItems(*file->APETag())) ||
                             (file->hasID3v2Tag() && !EndsBeforeTheTagsAtTheEnd(*file, tag));
    if (file->hasAPETag()) opened.tags.push_back(Accessors(file->APETag()));
    if (file->hasID3v1Tag()) opened.tags.push_back(Accessors<TagLib::Tag>(file->ID3v1Tag()));
    opened.save = [file] {
        const Id3v1TextWriter writer;
        return file->save(File::AllTags, File::StripOthers, VersionOf(*file->ID3v2Tag()), File::DoNotDuplicate);
    };
    return opened;
}

// In force while it lives. TagLib's own reader drops an INFO text that is not UTF-8, and saving would then erase it.
struct InfoTextReader final : TagLib::RIFF::Info::StringHandler {
    InfoTextReader() { TagLib::RIFF::Info::Tag::setStringHandler(this); }
    ~InfoTextReader() { TagLib::RIFF::Info::Tag::setStringHandler(nullptr); }

    TagLib::String parse(const TagLib::ByteVector& field) const override {
        const std::string bytes(field.begin(), std::find(field.begin(), field.end(), '\0'));
        return {ToUtf8(FromUtf8OrLatin1(bytes)), TagLib::String::UTF8};
    }
};

constexpr long ChunkHeaderSize = 8, ChunkNameSize = 4;

// Where the content of a WAV file's ID3 chunk begins; the end of the file if it has none.
long StartOfId3Chunk(TagStream& stream) {
    constexpr long FirstChunk = 12;
    for (long at = FirstChunk;;) {
        stream.seek(at, TagStream::Beginning);
        const TagLib::ByteVector header = stream.readBlock(ChunkHeaderSize);
        if (header.size() < ChunkHeaderSize) return stream.length();
        if (header.startsWith("id3 ") || header.startsWith("ID3 ")) return at + ChunkHeaderSize;
        const long size = header.toUInt(4, false);
        at += ChunkHeaderSize + size + size % 2;
    }
}

// TagLib names the chunk "ID3 " when it writes it. Some readers know it only as "id3 ", so it keeps the name it had.
bool SaveKeepingChunkName(TagLib::RIFF::WAV::File& file, TagStream& stream, const TagLib::ByteVector& name) {
    using File = TagLib::RIFF::WAV::File;
    if (!file.save(File::AllTags, File::StripOthers, VersionOf(*file.ID3v2Tag()))) return false;
    if (const long content = StartOfId3Chunk(stream); !name.isEmpty() && content < stream.length()) {
        stream.seek(content - ChunkHeaderSize, TagStream::Beginning);
        stream.writeBlock(name);
    }
    return true;
}

// Empty when the file has no ID3 chunk.
TagLib::ByteVector Id3ChunkName(TagStream& stream, long content) {
    if (content >= stream.length()) return {};
    stream.seek(content - ChunkHeaderSize, TagStream::Beginning);
    return stream.readBlock(ChunkNameSize);
}

TaggedFile OpenWave(TagStream& stream) {
    const InfoTextReader reader;
    using File = TagLib::RIFF::WAV::File;
    auto owner = std::make_unique<File>(&stream);
    File* file = owner.get();
    if (!file->isValid() || file->audioProperties()->sampleRate() == 0) return {};

    TaggedFile opened{std::move(owner), {Accessors(file->ID3v2Tag()), Accessors<TagLib::Tag>(file->InfoTag())}, {}};
    const long id3 = StartOfId3Chunk(stream);
    opened.savingLosesData = file->hasID3v2Tag() && SavingLosesFrames(stream, id3, *file->ID3v2Tag());
    opened.save = [file, &stream, name = Id3ChunkName(stream, id3)] {
        return SaveKeepingChunkName(*file, stream, name);
    };
    return opened;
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
        case Container::Jpeg:
        case Container::Png:
        case Container::Tiff:
        case Container::Gif:
        case Container::Bmp:
        case Container::Avi:
        case Container::MpegVideo:
        case Container::Mpeg4Stream: return {};
    }
    ThrowUnnamed("container");
}

}  // namespace vel
