/*
 * Maps registry paths onto two tables of a SQLite file, one row per key and one per value. Paths
 * and names are first brought to lower case, which is what the statements compare; the caller's
 * spelling is stored beside it for listings. Reads pass through Query and writes through Change,
 * and both end at one shared connection under one lock. A write is a callback that runs inside a
 * transaction, so its statements take effect together.
 */
#include "os/Registry.h"

#include "os/Folders.h"
#include "os/Locale.h"
#include "os/RegistryFile.h"
#include "os/ThreadLock.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vel::os::registry {
namespace {

// The process's one connection, kept open between calls. It follows the file that the environment names at the time.
class SharedConnection {
public:
    // Never destroyed: the destructors of static objects still use the registry.
    static SharedConnection& Instance() {
        static SharedConnection& instance = *new SharedConnection;
        return instance;
    }

    // Reading does not create the file.
    std::vector<NamedValue> Query(const char* sql, std::initializer_list<Value> parameters) {
        const std::string path = FilePath();
        const os::ThreadLockHolder hold(m_lock);
        // A file that cannot be found answers like an empty registry, without opening a connection
        // that would create it.
        const auto identity = IdentityOf(path);
        return identity ? Connect(path, identity).Run(sql, parameters) : std::vector<NamedValue>();
    }

    // `changes` runs with the lock held, and the lock is not re-entrant: it must work through the
    // RegistryFile it is given, not call Query or Change again.
    void Change(const std::function<void(RegistryFile&)>& changes) {
        const std::string path = FilePath();
        const os::ThreadLockHolder hold(m_lock);
        RegistryFile& file = Connect(path, IdentityOf(path));
        file.InTransaction([&] { changes(file); });
    }

private:
    // The path alone would not show that the file was deleted and made anew; its device and inode
    // do.
    struct Identity {
        dev_t device;
        ino_t inode;
        pid_t process;  // A connection must not be used across a fork.

        bool operator==(const Identity&) const = default;
    };

    static std::string FilePath() { return ToUtf8(RoamingAppDataFolder()) + "/Vantrel/registry.db"; }

    static std::optional<Identity> IdentityOf(const std::string& path) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) return std::nullopt;
        return Identity{status.st_dev, status.st_ino, getpid()};
    }

    RegistryFile& Connect(const std::string& path, const std::optional<Identity>& identity) VEL_REQUIRES(m_lock) {
        if (!identity || identity != m_identity) {
            // Cleared before opening: if that throws, no identity is left to match, and the next
            // call connects again.
            m_identity.reset();
            m_file.emplace(path);
            // Looked up again, since opening may just have created the file.
            m_identity = IdentityOf(path);
        }
        return *m_file;
    }

    ThreadLock m_lock;
    std::optional<RegistryFile> m_file VEL_GUARDED_BY(m_lock);
    std::optional<Identity> m_identity VEL_GUARDED_BY(m_lock);
};

std::vector<NamedValue> Query(const char* sql, std::initializer_list<Value> parameters) {
    return SharedConnection::Instance().Query(sql, parameters);
}

void Change(const std::function<void(RegistryFile&)>& changes) {
    SharedConnection::Instance().Change(changes);
}

String ChildOf(const String& storedParent, StringView name) {
    return storedParent.empty() ? ToLower(name) : storedParent + u'\\' + ToLower(name);
}

// A key's path as the file holds it.
String Stored(StringView key) {
    String stored;
    for (const StringView name : SplitKey(key)) stored = ChildOf(stored, name);
    return stored;
}

// Adds a row for each step of the path. "A\B" gives (a, "", A) and (a\b, a, B), so top-level keys
// have the empty parent. A key that exists is ignored and keeps its first spelling.
void CreateKeysAlong(RegistryFile& file, StringView key) {
    String parent;
    for (const StringView name : SplitKey(key)) {
        String child = ChildOf(parent, name);
        file.Run("INSERT OR IGNORE INTO keys(key, parent, spelling) VALUES(?, ?, ?)", {child, parent, String(name)});
        parent = std::move(child);
    }
}

}  // namespace

std::vector<StringView> SplitKey(StringView key) {
    std::vector<StringView> names;
    for (std::size_t start = 0; (start = key.find_first_not_of(u'\\', start)) != StringView::npos;) {
        // For the last component `find` gives npos, and substr cuts the huge length down to what
        // is left. "\a\\b" yields "a" and "b".
        names.push_back(key.substr(start, key.find(u'\\', start) - start));
        start += names.back().size();
    }
    return names;
}

bool KeyExists(StringView key) {
    return !Query("SELECT key FROM keys WHERE key = ?", {Stored(key)}).empty();
}

std::optional<Value> Read(StringView key, StringView name) {
    auto rows = Query("SELECT name, value FROM entries WHERE key = ? AND name = ?", {Stored(key), ToLower(name)});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front().value);
}

std::optional<String> ReadText(StringView key, StringView name) {
    auto value = Read(key, name);
    if (!value || !std::holds_alternative<String>(*value)) return std::nullopt;
    return std::get<String>(std::move(*value));
}

std::vector<String> SubKeys(StringView key) {
    std::vector<String> names;
    // Siblings share their parent's prefix, so ordering by the whole path orders them by name.
    for (NamedValue& row : Query("SELECT spelling FROM keys WHERE parent = ? ORDER BY key", {Stored(key)})) {
        names.push_back(std::move(row.name));
    }
    return names;
}

std::vector<NamedValue> Values(StringView key) {
    // A row without a spelling is listed under its lower-case name.
    return Query("SELECT coalesce(spelling, name), value FROM entries WHERE key = ? ORDER BY name", {Stored(key)});
}

void CreateKey(StringView key) {
    Change([&](RegistryFile& file) { CreateKeysAlong(file, key); });
}

void Write(StringView key, StringView name, const Value& value) {
    Change([&](RegistryFile& file) {
        CreateKeysAlong(file, key);
        // Rewriting an equal value leaves the row untouched. A different one replaces the value
        // alone, so the first spelling stays.
        file.Run(
            "INSERT INTO entries(key, name, value, spelling) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(key, name) DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value",
            {Stored(key), ToLower(name), value, String(name)});
    });
}

void DeleteValue(StringView key, StringView name) {
    Change([&](RegistryFile& file) {
        file.Run("DELETE FROM entries WHERE key = ? AND name = ?", {Stored(key), ToLower(name)});
    });
}

void DeleteKey(StringView key) {
    // Each statement binds ?1 once and uses it three times. For "a\b" they remove "a\b" and
    // "a\b\c" but not "a\bc".
    Change([stored = Stored(key)](RegistryFile& file) {
        // "]" is the character after "\", so the range holds exactly the keys below.
        file.Run(R"(DELETE FROM entries WHERE key = ?1 OR (key > ?1 || '\' AND key < ?1 || ']'))", {stored});
        file.Run(R"(DELETE FROM keys WHERE key = ?1 OR (key > ?1 || '\' AND key < ?1 || ']'))", {stored});
    });
}

}  // namespace vel::os::registry
