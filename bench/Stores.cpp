#include "Stores.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <system_error>

namespace vel::bench {
namespace {

namespace fs = std::filesystem;

Item NewImage(std::int64_t number) {
    constexpr DATE FirstDay = 40'000;
    const DATE taken = FirstDay + double(number) / 24;

    Item image = test::NewItem(SCHEMA_TYPE_IMAGE, Format(u"Holiday picture %d", number), ITEM_TYPE_IMAGE_JPEG);
    image.Set(ITEM_PROPERTY_CREATIONDATE, KYT_NS, Variant::Date(taken));
    image.Set(ITEM_PROPERTY_SIZE, KYT_NS, 2'000'000 + number);
    image.Set(MEDIAITEM_PROPERTY_CAPTUREDATE, KYT_NS, Variant::Date(taken));
    image.Set(MEDIAITEM_PROPERTY_DESCRIPTION, KYT_NS, Format(u"By the harbour, on day %d", number / 24));
    image.Set(MEDIAITEM_PROPERTY_WIDTH, KYT_NS, 4000);
    image.Set(MEDIAITEM_PROPERTY_HEIGHT, KYT_NS, 3000);
    image.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, number % 5);
    image.Set(IMAGE_PROPERTY_MAKE, KYT_NS, u"Vantrel");
    image.Set(IMAGE_PROPERTY_MODEL, KYT_NS, u"Pocket 200");
    image.Set(IMAGE_PROPERTY_FNUMBER, KYT_NS, 2.8);
    return image;
}

const fs::path& MasterStore(std::int64_t images) {
    static std::map<std::int64_t, ScratchFolder> masters;
    const auto [master, isNew] = masters.try_emplace(images);
    if (isNew) test::StoreClient(master->second.Path().u16string()).AddAll(NewImages(images));
    return master->second.Path();
}

}  // namespace

void SyncToDisk(const fs::path& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) throw std::system_error(errno, std::generic_category(), path);
    fsync(file);
    close(file);
}

ScratchFolder::ScratchFolder() {
    std::string pattern = fs::temp_directory_path() / "vel-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void ScratchFolder::Flush() const {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_path)) SyncToDisk(entry.path());
}

StoreCopy::StoreCopy(std::int64_t images) {
    fs::copy(MasterStore(images), Path(), fs::copy_options::recursive);
    Flush();
}

ItemList NewImages(std::int64_t count) {
    ItemList images = ItemList::Create();
    for (std::int64_t number = 0; number < count; ++number) images.Add(NewImage(number));
    return images;
}

std::vector<Item> SomeImages(const test::StoreClient& client, std::int64_t count) {
    const ItemList all = client.GetList(SCHEMA_TYPE_IMAGE);
    std::vector<Item> some;
    for (std::int64_t index = 0; index < count; ++index) some.push_back(all.At(index * all.Count() / count));
    return some;
}

void ExpectCount(std::int64_t count, std::int64_t expected) {
    if (count != expected) throw std::runtime_error(ToUtf8(Format(u"Expected %d items, not %d.", expected, count)));
}

}  // namespace vel::bench
