#include "Recordings.h"

#include "AsfObjects.h"
#include "MovieBoxes.h"
#include "MovieHeader.h"
#include "MovieTexts.h"
#include "TaggedFile.h"
#include "WriteBounds.h"

#include <taglib/audioproperties.h>
#include <taglib/tdebuglistener.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace vel {
namespace {

struct TextField {
    const char16_t* property;
    const char* key;
};

// How a recording's container is read and written. The decisions on a container switch over this.
enum class Layout {
    Tagged,  // TagLib reads and writes all that we do.
    Film,    // Boxes, which also hold the movie header, texts of their own and the index of the samples.
    Asf,     // Objects, whose texts have 16-bit lengths.
    Opaque   // Nothing of ours reads more than its kind.
};

Layout LayoutOf(Container container) {
    switch (container) {
        case Container::MpegAudio:
        case Container::Wave: return Layout::Tagged;
        case Container::Mp4: return Layout::Film;
        case Container::Asf: return Layout::Asf;
        case Container::Avi:
        case Container::MpegVideo:
        case Container::Mpeg4Stream: return Layout::Opaque;
        case Container::Jpeg:
        case Container::Png:
        case Container::Tiff:
        case Container::Gif:
        case Container::Bmp: break;  // Pictures, which are no recordings.
    }
    ThrowUnnamed("recording's container");
}

bool IsFilm(Layout layout) {
    switch (layout) {
        case Layout::Film: return true;
        case Layout::Tagged:
        case Layout::Asf:
        case Layout::Opaque: return false;
    }
    ThrowUnnamed("layout");
}

// The texts that a 3GPP or QuickTime file may also hold in boxes of its own, which are read where its tag has none.
constexpr std::pair<const char16_t*, const char*> MovieTextBoxes[]{{ITEM_PROPERTY_TITLE, "titl"},
                                                                   {ITEM_PROPERTY_TITLE, "\xA9nam"},
                                                                   {MEDIAITEM_PROPERTY_ARTIST, "perf"},
                                                                   {MEDIAITEM_PROPERTY_DESCRIPTION, "dscp"}};

void AddMovieTexts(Metadata& metadata, MediaStream& file) {
    const auto texts = ReadMovieTexts(file);
    for (const auto& [property, type] : MovieTextBoxes) {
        const auto found = texts.find(type);
        if (found != texts.end() && metadata.Text(property).empty()) metadata.AddText(property, found->second);
    }
}

void UpdateMovieTexts(MediaStream& file, const TextChanges& changes) {
    for (const auto& [property, type] : MovieTextBoxes) {
        if (const auto change = changes.find(property); change != changes.end())
            UpdateMovieText(file, type, ToUtf8(change->second));
    }
}

std::vector<TextField> TextFieldsOf(const MediaFormat& format) {
    std::vector<TextField> fields{{ITEM_PROPERTY_TITLE, "TITLE"},
                                  {MEDIAITEM_PROPERTY_ARTIST, "ARTIST"},
                                  {MEDIAITEM_PROPERTY_GENRE, "GENRE"},
                                  {MEDIAITEM_PROPERTY_COMMENT, "COMMENT"},
                                  {MEDIAITEM_PROPERTY_COPYRIGHT, "COPYRIGHT"}};
    switch (format.kind) {
        case MediaKind::Audio:
            fields.insert(fields.end(), {{AUDIO_PROPERTY_ALBUM, "ALBUM"},
                                         {AUDIO_PROPERTY_ALBUMARTIST, "ALBUMARTIST"},
                                         {AUDIO_PROPERTY_COMPOSER, "COMPOSER"}});
            break;
        case MediaKind::Image:
        case MediaKind::Video: break;
    }
    switch (LayoutOf(format.container)) {
        case Layout::Film: fields.push_back({MEDIAITEM_PROPERTY_DESCRIPTION, "PODCASTDESC"}); break;
        case Layout::Asf: break;
        case Layout::Tagged:
        case Layout::Opaque:
            fields.insert(fields.end(), {{MEDIAITEM_PROPERTY_DESCRIPTION, "DESCRIPTION"},
                                         {AUDIO_PROPERTY_ORIGINALARTIST, "ORIGINALARTIST"}});
            break;
    }
    return fields;
}

// A WMA or WMV file gives each of these texts a 16-bit length, in bytes of UTF-16 with a closing zero. TagLib would
// cut the length short, and so spoil the texts that follow.
constexpr std::size_t AsfDescriptionRoom = 32'766;

void CheckFitsIntoAsf(const MediaFormat& format, const TextChanges& changes) {
    switch (LayoutOf(format.container)) {
        case Layout::Asf: break;
        case Layout::Tagged:
        case Layout::Film:
        case Layout::Opaque: return;
    }
    for (const TextField& field : TextFieldsOf(format)) {
        const std::string_view key = field.key;
        const bool described = key == "TITLE" || key == "ARTIST" || key == "COMMENT" || key == "COPYRIGHT";
        const auto change = changes.find(field.property);
        if (!described || change == changes.end() || change->second.size() <= AsfDescriptionRoom) continue;
        throw ComError(E_INVALIDARG,
                       Format(u"The %s is too long for a WMA or WMV file, which holds at most %d characters of it.",
                              field.property, AsfDescriptionRoom));
    }
}

// TagLib fills some process-wide tables on first use, unguarded.
std::unique_lock<std::mutex> EnterTagLib() {
    // Only a TagLib built for debugging has anything to say, but it says it on the terminal.
    struct Silence : TagLib::DebugListener {
        Silence() { TagLib::setDebugListener(this); }
        ~Silence() override { TagLib::setDebugListener(nullptr); }
        void printMessage(const TagLib::String&) override {}
    };
    static Silence silence;
    static std::mutex lock;
    return std::unique_lock(lock);
}

// Taggers repeat a comment for each language.
std::string Joined(const TagLib::StringList& values) {
    TagLib::StringList distinct;
    for (const TagLib::String& value : values) {
        if (!distinct.contains(value)) distinct.append(value);
    }
    return distinct.toString(", ").to8Bit(true);
}

// By key, the values of all the file's tags, each from the best tag that has one.
class TagValues {
public:
    explicit TagValues(const TaggedFile& file) {
        for (const TaggedFile::Tag& tag : file.tags) {
            for (const auto& [key, values] : tag.get()) {
                if (!values.isEmpty()) m_values.emplace(key.to8Bit(true), Joined(values));
            }
        }
    }

    std::string operator[](const std::string& key) const {
        const auto found = m_values.find(key);
        return found == m_values.end() ? std::string() : found->second;
    }

private:
    std::map<std::string, std::string> m_values;
};

void AddTags(Metadata& metadata, const TaggedFile& file, const MediaFormat& format) {
    const TagValues values(file);
    for (const TextField& field : TextFieldsOf(format)) {
        metadata.AddText(field.property, FromUtf8(values[field.key]));
        if (!file.encrypted && !file.savingLosesData) metadata.writable.push_back(field.property);
    }
    metadata.AddDate(MEDIAITEM_PROPERTY_RELEASEDATE, values["DATE"]);
    switch (format.kind) {
        case MediaKind::Audio:
            metadata.AddCount(AUDIO_PROPERTY_TRACK, TagLib::String(values["TRACKNUMBER"]).toInt());
            break;
        case MediaKind::Image:
        case MediaKind::Video: break;
    }
    if (file.encrypted) metadata.Add(MEDIAITEM_PROPERTY_DRM, true);
}

void AddSound(Metadata& metadata, const TagLib::AudioProperties& sound) {
    constexpr std::int32_t HighestKilobits = INT32_MAX / 1000;
    metadata.AddCount(MEDIAITEM_PROPERTY_BITRATE, std::clamp(sound.bitrate(), 0, HighestKilobits) * 1000);
    metadata.AddAmount(AUDIO_PROPERTY_SAMPLINGFREQUENCY, sound.sampleRate());
    if (sound.sampleRate() == 0) metadata.condition = Metadata::Condition::NoSound;
}

void AddMovie(Metadata& metadata, const MovieHeader& movie, MediaKind kind) {
    metadata.AddAmount(MEDIAITEM_PROPERTY_DURATION, movie.seconds);
    switch (kind) {
        case MediaKind::Video:
            metadata.AddCount(MEDIAITEM_PROPERTY_WIDTH, movie.width);
            metadata.AddCount(MEDIAITEM_PROPERTY_HEIGHT, movie.height);
            break;
        case MediaKind::Image:
        case MediaKind::Audio: break;
    }
    // TagLib would adjust the offsets of the first fragment only, and spoil unusual sizes.
    if (movie.fragmented || movie.unusualSizes) metadata.writable.clear();
}

// Where a film's boxes, or a WMA or WMV file's objects, claim more than they hold, TagLib writes on past them: it
// grows the file to what they claim, or loses its way and leaves the samples' index pointing elsewhere.
bool HoldsTogether(MediaStream& file, Layout layout) {
    switch (layout) {
        case Layout::Film: return HoldsTogether(file);
        case Layout::Asf: return AsfHoldsTogether(file);
        case Layout::Tagged:
        case Layout::Opaque: return true;
    }
    ThrowUnnamed("layout");
}

// Whether an item of the kind tells the bit rate and sampling frequency of its sound, and must have one.
bool DescribesSound(MediaKind kind) {
    switch (kind) {
        case MediaKind::Audio: return true;
        case MediaKind::Image:
        case MediaKind::Video: return false;
    }
    ThrowUnnamed("media kind");
}

}  // namespace

Metadata ReadRecording(const String& path, const MediaFormat& format) {
    Metadata metadata;
    metadata.condition = Metadata::Condition::Good;
    const Layout layout = LayoutOf(format.container);
    switch (layout) {
        case Layout::Opaque: return metadata;
        case Layout::Tagged:
        case Layout::Film:
        case Layout::Asf: break;
    }

    MediaStream bytes(path);
    // Of a damaged header, TagLib would read records that are not there, as many as it claims: only the type is read.
    if (layout == Layout::Asf && !AsfHeaderHoldsTogether(bytes)) return {};
    const auto hold = EnterTagLib();
    TagStream stream(bytes);
    const TaggedFile tagged = OpenTaggedFile(stream, format.container);
    stream.ThrowIfFailed();
    const auto movie = IsFilm(layout) ? ReadMovieHeader(bytes) : std::nullopt;
    if (!tagged.file && !movie) return {};

    if (tagged.file) {
        const TagLib::AudioProperties& sound = *tagged.file->audioProperties();
        AddTags(metadata, tagged, format);
        if (DescribesSound(format.kind)) AddSound(metadata, sound);
        if (!movie) metadata.AddAmount(MEDIAITEM_PROPERTY_DURATION, sound.lengthInMilliseconds() / 1000.0);
    }
    if (movie) AddMovie(metadata, *movie, format.kind);
    if (IsFilm(layout)) AddMovieTexts(metadata, bytes);
    if (!HoldsTogether(bytes, layout)) metadata.writable.clear();
    return metadata;
}

void WriteRecording(const String& path, const MediaFormat& format, const TextChanges& changes) {
    CheckFitsIntoAsf(format, changes);
    const auto hold = EnterTagLib();
    MediaStream bytes(path, MediaStream::Access::ReadWrite);
    const bool film = IsFilm(LayoutOf(format.container));
    const auto samples = film ? SampleChunkStarts(bytes) : std::vector<std::string>();
    TagStream stream(bytes, WorkOfRewriting(bytes.Size(), changes));
    const TaggedFile tagged = OpenTaggedFile(stream, format.container);
    for (const TextField& field : TextFieldsOf(format)) {
        const auto change = changes.find(field.property);
        if (change == changes.end()) continue;
        const TagLib::String text(ToUtf8(change->second), TagLib::String::UTF8);
        for (const TaggedFile::Tag& tag : tagged.tags) tag.set(field.key, text);
    }
    const bool saved = tagged.file && tagged.save();
    stream.ThrowIfFailed();
    if (!saved) throw std::runtime_error("The file's tags cannot be written.");
    if (!film) return;
    UpdateMovieTexts(bytes, changes);
    if (SampleChunkStarts(bytes) != samples)
        throw std::runtime_error("The film's index would no longer find its samples where they are.");
}

}  // namespace vel
