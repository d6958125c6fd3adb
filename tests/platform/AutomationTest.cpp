/*
 * Checks length-prefixed strings, variant conversion and copying, safe arrays, dates and GUIDs
 * against expected results. The conversion tests run tables of cases and compare results as text,
 * so one string can check values of different types. The array tests write straight into element
 * storage, then use reference counts, pointers and lock results to establish who owns what. The
 * last GUID test forks, and the child sends its own value back through a pipe.
 */
#include <vel/Variant.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "TestSupport.h"
#include "com/ComObject.h"
#include "com/Guid.h"
#include "os/Locale.h"
#include "os/Time.h"

namespace vel::test {
namespace {

TEST(BstrTest, KeepsItsByteLengthInFrontAndZerosWithin) {
    // The explicit length keeps the zero in the middle; taken as a plain C string, the literal
    // would end after "a". Three UTF-16 units make the 6 bytes expected in the prefix.
    const Bstr text(StringView(u"a\0b", 3));
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(text.Get())[-1], 6u);
    EXPECT_EQ(text.View(), StringView(u"a\0b", 3));
    EXPECT_EQ(text.Get()[3], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // 0x80000000 units of two bytes are 2^32 bytes, one more than the 32-bit length prefix can
    // express, so the allocation must fail.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000), nullptr);
}

TEST(VariantTest, ChangesType) {
    struct Case {
        Variant value;
        VARTYPE type;
        const char* text;  // Of the result.
    };
    // Halves round to the even neighbour: 2.5 gives 2, but 3.5 gives 4. True is -1, which becomes
    // 255 in an unsigned byte. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
    // conversion by way of floating point would return a different number.
    const Case cases[]{
        {{}, VT_I4, "0"},
        {{}, VT_BSTR, ""},
        {2.5, VT_I4, "2"},
        {3.5, VT_I4, "4"},
        {-0.4, VT_UI1, "0"},
        {true, VT_I4, "-1"},
        {true, VT_UI1, "255"},
        {u" False ", VT_BOOL, "0"},
        {u"0.5", VT_BOOL, "-1"},
        {u" +12 ", VT_I2, "12"},
        {u"1e3", VT_I4, "1000"},
        {u"-9223372036854775808", VT_I8, "-9223372036854775808"},
        {u"18446744073709551615", VT_UI8, "18446744073709551615"},
        {std::int64_t(9007199254740993), VT_UI8, "9007199254740993"},
        {0.1, VT_R4, "0.1"},
        {-0.25, VT_CY, "-0.25"},
        {10, VT_CY, "10"},
        {39448.5, VT_DATE, "2008-01-01 12:00:00"},
        {u"2008-01-01T12:00:00Z", VT_DATE, "2008-01-01 12:00:00"},
        {Variant::Date(39448.5), VT_R8, "39448.5"},
    };
    // Each case is copied because the table is const and the conversion happens in place, with one
    // variant as both source and destination.
    for (Case test : cases) {
        ASSERT_EQ(VariantChangeType(&test.value, &test.value, 0, test.type), S_OK) << test.text;
        EXPECT_EQ(test.value.vt, test.type);
        EXPECT_EQ(ToUtf8(AsText(test.value)), test.text);
    }
}

TEST(VariantTest, RefusesOverflowAndUnfitTypesAndLeavesTheTarget) {
    // Several values lie just outside the range. 255.5 rounds to the even 256, one above what a
    // byte holds; 9223372036854775808.0 is 2^63, one above the largest VT_I8. The first case is
    // converted to VT_UI4 beforehand, so that an unsigned integer of 2^31 is the source rather
    // than a double.
    const std::tuple<Variant, VARTYPE, HRESULT> cases[]{
        {ChangeType(Variant(2147483648.0), VT_UI4), VT_I4, DISP_E_OVERFLOW},
        {-1, VT_UI8, DISP_E_OVERFLOW},
        {255.5, VT_UI1, DISP_E_OVERFLOW},
        {9223372036854775808.0, VT_I8, DISP_E_OVERFLOW},
        {u"-9223372036854775809", VT_I8, DISP_E_OVERFLOW},
        {std::nan(""), VT_I4, DISP_E_OVERFLOW},
        {1e39, VT_R4, DISP_E_OVERFLOW},
        {u"1e999", VT_R8, DISP_E_OVERFLOW},
        {3e6, VT_DATE, DISP_E_OVERFLOW},
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH},
        {u"", VT_I4, DISP_E_TYPEMISMATCH},
        {u"inf", VT_R8, DISP_E_TYPEMISMATCH},
        {u"2008-02-30", VT_DATE, DISP_E_TYPEMISMATCH},
        {Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH},
        {Variant::Missing(), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant::Blob({}), VT_BSTR, DISP_E_TYPEMISMATCH},
        {1, VT_DISPATCH, DISP_E_TYPEMISMATCH},
        {1, 99, DISP_E_BADVARTYPE},
    };
    for (const auto& [value, type, result] : cases) {
        // The target already owns a string, so a conversion that cleared it before failing would
        // show.
        Variant target(u"kept");
        EXPECT_EQ(VariantChangeType(&target, &value, 0, type), result) << value.vt << " to " << type;
        EXPECT_EQ(AsText(target), u"kept");
    }
}

TEST(VariantTest, ConversionsLookThroughReferences) {
    std::int16_t number = -5;
    VARIANT reference{}, outer{};
    reference.vt = VT_BYREF | VT_I2;
    reference.byref = &number;
    // Two references in a row: outer points to a variant that itself only points to the number.
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &reference;
    EXPECT_EQ(AsText(outer), u"-5");
    // Now outer refers to itself, so following the references must end in an error instead of
    // going round forever.
    outer.pvarVal = &outer;
    EXPECT_THROW(AsInt(outer), ComError);
}

TEST(VariantTest, ArraysOwnTheirElements) {
    const auto object = MakeObject<CComObjectRootEx<ISupportErrorInfoImpl<>>>();
    // Release returns the count that remains, so the pair reads the current count and leaves it
    // unchanged.
    const auto references = [&] { return object->AddRef(), object->Release(); };
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    const auto element = [](const Variant& of, int index) -> VARIANT& {
        return static_cast<VARIANT*>(of.parray->pvData)[index];
    };
    // Detach passes ownership to the array element; otherwise the temporary would free the string
    // that the element still points to.
    element(array, 0) = Variant(u"text").Detach();
    element(array, 1) = Variant(object->GetUnknown()).Detach();

    Variant copy = array;
    EXPECT_NE(element(copy, 0).bstrVal, element(array, 0).bstrVal);
    // One reference is held by object, one by the element of array and one by the element of copy.
    EXPECT_EQ(references(), 3u);

    // Shrinking to one element must release the object held in the second; growing to three must
    // then supply empty elements, not the old contents.
    for (const SAFEARRAYBOUND bound : {SAFEARRAYBOUND{1, 0}, SAFEARRAYBOUND{3, 0}})
        Check(SafeArrayRedim(copy.parray, &bound));
    EXPECT_EQ(AsText(element(copy, 0)), u"text");
    EXPECT_EQ(element(copy, 1).vt, VT_EMPTY);
    VariantClear(&array);
    // Only object's own reference is left, which also proves that the shrinking released the one
    // in copy.
    EXPECT_EQ(references(), 1u);
}

TEST(VariantTest, AnArrayIsReadThroughItsAccessorsAndStaysWhileTheyHoldIt) {
    VARIANT list{}, other{};
    list.vt = VT_ARRAY | VT_BSTR;
    // A lower bound of 1 and two elements give the bounds 1 to 2. The raw data is still indexed
    // from 0, so the string stored at [1] below is the last element.
    SAFEARRAY* const array = list.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(BSTR));
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(std::pair(lower, upper), std::pair(1, 2));
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    static_cast<BSTR*>(data)[1] = SysAllocString(u"two");
    const SAFEARRAYBOUND bound{1, 0};
    // While the data is accessed the array is locked, and each call that would free or replace it
    // must fail, since data still points into it.
    EXPECT_EQ(SafeArrayRedim(array, &bound), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantClear(&list), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantCopy(&list, &other), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantChangeType(&list, &other, 0, VT_I4), DISP_E_ARRAYISLOCKED);
    // The refused calls must leave both the type and the pointer, or the array would be lost to
    // its owner.
    EXPECT_EQ(std::pair(list.vt, list.parray), std::pair(VARTYPE(VT_ARRAY | VT_BSTR), array));
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    // The string is still there, so the refused shrinking to one element freed nothing on its way
    // to the error.
    EXPECT_EQ(SysStringLen(static_cast<BSTR*>(array->pvData)[1]), 3u);
    EXPECT_EQ(VariantClear(&list), S_OK);
    EXPECT_EQ(list.vt, VT_EMPTY);
}

TEST(DateTest, ConvertsBothWaysAndRoundsToTheSecond) {
    // Before day 0 the whole part counts backwards but the fraction still runs forwards: -1.25 is
    // one day before 30 December, then a quarter of a day on, hence 06:00 on the 29th.
    const std::pair<DATE, const char16_t*> cases[]{
        {0, u"1899-12-30 00:00:00"},       {-1.25, u"1899-12-29 06:00:00"},     {36585.75, u"2000-02-29 18:00:00"},
        {-657434, u"0100-01-01 00:00:00"}, {2958465.5, u"9999-12-31 12:00:00"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(os::DateToText(date), text);
        EXPECT_EQ(os::TextToDate(text), date);
    }
    // The time is under a tenth of a second before midnight, so rounding has to carry into the
    // next day.
    EXPECT_EQ(os::DateToText(39448.999999), u"2008-01-02 00:00:00");
    EXPECT_EQ(os::VariantTimeToSystemTime(39448)->wDayOfWeek, 2);
    // One day before the earliest date, a moment that would round up into the year 10000, and no
    // number at all.
    for (const DATE date : {-657435.0, 2958465.9999999, std::nan("")}) EXPECT_FALSE(os::VariantTimeToSystemTime(date));
    // Month 257 would pass for January if it were cut to eight bits.
    EXPECT_FALSE(os::SystemTimeToVariantTime({2008, 257, 0, 1, 0, 0, 0, 0}));
}

TEST(GuidTest, TextRoundTripsAndMalformedTextIsRefused) {
    GUID guid;
    ASSERT_EQ(CLSIDFromString(u"{1cf2b120-547d-101b-8E65-08002B2BD119}", &guid), S_OK);
    EXPECT_EQ(guid, IErrorInfo::Iid);
    EXPECT_EQ(GuidText(guid), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    for (const StringView text :
         {u"{01234567-89AB-CDEF-FEDC-BA9876543210}", u"{00000000-0000-0000-0000-000000000000}"}) {
        ASSERT_EQ(CLSIDFromString(String(text).c_str(), &guid), S_OK);
        char16_t written[39];
        // The text takes 38 characters and its terminator one more; a buffer of 38 is therefore
        // refused with 0.
        EXPECT_EQ(StringFromGUID2(guid, written, 39), 39);
        EXPECT_EQ(StringView(written), text);
        EXPECT_EQ(GuidText(guid), text);
        EXPECT_EQ(LowerGuidText(guid), os::ToLower(text));
        EXPECT_EQ(StringFromGUID2(guid, written, 38), 0);
    }
    for (const char16_t* text : {u"1CF2B120-547D-101B-8E65-08002B2BD119", u"{1CF2B120-547D-101B-8E65-08002B2BD11G}",
                                 u"{1CF2B120+547D-101B-8E65-08002B2BD119}"})
        EXPECT_EQ(CLSIDFromString(text, &guid), CO_E_CLASSSTRING);
}

// A fork duplicates the memory of the process, so a generator that kept its state there would give
// parent and child the same next GUID.
TEST(GuidTest, NewOnesDifferEvenAcrossAFork) {
    const auto create = [] {
        GUID guid;
        Check(CoCreateGuid(&guid));
        return guid;
    };
    std::set<GUID> guids;
    for (int i = 0; i < 100; ++i) guids.insert(create());

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    GUID guid = create();
    // Both processes have run the line above. The child sends its value and leaves through _exit,
    // so that it neither goes on with the tests nor runs the parent's exit handlers.
    if (child == 0) _exit(write(channel[1], &guid, sizeof guid) < 0);
    guids.insert(guid);
    ASSERT_EQ(read(channel[0], &guid, sizeof guid), 16);
    guids.insert(guid);
    waitpid(child, nullptr, 0);
    for (const int end : channel) close(end);
    // The 100 from before the fork, the parent's and the child's.
    EXPECT_EQ(guids.size(), 102u);
    // After the brace, 8 digits, a hyphen, 4 digits and a hyphen, index 15 is the version digit; 4
    // marks a random GUID.
    EXPECT_EQ(GuidText(guid)[15], u'4');
}

}  // namespace
}  // namespace vel::test
