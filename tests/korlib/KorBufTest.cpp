/*
 * Tests byte buffers backed by plain memory or by a safe array, and the loading of a resource into
 * such a buffer. A typed fixture runs the common expectations for both kinds, each time starting
 * from the four letters; what is peculiar to one kind is tested apart. Failures are thrown and
 * compared by their codes.
 */
#include "KorBufMalloc.h"
#include "KorBufSafeArray.h"
#include "KorMatchers.h"
#include "KorResource.h"

namespace vel::test {
namespace {

constexpr std::uint8_t Letters[]{'a', 'b', 'c', 'd'};

std::string TextOf(const CKorBuf& buffer) {
    return {buffer.Bytes().begin(), buffer.Bytes().end()};
}

template <class Buffer>
class KorBuf : public testing::Test {
protected:
    KorBuf() { buffer.Copy(Letters, 4); }
    Buffer buffer;
};
using BufferTypes = testing::Types<CKorBufMalloc, CKorBufSafeArray>;
TYPED_TEST_SUITE(KorBuf, BufferTypes, );

TYPED_TEST(KorBuf, ResizingKeepsTheContent) {
    this->buffer.Realloc(100'000);
    EXPECT_EQ(this->buffer.GetSize(), 100'000);
    // Shrinks before reading, as the bytes added by growing have no content that is checked.
    this->buffer.Realloc(3);
    EXPECT_EQ(TextOf(this->buffer), "abc");
    this->buffer.Realloc(0);
    EXPECT_EQ(TextOf(this->buffer), "");
}

TYPED_TEST(KorBuf, AssigningItselfDoesNothingAndAssigningNothingClears) {
    // Going through the base class allows a buffer of the other kind to be assigned as well.
    CKorBuf& target = this->buffer;
    const CKorBuf& same = this->buffer;
    target = same;
    EXPECT_EQ(TextOf(target), "abcd");
    target = CKorBufMalloc();
    EXPECT_EQ(target.GetSize(), 0);
}

TYPED_TEST(KorBuf, AFailedAllocationThrows) {
    EXPECT_EQ(ErrorCodeOf([&] { this->buffer.Realloc(-1); }), E_OUTOFMEMORY);
    EXPECT_EQ(TextOf(this->buffer), "abcd");
    // Unlike Realloc, which keeps the content when it fails, Alloc has already given up the old
    // content.
    EXPECT_EQ(ErrorCodeOf([&] { this->buffer.Alloc(-1); }), E_OUTOFMEMORY);
    EXPECT_EQ(this->buffer.GetSize(), 0);
}

TEST(KorBufMalloc, CopiesAreIndependentAndMovesKeepTheMemory) {
    CKorBufMalloc source(Letters);
    const CKorBufMalloc copy = source;
    std::uint8_t* const memory = source.GetBuf();
    memory[0] = 'x';
    const CKorBufMalloc moved = std::move(source);
    EXPECT_EQ(TextOf(copy), "abcd");
    // The same address proves that the memory was handed over, not copied.
    EXPECT_EQ(moved.GetBuf(), memory);
}

TEST(KorBufSafeArray, GivesItsMemoryOnlyWhileLocked) {
    CKorBufSafeArray buffer;
    EXPECT_EQ(ErrorCodeOf([&] { buffer.Lock(); }), 1015);
    EXPECT_EQ(ErrorCodeOf([&] { buffer.Realloc(1); }), E_INVALIDARG);
    buffer.Alloc(4);
    {
        CKorLockHolder access(buffer);
        EXPECT_NE(buffer.GetBuf(), nullptr);
        // A locked array must not be resized, since the pointer given out would no longer hold.
        EXPECT_EQ(ErrorCodeOf([&] { buffer.Realloc(1); }), DISP_E_ARRAYISLOCKED);
    }
    EXPECT_EQ(ErrorCodeOf([&] { buffer.GetBuf(); }), 2007);
}

TEST(KorBufSafeArray, TakesOverOrCopiesAnArray) {
    Variant array = Variant::Blob(Letters);
    const SAFEARRAY* const memory = array.parray;
    CKorBufSafeArray copy;
    // True asks for a copy, which leaves the array usable for the owner made next; that one takes
    // it over and empties the variant.
    copy.Attach(array, true);
    CKorBufSafeArray owner(array);

    EXPECT_EQ(array.vt, VT_EMPTY);
    EXPECT_EQ(owner.Detach().parray, memory);
    EXPECT_EQ(owner.Detach().vt, VT_EMPTY);
    EXPECT_EQ(TextOf(copy), "abcd");

    Variant text(u"no array");
    EXPECT_EQ(ErrorCodeOf([&] { copy.Attach(text, false); }), 1015);
    EXPECT_EQ(CKorBufSafeArray(CKorBufMalloc()).Detach().vt, VT_EMPTY);
}

TEST(KorResource, ReplacesTheBuffersContent) {
    const os::Resource module[]{{u"RT_RCDATA", 4, Letters}};
    // Larger than the resource, so the four letters found at the end show that the size was
    // replaced too, and that the failed load left them alone.
    CKorBufMalloc buffer(100);
    CKorResource::LoadBinaryResource(module, 4, u"RT_RCDATA", buffer);
    EXPECT_EQ(ErrorCodeOf([&] { CKorResource::LoadBinaryResource(module, 5, u"RT_RCDATA", buffer); }),
              HRESULT(0x80070716));
    EXPECT_EQ(TextOf(buffer), "abcd");
}

}  // namespace
}  // namespace vel::test
