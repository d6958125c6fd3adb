/*
 * Implements a list of variants that several threads may use at once. New values are parsed,
 * dereferenced or fetched before the lock is taken, and displaced ones are freed after it is
 * released, so that freeing an element cannot run foreign code under the lock. Elements are read
 * through ElementAt, which hands out a copy, and Find compares such copies one at a time.
 */
#include "VelEnum.h"

#include <vel/Item.h>

#include <algorithm>
#include <iterator>

#include "com/TypedValue.h"
#include "os/Locale.h"

namespace vel {
namespace {

// A negative index lies past every end.
std::size_t PositionOf(const VARIANT& index) {
    return std::size_t(index.vt == VT_I4 ? index.lVal : AsInt64(Dereferenced(index)));
}

// Wide enough to hold every 64-bit integer exactly. Nothing for a value that is no number.
std::optional<long double> NumberOf(VARIANT value) {
    std::optional<long double> number;
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return number;
    WithTypedValue(value.vt, &value.raw, [&]<class T>(const T& content) {
        // A currency is stored in ten-thousandths, so a stored 125000 counts as 12.5.
        if constexpr (std::is_arithmetic_v<T>) number = value.vt == VT_CY ? content / 10'000.0L : content;
    });
    return number;
}

// Numbers compare by amount whatever their types, so a VT_I4 of 5 equals a VT_R8 of 5.0, and
// objects compare by identity. The rest must agree in type, and a type not listed here equals
// nothing.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (const auto number = NumberOf(a)) return number == NumberOf(b);
    if (const auto object = AsObject<IUnknown>(a)) return object.Get() == AsObject<IUnknown>(b).Get();
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) return SameText(BstrView(a.bstrVal), BstrView(b.bstrVal));
    if (a.vt == (VT_ARRAY | VT_UI1)) return std::ranges::equal(AsBytes(a), AsBytes(b));
    return a.vt == VT_EMPTY || a.vt == VT_NULL;
}

bool Matches(const Item& item, CStr name, CStr ns, const VARIANT& value) {
    // This name stands for the item's own Guid whatever the namespace, ahead of a property so
    // called, and a value that is no text never matches it.
    if (StringView(name) == u"GUID")
        return value.vt == VT_BSTR && os::EqualsNoCase(item.Guid(), BstrView(value.bstrVal));
    return SameValue(item.Value(name, ns), value);
}

}  // namespace

HRESULT CVelEnum::FromText(BSTR text) {
    return RunAtBoundary([&] {
        // Declared before the lock holder, so the old elements swapped into it are freed after
        // unlocking. Text that cannot be read leaves the list as it was.
        std::vector<Variant> elements = ReadListText(BstrView(text));
        const os::ThreadLockHolder hold(m_lock);
        m_elements.swap(elements);
    });
}

HRESULT CVelEnum::GetItem(VARIANT index, VARIANT* element) {
    // Past the end the answer is an empty value, not the error that SetItem gives.
    return Answer(element, [&] { return ElementAt(PositionOf(index)).value_or(Variant()); });
}

HRESULT CVelEnum::SetItem(VARIANT index, VARIANT element) {
    return RunAtBoundary([&] {
        const std::size_t position = PositionOf(index);
        Variant other(Dereferenced(element));
        const os::ThreadLockHolder hold(m_lock);
        if (position >= m_elements.size()) throw ComError(DISP_E_BADINDEX, u"The collection has no such element.");
        std::swap(m_elements[position], other);
    });
}

HRESULT CVelEnum::Add(VARIANT element, VARIANT) {
    return RunAtBoundary([&] {
        Variant own(Dereferenced(element));
        const os::ThreadLockHolder hold(m_lock);
        m_elements.push_back(std::move(own));
    });
}

HRESULT CVelEnum::GetCount(LONG* count) {
    return Answer(count, [&] {
        const os::ThreadLockHolder hold(m_lock);
        return LONG(m_elements.size());
    });
}

HRESULT CVelEnum::Append(IVelEnum* other) {
    if (!other) return ReportBare(E_POINTER);
    return RunAtBoundary([&] {
        const ItemList source(other);
        // Fetched in full before locking, so `other` may be this very list: a, b then becomes a,
        // b, a, b.
        std::vector<Variant> added(source.Count());
        for (std::size_t index = 0; index < added.size(); ++index) added[index] = source.Element(index);

        const os::ThreadLockHolder hold(m_lock);
        m_elements.insert(m_elements.end(), std::move_iterator(added.begin()), std::move_iterator(added.end()));
    });
}

HRESULT CVelEnum::Find(VARIANT value, const char16_t* name, const char16_t* ns, IVelItem** item) {
    return Answer(item, [&]() -> ComPtr<IVelItem> {
        const VARIANT wanted = Dereferenced(value);
        // Each round locks anew, so if the list changes meanwhile an element may be passed over or
        // met twice. Elements that are no items are skipped.
        for (std::size_t position = 0; const auto element = ElementAt(position); ++position)
            if (const Item candidate = Item::From(*element); candidate && Matches(candidate, name, ns, wanted))
                return candidate.Raw();
        return {};
    });
}

std::optional<Variant> CVelEnum::ElementAt(std::size_t position) {
    const os::ThreadLockHolder hold(m_lock);
    // Tested under the same lock as the copy, so the position cannot go stale in between.
    if (position >= m_elements.size()) return std::nullopt;
    return m_elements[position];
}

}  // namespace vel
