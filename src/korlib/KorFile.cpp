#include "KorFile.h"

#include "KorErrors.h"
#include "KorFileErrors.h"
#include "KorFileUtilities.h"
#include "os/Files.h"

namespace vel {

template <class Call>
auto CKorFile::Reporting(Call&& call, std::source_location where) const try {
    return call();
} catch (const os::SystemError& error) {
    throw SystemFailure(error, m_path, where);
}

CKorFile::CKorFile() = default;
CKorFile::~CKorFile() = default;

void CKorFile::OpenEx(StringView path, std::int32_t flags) try {
    const os::File::Options options{
        .read = !(flags & WriteOnly), .write = bool(flags & (WriteOnly | ReadWrite)), .create = bool(flags & Create)};
    if (options.write || options.create) {
        CKorFileUtilities::BuildDirectory(
            CKorFileUtilities::GetPathFromFilename(CKorFileUtilities::MakeAbsolutePath(path)));
    } else {
        CKorFileUtilities::CheckFileExists(path);
    }
    m_path = path;
    m_file = Reporting([&] { return std::make_unique<os::File>(CKorFileUtilities::GetUnicodePath(path), options); });
}
KOR_FRAME

void CKorFile::Open(StringView path, bool write) try { OpenEx(path, Binary | (write ? ReadWrite | Create : ReadOnly)); }
KOR_FRAME

void CKorFile::Close() {
    m_file.reset();
}

void CKorFile::CheckFileOpen() const try {
    if (!m_file) throw KorError(ErrFileNotOpen);
}
KOR_FRAME

std::int64_t CKorFile::ReadBytes(void* destination, std::int64_t count) try {
    CheckFileOpen();
    const std::span buffer(static_cast<std::uint8_t*>(destination), std::size_t(count));
    return std::int64_t(Reporting([&] { return m_file->Read(buffer); }));
}
KOR_FRAME

void CKorFile::WriteBytes(const void* source, std::int64_t count) try {
    CheckFileOpen();
    Reporting([&] { m_file->Write({static_cast<const std::uint8_t*>(source), std::size_t(count)}); });
}
KOR_FRAME

}  // namespace vel
