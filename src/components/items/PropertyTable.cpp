/*
 * Keeps named values in a list searched from the front, and packs the texts of a whole row or copy
 * into one block. Both filling constructors first add up the room the texts need, then lay each
 * one out as a BSTR and let the entries borrow it. Set keeps the names unique for later searches.
 * The entries that Set and Remove hand back may still point into the table's block, so their
 * values must not be read once the table is gone.
 */
#include "PropertyTable.h"

#include <algorithm>
#include <cstring>

#include "com/TypedValue.h"
#include "com/VarType.h"

namespace vel {
namespace {

// The 32-bit words of a BSTR: its length, its characters and their terminator.
std::size_t WordsOfText(std::size_t length) {
    // One word for the length, then the characters with a two-byte terminator, rounded up: 3
    // characters take 1 + 5 / 2 = 3 words, and 4 take 1 + 6 / 2 = 4.
    return 1 + (length + 2) / 2;
}

// Writes a BSTR at `place`, and moves `place` on.
BSTR PlaceText(std::uint32_t*& place, const char16_t* text, std::size_t length) {
    const std::size_t words = WordsOfText(length), bytes = length * sizeof(char16_t);
    place[0] = std::uint32_t(bytes);
    // Cleared before the copy, because with an odd length the last character shares this word with
    // the terminator.
    place[words - 1] = 0;
    if (length > 0) std::memcpy(place + 1, text, bytes);
    return reinterpret_cast<BSTR>(std::exchange(place, place + words) + 1);
}

PropertyEntry RowEntry(const PropertyName& name, const VelRowValue& cell, std::uint32_t*& textPlace) {
    VARIANT value = cell.value;
    switch (value.vt) {
        // The length comes from the cell, so the source text need not be a BSTR itself.
        case VT_BSTR: value.bstrVal = PlaceText(textPlace, value.bstrVal, cell.length); [[fallthrough]];
        case VT_I8:
        case VT_R8:
        case VT_DATE:
        case VT_BOOL: return PropertyEntry::Borrowing(name, value);
        default: return {name, Variant(Dereferenced(value)), false};
    }
}

bool HoldsText(const VARIANT& value) {
    return value.vt == VT_BSTR && value.bstrVal;
}

// Room for the texts in one block, or null when there are none.
std::unique_ptr<std::uint32_t[]> TextBlock(std::size_t words) {
    return words > 0 ? std::make_unique_for_overwrite<std::uint32_t[]>(words) : nullptr;
}

}  // namespace

const PropertyName& NameOfKey(std::span<const PropertyName> names, ULONG key) {
    // Keys count from 1, so 0 is refused before the subtraction can wrap.
    if (key == 0 || key > names.size()) throw ComError(E_INVALIDARG, u"The property key is not defined.");
    return names[key - 1];
}

PropertyEntry& PropertyEntry::operator=(PropertyEntry other) noexcept {
    // The argument is already a copy or a moved entry, so after the swaps the old value is freed
    // with it.
    std::swap(m_name, other.m_name);
    std::swap(m_bits, other.m_bits);
    std::swap(m_type, other.m_type);
    std::swap(m_marked, other.m_marked);
    std::swap(m_owned, other.m_owned);
    return *this;
}

PropertyTable::PropertyTable(std::span<const PropertyName> names, std::span<const VelRowValue> row) {
    std::size_t words = 0;
    for (const VelRowValue& cell : row)
        if (cell.value.vt == VT_BSTR) words += WordsOfText(cell.length);
    m_rowTexts = TextBlock(words);
    m_entries.reserve(row.size());

    std::uint32_t* textPlace = m_rowTexts.get();
    ULONG highestKey = 0;  // Keys nearly always ascend, which shows without a search that they are new.
    for (const VelRowValue& cell : row) {
        PropertyEntry entry = RowEntry(NameOfKey(names, cell.key), cell, textPlace);
        // With keys 1, 3, 2, 3 the first two are appended at once, 2 is searched for and then
        // appended, and the last 3 replaces the earlier value in its place.
        if (cell.key > highestKey)
            m_entries.push_back(std::move(entry));
        else
            Set(std::move(entry));
        highestKey = std::max(highestKey, cell.key);
    }
}

PropertyTable::PropertyTable(const PropertyTable& other) {
    std::size_t words = 0;
    for (const PropertyEntry& entry : other.m_entries)
        if (const VARIANT value = entry.Value(); HoldsText(value)) words += WordsOfText(SysStringLen(value.bstrVal));
    m_rowTexts = TextBlock(words);
    m_entries.reserve(other.m_entries.size());

    std::uint32_t* textPlace = m_rowTexts.get();
    for (const PropertyEntry& entry : other.m_entries) {
        VARIANT value = entry.Value();
        if (HoldsText(value)) {
            // The length prefix that PlaceText writes lets SysStringLen measure a borrowed text
            // like any other.
            value.bstrVal = PlaceText(textPlace, value.bstrVal, SysStringLen(value.bstrVal));
        } else if (!IsPlainNumberOrNothing(value.vt)) {
            m_entries.push_back(entry);  // Copied as it is: a null text stays null, where a placed one is empty.
            continue;
        }
        m_entries.push_back(PropertyEntry::Borrowing(entry.Name(), value, entry.IsMarked()));
    }
}

PropertyEntry* PropertyTable::Find(StringView name, CStr ns) {
    for (PropertyEntry& entry : m_entries)
        if (SameText(entry.Name().Name(), name) && SameText(entry.Name().Namespace(), ns)) return &entry;
    return nullptr;
}

std::optional<PropertyEntry> PropertyTable::Set(PropertyEntry entry) {
    const auto present = std::ranges::find(m_entries, entry.Name(), &PropertyEntry::Name);
    if (present != m_entries.end()) return std::exchange(*present, std::move(entry));
    m_entries.push_back(std::move(entry));
    return std::nullopt;
}

std::optional<PropertyEntry> PropertyTable::Remove(StringView name, CStr ns) {
    PropertyEntry* present = Find(name, ns);
    if (!present) return std::nullopt;
    // Moved out first, since erasing shifts the later entries over this place.
    PropertyEntry removed = std::move(*present);
    m_entries.erase(m_entries.begin() + (present - m_entries.data()));
    return removed;
}

}  // namespace vel
