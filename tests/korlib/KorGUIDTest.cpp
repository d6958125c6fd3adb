/*
 * Converts GUIDs from text and back, with and without braces, to show that case and braces on
 * input do not matter and that output is upper case.
 */
#include "KorGUID.h"
#include "KorMatchers.h"

namespace vel::test {
namespace {

TEST(KorGUID, ReadsBothFormsAndWritesUpperCase) {
    const GUID guid = CKorGUID::StringToGUID(u"306df7c9-09ce-428a-8926-a5cb61f7de13");
    EXPECT_EQ(CKorGUID::GUIDToString(guid), u"{306DF7C9-09CE-428A-8926-A5CB61F7DE13}");
    EXPECT_EQ(CKorGUID::GUIDToString(guid, true), u"306DF7C9-09CE-428A-8926-A5CB61F7DE13");
    EXPECT_EQ(CKorGUID::StringToGUID(CKorGUID::GUIDToString(guid)), guid);
    EXPECT_EQ(CKorGUID::StringToGUID(u""), GUID_NULL);
    EXPECT_NE(CKorGUID::CreateGUID(), CKorGUID::CreateGUID());

    // Respectively these lack the closing brace, the later groups and all digits.
    for (const StringView text : {u"{306DF7C9-09CE-428A-8926-A5CB61F7DE13", u"306DF7C9", u"{}"})
        EXPECT_EQ(ErrorCodeOf([&] { CKorGUID::StringToGUID(text); }), CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace vel::test
