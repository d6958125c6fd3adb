#pragma once

#include <vel/Variant.h>
#include <vel/VelItemsLib.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "PropertyName.h"

namespace vel {

// One property, in 24 bytes.
class PropertyEntry {
public:
    PropertyEntry(PropertyName name, Variant value, bool marked)
        : PropertyEntry(std::move(name), value.Detach(), marked, true) {}
    // An entry whose value needs no freeing, or is freed by someone who outlasts the entry.
    static PropertyEntry Borrowing(PropertyName name, const VARIANT& value, bool marked = false) {
        return {std::move(name), value, marked, false};
    }

    // The copy owns its value.
    PropertyEntry(const PropertyEntry& other) : PropertyEntry(other.m_name, Variant(other.Value()), other.m_marked) {}
    PropertyEntry(PropertyEntry&& other) noexcept
        : PropertyEntry(std::move(other.m_name), other.Value(), other.m_marked, std::exchange(other.m_owned, false)) {}
    PropertyEntry& operator=(PropertyEntry other) noexcept;
    ~PropertyEntry() {
        if (!m_owned) return;
        VARIANT value = Value();
        VariantClear(&value);
    }

    const PropertyName& Name() const { return m_name; }
    // Stays the entry's.
    VARIANT Value() const {
        VARIANT value{};
        value.vt = m_type;
        value.ullVal = m_bits;
        return value;
    }
    bool IsMarked() const { return m_marked; }
    void SetMark(bool marked) { m_marked = marked; }

private:
    PropertyEntry(PropertyName name, const VARIANT& value, bool marked, bool owned)
        : m_name(std::move(name)), m_bits(value.ullVal), m_type(value.vt), m_marked(marked), m_owned(owned) {}

    PropertyName m_name;
    std::uint64_t m_bits;
    VARTYPE m_type;
    bool m_marked;
    bool m_owned;
};
static_assert(sizeof(PropertyEntry) == 24);

// The properties of one collection, in order. Not synchronised. There are some dozens at most in practice, for which a
// search from the front beats any index.
//
// What is displaced is returned, so that the caller can drop it outside its lock: that may run a client's destructor.
class PropertyTable {
public:
    PropertyTable() = default;
    // A row of a result, in two allocations. Key n stands for names[n - 1].
    PropertyTable(std::span<const PropertyName> names, std::span<const VelRowValue> row);
    // Copies the texts into one block, as a row does.
    PropertyTable(const PropertyTable& other);
    PropertyTable(PropertyTable&&) noexcept = default;
    PropertyTable& operator=(PropertyTable&&) noexcept = default;

    std::span<PropertyEntry> Entries() { return m_entries; }
    std::span<const PropertyEntry> Entries() const { return m_entries; }

    // Null when absent.
    PropertyEntry* Find(StringView name, CStr ns);
    std::optional<PropertyEntry> Set(PropertyEntry entry);
    std::optional<PropertyEntry> Remove(StringView name, CStr ns);

private:
    std::vector<PropertyEntry> m_entries;
    std::unique_ptr<std::uint32_t[]> m_rowTexts;  // The texts of the row or the copy, each laid out as a BSTR.
};

// names[key - 1]; throws E_INVALIDARG when there is none.
const PropertyName& NameOfKey(std::span<const PropertyName> names, ULONG key);

}  // namespace vel
