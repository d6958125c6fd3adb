/*
 * Stores journal records one after another in a locked file, with no header, frame or checksum
 * around them. Encode and Reader mirror each other, so a change to the layout must be made in
 * both. Open only notes the path; Lock or TryLock opens the file, and Read, Append and Truncate
 * count on that having happened. Clear and Release end the hold on the lock but keep the file open
 * for the next Lock.
 */
#include "VelFileJournal.h"

#include "KorException.h"
#include "os/Files.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <ranges>

namespace vel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record is its kind, then each path as its length in UTF-8 bytes (four, least significant first) and those bytes.
void PutText(Bytes& bytes, StringView text) {
    // The length counts UTF-8 bytes, not characters: "ä" is one char16_t but two bytes, so it is
    // stored as 2, 0, 0, 0 and then those two bytes.
    const std::string utf8 = ToUtf8(text);
    const auto length = std::uint32_t(utf8.size());
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(length >> shift));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
}

Bytes Encode(const CVelFileJournal::SRecord& record) {
    Bytes bytes{std::uint8_t(record.kind)};
    PutText(bytes, record.path);
    PutText(bytes, record.formerPath);
    return bytes;
}

class Reader {
public:
    explicit Reader(const Bytes& bytes) : m_bytes(bytes) {}

    std::optional<CVelFileJournal::SRecord> Next() {
        if (m_at >= m_bytes.size()) return std::nullopt;
        const auto kind = CVelFileJournal::Kind(m_bytes[m_at++]);
        auto path = Text();
        auto formerPath = Text();
        // The end of the data and a record cut short look alike to the caller, so nothing after a
        // torn record is read.
        if (!path || !formerPath) return std::nullopt;
        return CVelFileJournal::SRecord{kind, std::move(*path), std::move(*formerPath)};
    }

private:
    std::optional<String> Text() {
        // m_at never passes the end, so the unsigned subtraction cannot wrap.
        if (m_bytes.size() - m_at < 4) return std::nullopt;
        std::uint32_t length = 0;
        for (int shift = 0; shift < 32; shift += 8) length |= std::uint32_t(m_bytes[m_at++]) << shift;
        if (m_bytes.size() - m_at < length) return std::nullopt;
        const std::string utf8(reinterpret_cast<const char*>(m_bytes.data() + m_at), length);
        m_at += length;
        return FromUtf8(utf8);
    }

    const Bytes& m_bytes;
    std::size_t m_at = 0;
};

// Drops the newest step that `undone` names.
void DropUndone(std::vector<CVelFileJournal::SRecord>& records, const CVelFileJournal::SRecord& undone) {
    // The same two paths can occur in several steps, and the undo speaks of the last one, so the
    // search runs from the back.
    const auto reversed = std::views::reverse(records);
    const auto step = std::ranges::find_if(reversed, [&](const CVelFileJournal::SRecord& record) {
        return record.kind != CVelFileJournal::Kind::Token && record.path == undone.path &&
               record.formerPath == undone.formerPath;
    });
    // The base of a reverse iterator is the element after the one it shows; one step further on,
    // it is the element to erase.
    if (step != reversed.end()) records.erase(std::next(step).base());
}

}  // namespace

CVelFileJournal::CVelFileJournal() = default;
CVelFileJournal::~CVelFileJournal() = default;

void CVelFileJournal::Open(StringView path) {
    Close();
    m_path = path;
}

void CVelFileJournal::Close() {
    m_file.reset();
    m_path.clear();
    m_locked = false;
    m_written = false;
}

void CVelFileJournal::Lock() try {
    if (m_locked) return;
    OpenFile(true);
    m_file->Lock();
    m_locked = true;
}
KOR_FRAME

bool CVelFileJournal::TryLock() try {
    if (!m_locked && OpenFile(false)) m_locked = m_file->TryLock();
    return m_locked;
}
KOR_FRAME

// False when there is no file, and it was not to be created.
bool CVelFileJournal::OpenFile(bool create) {
    if (m_file) return true;
    // A mere try leaves no empty file behind.
    if (!create && !os::FindStatus(m_path)) return false;
    m_file = std::make_unique<os::File>(
        m_path, os::File::Options{.read = true, .write = true, .create = true, .append = true, .ownerOnly = true});
    return true;
}

std::vector<CVelFileJournal::SRecord> CVelFileJournal::Read() try {
    Bytes bytes(m_file->Size());
    m_file->Seek(0);
    // Shrinks the buffer to what was really read, so that its zero filling is not parsed as a
    // record.
    bytes.resize(m_file->Read(bytes));
    std::vector<SRecord> records;
    Reader reader(bytes);
    while (auto record = reader.Next()) {
        if (record->kind == Kind::Undone) {
            DropUndone(records, *record);
        } else if (record->kind != Kind::Cancelled) {
            records.push_back(std::move(*record));
        } else if (!records.empty()) {
            // Takes off whatever is newest, so a cancellation must directly follow its step: A, B,
            // Cancelled leaves A.
            records.pop_back();
        }
    }
    return records;
}
KOR_FRAME

void CVelFileJournal::Append(const SRecord& record) try {
    m_file->Write(Encode(record));
    m_written = true;
}
KOR_FRAME

void CVelFileJournal::Sync() try {
    // The flag stays set after a sync, until Truncate clears it.
    if (m_written) m_file->Sync();
}
KOR_FRAME

void CVelFileJournal::Truncate() try {
    if (m_written || m_file->Size() > 0) m_file->Resize(0);
    m_written = false;
}
KOR_FRAME

void CVelFileJournal::Clear() try {
    if (!m_locked) return;
    try {
        Truncate();
    } catch (...) {
        Release();
        throw;
    }
    Release();
}
KOR_FRAME

void CVelFileJournal::Release() try {
    if (!m_locked) return;
    // Cleared first, so that a failed Unlock is not tried again by a later call.
    m_locked = false;
    m_file->Unlock();
}
KOR_FRAME

}  // namespace vel
