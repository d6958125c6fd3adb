/*
 * Converts variants to XSD type names and text and back, and checks which input is read leniently
 * and which is refused. The main table sends each value through ToXSDString, reads the text with
 * FromXSDString and writes it again; the texts must agree, though the variant type may change on
 * the way. The other tests cover loose text, values that have no text form, and accessors that
 * take only their own type.
 */
#include "KorMatchers.h"
#include "KorVariant.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

// A variant of a type that owns nothing.
Variant Plain(VARTYPE type, std::uint64_t bits) {
    Variant value;
    value.vt = type;
    // The bits go into the widest field and a narrower type reads the low ones, so 0xFB as VT_I1
    // is -5. Pointer types may be made this way only with zero bits, because nothing is allocated
    // behind them.
    value.ullVal = bits;
    return value;
}

Variant Blob(std::string_view bytes) {
    return Variant::Blob({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(KorVariant, WritesEachTypeAsTextAndReadsItBack) {
    constexpr std::uint64_t AllBits = ~std::uint64_t(0);
    String longBase64;
    // 120 bytes of FF are 960 bits, or 160 characters of six bits each, all of them slashes. No
    // line break may appear in text of that length.
    for (int i = 0; i < 40; ++i) longBase64 += u"////";
    // Integers come back as VT_I4 if they fit and as VT_I8 otherwise. The largest VT_UI8 is
    // written as signed, so it becomes -1. In strings a control character turns into an
    // underscore, tab and line breaks stay, and a null ends the text even though the length given
    // goes beyond it. In string lists empty items count: two of them give a single comma.
    const struct {
        Variant value;
        StringView type;
        String text;
        VARTYPE readBackAs;
    } cases[]{
        {Plain(VT_I1, 0xFB), u"integer", u"-5", VT_I4},
        {Plain(VT_I2, 0x8000), u"integer", u"-32768", VT_I4},
        {Plain(VT_UI1, AllBits), u"integer", u"255", VT_I4},
        {Plain(VT_UI2, AllBits), u"integer", u"65535", VT_I4},
        {Plain(VT_UI4, AllBits), u"integer", u"4294967295", VT_I8},
        {Plain(VT_UI8, AllBits), u"integer", u"-1", VT_I4},
        {2147483647, u"integer", u"2147483647", VT_I4},
        {std::int64_t(-2147483649), u"integer", u"-2147483649", VT_I8},
        {0.1, u"decimal", u"0.100000000000000", VT_R8},
        {ChangeType(Variant(1.5), VT_R4), u"decimal", u"1.500000000000000", VT_R8},
        {StringView(u"a\tb\x01-\r\n\0cut", 11), u"string", u"a\tb_-\r\n", VT_BSTR},
        {Plain(VT_BSTR, 0), u"string", u"", VT_BSTR},
        {Plain(VT_BOOL, 1), u"boolean", u"true", VT_BOOL},
        {false, u"boolean", u"false", VT_BOOL},
        {Variant::Date(39448.5), u"dateTime", u"2008-01-01T12:00:00Z", VT_DATE},
        {Blob("abcd"), u"base64binary", u"YWJjZA==", VT_ARRAY | VT_UI1},
        {Blob(std::string(120, '\xFF')), u"base64binary", longBase64, VT_ARRAY | VT_UI1},
        {Blob(""), u"base64binary", u"", VT_ARRAY | VT_UI1},
        {CKorVariant::StringVectorToVariant({u"a", u"b c"}), u"stringlist", u"a,b c", VT_ARRAY | VT_BSTR},
        {CKorVariant::StringVectorToVariant({}), u"stringlist", u"", VT_ARRAY | VT_BSTR},
        {CKorVariant::StringVectorToVariant({u"a", u"", u"b", u""}), u"stringlist", u"a,,b,", VT_ARRAY | VT_BSTR},
        {CKorVariant::StringVectorToVariant({u"", u""}), u"stringlist", u",", VT_ARRAY | VT_BSTR},
        {CKorVariant::IntVectorToVariant({1, -2}), u"integerlist", u"1,-2", VT_ARRAY | VT_I4},
    };
    for (const auto& [value, type, text, readBackAs] : cases) {
        SCOPED_TRACE(ToUtf8(text));
        const SXSDValue written = CKorVariant::ToXSDString(value);
        EXPECT_EQ(written.Type, type);
        EXPECT_EQ(written.Text, text);

        const Variant read = CKorVariant::FromXSDString(text, type);
        EXPECT_EQ(read.vt, readBackAs);
        EXPECT_EQ(CKorVariant::ToXSDString(read).Text, text);
    }
}

TEST(KorVariant, ReadsSloppyTextWithoutComplaint) {
    const auto read = CKorVariant::FromXSDString;
    // Reading skips blanks and a plus sign and ends at the first character that does not fit; with
    // no digits at all the result is 0.
    EXPECT_EQ(read(u" +12abc", XSD_INTEGER).lVal, 12);
    EXPECT_EQ(read(u"x", XSD_INTEGER).lVal, 0);
    EXPECT_EQ(read(u" +1.5e2x", XSD_DECIMAL).dblVal, 150.0);
    EXPECT_EQ(read(u"x", XSD_DECIMAL).dblVal, 0.0);
    EXPECT_EQ(read(u"1", XSD_BOOLEAN).boolVal, VARIANT_TRUE);
    // Case matters here: anything but the exact words or digits for true reads as false, without
    // an error.
    EXPECT_EQ(read(u"True", XSD_BOOLEAN).boolVal, VARIANT_FALSE);
    EXPECT_EQ(read(u"x", XSD_DATETIME).date, 0.0);
    // An integer list drops its empty item, unlike a string list. The item without digits becomes
    // 0, and the one too large for an int stops at the greatest int.
    EXPECT_THAT(CKorVariant::VariantToIntVector(read(u"x,,9999999999", XSD_INTEGERLIST)), ElementsAre(0, 2147483647));
}

TEST(KorVariant, RefusesWhatHasNoText) {
    const CKorException currency = ErrorOf([] { CKorVariant::ToXSDString(Plain(VT_CY, 1)); });
    EXPECT_EQ(currency.GetErrorCode(), 2017);
    // 6 is the number of VT_CY, so the error names the type that was refused.
    EXPECT_TRUE(currency.HasValue(u"VarType", u"6"));

    // Type names are matched with case, so a capital letter makes this one unknown.
    const CKorException name = ErrorOf([] { CKorVariant::FromXSDString(u"1", u"Integer"); });
    EXPECT_EQ(name.GetErrorCode(), 2018);
    EXPECT_TRUE(name.HasValue(u"XSDType", u"Integer"));

    // Joined with commas, the single item a,b would read back as two, so it is refused.
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::ToXSDString(CKorVariant::StringVectorToVariant({u"a,b"})); }), 2021);
    // The type promises an array but the pointer is null.
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::ToXSDString(Plain(VT_ARRAY | VT_UI1, 0)); }), 1015);
}

TEST(KorVariant, RefusesOtherTypesThanAsked) {
    // The accessors do not convert, not even from a boolean to an int or from a whole number to a
    // float.
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::ToInt(Variant(true)); }), 1010);
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::ToFloat(Variant(1)); }), 1010);
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::VariantToStringVector(Variant(u"a")); }), 1015);
    EXPECT_EQ(ErrorCodeOf([] { CKorVariant::GetSafeArraySize(Plain(VT_ARRAY | VT_I4, 0)); }), 1015);

    Variant array = CKorVariant::IntVectorToVariant({1, 2});
    EXPECT_EQ(CKorVariant::GetSafeArraySize(array), 2);
    // A plain VARIANT copies the pointer and frees nothing, so array remains the only owner. Only
    // the label differs, and the error shows that the element type is checked against the array
    // itself.
    VARIANT mislabelled = array;
    mislabelled.vt = VT_ARRAY | VT_BSTR;
    EXPECT_EQ(ErrorCodeOf([&] { CKorVariant::VariantToStringVector(mislabelled); }), 1015);
    // With a lower bound of 1, index 0 does not exist, and the system's own result code comes
    // through. This alters the shared array, so it stands after the checks that need it intact.
    array.parray->rgsabound[0].lLbound = 1;
    EXPECT_EQ(ErrorCodeOf([&] { CKorVariant::VariantToIntVector(array); }), DISP_E_BADINDEX);

    EXPECT_TRUE(CKorVariant::IsMissing(Variant::Missing()));
    // VT_ERROR alone does not mean a missing argument; the code inside it has to be the right one.
    EXPECT_FALSE(CKorVariant::IsMissing(Plain(VT_ERROR, 1)));
    EXPECT_FALSE(CKorVariant::IsObject(Plain(VT_DISPATCH, 0)));
}

}  // namespace
}  // namespace vel::test
