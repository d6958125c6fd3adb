// Late binding: from names to identifiers, and from a list of variants to a call through the vtable.
#include "com/IDispatchImpl.h"

#include <vel/Variant.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "com/Boundary.h"
#include "com/TypeDescription.h"
#include "com/TypeLibrary.h"
#include "com/TypedValue.h"
#include "os/Locale.h"

namespace vel::typelib {
namespace {

// Among the methods of an interface and of its bases; null when there is none.
template <class Predicate>
const Method* FindMethod(const Type& type, Predicate&& wanted) {
    const auto method = std::ranges::find_if(type.methods, wanted);
    if (method != type.methods.end()) return &*method;
    return type.base ? FindMethod(*type.base, wanted) : nullptr;
}

// The parameters that a caller gives arguments for.
std::span<const Parameter> InputsOf(const Method& method) {
    const bool hasResult = !method.parameters.empty() && (method.parameters.back().flags & PARAMFLAG_FRETVAL);
    return method.parameters.first(method.parameters.size() - hasResult);
}

// The identifier of a parameter is its position.
DISPID IdOfParameter(const Method& method, StringView name) {
    const auto inputs = InputsOf(method);
    const auto found =
        std::ranges::find_if(inputs, [&](const Parameter& input) { return os::EqualsNoCase(input.name, name); });
    return found == inputs.end() || name.empty() ? DISPID_UNKNOWN : DISPID(found - inputs.begin());
}

bool IsOptional(const Parameter& parameter) {
    return parameter.flags & PARAMFLAG_FOPT;
}

bool IsMissing(const VARIANT& value) {
    return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

// A script has only variants to pass by reference. Such a one is changed in place to the type that the method writes.
VARIANT AsReference(const VARIANT& given, VARTYPE type) {
    if (given.vt != type && given.vt != (VT_BYREF | VT_VARIANT)) throw ComError(DISP_E_TYPEMISMATCH);
    if (!given.byref) throw ComError(E_POINTER);
    if (given.vt == type || given.pvarVal->vt == type) return given.vt == type ? given : *given.pvarVal;

    Check(VariantChangeType(given.pvarVal, given.pvarVal, 0, type & ~VT_BYREF));
    VARIANT reference{};
    reference.vt = type;
    reference.byref = &given.pvarVal->raw;
    return reference;
}

Variant AsInterface(const VARIANT& given, const Parameter& parameter) {
    const Variant object = ChangeType(given, VT_UNKNOWN);
    Variant wanted(static_cast<IUnknown*>(nullptr));
    if (object.punkVal && FAILED(object.punkVal->QueryInterface(parameter.interface->guid, &wanted.byref)))
        throw ComError(DISP_E_TYPEMISMATCH);
    return wanted;
}

Variant Convert(const VARIANT& given, const Parameter& parameter) {
    if (parameter.type & VT_BYREF) return Variant(AsReference(given, parameter.type));
    const VARIANT plain = Dereferenced(given);
    if (parameter.type == VT_VARIANT) return Variant(plain);
    if (IsMissing(plain)) throw ComError(DISP_E_PARAMNOTOPTIONAL);
    return parameter.interface ? AsInterface(plain, parameter) : ChangeType(plain, parameter.type);
}

// Takes over the thread's error information.
EXCEPINFO DescribeFailure(HRESULT result) {
    EXCEPINFO failure{};
    failure.scode = result;
    if (ComPtr<IErrorInfo> info; GetErrorInfo(0, info.Put()) == S_OK) {
        info->GetSource(&failure.bstrSource);
        info->GetDescription(&failure.bstrDescription);
    }
    return failure;
}

// One late-bound call. What is wrong with the arguments is thrown before the method runs.
class LateBoundCall {
public:
    LateBoundCall(const Method& method, const DISPPARAMS& given, UINT* badArgument)
        : m_method(method), m_inputs(InputsOf(method)), m_given(given), m_badArgument(badArgument) {
        CheckCounts();
        const auto sources = MatchArguments();
        for (std::size_t position = 0; position < m_inputs.size(); ++position)
            m_arguments.push_back(ArgumentFor(m_inputs[position], sources[position]));
    }

    HRESULT Run(void* instance, VARIANT* result, EXCEPINFO* failure) {
        std::vector<VARIANT> arguments(m_arguments.begin(), m_arguments.end());
        const VARTYPE resultType =
            m_inputs.size() < m_method.parameters.size() ? m_method.parameters.back().type & ~VT_BYREF : VT_EMPTY;
        Variant value;
        arguments.emplace_back().byref = resultType == VT_VARIANT ? static_cast<void*>(&value) : &value.raw;

        SetErrorInfo(0, nullptr);
        if (const HRESULT answer = m_method.call(instance, arguments.data()); FAILED(answer)) {
            if (failure) *failure = DescribeFailure(answer);
            return DISP_E_EXCEPTION;
        }
        if (resultType != VT_VARIANT) value.vt = resultType;
        if (result) *result = value.Detach();
        return S_OK;
    }

private:
    void CheckCounts() const {
        if (m_given.cNamedArgs > m_given.cArgs || (m_given.cArgs > 0 && !m_given.rgvarg) ||
            (m_given.cNamedArgs > 0 && !m_given.rgdispidNamedArgs))
            throw ComError(E_INVALIDARG);
        const std::size_t required = m_inputs.size() - std::size_t(std::ranges::count_if(m_inputs, IsOptional));
        if (m_given.cArgs < required || m_given.cArgs > m_inputs.size()) throw ComError(DISP_E_BADPARAMCOUNT);
        if (IsPut() && (m_given.cNamedArgs == 0 || m_given.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
            throw ComError(DISP_E_PARAMNOTFOUND);
    }

    // For each input, the index of its argument.
    std::vector<std::optional<UINT>> MatchArguments() const {
        std::vector<std::optional<UINT>> sources(m_inputs.size());
        for (UINT index = m_given.cArgs; index-- > 0;) {
            const std::size_t position = PositionOf(index);
            if (position >= sources.size() || sources[position]) Refuse(index, DISP_E_PARAMNOTFOUND);
            sources[position] = index;
        }
        return sources;
    }

    std::size_t PositionOf(UINT index) const {
        if (index >= m_given.cNamedArgs) return m_given.cArgs - 1 - index;
        return IsPut() && index == 0 ? m_inputs.size() - 1 : UINT(m_given.rgdispidNamedArgs[index]);
    }

    Variant ArgumentFor(const Parameter& parameter, std::optional<UINT> source) const {
        if (!source) return IsOptional(parameter) ? Variant::Missing() : throw ComError(DISP_E_PARAMNOTOPTIONAL);
        try {
            return Convert(m_given.rgvarg[*source], parameter);
        } catch (const ComError& error) {
            Refuse(*source, error.Result());
        }
    }

    [[noreturn]] void Refuse(UINT index, HRESULT reason) const {
        if (m_badArgument) *m_badArgument = index;
        throw ComError(reason);
    }

    bool IsPut() const { return m_method.kind == INVOKE_PROPERTYPUT; }

    const Method& m_method;
    std::span<const Parameter> m_inputs;
    const DISPPARAMS& m_given;
    UINT* m_badArgument;
    std::vector<Variant> m_arguments;
};

TypeRef TypeForDispatch(const Library& library, const IID& iid) {
    RequireRegistration(library);
    return TypeOfGuid(library, iid);
}

}  // namespace

HRESULT GetIDsOfNames(const Type& type, const char16_t* const* names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    std::fill_n(ids, count, DISPID_UNKNOWN);
    const Method* method = FindMethod(type, [&](const Method& m) { return os::EqualsNoCase(m.name, CStr(names[0])); });
    if (!method) return DISP_E_UNKNOWNNAME;

    ids[0] = method->id;
    for (UINT index = 1; index < count; ++index) ids[index] = IdOfParameter(*method, CStr(names[index]));
    return std::count(ids, ids + count, DISPID_UNKNOWN) > 0 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT Invoke(const Type& type, void* instance, DISPID member, WORD kind, DISPPARAMS* arguments, VARIANT* result,
               EXCEPINFO* failure, UINT* badArgument) try {
    if (!instance || !arguments) return E_INVALIDARG;
    const Method* method =
        FindMethod(type, [&](const Method& m) { return m.id == member && (m.kind & kind) && m.call; });
    if (!method) return DISP_E_MEMBERNOTFOUND;
    return LateBoundCall(*method, *arguments, badArgument).Run(instance, result, failure);
} catch (...) {
    return CaughtResult();
}

HRESULT GetTypeInfo(const Library& library, const IID& iid, UINT index, ITypeInfo** info) {
    return Answer(info, [&] {
        if (index != 0) throw ComError(DISP_E_BADINDEX);
        return MakeTypeInfo(TypeForDispatch(library, iid));
    });
}

HRESULT GetIDsOfNames(const Library& library, const IID& iid, const char16_t* const* names, UINT count,
                      DISPID* ids) try {
    return GetIDsOfNames(*TypeForDispatch(library, iid), names, count, ids);
} catch (...) {
    return CaughtResult();
}

HRESULT Invoke(const Library& library, const IID& iid, IDispatch* instance, DISPID member, WORD kind,
               DISPPARAMS* arguments, VARIANT* result, EXCEPINFO* failure, UINT* badArgument) try {
    return Invoke(*TypeForDispatch(library, iid), instance, member, kind, arguments, result, failure, badArgument);
} catch (...) {
    return CaughtResult();
}

}  // namespace vel::typelib
