/*
 * Builds one store with fixed contents per process and puts each question of the fuzz targets to
 * it through Ask. Ask turns a refusal into an empty optional, after checking that the refusal is
 * deliberate and the SQL was readable. Whether or not the store answered, it then checks through a
 * second SQLite connection that the question left no lock and no change. The store must be filled
 * before that connection opens, because its first reading is the baseline.
 */
#include "SampleStore.h"

#include "SchemaXml.h"

#include <sqlite3.h>

#include <memory>

namespace vel::test {
namespace {

// Random GUIDs would make one run differ from the next.
String NextGuid() {
    // Counts on through the whole process, so a GUID depends on the order of the calls. The number
    // is hexadecimal and starts at 1: the tenth call gives {0000000a-0000-4000-8000-000000000000}.
    static int count = 0;
    return Format(u"{%08x-0000-4000-8000-000000000000}", ++count);
}

Item Sample(StringView type, StringView title, std::int32_t size) {
    Item item = NewItem(type, title);
    item.SetGuid(NextGuid());
    item.Set(ITEM_PROPERTY_SIZE, KYT_NS, size);
    return item;
}

Item Related(const Item& from, const Item& to, StringView relation) {
    Item link = NewLink(from, to);
    link.SetGuid(NextGuid());
    link.Set(LINK_PROPERTY_RELATION, KYT_NS, relation);
    return link;
}

StoreClient MakeSampleStore() {
    const StoreClient store(ScratchPath(u"sample"), QuietStoreFlags);
    const String review = Type(u"Review", AspectOf(u"MediaItem") + Prop(u"Reviewer") + Prop(u"Scan", u"type='blob'"));
    const String poster = Flattened(u"Poster", Parent(u"Image") + Prop(u"Paper") + FlatAspect(u"Review") +
                                                   PreCalc(u"Edge", u"max", {u"MediaItem.Width", u"MediaItem.Height"}));
    // The Poster type has to exist before the item below can be added.
    store.ExtendSchema(u"<schema>" + review + poster + u"</schema>");
    AddSampleItems(store);

    // The title holds an apostrophe, quotes, a percent sign, a tab and a backslash, which can all
    // have a meaning in a query, a pattern or an escape. The size of 500 puts the item above the
    // 250 at which the query target splits answers.
    const Item item = Sample(u"Poster", u"It's \"100%\"\t\\", 500);
    item.Set(u"Width", KYT_NS, 70);
    item.Set(u"Height", KYT_NS, 100);
    item.Set(u"Reviewer", TestNs, u"Åsa");
    // The zero byte shows whether a blob is handled by its length and not as a terminated string.
    item.Set(u"Scan", TestNs, Variant::Blob(std::vector<std::uint8_t>{0, 1, 255}));
    store.Add(item);
    return store;
}

// A second connection to the database, as another process would have it.
class Onlooker {
public:
    explicit Onlooker(StringView file) {
        sqlite3* database = nullptr;
        Require(sqlite3_open(ToUtf8(file).c_str(), &database) == SQLITE_OK, "the database opens");
        m_database.reset(database);
        m_version = DataVersion();
    }

    void RequireUntouched() const {
        // Fails at once while another connection holds a conflicting lock, as no busy timeout is
        // set. The rollback releases the lock so that the store can go on.
        Require(Run("BEGIN EXCLUSIVE; ROLLBACK"), "a Get leaves no lock behind");
        // SQLite changes data_version for commits made by other connections, not for one's own,
        // which is why this needs a connection apart from the store's.
        Require(DataVersion() == m_version, "a Get writes nothing");
    }

private:
    bool Run(const char* sql, sqlite3_callback onRow = nullptr, void* context = nullptr) const {
        return sqlite3_exec(m_database.get(), sql, onRow, context, nullptr) == SQLITE_OK;
    }

    std::string DataVersion() const {
        const auto keep = [](void* version, int, char** row, char**) {
            *static_cast<std::string*>(version) = row[0];
            // Anything but zero would make sqlite3_exec stop and report failure.
            return SQLITE_OK;
        };
        std::string version;
        Require(Run("PRAGMA data_version", keep, &version), "the database can be read");
        return version;
    }

    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> m_database{nullptr, sqlite3_close};
    std::string m_version;
};

// SQLite may refuse what a text means. If it cannot even read the statement, the text has broken out of its place.
void RequireWellFormedSql(const ComError& error) {
    // The angle bracket demands that the words end the message, as they do when SQLite's parser
    // fails. A full-text complaint such as 'fts5: syntax error near "x"' is about the meaning of
    // the text and passes.
    for (const StringView complaint : {u"syntax error<", u"error: unrecognized token", u"error: incomplete input"})
        Require(error.Description().find(complaint) == String::npos, "the SQL is well formed", error.Description());
}

}  // namespace

void AddSampleItems(const StoreClient& store) {
    const Item beach = Sample(SCHEMA_TYPE_IMAGE, u"Beach", 300);
    beach.Set(u"Width", KYT_NS, 4000);
    beach.Set(u"Rating", KYT_NS, 5);
    beach.Set(u"Protected", KYT_NS, true);
    beach.Set(u"CaptureDate", KYT_NS, Variant::Date(39630.5));
    beach.Set(u"lat", GEO_WGS84_NS, 60.25);
    beach.Set(u"Mood", OTHER_NS, u"calm");
    const Item city = Sample(SCHEMA_TYPE_IMAGE, u"city", 100);
    city.Set(u"Width", KYT_NS, 1600);
    const Item waves = Sample(SCHEMA_TYPE_AUDIO, u"Waves", 400);
    waves.Set(u"Duration", KYT_NS, 2.5);
    const Item work = Sample(SCHEMA_TYPE_ALBUM, u"Work", 0);
    work.Set(u"Year", OTHER_NS, 2008);

    // The braced list is evaluated from left to right, which keeps the GUIDs fixed: Forest gets
    // the fifth and Holiday the sixth.
    const std::vector<Item> items = store.AddAll({beach, city, Sample(SCHEMA_TYPE_IMAGE, u"Forest", 200), waves,
                                                  Sample(SCHEMA_TYPE_ALBUM, u"Holiday", 0), work});
    // The indexes follow the list above: 0 is Beach, 2 Forest, 3 Waves, 4 Holiday and 5 Work.
    // Holiday links to two images and Forest is linked from two albums, so a join can meet an item
    // twice, which GuidsOf would notice.
    store.AddAll({Related(items[4], items[0], u"cover"), Related(items[4], items[2], u"member"),
                  Related(items[4], items[3], u"member"), Related(items[5], items[2], u"cover")});
}

const StoreClient& SampleStore() {
    static const StoreClient store = MakeSampleStore();
    return store;
}

// Returns nothing when the store refuses the question; a question that matches no item gives an
// empty list instead.
std::optional<ItemList> Ask(StringView itemType, StringView query, StringView ordering) {
    const StoreClient& store = SampleStore();
    // Made on the first call, after SampleStore() has created and filled the database.
    static const Onlooker onlooker(ScratchPath(u"sample/DataBase/VelDataStore.db3"));

    std::optional<ItemList> answer;
    if (const auto failure = FailureOf([&] { answer = store.GetList(itemType, query, ordering); })) {
        RequireClearRefusal(*failure);
        RequireWellFormedSql(*failure);
    }
    Require(!store.InTransaction(), "a Get leaves no transaction open");
    onlooker.RequireUntouched();
    return answer;
}

std::set<String> GuidsOf(const ItemList& items) {
    std::set<String> guids;
    for (const Item& item : items.Items())
        Require(guids.insert(item.Guid()).second, "no item comes twice", item.ToText());
    return guids;
}

}  // namespace vel::test
