#include "os/LockFile.h"

#include "os/Folders.h"
#include "os/NameHash.h"
#include "os/SystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vel::os {
namespace {

// Only for people who list the folder; the hash tells names apart.
String ReadableTail(StringView name) {
    constexpr std::size_t MaxLength = 64;
    String tail(name.substr(name.size() - std::min(name.size(), MaxLength)));
    for (char16_t& c : tail) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'Z') && !(c >= u'a' && c <= u'z')) c = u'_';
    }
    return tail;
}

}  // namespace

std::string LockFile::PathFor(StringView name, std::string_view extension) {
    return ToUtf8(Format(u"%s/%s-%016x", RuntimeFolder(), ReadableTail(name), NameHash(name))).append(extension);
}

LockFile::LockFile(const std::string& path)
    : m_file(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (m_file < 0) throw SystemError();
}

LockFile::~LockFile() {
    flock(m_file, LOCK_UN);  // Closing would not do while a forked child has the descriptor too.
    close(m_file);
}

void LockFile::LockExclusive() {
    if (TEMP_FAILURE_RETRY(flock(m_file, LOCK_EX)) != 0) throw SystemError();
}

void LockFile::LockShared() {
    if (TEMP_FAILURE_RETRY(flock(m_file, LOCK_SH)) != 0) throw SystemError();
}

bool LockFile::TryLockExclusive() noexcept {
    return flock(m_file, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace vel::os
