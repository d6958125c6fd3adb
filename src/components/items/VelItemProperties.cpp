/*
 * Gives clients access to a property table under one lock. Single writes from either interface
 * meet in Store and changes of the whole table in Replace, and both free what they displace after
 * unlocking. The write paths differ in the update mark: those for clients set it, those for
 * filling leave it clear. A key is turned into its name by NameOf before Store takes the lock.
 */
#include "VelItemProperties.h"

#include "PropertyEnumerator.h"
#include "com/TypedValue.h"

namespace vel {

HRESULT CVelItemProperties::FromText(BSTR text) {
    return RunAtBoundary([&] { Replace(ReadPropertiesText(BstrView(text))); });
}

HRESULT CVelItemProperties::GetValue(const char16_t* name, const char16_t* ns, VARIANT* value) {
    return Answer(value, [&] {
        const os::ThreadLockHolder hold(m_lock);
        const PropertyEntry* entry = m_table.Find(CStr(name), ns);
        // An absent property reads as an empty value, so Exists is needed to tell it from one that
        // is stored empty.
        return entry ? Variant(entry->Value()) : Variant();
    });
}

HRESULT CVelItemProperties::SetValue(const char16_t* name, const char16_t* ns, VARIANT value) {
    return RunAtBoundary([&] { Store({CStr(name), CStr(ns)}, value, true); });
}

HRESULT CVelItemProperties::NewEnum(IEnumVARIANT** entries) {
    return Answer(entries, [&] {
        const os::ThreadLockHolder hold(m_lock);
        return EnumerateProperties(m_table);
    });
}

HRESULT CVelItemProperties::Add(VARIANT value, const char16_t* name, const char16_t* ns) {
    // Adding a name that is present replaces its value and marks it, instead of failing.
    return SetValue(name, ns, value);
}

HRESULT CVelItemProperties::Remove(const char16_t* name, const char16_t* ns) {
    // Declared before the lock holder and so destroyed after it: the value is freed once the lock
    // is released.
    std::optional<PropertyEntry> removed;
    const os::ThreadLockHolder hold(m_lock);
    removed = m_table.Remove(CStr(name), ns);
    return S_OK;
}

HRESULT CVelItemProperties::GetCount(LONG* count) {
    return Answer(count, [&] {
        const os::ThreadLockHolder hold(m_lock);
        return LONG(m_table.Entries().size());
    });
}

HRESULT CVelItemProperties::Clear() {
    Replace({});
    return S_OK;
}

HRESULT CVelItemProperties::Exists(const char16_t* name, const char16_t* ns, VARIANT_BOOL* exists) {
    return Answer(exists, [&] {
        const os::ThreadLockHolder hold(m_lock);
        return ToVariantBool(m_table.Find(CStr(name), ns) != nullptr);
    });
}

HRESULT CVelItemProperties::SetUpdateMarks(VARIANT_BOOL marked) {
    const os::ThreadLockHolder hold(m_lock);
    for (PropertyEntry& entry : m_table.Entries()) entry.SetMark(marked != VARIANT_FALSE);
    return S_OK;
}

HRESULT CVelItemProperties::HasUpdateMark(const char16_t* name, const char16_t* ns, VARIANT_BOOL* marked) {
    const os::ThreadLockHolder hold(m_lock);
    const PropertyEntry* entry = m_table.Find(CStr(name), ns);
    // An absent property counts as unmarked, while SetUpdateMark passes over it without an error.
    return Answer(marked, [&] { return ToVariantBool(entry && entry->IsMarked()); });
}

HRESULT CVelItemProperties::SetUpdateMark(const char16_t* name, const char16_t* ns, VARIANT_BOOL marked) {
    const os::ThreadLockHolder hold(m_lock);
    if (PropertyEntry* entry = m_table.Find(CStr(name), ns)) entry->SetMark(marked != VARIANT_FALSE);
    return S_OK;
}

HRESULT CVelItemProperties::Visit(IVelPropertyVisitor* visitor) {
    if (!visitor) return ReportBare(E_POINTER);
    // Held through the whole walk, so no other thread can change the table while the visitor looks
    // at an entry.
    const os::ThreadLockHolder hold(m_lock);
    for (const PropertyEntry& entry : m_table.Entries()) {
        const VARIANT value = entry.Value();
        // A name views a whole BSTR, so its data can be passed as one without a copy.
        const HRESULT result = visitor->OnProperty(const_cast<BSTR>(entry.Name().Name().data()),
                                                   const_cast<BSTR>(entry.Name().Namespace().data()), &value,
                                                   ToVariantBool(entry.IsMarked()), ULONG(m_table.Entries().size()));
        // The first failure ends the walk and goes back to the caller as it is.
        if (FAILED(result)) return result;
    }
    return S_OK;
}

HRESULT CVelItemProperties::SetValue(VARIANT value, const char16_t* name, const char16_t* ns) {
    return RunAtBoundary([&] { Store({CStr(name), CStr(ns)}, value, false); });
}

HRESULT CVelItemProperties::SetValueByKey(VARIANT value, ULONG key) {
    return RunAtBoundary([&] { Store(NameOf(key), value, false); });
}

HRESULT CVelItemProperties::SetKeys(IVelPropertyKeys* keys) {
    return RunAtBoundary([&] {
        ComPtr<CVelPropertyKeys> own = keys ? CVelPropertyKeys::From(*keys) : nullptr;
        const os::ThreadLockHolder hold(m_lock);
        // The old set leaves in `own`, which is released after the lock; a null argument just
        // clears the member.
        std::swap(m_keys, own);
    });
}

HRESULT CVelItemProperties::Query(const char16_t* name, const char16_t* ns, VARIANT*, VARIANT_BOOL* exists) {
    // Only presence is answered; the value argument is left untouched.
    return Exists(name, ns, exists);
}

void CVelItemProperties::Store(PropertyName name, const VARIANT& value, bool marked) {
    // The value is copied before the lock is taken, as copying an object reference calls that
    // object.
    PropertyEntry entry(std::move(name), Variant(Dereferenced(value)), marked);
    os::ThreadLockHolder hold(m_lock);
    const std::optional<PropertyEntry> replaced = m_table.Set(std::move(entry));
    // `replaced` is declared after the holder and would be destroyed before it, so the lock is
    // given up by hand.
    hold.unlock();
}

void CVelItemProperties::Replace(PropertyTable table) {
    const os::ThreadLockHolder hold(m_lock);
    // A parameter outlives the function's locals, so the old table swapped into `table` is freed
    // after unlocking.
    std::swap(m_table, table);
}

PropertyName CVelItemProperties::NameOf(ULONG key) {
    const os::ThreadLockHolder hold(m_lock);
    if (!m_keys) throw ComError(E_INVALIDARG, u"No key set was given.");
    // The key set's own lock is taken inside this one, so code that holds that lock must not call
    // in here.
    return m_keys->NameOf(key);
}

}  // namespace vel
