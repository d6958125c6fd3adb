// A store with soft delete, and ways to tell that an item has come back whole.
#pragma once

#include "MediaFiles.h"
#include "SchemaXml.h"
#include "WatchedStoreTest.h"

namespace vel::test {

inline constexpr LONG WithSoftDelete = EVelDataStoreInitFlags_EnableSoftDelete;

inline String OriginalGuidOf(const Item& copy) {
    return copy.Text(DELETEINFO_PROPERTY_ORIGINALGUID, DATASTORE_DELETEINFO_NS);
}

inline std::vector<String> GuidsOf(const std::vector<Item>& items) {
    std::vector<String> guids;
    for (const Item& item : items) guids.push_back(item.Guid());
    return guids;
}

inline String SchemaOf(const String& types) {
    return u"<schema>" + types + u"</schema>";
}

class SoftDeleteTest : public WatchedStoreTest {
protected:
    explicit SoftDeleteTest(LONG flags = 0) : WatchedStoreTest(WithSoftDelete | flags) {}

    static String DeletedDatabase() { return TempPath(u"store/Deleted/DataBase/VelDataStore.db3"); }
    static std::vector<String> KeptFiles() { return FilesBelow(u"store/Deleted/Files"); }

    // Each title makes another file.
    static std::string Photo(const std::string& title) { return Jpeg({.title = title}); }
    Item AddPhoto(StringView path, const std::string& title = "Harbour") const {
        return Add(FileItem(WriteFile(path, Photo(title))));
    }

    // Of items and of links.
    std::vector<Item> Copies() const {
        std::vector<Item> copies = GetDeleted(u"Item*");
        for (const Item& link : GetDeleted(u"Link*")) copies.push_back(link);
        return copies;
    }
    std::vector<Item> CopiesOf(const Item& live) const {
        std::vector<Item> copies = Copies();
        std::erase_if(copies, [&](const Item& copy) { return OriginalGuidOf(copy) != live.Guid(); });
        return copies;
    }
    Item CopyOf(const Item& live) const { return CopiesOf(live).at(0); }

    std::vector<String> Ids(StringView type, const Variant& flags, const Variant& from = Variant::Missing(),
                            const Variant& to = Variant::Missing()) const {
        ComPtr<IVelEnum> ids;
        Check(DeleteControl()->GetDeletedItemIds(Bstr(type).Get(), flags, from, to, ids.Put()));
        return GuidsOf(ItemList(ids).Items());
    }
    std::vector<String> History(StringView type = u"Item") const {
        return Ids(type, EVelDataStoreDeleteStatusFlags_HardDelete);
    }

    // Every row and triple of the live items and links, but for the traces that a restore leaves on purpose.
    static std::vector<String> LiveContent() {
        std::vector<String> content =
            Sql(u"SELECT ResourceURI, PredicateURI, Type, NumValue, StrValue FROM __RDF_Statement "
                u"JOIN __RDF_Resource USING (ResourceID) JOIN __RDF_Predicate USING (PredicateID) "
                u"WHERE PredicateURI NOT LIKE '%#deleteinfo'");
        for (const String& table :
             Sql(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'RestoredItem' "
                 u"AND name NOT GLOB '__*'"))
            for (const String& row : Sql(u"SELECT * FROM " + table)) content.push_back(table + u": " + row);
        std::ranges::sort(content);
        return content;
    }

    // While this lives, a kind of statement fails.
    class Refusal {
    public:
        // `when` is the middle of a trigger: "INSERT ON Link".
        Refusal(String databaseFile, StringView when) : m_file(std::move(databaseFile)) {
            SqlOn(m_file, Format(u"CREATE TRIGGER Refusal BEFORE %s BEGIN SELECT RAISE(ABORT, 'refused'); END", when));
        }
        ~Refusal() { SqlOn(m_file, u"DROP TRIGGER Refusal"); }

    private:
        const String m_file;
    };
};

}  // namespace vel::test
