#include "VelItemHelpers.h"

#include "KorCOMUtilities.h"
#include "KorErrors.h"
#include "KorVariant.h"

#include <cmath>
#include <map>

namespace vel {
namespace {

constexpr double FloatTolerance = 0x1p-22;

Item NewItem() {
    return Item(CKorCOMUtils::CreateObject(CLSID_VelItem, u"VelItemsLib::VelItem").As<IVelItem>());
}

String KeyOf(const Property& property) {
    return property.name + u'|' + property.ns;
}

bool PlainlyEqual(const VARIANT& one, const VARIANT& other) {
    if (one.vt != other.vt) return false;
    if (CKorVariant::IsIntegerType(one)) return CKorVariant::ToInt(one) == CKorVariant::ToInt(other);
    if (CKorVariant::IsFloatType(one)) return CKorVariant::ToFloat(one) == CKorVariant::ToFloat(other);
    switch (one.vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_DATE: return one.date == other.date;
        case VT_BOOL: return one.boolVal == other.boolVal;
        case VT_ERROR: return one.scode == other.scode;
        case VT_CY: return one.cyVal == other.cyVal;
        case VT_BSTR: return BstrView(one.bstrVal) == BstrView(other.bstrVal);
        case VT_DISPATCH: return one.pdispVal == other.pdispVal;
        case VT_UNKNOWN: return one.punkVal == other.punkVal;
        default: throw ComError(E_INVALIDARG);
    }
}

bool Conflict(const VARIANT& one, const VARIANT& other) {
    if (CKorVariant::IsIntegerType(one) && CKorVariant::IsIntegerType(other))
        return CKorVariant::ToInt(one) != CKorVariant::ToInt(other);
    if (CKorVariant::IsFloatType(one) && CKorVariant::IsFloatType(other))
        return !(std::abs(CKorVariant::ToFloat(one) - CKorVariant::ToFloat(other)) < FloatTolerance);
    return ((one.vt | other.vt) & VT_ARRAY) || !PlainlyEqual(one, other);
}

// Null when the property is to be left out.
const Variant* ChooseValue(const Variant& first, const Variant& second, ItemSide winner) {
    if (winner == ItemSide::Second) return &second;
    if (winner == ItemSide::First || (winner == ItemSide::Neither && PlainlyEqual(first, second))) return &first;
    return nullptr;
}

String ChooseText(const String& first, const String& second, ItemSide winner) {
    if (first.empty()) return second;
    if (second.empty() || winner == ItemSide::First) return first;
    return winner == ItemSide::Second ? second : String();
}

}  // namespace

Item CVelItemHelpers::MergeItems(const Item& first, const Item& second, ItemSide winner) try {
    if (!first && !second) return {};
    if (!first || !second) throw KorError(ErrInvalidFunctionParameter);

    std::map<String, Property> unmatched;
    for (Property& property : second.Properties()) unmatched.try_emplace(KeyOf(property), std::move(property));

    const Item merged = NewItem();
    for (const Property& property : first.Properties()) {
        const auto rival = unmatched.extract(KeyOf(property));
        const Variant* value = rival ? ChooseValue(property.value, rival.mapped().value, winner) : &property.value;
        if (value) merged.Set(property.name, property.ns, *value);
    }
    for (const auto& [key, property] : unmatched) merged.Set(property.name, property.ns, property.value);

    merged.SetSchemaType(ChooseText(first.SchemaType(), second.SchemaType(), winner));
    merged.SetGuid(ChooseText(first.Guid(), second.Guid(), winner));
    return merged;
}
KOR_FRAME

Item CVelItemHelpers::FindConflictingProperties2(const Item& first, const Item& second, ItemSide examined) try {
    const bool firstExamined = examined == ItemSide::First;
    if (!first || !second || !(firstExamined || examined == ItemSide::Second))
        throw KorError(ErrInvalidFunctionParameter);

    const Item& other = firstExamined ? second : first;
    const auto query = ComPtr(other.RawProperties()).As<IVelConflictQuery>();
    const Item conflicts = NewItem();
    for (const Property& property : (firstExamined ? first : second).Properties()) {
        VARIANT_BOOL held = VARIANT_FALSE;
        Check(query->Query(property.name.c_str(), property.ns.c_str(), Variant().Put(), &held));
        if (!held || Conflict(property.value, other.Value(property.name, property.ns)))
            conflicts.Set(property.name, property.ns, property.value);
    }
    return conflicts;
}
KOR_FRAME

}  // namespace vel
