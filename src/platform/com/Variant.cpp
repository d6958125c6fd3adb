// The ownership of variants. Their conversions are in VariantChangeType.cpp.
#include <vel/Variant.h>

#include <algorithm>
#include <limits>
#include <new>

#include "com/VarType.h"

namespace vel {

void ReleaseValue(VARTYPE type, void* value) {
    if (type == VT_BSTR) {
        SysFreeString(*static_cast<BSTR*>(value));
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (IUnknown* object = *static_cast<IUnknown**>(value)) object->Release();
    } else if (type == VT_VARIANT) {
        VariantClear(static_cast<VARIANT*>(value));
    } else if ((type & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        SafeArrayDestroy(*static_cast<SAFEARRAY**>(value));
    }
}

HRESULT RetainValue(VARTYPE type, void* value) {
    if (type == VT_BSTR) {
        BSTR& text = *static_cast<BSTR*>(value);
        if (!text) return S_OK;
        text = SysAllocStringLen(text, SysStringLen(text));
        if (!text) return E_OUTOFMEMORY;
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (IUnknown* object = *static_cast<IUnknown**>(value)) object->AddRef();
    } else if (type == VT_VARIANT) {
        auto* variant = static_cast<VARIANT*>(value);
        const HRESULT result =
            IsVariantType(variant->vt) ? RetainValue(variant->vt, &variant->byref) : DISP_E_BADVARTYPE;
        if (FAILED(result)) *variant = {};
        return result;
    } else if ((type & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        auto* array = static_cast<SAFEARRAY**>(value);
        return SafeArrayCopy(*array, array);
    }
    return S_OK;
}

Variant Variant::Missing() {
    Variant missing(Tag{VT_ERROR});
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

Variant Variant::Date(DATE value) {
    Variant result(Tag{VT_DATE});
    result.date = value;
    return result;
}

Variant Variant::Blob(std::span<const std::uint8_t> bytes) {
    Variant blob(Tag{VT_ARRAY | VT_UI1});
    if (bytes.size() <= std::numeric_limits<ULONG>::max())
        blob.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    if (!blob.parray) throw std::bad_alloc();
    std::ranges::copy(bytes, static_cast<std::uint8_t*>(blob.parray->pvData));
    return blob;
}

Variant::Variant(const VARIANT& other) : VARIANT(other) {
    if (IsPlainNumberOrNothing(vt)) return;
    if (const HRESULT result = RetainValue(VT_VARIANT, static_cast<VARIANT*>(this)); FAILED(result))
        throw ComError(result);
}

std::span<const std::uint8_t> AsBytes(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1)) throw ComError(DISP_E_TYPEMISMATCH);
    if (!value.parray) return {};
    return {static_cast<const std::uint8_t*>(value.parray->pvData), value.parray->rgsabound[0].cElements};
}

}  // namespace vel

void VariantInit(VARIANT* value) {
    *value = {};
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (vel::IsPlainNumberOrNothing(value->vt)) {
        *value = {};
        return S_OK;
    }
    if (!vel::IsVariantType(value->vt)) return DISP_E_BADVARTYPE;
    if (vel::HoldsLockedArray(*value)) return DISP_E_ARRAYISLOCKED;
    VARIANT old = std::exchange(*value, {});
    vel::ReleaseValue(old.vt, &old.byref);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    if (vel::HoldsLockedArray(*target)) return DISP_E_ARRAYISLOCKED;
    VARIANT copy = *source;
    if (const HRESULT result = vel::RetainValue(VT_VARIANT, &copy); FAILED(result)) return result;
    std::swap(*target, copy);
    VariantClear(&copy);
    return S_OK;
}
