#include "PropertyEnumerator.h"

#include <algorithm>
#include <mutex>

#include "com/Boundary.h"
#include "com/IDispatchImpl.h"

namespace vel {
namespace {

using Snapshot = std::shared_ptr<const PropertyTable>;

class CVelItemProperty : public CComObjectRootEx<IDispatchImpl<IVelItemProperty>> {
public:
    CVelItemProperty(const Snapshot& table, const PropertyEntry& entry) : m_entry(table, &entry) {}

    HRESULT GetName(BSTR* name) override {
        return Answer(name, [&] { return Bstr(m_entry->Name().Name()); });
    }
    HRESULT GetValue(VARIANT* value) override {
        return Answer(value, [&] { return Variant(m_entry->Value()); });
    }
    HRESULT GetUpdateMark(VARIANT_BOOL* marked) override {
        return Answer(marked, [&] { return ToVariantBool(m_entry->IsMarked()); });
    }
    HRESULT GetNamespace(BSTR* ns) override {
        return Answer(ns, [&] { return Bstr(m_entry->Name().Namespace()); });
    }

private:
    std::shared_ptr<const PropertyEntry> m_entry;
};

class CPropertyEnumerator : public CComObjectRootEx<IEnumVARIANT> {
public:
    CPropertyEnumerator(Snapshot table, std::span<const PropertyEntry> rest)
        : m_table(std::move(table)), m_rest(rest) {}

    HRESULT Next(ULONG count, VARIANT* elements, ULONG* fetched) override try {
        if (fetched) *fetched = 0;
        if (!elements) return E_POINTER;
        std::vector<Variant> made;
        for (const PropertyEntry& entry : Take(count))
            made.emplace_back(static_cast<IDispatch*>(MakeObject<CVelItemProperty>(m_table, entry).Get()));

        std::ranges::transform(made, elements, &Variant::Detach);
        if (fetched) *fetched = ULONG(made.size());
        return made.size() == count ? S_OK : S_FALSE;
    } catch (...) {
        return CaughtResult();
    }

    HRESULT Skip(ULONG count) override { return Take(count).size() == count ? S_OK : S_FALSE; }

    HRESULT Reset() override {
        const std::lock_guard hold(m_lock);
        m_rest = m_table->Entries();
        return S_OK;
    }

    HRESULT Clone(IEnumVARIANT** copy) override {
        const std::lock_guard hold(m_lock);
        return Answer(copy, [&] { return MakeObject<CPropertyEnumerator>(m_table, m_rest); });
    }

private:
    std::span<const PropertyEntry> Take(std::size_t most) {
        const std::lock_guard hold(m_lock);
        const auto taken = m_rest.first(std::min(most, m_rest.size()));
        m_rest = m_rest.subspan(taken.size());
        return taken;
    }

    const Snapshot m_table;
    std::mutex m_lock;
    std::span<const PropertyEntry> m_rest;
};

}  // namespace

ComPtr<IEnumVARIANT> EnumerateProperties(const PropertyTable& table) {
    const auto snapshot = std::make_shared<const PropertyTable>(table);
    return MakeObject<CPropertyEnumerator>(snapshot, snapshot->Entries());
}

}  // namespace vel
