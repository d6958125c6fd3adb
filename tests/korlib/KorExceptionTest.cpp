/*
 * Follows CKorException through its life: an error is thrown, gains an entry in each frame it
 * crosses, goes to XML and back, and is rendered as text. KOR_FRAME closes a try block with
 * handlers that turn what was thrown into a CKorException and pass it on, while KOR_CLEANUP_FRAME
 * logs it and lets execution continue. Descriptions list the newest entry first and leave stack
 * trace entries to a section of their own. The last test covers how a function's name is cut out
 * of its full signature.
 */
#include "ErrorXmlReaders.h"
#include "KorErrors.h"
#include "KorMatchers.h"
#include "KorSourcePlace.h"

#include <stdexcept>

namespace vel::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// This is 0x80070002, which the XML below shows as the signed number -2147024894.
constexpr HRESULT FileNotFound = HRESULT_FROM_WIN32(2);

struct CNested {
    static void Inner() try { throw KorError(ErrFailedToOpenFile).With(u"File", u"a<b>&'\"100%"); }
    KOR_FRAME
    static void Middle() try { Inner(); }
    KOR_FRAME
    static void Outer() try { Middle(); }
    KOR_FRAME
};

// The argument is taken by value, so a string literal decays to a pointer and is thrown as one,
// which the char* and wchar_t* cases depend on.
template <class Thrown>
CKorException Framed(Thrown thrown) {
    return ErrorOf([&] {
        try {
            throw thrown;
        }
        KOR_FRAME
    });
}

TEST(KorException, LeavesATrailThroughEveryFrameThatSurvivesXml) {
    const CKorException thrown = ErrorOf(CNested::Outer);
    CKorException readBack;
    readBack.FromXML(thrown.ToXML());
    // VEL_E_ERRORXML says that the description is itself error XML, so the entries are restored
    // from it and the help text is not used.
    const CKorException acrossCom(ComError(VEL_E_ERRORXML, readBack.ToXML(), u"ignored"));

    // Inner is expected twice because it both throws and has a frame, whereas Middle and Outer
    // only pass the error on.
    EXPECT_THAT(ToUtf8(thrown.GetDescription(CKorException::Everything)),
                MatchesRegex("Failed to open file.\n\terrorcode:\t1016\n\tFile:\ta<b>&'\"100%%\n\nStack trace:"
                             "\n\tKorExceptionTest\\([0-9]+\\) : test::CNested::Outer"
                             "\n\tKorExceptionTest\\([0-9]+\\) : test::CNested::Middle"
                             "(\n\tKorExceptionTest\\([0-9]+\\) : test::CNested::Inner){2}\n"));
    EXPECT_EQ(acrossCom.GetDescription(CKorException::Everything), thrown.GetDescription(CKorException::Everything));
    EXPECT_EQ(acrossCom.GetErrorCode(), 1016);
    EXPECT_TRUE(acrossCom.HasValue(u"description", u"Stacktrace."));
}

TEST(KorException, AnyXmlParserReadsWhatItWrites) {
    using namespace std::string_view_literals;
    // The third column is the element name made from the value's name. Characters that a name
    // cannot hold are dropped, so "ns:name" becomes nsname, and an underscore goes in front when
    // the rest cannot begin a name: "-/" loses its slash and becomes "_-".
    const struct {
        StringView name, text;
        String element;
    } cases[]{
        {u"File", u"a<b>&'\"]]>100%", u"File"},
        {u"Registry key", u"tab\t line\n return\r CR LF\r\n", u"Registrykey"},
        {u"Query", u"a.b = \x01\x1f\x7f"sv, u"Query"},
        {u"Query", u"zero \0 and \xFFFE\xFFFF"sv, u"Query"},
        {u"Query", u"halves \xD800 \xDC00x and a pair \xD83D\xDE00"sv, u"Query"},
        {u"a\tb\r\nc/d>e=f", u"v", u"abcdef"},
        {u"ns:name", u"v", u"nsname"},
        {u"1st", u"v", u"_1st"},
        {u"-/", u"v", u"_-"},
        {u"", u"v", u"_"},
        {u"Gr\u00f6\u00dfe \U0001F600", u"v", u"Gr\u00f6\u00dfe\U0001F600"},
    };
    for (const auto& [name, text, element] : cases) {
        // Then puts a newer entry on top, so the value has to be found in an older one while the
        // code comes from the newest.
        const CKorException thrown = KorError(ErrUndefinedError, text).With(name, text).Then(ErrUnimplemented);
        const String xml = thrown.ToXML();
        ExpectReadableByAnyParser(xml);

        CKorException readBack;
        readBack.FromXML(xml);
        EXPECT_TRUE(readBack.HasValue(element, text)) << ToUtf8(xml);
        EXPECT_EQ(readBack.GetErrorCode(), ErrUnimplemented.code);
        EXPECT_EQ(readBack.GetDescription(CKorException::Everything), thrown.GetDescription(CKorException::Everything));
    }
}

TEST(KorException, WritesItsXmlLineByLine) {
    EXPECT_EQ(CKorException().ToXML(), u"<error/>");
    EXPECT_EQ(CKorException(u"Failed.", FileNotFound, u"KorFile", 12, u"CKorFile::Open").ToXML(),
              u"<error>\r\n\t<errorentry>\r\n\t\t<description>Failed.</description>"
              u"\r\n\t\t<errorcode>-2147024894</errorcode>\r\n\t\t<sourcefile>KorFile</sourcefile>"
              u"\r\n\t\t<sourceline>12</sourceline>\r\n\t\t<sourcefunction>CKorFile::Open</sourcefunction>"
              u"\r\n\t</errorentry>\r\n</error>");
}

TEST(KorException, CodesAndValuesPassOverTrailEntries) {
    CKorException error;
    error.AddEntry(ErrStacktrace);
    // With only a trace entry present the value has nowhere to go and is dropped; the full listing
    // at the end does not show it.
    error.AddValue(u"Lost", u"there is no failure to hold it");
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(error.GetHResult(), S_OK);
    EXPECT_EQ(error.GetErrorCode(), std::nullopt);

    error.AddError(u"First.", FileNotFound);
    error.AddEntry(ErrStacktrace);
    error.AddValue(u"Registry key <&", u"k");
    // Both values go to "First." although a trace entry was added after it. The flag only changes
    // how the number is written: 10 is listed as 0xA but still matches as 10.
    error.AddValue(u"ThreadID", 10, true);
    EXPECT_EQ(error.GetHResult(), FileNotFound);
    EXPECT_TRUE(error.HasValue(u"ThreadID", 10));
    EXPECT_FALSE(error.HasValue(u"Registrykey", u"K"));

    error.AddError(u"Second.", 2001);
    error.AddEntry(ErrStacktrace);
    // 2001 is not a failing HRESULT, so E_FAIL takes its place.
    EXPECT_EQ(error.GetHResult(), E_FAIL);
    EXPECT_EQ(error.GetDescription(0), u"Second.\n");
    EXPECT_EQ(error.GetDescription(CKorException::AllEntries),
              u"Second.\nFirst.\n\tRegistrykey:\tk\n\tThreadID:\t0xA\n");
}

TEST(KorException, FindsTheOldestEntryOfACode) {
    CKorException error, found = KorError(ErrUndefinedError);
    error.AddError(u"older", 7004);
    error.AddError(u"newer", 7004);
    // Appending an exception to itself must read the old entries only, turning two into four
    // rather than chasing a list that grows.
    error.AppendEntries(error);

    EXPECT_FALSE(error.FindEntry(7003, &found));
    // The variable already holds an entry, which shows that a match replaces the contents instead
    // of adding to them.
    ASSERT_TRUE(error.FindEntry(7004, &found));
    EXPECT_EQ(found.GetDescription(CKorException::AllEntries), u"older\n");
    EXPECT_EQ(error.GetDescription(CKorException::AllEntries), u"newer\nolder\nnewer\nolder\n");
    EXPECT_EQ(error.GetStackTrace(), u"Stack trace:\n\tUnknown file(Unknown line) : Unknown function\n");
}

TEST(KorException, CopyingKeepsOnlyEntriesButAssigningKeepsAll) {
    CKorException parsed, assigned;
    // The document has a root but no error entry, so the copy comes out empty while the assigned
    // object still writes the same XML.
    parsed.FromXML(u"<error><note/></error>");
    assigned = parsed;
    EXPECT_TRUE(CKorException(parsed).IsEmpty());
    EXPECT_EQ(assigned.ToXML(), parsed.ToXML());

    assigned.FromXML(u"no XML at all");
    EXPECT_EQ(assigned.ToXML(), CKorException().ToXML());
}

TEST(KorException, TheFrameWrapsWhateverIsThrown) {
    // Text from a std::exception is read as UTF-8 and a thrown char* as ANSI, hence the two
    // spellings of café. Codes from 0x80040200 up count as IDispatch errors by their distance from
    // it: 0x8004F200 - 0x80040200 = 0xF000 = 61440. Error XML that cannot be parsed leaves neither
    // code nor description, but the frame is still recorded.
    const struct {
        CKorException error;
        std::int32_t code;
        String description;
    } cases[]{
        {Framed(std::runtime_error("caf\xC3\xA9")), 1002, u"std exception caught: café\n"},
        {Framed("caf\xE9"), 1003, u"char* exception caught: café\n"},
        {Framed(u"wide"), 1004, u"wchar_t* exception caught: wide\n"},
        {Framed(42), 1001, u"Unhandled exception caught (Possibly caused by access violation)\n"},
        {Framed(ComError(E_FAIL, u"Its own words.")), E_FAIL, u"Its own words.\n"},
        {Framed(ComError(E_ACCESSDENIED)), E_ACCESSDENIED, u"Access is denied.\n"},
        {Framed(ComError(HRESULT(0x8004F200))), HRESULT(0x8004F200), u"IDispatch error #61440\n"},
        {Framed(ComError(HRESULT(0xA0001234))), HRESULT(0xA0001234), u"Unknown error 0xA0001234\n"},
        {Framed(ComError(VEL_E_ERRORXML, u"not XML")), 0, u""},
    };
    for (const auto& [error, code, description] : cases) {
        EXPECT_EQ(error.GetErrorCode().value_or(0), code);
        EXPECT_EQ(error.GetDescription(CKorException::AllEntries), description);
        EXPECT_TRUE(error.HasValue(u"sourcefunction", u"test::Framed")) << ToUtf8(error.ToXML());
    }
    EXPECT_TRUE(Framed(ComError(E_FAIL, u"x", u"help")).HasValue(u"sourcefile", u"help"));
}

TEST(KorException, TheCleanupFrameLogsAndGoesOn) {
    try {
        CNested::Inner();
    }
    // The macro supplies the handler and lets nothing out, so the expectations after it still run.
    KOR_CLEANUP_FRAME
    EXPECT_THAT(EventLogText(),
                testing::ContainsRegex("Exception caught in .*TestBody \\(KorExceptionTest : [0-9]+\\)"));
    EXPECT_THAT(EventLogText(), HasSubstr("Failed to open file."));
}

TEST(KorException, SystemErrorsHaveTheSystemsText) {
    EXPECT_EQ(KorError(FileNotFound).GetDescription(0), GetErrorMessage(2) + u"\n");
    // 0xA0001234 is above the signed range: 2684359220 - 4294967296 = -1610608076.
    EXPECT_EQ(GetErrorMessage(0xA0001234), u"Unable to format error message from error number -1610608076");
}

// A default argument is evaluated where the call stands, so this yields the name of the calling
// function.
String Here(std::source_location where = std::source_location::current()) {
    return KorSourcePlace(where).function;
}

// The signatures are awkward on purpose: template arguments, a parenthesis inside a parameter
// type, and operators whose own names contain the characters at which a signature would be cut.
template <class T, class U>
struct CNamed {
    std::pair<String, const char*> Method(std::function<void(int)>) const { return {Here(), nullptr}; }
    String operator()(int) { return Here(); }
    String operator<(int) { return Here(); }
};

TEST(KorSourcePlace, NamesAFunctionWithoutItsTypes) {
    CNamed<int, char> named;
    EXPECT_EQ(named.Method({}).first, u"test::CNamed::Method");
    EXPECT_EQ(named(1), u"test::CNamed::operator()");
    EXPECT_EQ(named < 1, u"test::CNamed::operator<");
}

}  // namespace
}  // namespace vel::test
