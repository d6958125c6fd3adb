#include "com/TypeLibrary.h"

#include <vel/Variant.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "com/Boundary.h"
#include "com/TypeDescription.h"

namespace vel::typelib {
namespace {

constexpr Type StandardTypes[]{
    {.kind = TKIND_INTERFACE, .name = u"IUnknown", .guid = IUnknown::Iid, .help = u"", .flags = 0, .slots = 3},
    {.kind = TKIND_INTERFACE,
     .name = u"IDispatch",
     .guid = IDispatch::Iid,
     .help = u"",
     .flags = 0,
     .base = {&Standard, 0},
     .slots = 7}};

constexpr MEMBERID FirstConstantId = 0x40000000;

template <class Range>
const auto& At(const Range& range, std::size_t index) {
    return index < range.size() ? range[index] : throw ComError(TYPE_E_ELEMENTNOTFOUND);
}

void Document(StringView nameText, StringView helpText, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) {
    Bstr nameCopy(nameText);
    if (help) *help = helpText.empty() ? nullptr : Bstr(helpText).Detach();
    if (name) *name = nameCopy.Detach();
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
}

// What ITypeInfo hands out, together with all that it points to.
struct OwningFuncDesc : FUNCDESC {
    std::vector<ELEMDESC> parameters;
    std::deque<TYPEDESC> pointees;

    TYPEDESC PointerTo(const TYPEDESC& pointee) { return {.lptdesc = &pointees.emplace_back(pointee), .vt = VT_PTR}; }
};

struct OwningVarDesc : VARDESC {
    Variant value;
};

class TypeInfo : public CComObjectRootEx<ITypeInfo> {
public:
    explicit TypeInfo(TypeRef type) : m_type(type), m_implemented(type->implemented.begin(), type->implemented.end()) {
        if (type->base) m_implemented.push_back({type->base, 0});
        for (const Implemented& entry : m_implemented) m_references.push_back(entry.interface);
        for (const Method& method : type->methods)
            for (const Parameter& parameter : method.parameters)
                if (parameter.interface) m_references.push_back(parameter.interface);
    }

    HRESULT GetTypeAttr(TYPEATTR** attributes) override {
        return Answer(attributes, [&] { return new TYPEATTR(Attributes()); });
    }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** method) override {
        return Answer(method, [&] { return Describe(At(m_type->methods, index)).release(); });
    }

    HRESULT GetVarDesc(UINT index, VARDESC** constant) override {
        return Answer(constant, [&] { return Describe(At(m_type->constants, index), index).release(); });
    }

    HRESULT GetNames(MEMBERID member, BSTR* names, UINT capacity, UINT* count) override {
        if (!names) return E_POINTER;
        return Answer(count, [&] {
            std::vector<Bstr> copies;
            for (const StringView name : NamesOf(member))
                if (copies.size() < capacity) copies.emplace_back(name);
            std::ranges::transform(copies, names, &Bstr::Detach);
            return UINT(copies.size());
        });
    }

    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override {
        return Answer(reference, [&] { return ReferenceTo(At(m_implemented, index).interface); });
    }

    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        return Answer(flags, [&] { return At(m_implemented, index).flags; });
    }

    HRESULT GetIDsOfNames(const char16_t* const* names, UINT count, MEMBERID* ids) override {
        return typelib::GetIDsOfNames(*m_type, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID member, WORD kind, DISPPARAMS* arguments, VARIANT* result,
                   EXCEPINFO* failure, UINT* badArgument) override {
        return typelib::Invoke(*m_type, instance, member, kind, arguments, result, failure, badArgument);
    }

    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) override {
        return RunAtBoundary([&] {
            if (member == MEMBERID_NIL) return Document(m_type->name, m_type->help, name, help, helpContext, helpFile);
            Document(NamesOf(member).front(), {}, name, help, helpContext, helpFile);
        });
    }

    HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) override {
        return Answer(info, [&] { return MakeTypeInfo(At(m_references, reference)); });
    }

    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
        if (index) *index = m_type.index;
        return library ? Answer(library, [&] { return MakeTypeLib(*m_type.library); }) : S_OK;
    }

    void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
    void ReleaseFuncDesc(FUNCDESC* method) override { delete static_cast<OwningFuncDesc*>(method); }
    void ReleaseVarDesc(VARDESC* constant) override { delete static_cast<OwningVarDesc*>(constant); }

private:
    TYPEATTR Attributes() const {
        TYPEATTR attributes{};
        attributes.guid = m_type->guid;
        attributes.memidConstructor = attributes.memidDestructor = MEMBERID_NIL;
        attributes.cbSizeInstance = attributes.cbAlignment = m_type->kind == TKIND_ENUM ? sizeof(LONG) : sizeof(void*);
        attributes.typekind = m_type->kind;
        attributes.cFuncs = WORD(m_type->methods.size());
        attributes.cVars = WORD(m_type->constants.size());
        attributes.cImplTypes = WORD(m_implemented.size());
        attributes.cbSizeVft = WORD(m_type->slots * sizeof(void*));
        attributes.wTypeFlags = m_type->flags | (m_type->kind == TKIND_COCLASS ? TYPEFLAG_FCANCREATE : 0);
        return attributes;
    }

    std::unique_ptr<OwningFuncDesc> Describe(const Method& method) const {
        auto description = std::make_unique<OwningFuncDesc>();
        for (const Parameter& parameter : method.parameters) {
            description->parameters.push_back({TypeOf(parameter, *description), {nullptr, parameter.flags}});
            if (parameter.flags & PARAMFLAG_FOPT) ++description->cParamsOpt;
        }
        const bool inVtable = m_type->kind == TKIND_INTERFACE;
        description->memid = method.id;
        description->lprgelemdescParam = description->parameters.data();
        description->funckind = inVtable ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
        description->invkind = method.kind;
        description->cParams = std::int16_t(method.parameters.size());
        description->oVft = std::int16_t(inVtable ? method.slot * sizeof(void*) : 0);
        description->elemdescFunc.tdesc.vt = inVtable ? VT_HRESULT : VT_VOID;
        return description;
    }

    static std::unique_ptr<OwningVarDesc> Describe(const Constant& constant, UINT index) {
        auto description = std::make_unique<OwningVarDesc>();
        description->value = std::visit([](auto value) { return Variant(value); }, constant.value);
        description->memid = FirstConstantId + MEMBERID(index);
        description->lpvarValue = &description->value;
        description->elemdescVar.tdesc.vt = description->value.vt == VT_BSTR ? VT_BSTR : VT_INT;
        description->varkind = VAR_CONST;
        return description;
    }

    TYPEDESC TypeOf(const Parameter& parameter, OwningFuncDesc& owner) const {
        TYPEDESC type{.lptdesc = nullptr, .vt = VARTYPE(parameter.type & ~VT_BYREF)};
        if (parameter.interface)
            type = owner.PointerTo({.hreftype = ReferenceTo(parameter.interface), .vt = VT_USERDEFINED});
        return parameter.type & VT_BYREF ? owner.PointerTo(type) : type;
    }

    HREFTYPE ReferenceTo(const TypeRef& type) const {
        return HREFTYPE(std::ranges::find(m_references, type) - m_references.begin());
    }

    // The member's name, and those of its parameters that have one.
    std::vector<StringView> NamesOf(MEMBERID member) const {
        const auto method = std::ranges::find(m_type->methods, member, &Method::id);
        if (method == m_type->methods.end()) return {At(m_type->constants, UINT(member) - FirstConstantId).name};

        std::vector<StringView> names{method->name};
        for (const Parameter& parameter : method->parameters)
            if (!parameter.name.empty()) names.push_back(parameter.name);
        return names;
    }

    TypeRef m_type;
    std::vector<Implemented> m_implemented;
    std::vector<TypeRef> m_references;  // An HREFTYPE is an index into this.
};

class TypeLib : public CComObjectRootEx<ITypeLib> {
public:
    explicit TypeLib(const Library& library) : m_library(library) {}

    UINT GetTypeInfoCount() override { return UINT(m_library.types.size()); }

    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        return Answer(info, [&] {
            if (index >= GetTypeInfoCount()) throw ComError(TYPE_E_ELEMENTNOTFOUND);
            return MakeTypeInfo({&m_library, index});
        });
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        return Answer(kind, [&] { return At(m_library.types, index).kind; });
    }

    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
        return Answer(info, [&] { return MakeTypeInfo(TypeOfGuid(m_library, guid)); });
    }

    HRESULT GetLibAttr(TLIBATTR** attributes) override {
        return Answer(attributes,
                      [&] { return new TLIBATTR{m_library.guid, 0, SYS_WIN64, m_library.major, m_library.minor, 0}; });
    }

    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* help, DWORD* helpContext, BSTR* helpFile) override {
        return RunAtBoundary([&] {
            if (index == -1) return Document(m_library.name, m_library.help, name, help, helpContext, helpFile);
            const Type& type = At(m_library.types, UINT(index));
            Document(type.name, type.help, name, help, helpContext, helpFile);
        });
    }

    void ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

private:
    const Library& m_library;
};

}  // namespace

constinit const Library Standard{
    u"stdole", {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 2, 0, u"OLE Automation", false, StandardTypes};

ComPtr<ITypeLib> MakeTypeLib(const Library& library) {
    return MakeObject<TypeLib>(library);
}

ComPtr<ITypeInfo> MakeTypeInfo(const TypeRef& type) {
    return MakeObject<TypeInfo>(type);
}

TypeRef TypeOfGuid(const Library& library, const GUID& guid) {
    const auto type = std::ranges::find(library.types, guid, &Type::guid);
    if (type == library.types.end() || guid == GUID_NULL) throw ComError(TYPE_E_ELEMENTNOTFOUND);
    return {&library, UINT(type - library.types.begin())};
}

}  // namespace vel::typelib
