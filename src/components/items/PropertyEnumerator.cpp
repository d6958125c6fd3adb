#include "PropertyEnumerator.h"

#include "com/Boundary.h"
#include "com/Enumerator.h"
#include "com/IDispatchImpl.h"

namespace vel {
namespace {

// Keeps alive the snapshot of the table in which it lies.
using SharedEntry = std::shared_ptr<const PropertyEntry>;

class CVelItemProperty : public CComObjectRootEx<IDispatchImpl<IVelItemProperty>> {
public:
    explicit CVelItemProperty(SharedEntry entry) : m_entry(std::move(entry)) {}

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
    SharedEntry m_entry;
};

VARIANT HandOut(const SharedEntry& entry) {
    return Variant(static_cast<IDispatch*>(MakeObject<CVelItemProperty>(entry).Get())).Detach();
}

}  // namespace

ComPtr<IEnumVARIANT> EnumerateProperties(const PropertyTable& table) {
    const auto snapshot = std::make_shared<const PropertyTable>(table);
    std::vector<SharedEntry> entries;
    entries.reserve(snapshot->Entries().size());
    for (const PropertyEntry& entry : snapshot->Entries()) entries.emplace_back(snapshot, &entry);

    ComPtr<IEnumVARIANT> enumerator;
    Check(Enumerate<HandOut>(std::move(entries), enumerator.Put()));
    return enumerator;
}

}  // namespace vel
