/*
 * Writes journal entries as checksummed frames behind a versioned header, and reads them back as
 * segments, one for each transaction token. Append encodes an entry and puts it after the last
 * whole record. Read loads the file and has Parse check the header and then frame after frame,
 * while SegmentBuilder attaches steps and notes to their transactions. Both directions count the
 * steps from zero in file order, so the number that Append returns is the one that later notes
 * must carry. Read and Truncate set m_wholeLength and m_stepCount, on which the next Append
 * builds; Lock or TryLock must have opened the file first.
 */
#include "VelJournalFile.h"

#include "KorErrors.h"
#include "KorException.h"
#include "KorFileUtilities.h"
#include "os/Files.h"

#include <algorithm>
#include <array>
#include <ranges>

namespace vel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CVelJournalFile::Kind;

// The first bytes of the file. Those after the name catch a transfer that changes line ends or stops at a zero.
constexpr std::array<std::uint8_t, 12> Header{0x89, 'V', 'F', 'J', '\r', '\n', 0x1a, '\n', 1, 0, 0, 0};
// Bytes 0 to 7 are the signature; bytes 8 to 11 hold the version, least significant byte first.
constexpr std::size_t VersionAt = 8;
constexpr std::size_t FrameSize = 8;              // The length and the checksum of a record.
// Bounds a length read from the file, so that a garbled one is reported as damage and not mistaken
// for a record cut short.
constexpr std::uint32_t LargestRecord = 1 << 16;  // Two paths and a little more.

// Entry n is what byte n leaves after eight single-bit steps. Computed at compile time, it lets
// Crc32c do one lookup for a byte in place of those steps.
constexpr std::array<std::uint32_t, 256> CrcTable = [] {
    constexpr std::uint32_t Castagnoli = 0x82F63B78;  // The polynomial, bits reversed.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? Castagnoli : 0);
        table[byte] = crc;
    }
    return table;
}();

std::uint32_t Crc32c(std::span<const std::uint8_t> bytes) {
    // Starting from all ones makes leading zero bytes count; from zero, they would leave the value
    // unchanged.
    std::uint32_t crc = ~0u;
    for (const std::uint8_t byte : bytes) crc = CrcTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Read from a file, a kind byte may name no kind; past the reader, every record's kind is known.
bool IsKnown(Kind kind) {
    // Without a default case, a compiler that checks switches over enumerations can point out a
    // kind that is missing here.
    switch (kind) {
        case Kind::Token:
        case Kind::Committed:
        case Kind::Arrival:
        case Kind::Hidden:
        case Kind::Kept:
        case Kind::Staging:
        case Kind::Made:
        case Kind::Cancelled:
        case Kind::Undone: return true;
    }
    return false;
}

// Whether records of the kind are steps, which a transaction undoes or finishes, rather than notes on them, tokens, or
// of no kind at all.
bool IsStep(Kind kind) {
    // These must be the kinds that SegmentBuilder::Take hands to TakeStep. Append counts steps by
    // this function and the builder by that switch, so a difference would shift the numbers of all
    // later steps.
    switch (kind) {
        case Kind::Arrival:
        case Kind::Hidden:
        case Kind::Kept:
        case Kind::Staging: return true;
        case Kind::Token:
        case Kind::Committed:
        case Kind::Made:
        case Kind::Cancelled:
        case Kind::Undone: break;
    }
    return false;
}

[[noreturn]] void ThrowUnknownKind(Kind kind) {
    throw KorError(ErrUndefinedError)
        .With(u"Reason", u"a journal record of an unknown kind got past the reader")
        .With(u"Kind", std::int32_t(kind));
}

// Numbers are least significant byte first.
template <class Number>
void Put(Bytes& bytes, Number number) {
    // A 32-bit 258 becomes the bytes 2, 1, 0, 0.
    for (std::size_t shift = 0; shift < 8 * sizeof(Number); shift += 8) bytes.push_back(std::uint8_t(number >> shift));
}

// A text is its length in UTF-8 bytes and those bytes.
void PutText(Bytes& bytes, StringView text) {
    const std::string utf8 = ToUtf8(text);
    Put(bytes, std::uint32_t(utf8.size()));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
}

// A record's content is its kind, the step it speaks of, its two paths and its mark.
Bytes Encode(const CVelJournalFile::SFileJournalEntry& entry) {
    // Decode reads the same fields in the same order and widths. A changed layout needs a new
    // version in Header, or files in the former layout would be reported as failing their
    // checksum.
    Bytes content{std::uint8_t(entry.kind)};
    Put(content, entry.step);
    PutText(content, entry.path);
    PutText(content, entry.formerPath);
    Put(content, entry.mark.device);
    Put(content, entry.mark.node);
    Put(content, entry.mark.size);
    Put(content, std::uint64_t(entry.mark.written));

    Bytes framed;
    // The length counts the content alone, and the checksum does not cover the length, which Parse
    // checks by itself.
    Put(framed, std::uint32_t(content.size()));
    Put(framed, Crc32c(content));
    framed.insert(framed.end(), content.begin(), content.end());
    return framed;
}

// Reads the fields of one record's content. Each call fails, and returns false, once the content is used up.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> content) : m_content(content) {}

    template <class Number>
    bool Get(Number& number) {
        // Checked before anything is read, so a failed call leaves both the number and the
        // position as they were.
        if (m_content.size() - m_at < sizeof(Number)) return false;
        std::uint64_t value = 0;
        for (std::size_t shift = 0; shift < 8 * sizeof(Number); shift += 8)
            value |= std::uint64_t(m_content[m_at++]) << shift;
        number = Number(value);
        return true;
    }

    bool GetText(String& text) {
        std::uint32_t length = 0;
        if (!Get(length) || m_content.size() - m_at < length) return false;
        text = FromUtf8({reinterpret_cast<const char*>(m_content.data() + m_at), length});
        m_at += length;
        return true;
    }

    bool AtEnd() const { return m_at == m_content.size(); }

private:
    std::span<const std::uint8_t> m_content;
    std::size_t m_at = 0;
};

// Empty when the content is malformed.
std::optional<CVelJournalFile::SFileJournalEntry> Decode(std::span<const std::uint8_t> content) {
    // Needs at least one byte, which holds because Parse refuses a length of zero. The kind may
    // still be unknown here; Parse checks it next.
    CVelJournalFile::SFileJournalEntry entry{Kind(content[0])};
    FieldReader fields(content.subspan(1));
    CVelJournalFile::SMark& mark = entry.mark;
    // The operands run from left to right and stop at the first failure, so the fields are read in
    // the order in which Encode wrote them. AtEnd refuses content with bytes left over.
    const bool read = fields.Get(entry.step) && fields.GetText(entry.path) && fields.GetText(entry.formerPath) &&
                      fields.Get(mark.device) && fields.Get(mark.node) && fields.Get(mark.size) &&
                      fields.Get(mark.written) && fields.AtEnd();
    if (!read) return std::nullopt;
    return entry;
}

std::uint32_t ReadNumber(std::span<const std::uint8_t> bytes) {
    std::uint32_t number = 0;
    // The caller must pass at least four bytes, since first(4) is undefined on a shorter span.
    FieldReader(bytes.first(4)).Get(number);
    return number;
}

// Builds the segments from the records, in order. Each method returns why a record makes no sense, or nothing.
class SegmentBuilder {
public:
    explicit SegmentBuilder(CVelJournalFile::SContents& contents) : m_contents(contents) {}

    String Take(const CVelJournalFile::SFileJournalEntry& entry) {
        switch (entry.kind) {
            // A token opens a segment, and the steps that follow belong to it until the next
            // token.
            case Kind::Token: m_contents.segments.push_back({entry.path}); return {};
            case Kind::Committed: return TakeCommit(entry);
            case Kind::Arrival:
            case Kind::Hidden:
            case Kind::Kept:
            case Kind::Staging: return TakeStep(entry);
            case Kind::Made: return TakeNote(entry, [&](auto&, auto step) { return TakeMade(*step, entry); });
            case Kind::Cancelled:
                return TakeNote(entry, [](auto& segment, auto step) {
                    // The step goes, but stepCount is not lowered: after steps 0 and 1 and the
                    // cancellation of 1, the next step is still number 2, just as Append counts
                    // it.
                    segment.steps.erase(step);
                    return String();
                });
            case Kind::Undone:
                return TakeNote(entry, [&](auto&, auto step) {
                    step->undone = true;
                    // A node of zero is taken as no mark, and then `restored` keeps what it held.
                    if (entry.mark.node != 0) step->restored = entry.mark;
                    return String();
                });
        }
        ThrowUnknownKind(entry.kind);
    }

private:
    String TakeCommit(const CVelJournalFile::SFileJournalEntry& commit) {
        auto& segments = m_contents.segments;
        // Searches all segments, because a commit may name a transaction before the newest.
        const auto segment = std::ranges::find(segments, commit.path, &CVelJournalFile::SSegment::token);
        if (segment == segments.end()) return u"the commit of a transaction that it does not hold";
        segment->committed = true;
        return {};
    }

    String TakeStep(const CVelJournalFile::SFileJournalEntry& step) {
        if (m_contents.segments.empty()) return u"a step outside any transaction";
        // The numbers run on across segments, so a note can name its step without naming the
        // transaction.
        m_contents.segments.back().steps.push_back({step, m_contents.stepCount++});
        return {};
    }

    // Has `apply` take the note on the step that it speaks of.
    template <class Apply>
    String TakeNote(const CVelJournalFile::SFileJournalEntry& note, Apply&& apply) {
        if (m_contents.segments.empty()) return u"a step outside any transaction";
        for (auto& segment : m_contents.segments) {
            const auto step = std::ranges::find(segment.steps, note.step, &CVelJournalFile::SStep::number);
            // Returns at once, because `apply` may have erased the step, and the iterator is then
            // no longer valid.
            if (step != segment.steps.end()) return apply(segment, step);
        }
        return u"a note on a step that it does not hold";
    }

    static String TakeMade(CVelJournalFile::SStep& step, const CVelJournalFile::SFileJournalEntry& note) {
        // The step's own path is tried first, so the note goes to `made` should both paths be
        // equal.
        if (note.path == step.entry.path) {
            step.made = note.mark;
        } else if (note.path == step.entry.formerPath) {
            step.rewritten = note.mark;
        } else {
            return u"a note on a file that its step did not touch";
        }
        return {};
    }

    CVelJournalFile::SContents& m_contents;
};

String Damage(StringView why, std::uint64_t at) {
    return Format(u"%s, at byte %I64d", why, std::int64_t(at));
}

// What is wrong with the file's header; empty when it is sound, or cut short as by a first write that did not end.
String HeaderDamage(std::span<const std::uint8_t> bytes) {
    // A file of 5 bytes is compared over those 5, so a torn header still passes. One of 12 bytes
    // or more is compared over the signature only, so that another version gets its own message
    // below.
    const std::size_t compared = bytes.size() < Header.size() ? bytes.size() : VersionAt;
    if (!std::ranges::equal(bytes.first(compared), std::span(Header).first(compared)))
        return u"it does not begin as a journal of file operations does";
    if (bytes.size() < Header.size()) return {};
    if (const std::uint32_t version = ReadNumber(bytes.subspan(VersionAt));
        version != ReadNumber(std::span(Header).subspan(VersionAt)))
        return Format(u"its format has the unknown version %d", std::int32_t(version));
    return {};
}

}  // namespace

CVelJournalFile::SContents CVelJournalFile::Parse(std::span<const std::uint8_t> bytes) {
    SContents contents;
    contents.damage = HeaderDamage(bytes);
    // A file too short for the header is no damage; it simply yields no segments.
    if (!contents.damage.empty() || bytes.size() < Header.size()) return contents;

    SegmentBuilder builder(contents);
    std::size_t at = Header.size();
    // `at` is the end of the last whole record and never lies past the end of the data, so the
    // subtractions do not wrap. Fewer than 8 bytes left over are a torn frame, and are ignored.
    while (bytes.size() - at >= FrameSize) {
        const std::uint32_t length = ReadNumber(bytes.subspan(at)), checksum = ReadNumber(bytes.subspan(at + 4));
        if (length == 0 || length > LargestRecord) {
            contents.damage = Damage(u"a record has an impossible length", at);
            break;
        }
        if (bytes.size() - at - FrameSize < length) break;  // Cut short by the end of the file.
        const auto content = bytes.subspan(at + FrameSize, length);
        // The fields are decoded only once the checksum matches; a mismatch and malformed content
        // give the same damage.
        const auto entry = Crc32c(content) == checksum ? Decode(content) : std::nullopt;
        if (!entry) {
            contents.damage = Damage(u"a record fails its checksum", at);
            break;
        }
        if (!IsKnown(entry->kind)) {
            contents.damage = Damage(Format(u"a record is of the unknown kind %d", std::int32_t(entry->kind)), at);
            break;
        }
        if (String nonsense = builder.Take(*entry); !nonsense.empty()) {
            contents.damage = Damage(nonsense, at);
            break;
        }
        at += FrameSize + length;
    }
    if (contents.damage.empty()) {
        // With a 12-byte header, one record of 50 content bytes and 5 stray bytes after it, this
        // is 12 + 8 + 50 = 70, and the next Append cuts the stray bytes off.
        contents.wholeLength = at;
    } else {
        // One bad record discredits the whole file, so the caller gets no segments to act on, not
        // even those read before it.
        contents.segments.clear();
    }
    return contents;
}

CVelJournalFile::CVelJournalFile() = default;
CVelJournalFile::~CVelJournalFile() = default;

void CVelJournalFile::Open(StringView path) {
    Close();
    m_path = path;
}

void CVelJournalFile::Close() {
    m_file.reset();
    m_path.clear();
    m_locked = false;
    m_written = false;
}

void CVelJournalFile::Lock() try {
    if (m_locked) return;
    OpenFile(true);
    m_file->Lock();
    m_locked = true;
}
KOR_FRAME

bool CVelJournalFile::TryLock() try {
    if (!m_locked && OpenFile(false)) m_locked = m_file->TryLock();
    return m_locked;
}
KOR_FRAME

// False when there is no file, and it was not to be created.
bool CVelJournalFile::OpenFile(bool create) {
    if (m_file) return true;
    if (!create && !os::FindStatus(m_path)) return false;
    m_file = std::make_unique<os::File>(
        m_path, os::File::Options{.read = true, .write = true, .create = true, .append = true, .ownerOnly = true});
    return true;
}

CVelJournalFile::SContents CVelJournalFile::Read() try {
    Bytes bytes(m_file->Size());
    m_file->Seek(0);
    bytes.resize(m_file->Read(bytes));
    SContents contents = Parse(bytes);
    // For a damaged file the whole size counts, so that CutBack does not cut away any of its
    // content.
    m_wholeLength = contents.damage.empty() ? contents.wholeLength : bytes.size();
    m_stepCount = contents.stepCount;
    return contents;
}
KOR_FRAME

std::uint32_t CVelJournalFile::Append(const SFileJournalEntry& entry) try {
    Bytes bytes = Encode(entry);
    try {
        CutBack();
        // The header goes out in the same write as the first record, also after Truncate has
        // emptied the file.
        if (m_wholeLength == 0) bytes.insert(bytes.begin(), Header.begin(), Header.end());
        m_file->Write(bytes);
    } catch (...) {
        // Part of the record may have reached the file, so a later Sync or Truncate must not pass
        // over it.
        m_written = true;
        try {
            // Should this fail too, m_wholeLength still marks the last whole record, and the next
            // Append cuts the file back before it writes.
            CutBack();
        }
        KOR_CLEANUP_FRAME
        throw KorCaught().With(u"File", m_path);
    }
    m_written = true;
    m_wholeLength += bytes.size();
    // For notes and tokens the result is 0, which is also the number of the first step, so it
    // means something only for a step.
    return IsStep(entry.kind) ? m_stepCount++ : 0;
}
KOR_FRAME

// Whatever a failed write left after the last whole record goes.
void CVelJournalFile::CutBack() {
    // Also drops a torn record that a killed process left. It relies on m_wholeLength being
    // current, since whole records beyond it would go as well.
    if (m_file->Size() != m_wholeLength) m_file->Resize(m_wholeLength);
}

void CVelJournalFile::Sync() try {
    if (!m_written) return;
    m_file->Sync();
    // Cleared only after success, so a failed sync is made again by the next call, while a call
    // with nothing new costs nothing.
    m_written = false;
}
KOR_FRAME

void CVelJournalFile::Truncate() try {
    // The flag is false after a Sync, and also when the records came from another process, so the
    // size is asked as well.
    if (m_written || m_file->Size() > 0) m_file->Resize(0);
    m_written = false;
    // From zero, the next Append writes the header again and numbers its step 0.
    m_wholeLength = 0;
    m_stepCount = 0;
}
KOR_FRAME

void CVelJournalFile::Clear() try {
    if (!m_locked) return;
    try {
        Truncate();
    } catch (...) {
        // The lock goes even when the file could not be emptied, so that others do not wait for
        // it; the records then remain for the next holder to read.
        Release();
        throw;
    }
    Release();
}
KOR_FRAME

void CVelJournalFile::Release() try {
    if (!m_locked) return;
    // Cleared before the call, so that a failed Unlock is not repeated.
    m_locked = false;
    m_file->Unlock();
}
KOR_FRAME

String CVelJournalFile::KeepAside() try {
    // Copies the bytes as they are, without parsing them, and leaves the journal itself unchanged.
    Bytes bytes(m_file->Size());
    m_file->Seek(0);
    bytes.resize(m_file->Read(bytes));
    String aside = m_path + u".damaged";
    CKorFileUtilities::MakeFilenameUnique(aside, MaxFilenameLength);
    {
        // The block closes the copy before its folder is synced.
        os::File copy(aside, {.write = true, .create = true, .ownerOnly = true});
        copy.Write(bytes);
        copy.Sync();
    }
    // Syncing a file need not make its new name in the folder durable, so without this a power cut
    // could lose the copy.
    CKorFileUtilities::SyncToDisk(CKorFileUtilities::GetPathFromFilename(aside));
    return aside;
}
KOR_FRAME

}  // namespace vel
