#pragma once

#include <vel/Variant.h>

#include <utility>

#include "text/SameText.h"

namespace vel {

// A name with its namespace, in the room of one pointer.
//
// The same few names recur in every item, so they are kept once for the whole process, and copying one costs nothing.
// That table is bounded: a name that finds no room in it is owned by each of its holders.
class PropertyName {
public:
    PropertyName(StringView name, StringView ns);
    PropertyName(const PropertyName& other)
        : m_record(other.m_record->shared ? other.m_record : new Record(other.Name(), other.Namespace(), false)) {}
    PropertyName(PropertyName&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
    PropertyName& operator=(PropertyName other) noexcept {
        std::swap(m_record, other.m_record);
        return *this;
    }
    ~PropertyName() {
        if (m_record && !m_record->shared) delete m_record;
    }

    // Both view a whole BSTR.
    StringView Name() const { return m_record->name; }
    StringView Namespace() const { return m_record->ns; }

    bool operator==(const PropertyName& other) const {
        if (m_record->shared) return m_record == other.m_record;
        return SameText(Name(), other.Name()) && SameText(Namespace(), other.Namespace());
    }

private:
    struct Record {
        Record(StringView nameText, StringView nsText, bool isShared)
            : nameOwner(nameText), nsOwner(nsText), shared(isShared) {}

        Bstr nameOwner;
        Bstr nsOwner;
        StringView name{nameOwner.Get(), nameOwner.View().size()};
        StringView ns{nsOwner.Get(), nsOwner.View().size()};
        bool shared;
    };

    // Null when the table has no room for the name.
    static const Record* Share(StringView name, StringView ns);

    const Record* m_record;
};

}  // namespace vel
