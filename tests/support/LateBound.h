// Calls through IDispatch, as a script makes them.
#pragma once

#include <vel/TypeLib.h>
#include <vel/Variant.h>

#include <vector>

namespace vel::test {

class LateBound {
public:
    // All that Invoke hands back.
    struct Outcome {
        HRESULT answer = S_OK;
        Variant result;
        HRESULT scode = S_OK;
        String source;
        String description;
        UINT badArgument = ~0U;
    };

    explicit LateBound(IUnknown* object) : m_object(Query<IDispatch>(object)) {}
    explicit LateBound(const VARIANT& value) : m_object(AsObject<IDispatch>(value)) {}

    // The identifiers of a member and of its parameters; DISPID_UNKNOWN for each name that is unknown.
    std::vector<DISPID> Ids(const std::vector<const char16_t*>& names) const {
        std::vector<DISPID> ids(names.size());
        const HRESULT answer = m_object->GetIDsOfNames(GUID_NULL, names.data(), UINT(names.size()), 0, ids.data());
        if (answer != DISP_E_UNKNOWNNAME) Check(answer);
        return ids;
    }

    // The arguments stand in their written order; `named` identifies the last of them, from the end.
    Outcome Try(const char16_t* name, const std::vector<Variant>& arguments = {},
                WORD kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::vector<DISPID> named = {}) const {
        std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
        DISPPARAMS parameters{reversed.data(), named.data(), UINT(reversed.size()), UINT(named.size())};
        Outcome outcome;
        EXCEPINFO failure{};
        outcome.answer = m_object->Invoke(Ids({name})[0], GUID_NULL, 0, kind, &parameters, &outcome.result, &failure,
                                          &outcome.badArgument);
        outcome.scode = failure.scode;
        outcome.source = Take(failure.bstrSource);
        outcome.description = Take(failure.bstrDescription);
        return outcome;
    }

    // These throw ComError when the call fails.
    Variant Call(const char16_t* name, const std::vector<Variant>& arguments = {}) const {
        return ResultOf(Try(name, arguments));
    }
    void Put(const char16_t* name, const std::vector<Variant>& arguments) const {
        ResultOf(Try(name, arguments, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}));
    }

private:
    static String Take(BSTR text) {
        Bstr owner;
        *owner.Put() = text;
        return owner.Text();
    }

    static Variant ResultOf(const Outcome& outcome) {
        if (FAILED(outcome.answer)) throw ComError(outcome.answer, outcome.description);
        return outcome.result;
    }

    ComPtr<IDispatch> m_object;
};

// A VT_BYREF to a value that the caller keeps.
inline Variant ByRef(VARTYPE type, void* value) {
    Variant reference;
    reference.vt = VT_BYREF | type;
    reference.byref = value;
    return reference;
}

}  // namespace vel::test
