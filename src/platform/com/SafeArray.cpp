#include <vel/Com.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/VarType.h"

namespace {

// What a SAFEARRAY pointer really points to.
struct TypedArray : SAFEARRAY {
    VARTYPE elementType;
};

VARTYPE ElementType(const SAFEARRAY* array) {
    return static_cast<const TypedArray*>(array)->elementType;
}

ULONG Count(const SAFEARRAY* array) {
    return array->rgsabound[0].cElements;
}

std::size_t Bytes(const SAFEARRAY* array, ULONG count) {
    return std::size_t(array->cbElements) * count;
}

void* Element(const SAFEARRAY* array, ULONG index) {
    return static_cast<BYTE*>(array->pvData) + Bytes(array, index);
}

bool OwnsElements(const SAFEARRAY* array) {
    const VARTYPE type = ElementType(array);
    return type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH || type == VT_VARIANT;
}

void Truncate(SAFEARRAY* array, ULONG count) {
    if (OwnsElements(array))
        for (ULONG i = count; i < Count(array); ++i) vel::ReleaseValue(ElementType(array), Element(array, i));
    array->rgsabound[0].cElements = count;
}

HRESULT CopyElements(const SAFEARRAY* source, SAFEARRAY* target) {
    if (!OwnsElements(source)) {
        std::memcpy(target->pvData, source->pvData, Bytes(source, Count(source)));
        return S_OK;
    }
    for (ULONG i = 0; i < Count(source); ++i) {
        std::memcpy(Element(target, i), Element(source, i), source->cbElements);
        if (const HRESULT result = vel::RetainValue(ElementType(source), Element(target, i)); FAILED(result))
            return result;
    }
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE elementType, LONG lowerBound, ULONG count) {
    const auto elementSize = ULONG(vel::ValueSize(elementType));
    if (elementSize == 0) return nullptr;
    auto* array = static_cast<TypedArray*>(std::malloc(sizeof(TypedArray)));
    void* data = array ? std::calloc(std::max<ULONG>(count, 1), elementSize) : nullptr;
    if (!data) {
        std::free(array);
        return nullptr;
    }
    *array = {{1, 0, elementSize, 0, data, {{count, lowerBound}}}, elementType};
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    Truncate(array, 0);
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!array) return S_OK;

    SAFEARRAY* created = SafeArrayCreateVector(ElementType(array), array->rgsabound[0].lLbound, Count(array));
    if (!created) return E_OUTOFMEMORY;
    const HRESULT result = CopyElements(array, created);
    if (FAILED(result))
        SafeArrayDestroy(created);
    else
        *copy = created;
    return result;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* elementType) {
    if (!array || !elementType) return E_INVALIDARG;
    *elementType = ElementType(array);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (bound->cElements <= Count(array)) {
        Truncate(array, bound->cElements);
    } else {
        void* data = std::realloc(array->pvData, Bytes(array, bound->cElements));
        if (!data) return E_OUTOFMEMORY;
        array->pvData = data;
        std::memset(Element(array, Count(array)), 0, Bytes(array, bound->cElements - Count(array)));
    }
    array->rgsabound[0] = *bound;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    *bound = LONG(array->rgsabound[0].lLbound + std::int64_t(Count(array)) - 1);
    return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) {
    return array ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(const SAFEARRAY* array) {
    return array ? array->cbElements : 0;
}
