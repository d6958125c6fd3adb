/*
 * Makes the stores, images and large media files that the benchmarks work on, and pushes them to
 * the disk before the timing starts. An image is derived from its number alone, so equal counts
 * give equal stores. A store of a given size is filled once per process as a master, and a
 * StoreCopy duplicates that folder and flushes the duplicate, which the benchmark may then change.
 * The two writers of large files check or patch the small sample first, then share WriteGrown to
 * append the filler and sync.
 */
#include "Stores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <system_error>

#include "Bytes.h"

namespace vel::bench {
namespace {

namespace fs = std::filesystem;

// The pictures are one hour apart: number 30 is taken on DATE 40001.25, has 2,000,030 bytes and
// rating 0, and its description says day 1, since the division there is between integers.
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

// The static map keeps a master folder until the process exits, and its nodes never move, so the
// returned reference stays valid when other sizes are added. The client that fills the store is a
// temporary, gone before the path is handed out for copying.
const fs::path& MasterStore(std::int64_t images) {
    static std::map<std::int64_t, ScratchFolder> masters;
    const auto [master, isNew] = masters.try_emplace(images);
    if (isNew) test::StoreClient(master->second.Path().u16string()).AddAll(NewImages(images));
    return master->second.Path();
}

// Bytes that no file system could compress away.
void WriteFiller(std::ofstream& file, std::int64_t count) {
    std::string block(std::size_t(1) << 20, '\0');
    std::minstd_rand random;
    std::ranges::generate(block, [&] { return char(random()); });
    // The last write is cut to what remains: 2.5 MiB takes two whole blocks and half of a third. A
    // count of zero or less writes nothing.
    for (; count > 0; count -= std::ssize(block)) file.write(block.data(), std::min(count, std::ssize(block)));
}

void WriteGrown(const fs::path& path, const std::string& start, std::int64_t size) {
    std::ofstream file(path, std::ios::binary);
    file << start;
    WriteFiller(file, size - std::ssize(start));
    // Closing writes out the stream's buffer and can itself fail, so the check comes after it.
    // SyncToDisk opens the file anew and could not reach bytes still held in that buffer.
    file.close();
    if (!file) throw std::runtime_error("Cannot write " + path.string());
    SyncToDisk(path);
}

// Of the box that begins there.
std::uint32_t BoxSizeAt(const std::string& film, std::size_t at) {
    std::uint32_t size = 0;
    for (std::size_t index = at; index < at + 4 && index < film.size(); ++index)
        size = size << 8 | static_cast<unsigned char>(film[index]);
    // In MP4, size 0 means "to the end of the file" and 1 means that a 64-bit size follows; both
    // are refused here. The limit also keeps the walk in WriteLargeFilm moving forward by at least
    // a header.
    if (size < 8) throw std::runtime_error("A box of the film has no size of its own.");
    return size;
}

}  // namespace

void WriteLargePhoto(const fs::path& path, const std::string& jpeg, std::int64_t size) {
    WriteGrown(path, jpeg, size);
}

void WriteLargeFilm(const fs::path& path, const std::string& mp4, std::int64_t size) {
    std::size_t last = 0;
    // Leaves `last` at the start of the final box. With boxes of 32, 800 and 5,000 bytes it is
    // 832, and growing the film to 10,000,000 bytes writes 9,999,168 into that box's size field.
    // What precedes the box keeps its place, so offsets into the media data still hold.
    for (std::size_t at = 0; at < mp4.size(); at += BoxSizeAt(mp4, at)) last = at;
    if (mp4.compare(last + 4, 4, "mdat") != 0) throw std::runtime_error("The film does not end with its media data.");
    const std::int64_t mediaData = size - std::int64_t(last);
    if (mediaData > std::int64_t(UINT32_MAX)) throw std::runtime_error("The film's media data needs a 64-bit size.");
    std::string grown = mp4;
    grown.replace(last, 4, test::BigEndian(mediaData, 4));
    WriteGrown(path, grown, size);
}

void SyncToDisk(const fs::path& path) {
    // Reading rights are enough for fsync, and they also let a folder be opened, which Flush
    // relies on.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) throw std::system_error(errno, std::generic_category(), path);
    fsync(file);
    close(file);
}

ScratchFolder::ScratchFolder() {
    std::string pattern = fs::temp_directory_path() / "vel-bench-XXXXXX";
    // mkdtemp replaces the X's in place and creates the folder, so the string must be writable and
    // holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code, remove_all reports a failure without throwing, which would end the
    // program in a destructor.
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
    // Multiplying before dividing spreads the picks evenly: 4 out of 1,000 are 0, 250, 500 and
    // 750. Asking for more than there are repeats some.
    for (std::int64_t index = 0; index < count; ++index) some.push_back(all.At(index * all.Count() / count));
    return some;
}

void ExpectCount(std::int64_t count, std::int64_t expected) {
    if (count != expected) throw std::runtime_error(ToUtf8(Format(u"Expected %d items, not %d.", expected, count)));
}

}  // namespace vel::bench
