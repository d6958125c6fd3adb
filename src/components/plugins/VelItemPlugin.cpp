#include "VelItemPlugin.h"

#include "Pictures.h"
#include "Recordings.h"
#include "WriteBounds.h"
#include "com/Boundary.h"
#include "os/Files.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vel {
namespace {

Item Required(IVelItem* item) {
    if (!item) throw ComError(E_POINTER);
    return Item(item);
}

// A file of no known format is corrupt, and holds nothing.
Metadata Read(const String& path, const MediaFormat* format) {
    if (!format) return {};
    switch (format->kind) {
        case MediaKind::Image: return ReadPicture(path, format->container);
        case MediaKind::Audio:
        case MediaKind::Video: return ReadRecording(path, *format);
    }
    ThrowUnnamed("media kind");
}

void Write(const String& path, const MediaFormat& format, const TextChanges& changes) {
    switch (format.kind) {
        case MediaKind::Image: return WritePicture(path, changes);
        case MediaKind::Audio:
        case MediaKind::Video: return WriteRecording(path, format, changes);
    }
    ThrowUnnamed("media kind");
}

// Runs `work`, and makes a failure name the file.
template <class Work>
auto OnFile(const String& path, StringView action, Work&& work) {
    const auto failure = [&](HRESULT result, StringView cause) {
        return ComError(result, Format(u"Failed to %s the metadata of %s: %s", action, path, cause));
    };
    try {
        return work();
    } catch (const os::SystemError& error) {
        throw failure(error.Result(), error.NumberText());
    } catch (const ComError&) {
        throw;
    } catch (const std::exception& error) {
        throw failure(E_FAIL, FromUtf8(error.what()));
    }
}

EVelValidationStatus Validate(const String& path, MediaKind kind, bool demandSound) try {
    const auto condition = Read(path, IdentifyFile(path, kind)).condition;
    const bool passes =
        demandSound ? condition == Metadata::Condition::Good : condition != Metadata::Condition::Corrupt;
    return passes ? EVelValidationStatus_Valid : EVelValidationStatus_Corrupt;
} catch (const os::SystemError&) {
    return EVelValidationStatus_Unavailable;
}

Item ItemOf(const String& path, MediaKind kind) {
    const MediaFormat* format = IdentifyFile(path, kind);
    const Item item = Item::Create(NameOf(kind));
    item.Set(ITEM_PROPERTY_URI, KYT_NS, path);
    item.Set(ITEM_PROPERTY_ITEMTYPE, KYT_NS, format ? format->mimeType : ITEM_TYPE_UNKNOWN_BINARY);
    for (const Property& property : Read(path, format).properties) item.Set(property.name, property.ns, property.value);
    return item;
}

TextChanges ChangesFor(const Item& item, const Metadata& inFile) {
    TextChanges changes;
    for (const char16_t* name : inFile.writable) {
        // Only a text that the item's holder has set is a change: any other may be older than the file's.
        if (!item.IsMarked(name, KYT_NS)) continue;
        const String wanted(Unpadded(item.Text(name, KYT_NS)));
        if (wanted != inFile.Text(name)) changes[name] = wanted;
    }
    return changes;
}

// ID3 may name a genre by its number, which TagLib reads as its name.
bool ReadsBackAs(StringView name, StringView wanted, StringView read) {
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    return read == wanted || (name == MEDIAITEM_PROPERTY_GENRE && !wanted.empty() && !read.empty() &&
                              std::ranges::all_of(wanted, isDigit));
}

// The properties, as text, that the write has not set or removed.
std::vector<std::pair<String, String>> Untouched(const Metadata& metadata, const TextChanges& changes) {
    std::vector<std::pair<String, String>> untouched;
    for (const Property& property : metadata.properties) {
        if (!changes.contains(property.name)) untouched.emplace_back(property.name, AsText(property.value));
    }
    std::ranges::sort(untouched);
    return untouched;
}

// The first property that the write has changed where it was not meant to, if one is.
std::optional<String> ChangedUnasked(const Metadata& before, const Metadata& after, const TextChanges& changes) {
    const auto kept = Untouched(before, changes), found = Untouched(after, changes);
    if (kept == found) return std::nullopt;
    const auto [wasKept, wasFound] = std::ranges::mismatch(kept, found);
    return wasKept == kept.end() ? wasFound->first : wasKept->first;
}

// The new content takes the file's place only when it reads back as meant: each text as it was set or gone, and all
// else as before, within the room that the texts take.
void CheckWritten(const Metadata& before, const Metadata& after, const TextChanges& changes, std::uint64_t growth) {
    if (after.condition != before.condition) throw std::runtime_error("The new content cannot be read back.");
    for (const auto& [name, wanted] : changes) {
        if (ReadsBackAs(name, wanted, after.Text(name))) continue;
        const StringView failure = wanted.empty() ? u"The %s would still be in the file after its removal."
                                                  : u"The %s does not read back as it was written.";
        throw std::runtime_error(ToUtf8(Format(failure, name)));
    }
    if (const auto changed = ChangedUnasked(before, after, changes))
        throw std::runtime_error(ToUtf8(Format(u"The %s would change, which was not written.", *changed)));
    if (growth > RoomForTexts(changes))
        throw std::runtime_error("The file would grow by more than its new texts take.");
}

void WriteDifferences(const String& path, MediaKind kind, const Item& item) {
    const MediaFormat* format = IdentifyFile(path, kind);
    const Metadata before = Read(path, format);
    const TextChanges changes = ChangesFor(item, before);
    // A file with other names is left alone like one that writing would harm: new content would not reach them.
    if (changes.empty() || os::GetStatus(path).links > 1) return;

    const std::uint64_t size = os::GetStatus(path).size;
    Metadata after;
    os::RewriteFile(path, [&](const String& copy) {
        Write(copy, *format, changes);
        // A library may take a damaged file for one of another format, and write it as that.
        if (ContainerOf(copy) != ContainerOf(path)) throw std::runtime_error("The file would change its format.");
        after = Read(copy, format);
        const std::uint64_t written = os::GetStatus(copy).size;
        CheckWritten(before, after, changes, written > size ? written - size : 0);
    });
    for (const auto& [name, wanted] : changes) {
        if (!wanted.empty()) item.Set(String(name), KYT_NS, *after.Value(name));
    }
}

// Artist and album, as far as they are known.
String SubPathOfSong(const Item& song) {
    const String albumArtist = song.Text(AUDIO_PROPERTY_ALBUMARTIST, KYT_NS);
    String subPath;
    for (String level : {albumArtist.empty() ? song.Text(MEDIAITEM_PROPERTY_ARTIST, KYT_NS) : albumArtist,
                         song.Text(AUDIO_PROPERTY_ALBUM, KYT_NS)}) {
        std::ranges::replace_if(
            level, [](char16_t c) { return c == u'/' || c == u'\\'; }, u'-');
        if (!level.empty()) subPath += subPath.empty() ? level : u'/' + level;
    }
    return subPath;
}

}  // namespace

HRESULT CVelItemPlugin::GetKindName(BSTR* kind) {
    return Answer(kind, [&] { return Bstr(NameOf(m_kind)); });
}

HRESULT CVelItemPlugin::GetDefaultFolder(BSTR* folder) {
    return Answer(folder, [] { return Bstr(); });
}

HRESULT CVelItemPlugin::ValidateItemFile(IVelItem* item, EVelValidationStatus* status) {
    return Query(item, VARIANT_FALSE, status);
}

HRESULT CVelItemPlugin::Query(IVelItem* item, VARIANT_BOOL force, EVelValidationStatus* status) {
    return Answer(status, [&] { return Validate(Required(item).Text(ITEM_PROPERTY_URI, KYT_NS), m_kind, force); });
}

HRESULT CVelItemPlugin::ReadMetadata(BSTR path, IVelItem** item) {
    return Answer(item, [&] {
        const String file(BstrView(path));
        return ComPtr(OnFile(file, u"read", [&] { return ItemOf(file, m_kind); }).Raw());
    });
}

HRESULT CVelItemPlugin::WriteMetadata(BSTR path, IVelItem* item) {
    return RunAtBoundary([&] {
        const String file(BstrView(path));
        OnFile(file, u"write", [&] { WriteDifferences(file, m_kind, Required(item)); });
    });
}

HRESULT CVelItemPlugin::GetItemSubPath(IVelItem* item, BSTR* subPath) {
    return Answer(subPath, [&] {
        switch (m_kind) {
            case MediaKind::Audio: return Bstr(SubPathOfSong(Required(item)));
            case MediaKind::Image:
            case MediaKind::Video: return Bstr();
        }
        ThrowUnnamed("media kind");
    });
}

}  // namespace vel
