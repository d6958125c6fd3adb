// The input is the journal's file that lies beside a store's database, as bytes. Only the reader runs: no
// file is touched on account of what it reads.
#include "Fuzz.h"
#include "VelJournalFile.h"

#include <cstddef>
#include <cstdint>

namespace vel::test {
namespace {

using Contents = CVelJournalFile::SContents;

std::size_t StepCount(const Contents& contents) {
    std::size_t count = 0;
    for (const auto& segment : contents.segments) count += segment.steps.size();
    return count;
}

void CheckJournal(std::span<const std::uint8_t> bytes) {
    const Contents contents = CVelJournalFile::Parse(bytes);
    if (!contents.damage.empty()) return Require(contents.segments.empty(), "a damaged journal offers no step");
    Require(contents.wholeLength <= bytes.size(), "the whole records lie within the file");

    const Contents whole = CVelJournalFile::Parse(bytes.first(contents.wholeLength));
    Require(whole.damage.empty() && whole.wholeLength == contents.wholeLength, "the whole records read alike alone");
    Require(StepCount(whole) == StepCount(contents), "what follows the whole records holds no step");
    const Contents torn = CVelJournalFile::Parse(bytes.first(bytes.size() / 2));
    Require(torn.damage.empty(), "a sound journal cut short anywhere is sound");
}

}  // namespace
}  // namespace vel::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    vel::test::CheckJournal({bytes, size});
    return 0;
}
