// What is measured, and what each figure must reach. A benchmark's argument is the number of images in its store.
#include <malloc.h>

#include <filesystem>
#include <fstream>

#include "MediaFiles.h"
#include "PlainSQLite.h"
#include "Scoreboard.h"
#include "Stores.h"

namespace vel::bench {
namespace {

using benchmark::State;
using test::StoreClient;

constexpr std::int64_t Few = 1'000, Many = 10'000, SmallStore = 10'000, LargeStore = 100'000;

template <int Rounds>
void Once(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(Rounds)->UseManualTime();
}

template <int Rounds>
void InBothStores(benchmark::internal::Benchmark* benchmark) {
    Once<Rounds>(benchmark->Arg(SmallStore)->Arg(LargeStore));
}

std::string InStore(const std::string& work, const State& state) {
    return work + " (store of " + Grouped(state.range()) + ")";
}

String ByGuid(const Item& item) {
    return Format(u"Item.GUID = \"%s\"", item.Guid());
}

Round PerUnit(std::int64_t units, Round round) {
    return {round.ours / double(units), round.floor / double(units)};
}

// Adding

void Add(State& state) {
    const std::int64_t count = state.range();
    Recording recording =
        Record(StoreCopy(0).Path(), [&](const StoreClient& client) { client.AddAll(NewImages(count)); });
    std::erase_if(recording.statements, [](const Statement& statement) {
        const std::string& text = statement.text;
        return !text.starts_with("INSERT") && !text.starts_with("BEGIN") && !text.starts_with("COMMIT");
    });

    Compare(state, "Add " + Grouped(count) + " in one call, per item", 1.25, [&] {
        const StoreCopy ours(0), floor(0);
        const StoreClient client = ours.Open();
        const PlainSQLite plain(floor.Path(), recording.settings);
        const ItemList images = NewImages(count);
        return PerUnit(count,
                       Race(Timing([&] { client.AddAll(images); }), Timing([&] { plain.Run(recording.statements); })));
    });
}
BENCHMARK(Add)->Apply(InBothStores<7>);

// Fetching

struct Fetch {
    String query{};
    String ordering{};
};

// The time includes releasing the results. The floor reads every column of every row, as the store must.
void CompareFetches(State& state, const std::string& work, const StoreCopy& store, const std::vector<Fetch>& fetches,
                    std::int64_t itemsEach) {
    const auto fetchAll = [&](const StoreClient& client) {
        for (const Fetch& fetch : fetches)
            ExpectCount(client.GetList(SCHEMA_TYPE_IMAGE, fetch.query, fetch.ordering).Count(), itemsEach);
    };
    const Recording recording = Record(store.Path(), fetchAll);
    ExpectCount(std::ssize(recording.statements), std::ssize(fetches));

    const StoreClient client = store.Open();
    const PlainSQLite plain(store.Path(), recording.settings);
    const auto runFloor = [&] { plain.Run(recording.statements, PlainSQLite::Read); };
    Compare(state, InStore(work, state), 1.25,
            [&] { return PerUnit(std::ssize(fetches), Race(Timing([&] { fetchAll(client); }), Timing(runFloor))); });
}

void GetAll(State& state) {
    CompareFetches(state, "Get all images", StoreCopy(state.range()), {Fetch()}, state.range());
}
BENCHMARK(GetAll)->Apply(InBothStores<9>);

void GetOne(State& state) {
    const StoreCopy store(state.range());
    std::vector<Fetch> fetches;
    for (const Item& image : SomeImages(store.Open(), Few)) fetches.push_back({ByGuid(image)});
    CompareFetches(state, "Get one by GUID", store, fetches, 1);
}
BENCHMARK(GetOne)->Apply(InBothStores<11>);

void GetNewest(State& state) {
    CompareFetches(state, "Get the newest 50", StoreCopy(state.range()),
                   {{.ordering = u"ORDER BY Item.CreationDate DESC LIMIT 50"}}, 50);
}
BENCHMARK(GetNewest)->Apply(InBothStores<9>);

// Changing

// Each changes the images in one call, and returns the time of that call.
using Change = double (*)(const StoreClient& client, const std::vector<Item>& images);

double Update(const StoreClient& client, const std::vector<Item>& images) {
    for (const Item& image : images) {
        image.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"A better title");
        image.Set(MEDIAITEM_PROPERTY_RATING, KYT_NS, 5);
    }
    return Time([&] { client.Update(images); });
}

double Delete(const StoreClient& client, const std::vector<Item>& images) {
    return Time([&] { client.Delete(images); });
}

double SoftDelete(const StoreClient& client, const std::vector<Item>& images) {
    return Time([&] { client.SoftDelete(images); });
}

double Restore(const StoreClient& client, const std::vector<Item>& images) {
    client.SoftDelete(images);
    const std::vector<Item> copies = client.GetDeleted(u"Item.GUID");
    ExpectCount(std::ssize(copies), std::ssize(images));
    return Time([&] { client.Restore(copies); });
}

// An update marks what it is given, so each round gets items of its own.
std::vector<Item> Duplicates(const std::vector<Item>& items, std::size_t stride = 1) {
    std::vector<Item> duplicates;
    for (std::size_t index = 0; index < items.size(); index += stride) duplicates.push_back(items[index].Duplicate());
    return duplicates;
}

void AgainstSQLite(State& state, const std::string& name, Change change) {
    const std::vector<Item> images = SomeImages(StoreCopy(state.range()).Open(), Few);
    const auto changeCopies = [&](const StoreClient& client) { return change(client, Duplicates(images)); };
    const Recording recording = Record(StoreCopy(state.range()).Path(), changeCopies);

    Compare(state, InStore(name + " 1,000 in one call, per item", state), 1.25, [&] {
        const StoreCopy ours(state.range()), floor(state.range());
        const PlainSQLite plain(floor.Path(), recording.settings);
        const StoreClient client = ours.Open();
        return PerUnit(Few,
                       Race([&] { return changeCopies(client); }, Timing([&] { plain.Run(recording.statements); })));
    });
}
BENCHMARK_CAPTURE(AgainstSQLite, Update, "Update", Update)->Apply(InBothStores<9>);
BENCHMARK_CAPTURE(AgainstSQLite, Delete, "Delete", Delete)->Apply(InBothStores<9>);

// The side of 1,000 is one short call, which a slow flush or a busy moment of the machine can slow by a third. It is
// timed before and after the side of 10,000, and counts with the mean of the two.
void CompareManyWithFew(State& state, const std::string& work, const std::function<double(std::int64_t)>& timeOf) {
    Compare(state, work, 1.5, [&] {
        const double fewBefore = timeOf(Few), many = timeOf(Many), fewAfter = timeOf(Few);
        return Round{.ours = many / Many, .floor = (fewBefore + fewAfter) / 2 / Few};
    });
}

void Scaling(State& state, const std::string& name, Change change) {
    const std::vector<Item> images = SomeImages(StoreCopy(state.range()).Open(), Many);
    CompareManyWithFew(state, InStore(name + " 10,000 against 1,000, per item", state), [&](std::int64_t count) {
        const StoreCopy store(state.range());
        return change(store.Open(EVelDataStoreInitFlags_EnableSoftDelete), Duplicates(images, Many / count));
    });
}
BENCHMARK_CAPTURE(Scaling, Update, "Update", Update)->Apply(InBothStores<9>);
BENCHMARK_CAPTURE(Scaling, Delete, "Delete", Delete)->Apply(InBothStores<9>);
BENCHMARK_CAPTURE(Scaling, SoftDelete, "Soft delete", SoftDelete)->Apply(InBothStores<9>);
BENCHMARK_CAPTURE(Scaling, Restore, "Restore", Restore)->Apply(InBothStores<9>);

// Rescanning

void WritePictures(const ScratchFolder& folder, std::int64_t count) {
    for (std::int64_t number = 0; number < count; ++number) {
        const std::string name = "picture" + std::to_string(number);
        std::ofstream(folder.Path() / (name + ".jpg"), std::ios::binary) << test::Jpeg({.description = name});
    }
}

// A rescan commits each new file by itself, unless the client has begun a transaction. Here it has, or the time of the
// commits would hide all else.
double TimeOfRescan(const StoreClient& client) {
    return Time([&] {
        client.Begin();
        client.Rescan();
        client.Commit();
    });
}

void Rescan(State& state, const std::string& name, bool filesAreKnown) {
    const ScratchFolder many, few;
    WritePictures(many, Many);
    WritePictures(few, Few);

    CompareManyWithFew(state, "Rescan 10,000 " + name + " files against 1,000, per file", [&](std::int64_t count) {
        const StoreCopy store(0);
        const StoreClient client = store.Open();
        client.Watch((count == Many ? many : few).Path().u16string());
        const double adding = TimeOfRescan(client);
        ExpectCount(client.Count(SCHEMA_TYPE_IMAGE), count);
        return filesAreKnown ? TimeOfRescan(client) : adding;
    });
}
BENCHMARK_CAPTURE(Rescan, New, "new", false)->Apply(Once<9>);
BENCHMARK_CAPTURE(Rescan, Known, "known", true)->Apply(Once<9>);

// Files

// A copy whose content and name are on the disk, as a program that copies photos for safe keeping makes it.
void CopyLastingly(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::filesystem::copy_file(source, target);
    SyncToDisk(target);
    SyncToDisk(target.parent_path());
}

// Each photo is a call, and so a transaction, of its own: the journal of file operations costs the most there.
void AddCopyingFiles(State& state) {
    const ScratchFolder photos;
    WritePictures(photos, Few);
    Compare(state, "Add 1,000 photos a call each, copying their files in, against copying the files alone, per photo",
            8, [&] {
                const StoreCopy ours(0);
                const ScratchFolder floor;
                const StoreClient client = ours.Open();
                const auto addAll = [&] {
                    for (const auto& photo : std::filesystem::directory_iterator(photos.Path()))
                        client.Add(test::FileItem(photo.path().u16string()), EVelDataStoreAddFlags_CopyFiles);
                };
                const auto copyAll = [&] {
                    for (const auto& photo : std::filesystem::directory_iterator(photos.Path()))
                        CopyLastingly(photo.path(), floor.Path() / photo.path().filename());
                };
                return PerUnit(Few, Race(Timing(addAll), Timing(copyAll)));
            });
}
BENCHMARK(AddCopyingFiles)->Apply(Once<5>);

// Large files

constexpr std::int64_t LargeFile = 300'000'000;

// Each take's title has the length of the first, so that no format has to make room for it.
String TitleOfTake(int take) {
    return Format(u"Harbour, take %04d", take);
}

// Kept where it is, as a library of the user's own folders keeps its files.
Item AddKept(const StoreClient& client, const std::filesystem::path& file, StringView schemaType) {
    const Item item = client.Add(test::FileItem(file.u16string()), EVelDataStoreAddFlags_KeepOriginalFiles);
    ExpectCount(std::ssize(client.Get(schemaType, ByGuid(item))), 1);
    return item;
}

// Throws unless the file holds the title, as the store reads it, and has all of its bytes still.
void ExpectWritten(const StoreClient& client, const std::filesystem::path& file, const String& title) {
    const String written = test::TitleOf(client.ReadFileMetadata(file.u16string()));
    const auto size = std::int64_t(std::filesystem::file_size(file));
    if (written != title || size < LargeFile)
        throw std::runtime_error(ToUtf8(
            Format(u"%s holds the title \"%s\", not \"%s\", in %d bytes.", file.u16string(), written, title, size)));
}

std::string SmallPhoto() {
    return test::Jpeg({.title = ToUtf8(TitleOfTake(0))});
}

std::string SmallFilm() {
    return test::Mp4({.title = ToUtf8(TitleOfTake(0))});
}

// Of this process's memory, in bytes: "VmRSS" for what it holds, "VmHWM" for the most since ResetPeakMemory.
double ResidentMemory(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ':')) return std::stod(line.substr(field.size() + 1)) * 1024;
    }
    throw std::runtime_error("The kernel does not tell the memory of the process.");
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

using WriteLarge = void (*)(const std::filesystem::path& path, const std::string& small, std::int64_t size);

// What any update that keeps a file whole through a crash must do at the least: write a copy, have it reach the disk,
// and rename it over the file, which frees the former version.
void ReplaceLastingly(const std::filesystem::path& file) {
    const std::filesystem::path copy = file.parent_path() / ("copy of " + file.filename().string());
    std::filesystem::copy_file(file, copy);
    SyncToDisk(copy);
    std::filesystem::rename(copy, file);
    SyncToDisk(file.parent_path());
}

void UpdateOfLargeFile(State& state, const std::string& kind, StringView schemaType, const std::string& name,
                       std::string (*small)(), WriteLarge writeLarge) {
    const ScratchFolder folder;
    const std::filesystem::path file = folder.Path() / name, floorFile = folder.Path() / ("floor's " + name);
    writeLarge(file, small(), LargeFile);
    CopyLastingly(file, floorFile);
    const StoreCopy store(0);
    const StoreClient client = store.Open();
    const Item item = AddKept(client, file, schemaType);

    int take = 0;
    ResetPeakMemory();
    const double memory = ResidentMemory("VmRSS");
    Compare(state, "Update of one text in a 300 MB " + kind + ", against replacing it by a copy with its syncs", 1.25,
            [&] {
                const String title = TitleOfTake(++take);
                item.Set(ITEM_PROPERTY_TITLE, KYT_NS, title);
                const Round round =
                    Race(Timing([&] { client.Update(item); }), Timing([&] { ReplaceLastingly(floorFile); }));
                ExpectWritten(client, file, title);
                return round;
            });
    // Far less than the file: its bytes pass through the memory a block at a time, if at all.
    constexpr double MemoryTarget = 64 << 20;
    ScoreBytes(state, "Peak memory growth over those updates of the " + kind, ResidentMemory("VmHWM") - memory,
               MemoryTarget);
}
BENCHMARK_CAPTURE(UpdateOfLargeFile, Photo, "photo", SCHEMA_TYPE_IMAGE, "harbour.jpg", SmallPhoto, WriteLargePhoto)
    ->Apply(Once<5>);
BENCHMARK_CAPTURE(UpdateOfLargeFile, Film, "film", SCHEMA_TYPE_VIDEO, "harbour.mp4", SmallFilm, WriteLargeFilm)
    ->Apply(Once<5>);

// The count of accesses is the store's own, which no file holds.
void UpdateOfLargeFileWritingNothing(State& state) {
    const ScratchFolder folder;
    const std::filesystem::path largeFile = folder.Path() / "large.jpg", smallFile = folder.Path() / "small.jpg";
    WriteLargePhoto(largeFile, SmallPhoto(), LargeFile);
    std::ofstream(smallFile, std::ios::binary) << SmallPhoto();
    const StoreCopy store(0);
    const StoreClient client = store.Open();
    const Item large = AddKept(client, largeFile, SCHEMA_TYPE_IMAGE),
               small = AddKept(client, smallFile, SCHEMA_TYPE_IMAGE);

    int accesses = 0;
    Compare(state, "An update that writes nothing into a 300 MB file, against one into a small file", 1.5, [&] {
        ++accesses;
        for (const Item& item : {large, small}) item.Set(MEDIAITEM_PROPERTY_ACCESSCOUNT, KYT_NS, accesses);
        return Race(Timing([&] { client.Update(large); }), Timing([&] { client.Update(small); }));
    });
    for (const Item& item : {large, small}) {
        if (client.Fetch(item).Int(MEDIAITEM_PROPERTY_ACCESSCOUNT, KYT_NS) != accesses)
            throw std::runtime_error("The store did not count every access.");
    }
}
BENCHMARK(UpdateOfLargeFileWritingNothing)->Apply(Once<9>);

// Extending

// A schema document of so many no-store namespaces, each new to the store.
String NostoreNamespaces(std::int64_t count) {
    String xml = u"<schema>";
    for (std::int64_t number = 0; number < count; ++number)
        AppendFormat(xml, u"<nostoresnamespace>urn:scratch:%I64d</nostoresnamespace>", number);
    return xml + u"</schema>";
}

std::int64_t CountNostoreNamespaces(const StoreClient& client) {
    Variant namespaces;
    Check(client.Config()->get_NoStoreNamespaces(&namespaces));
    LONG last = -1;
    Check(SafeArrayGetUBound(namespaces.parray, 1, &last));
    return last + 1;
}

void ExtendWithNostoreNamespaces(State& state) {
    const String many = NostoreNamespaces(Many), few = NostoreNamespaces(Few);
    CompareManyWithFew(state, "Extend with 10,000 no-store namespaces against 1,000, per namespace",
                       [&](std::int64_t count) {
                           const StoreCopy store(0);
                           const StoreClient client = store.Open();
                           const std::int64_t builtIn = CountNostoreNamespaces(client);
                           const double time = Time([&] { client.ExtendSchema(count == Many ? many : few); });
                           ExpectCount(CountNostoreNamespaces(client), builtIn + count);
                           return time;
                       });
}
BENCHMARK(ExtendWithNostoreNamespaces)->Apply(Once<9>);

// Opening

double TimeOfInit(const StoreCopy& store) {
    const StoreClient client;
    return Time([&] { client.Open(store.Path().u16string()); });
}

void Init(State& state) {
    const StoreCopy large(LargeStore), empty(0);
    Compare(state, "Init of a store of 100,000 against an empty one", 1.5,
            [&] { return Race([&] { return TimeOfInit(large); }, [&] { return TimeOfInit(empty); }); });
}
BENCHMARK(Init)->Apply(Once<21>);

// Memory

// With the allocator's own overhead.
double HeapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd);
}

void MemoryOfImage(State& state) {
    const StoreCopy store(LargeStore);
    const StoreClient client = store.Open();
    ItemList images;
    while (state.KeepRunning()) images = client.GetList(SCHEMA_TYPE_IMAGE);

    const double holding = HeapInUse();
    images = {};
    ScoreBytes(state, "Memory of a fetched image", (holding - HeapInUse()) / LargeStore, 1536);
}
BENCHMARK(MemoryOfImage)->Iterations(1);

// They leave the store as large as it was, so its page cache has no reason to grow.
void MakeTenCalls(const StoreClient& client, const Item& image) {
    Update(client, client.Get(u"Image*", ByGuid(image)));
    client.Count(SCHEMA_TYPE_LINK);
    client.Begin();
    const Item added = client.Add(NewImages(1).At(0));
    client.Add(test::NewLink(added, image));
    client.Delete(added);
    client.Abort();
    client.Get(SCHEMA_TYPE_LINK, {}, u"order by Link.Ordinal asc");
    try {
        client.Get(SCHEMA_TYPE_IMAGE, u"no query");
    } catch (const ComError&) {  // Failing must not leak either.
    }
}

void MemoryGrowth(State& state) {
    const StoreCopy store(SmallStore);
    const StoreClient client = store.Open(EVelDataStoreInitFlags_FavorSpeedOverRobustness);
    const Item image = SomeImages(client, 1).front();
    for (int warmUp = 0; warmUp < 1'000; ++warmUp) MakeTenCalls(client, image);

    const double before = HeapInUse();
    while (state.KeepRunning()) MakeTenCalls(client, image);
    // Freed blocks in the allocator's caches count as in use. The least leak in one of the calls is ten times this.
    constexpr double Noise = 32'000;
    ScoreBytes(state, "Memory growth over 100,000 mixed calls, in all", HeapInUse() - before, Noise);
}
BENCHMARK(MemoryGrowth)->Iterations(10'000);

}  // namespace
}  // namespace vel::bench
