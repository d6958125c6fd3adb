// A name that the store chose for a file can be taken by someone else before the file gets there.
#include "FaultyDisk.h"
#include "SafetySupport.h"

namespace vel::test {
namespace {

// The photo's name went to another photo while it lay among the deleted, and the free name that the restore chose is
// taken too just before the move: it takes yet another, and leaves both files alone.
TEST(TakenName, RestoreChoosesAnotherFreeNameWhenItsChoiceIsTakenFirst) {
    const StoreClient store = OpenStore();
    const Item photo = store.Add(NewPhoto(u"in/sunset.jpg", u"Sunset"), EVelDataStoreAddFlags_CopyFiles);
    const String place = UriOf(photo);
    store.SoftDelete(photo);
    const Item namesake = store.Add(NewPhoto(u"in/sunset.jpg", u"Another sunset"), EVelDataStoreAddFlags_CopyFiles);
    ASSERT_EQ(UriOf(namesake), place);

    std::vector<DiskStep> steps;
    {
        const FaultyDisk disk(Fault::Occupy);
        store.Restore(store.GetDeleted(u"Image"));
        steps = disk.Steps();
    }
    const auto occupied = std::ranges::find(steps, "rename", &DiskStep::call);
    ASSERT_NE(occupied, steps.end());
    EXPECT_EQ(ReadFile(FromUtf8(occupied->target)), "another's");

    const String restored = UriOf(store.Fetch(photo));
    EXPECT_NE(restored, place);
    EXPECT_NE(ToUtf8(restored), occupied->target);
    EXPECT_EQ(ReadFile(restored), Photo(u"Sunset"));
    EXPECT_EQ(ReadFile(place), Photo(u"Another sunset"));
    EXPECT_THAT(store.GetDeleted(), testing::IsEmpty());
}

}  // namespace
}  // namespace vel::test
