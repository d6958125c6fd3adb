/*
 * Computes the MD5 of a file block by block, so that memory use does not grow with the file;
 * GetHash looks for the file first, GetHashMD5 opens it at once.
 */
#include "KorHashing.h"

#include "KorException.h"
#include "KorFile.h"
#include "KorFileUtilities.h"
#include "KorString.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1  // The hash tells files apart; it protects nothing.
#include <cryptopp/md5.h>

#include <array>

namespace vel {
namespace {

constexpr std::int64_t BlockSize = 32768;
// The loop counts whole blocks, so a partial hash must end on a block border: 2097152 / 32768 = 64
// blocks.
static_assert(CKorHashing::PartialLength % BlockSize == 0);

}  // namespace

String CKorHashing::GetHash(StringView path, bool partial) try {
    return CKorFileUtilities::FileExists(path) ? GetHashMD5(path, partial) : String();
}
KOR_FRAME

String CKorHashing::GetHashMD5(StringView path, bool partial) try {
    CKorFile file;
    file.Open(path, false);

    CryptoPP::Weak::MD5 md5;
    std::array<std::uint8_t, BlockSize> block;
    for (std::int64_t total = 0; !partial || total < PartialLength; total += BlockSize) {
        const std::int64_t count = file.ReadBytes(block.data(), BlockSize);
        md5.Update(block.data(), std::size_t(count));
        // A short block is the last; a file of exactly 32768 bytes takes a second read that
        // returns 0.
        if (count < BlockSize) break;
    }

    std::array<std::uint8_t, CryptoPP::Weak::MD5::DIGESTSIZE> digest;
    md5.Final(digest.data());
    return CKorStringHelper::BytesToHexString(digest);
}
KOR_FRAME

}  // namespace vel
