#include "PropertyName.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vel {

PropertyName::PropertyName(StringView name, StringView ns) : m_record(Share(name, ns)) {
    if (!m_record) m_record = new Record(name, ns, false);
}

// A place, once taken, is never given up. So the table needs no lock, and a name is either always or never shared.
const PropertyName::Record* PropertyName::Share(StringView name, StringView ns) {
    constexpr std::size_t Places = 4096, Probes = 8, LongestShared = 256;
    static std::atomic<const Record*> table[Places];

    if (name.size() + ns.size() > LongestShared) return nullptr;
    const std::size_t hash = std::hash<StringView>()(name) + ns.size();
    for (std::size_t probe = 0; probe < Probes; ++probe) {
        std::atomic<const Record*>& place = table[(hash + probe) % Places];
        const Record* record = place.load(std::memory_order_acquire);
        if (!record) {
            auto created = std::make_unique<Record>(name, ns, true);
            if (place.compare_exchange_strong(record, created.get())) return created.release();
        }
        if (SameText(record->name, name) && SameText(record->ns, ns)) return record;
    }
    return nullptr;
}

}  // namespace vel
