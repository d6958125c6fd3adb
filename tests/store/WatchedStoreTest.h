// A store with a sink on it, and a way to look behind it.
#pragma once

#include "DatabaseFixture.h"
#include "EventRecorder.h"
#include "StoreTest.h"

namespace vel::test {

// Runs one statement on a connection of its own, and returns its rows as RowLiterals does.
inline std::vector<String> SqlOn(const String& databaseFile, StringView sql) {
    CKorDatabaseSQLite3 database;
    database.Open(databaseFile);
    return RowLiterals(database, sql);
}

inline DATE ModifiedOf(const Item& item) {
    return item.Date(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS);
}

inline constexpr DATE LongAgo = 40000;

// The same item, last modified long ago.
inline Item Aged(const Item& item) {
    item.Set(ITEM_PROPERTY_LASTMODIFIEDDATE, KYT_NS, Variant::Date(LongAgo));
    return item;
}

inline Item Tag(StringView title) {
    return NewItem(SCHEMA_TYPE_TAG, title);
}

class WatchedStoreTest : public StoreTest {
protected:
    explicit WatchedStoreTest(LONG flags = 0) : StoreTest(flags) { m_sink->AdviseOn(store.Get()); }

    static std::vector<String> Sql(StringView sql) { return SqlOn(DatabaseFile(), sql); }

    // The events since the last call.
    std::vector<Item> NewEvents() {
        FlushEvents();
        std::vector<Item> events = m_sink->Events();
        events.erase(events.begin(), events.begin() + std::exchange(m_seen, events.size()));
        return events;
    }

    std::vector<EVelEventType> NewKinds() {
        std::vector<EVelEventType> kinds;
        for (const Item& event : NewEvents()) kinds.push_back(KindOf(event));
        return kinds;
    }

private:
    const ComPtr<EventRecorder> m_sink = MakeObject<EventRecorder>();
    std::size_t m_seen = 0;
};

}  // namespace vel::test
