// How a failure reaches the client, and what the log says of calls.
#include <regex>

#include "KorRegistry.h"
#include "WatchedStoreTest.h"

namespace vel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The texts of all elements of that name, in their order.
std::vector<String> Elements(const String& xml, StringView name) {
    // The bracket is part of the search, so a longer element name that begins alike does not
    // match, nor does an element with attributes. Given <a>x</a><a>y</a>, the name a yields x and
    // y.
    const String open = Format(u"<%s>", name);
    std::vector<String> texts;
    for (std::size_t at = 0; (at = xml.find(open, at)) != String::npos;) {
        // Moving past the opening tag makes the next search start behind it, so the loop cannot
        // find the same element twice.
        at += open.size();
        texts.push_back(xml.substr(at, xml.find(u'<', at) - at));
    }
    return texts;
}

// The store object's own methods in the trail, from the innermost on, each once.
String TrailOf(const CKorException& error) {
    // Functions of other classes are skipped before std::exchange runs, so they do not part two
    // entries of the same method. AddItemImpl, AddItemImpl, Add becomes "AddItemImpl Add".
    constexpr StringView prefix = u"CVelDataStore::";
    String trail, last;
    for (const String& function : Elements(error.ToXML(), u"sourcefunction"))
        if (function.starts_with(prefix) && std::exchange(last, function) != function)
            trail += (trail.empty() ? u"" : u" ") + function.substr(prefix.size());
    return trail;
}

class Failures : public StoreTest {};

TEST_F(Failures, TheTrailNamesTheMethodsPassed) {
    // The pairs differ on purpose: a single item and a list fail alike but for AddCollection in
    // the trail, and an empty item is refused in Add itself, whereas a null for Delete gets as far
    // as DeleteImpl.
    const struct {
        std::function<void()> call;
        std::int32_t code;
        StringView trail;
    } cases[] = {
        {[&] { Add(FileItem(TempPath(u"absent"))); }, 1016, u"AddItemImpl Add"},
        {[&] { AddAll({FileItem(TempPath(u"absent"))}); }, 1016, u"AddItemImpl AddCollection Add"},
        {[&] { Add(Item()); }, 1010, u"Add"},
        {[&] { Check(store->Add(Tag(u"a").Raw(), Variant(u"2"), ComPtr<IDispatch>().Put())); }, 1010, u"Add"},
        {[&] { Update(Tag(u"a")); }, 51033, u"UpdateItemImpl Update"},
        {[&] { Update(Item()); }, 1010, u"Update"},
        {[&] { Check(store->Delete(nullptr)); }, 1010, u"DeleteImpl Delete"},
        {[&] { Delete(Tag(u"a"), -1); }, 1012, u"DeleteImpl Delete2"},
        {[&] { Get(u"Nothing"); }, 51004, u"GetImpl Get"},
        {[&] { Count(u"Nothing"); }, 51004, u"GetCountImpl GetCount"},
        {[&] { ExtendSchema(u"<"); }, 51016, u"Config_ExtendSchema"},
        {[&] { Open(WriteFile(u"plain")); }, 2001, u"EnsureDBInitialized Init"},
    };
    for (const auto& test : cases) {
        const CKorException error = StoreErrorOf(test.call);
        EXPECT_EQ(error.GetErrorCode(), test.code);
        EXPECT_EQ(ToUtf8(TrailOf(error)), ToUtf8(test.trail));
        // GetErrorCode gives the cause, while the last errorcode element belongs to the outermost
        // level, which is 1005 whatever went wrong inside.
        EXPECT_EQ(Elements(error.ToXML(), u"errorcode").back(), u"1005");
    }
}

TEST_F(Failures, ValuesSayWhatWasWrong) {
    // The path contains characters that mean something in XML. They must be escaped in the error
    // text and come back unchanged from HasValue.
    const Item absent = FileItem(TempPath(u"<absent> & gone"));
    const CKorException adding = StoreErrorOf([&] { Add(absent); });
    EXPECT_TRUE(adding.HasValue(u"File", UriOf(absent)));
    EXPECT_TRUE(adding.HasValue(u"Item", absent.ToText()));

    ComPtr<IVelEnum> found;
    // An empty Variant is not the same as Missing, which stands for an argument left out. The
    // error names varQuery with type 0, which is VT_EMPTY, and does not mention the 7 behind it.
    ASSERT_EQ(store->Get(Bstr(u"Item").Get(), Variant(), Variant(7), found.Put()), VEL_E_ERRORXML);
    ComPtr<IErrorInfo> information;
    // GetErrorInfo hands over the error object of this thread and clears it, so it has to be asked
    // right after the failed call and only once.
    ASSERT_EQ(GetErrorInfo(0, information.Put()), S_OK);
    GUID iid{};
    Bstr xml;
    Check(information->GetGUID(&iid));
    Check(information->GetDescription(xml.Put()));
    EXPECT_EQ(iid, IVelDataStore::Iid);
    EXPECT_THAT(Elements(xml.Text(), u"Param"), ElementsAre(u"varQuery"));
    EXPECT_THAT(Elements(xml.Text(), u"Type"), ElementsAre(u"0"));
    EXPECT_THAT(Elements(xml.Text(), u"sourcefile"), testing::Each(u"VelDataStoreObj"));
}

TEST_F(Failures, ANullOutPointerIsRefusedBeforeAnyWork) {
    const Item item = Tag(u"a");
    const Variant none = Variant::Missing();
    const Bstr type(u"Item");
    // All seven calls are made before the first answer is compared. The count afterwards shows
    // that Add did not store the item and then complain about the pointer.
    for (const HRESULT answer :
         {store->Add(item.Raw(), none, nullptr), store->Update(item.Raw(), none, nullptr),
          store->Delete2(item.Raw(), none, nullptr), store->Get(type.Get(), none, none, nullptr),
          store->GetCount(type.Get(), none, nullptr), store->get_Config(nullptr), store->get_Tools(nullptr)})
        EXPECT_EQ(answer, E_POINTER);
    EXPECT_EQ(Count(u"Item"), 0);
}

// A process reads the log level only once.
VEL_TEST_CHILD(LoggedCalls) {
    // Runs with the log level the parent has put into the registry. No item matches the query,
    // hence the "0 items" expected in the log, and the exit code is 0 only if Count refuses the
    // empty type name with 1010.
    const StoreClient client(TempPath(u"store"));
    client.Get(u"Tag", u"Item.Size = 1");
    client.FlushEvents();
    return StoreErrorCodeOf([&] { client.Count(u""); }) == 1010 ? 0 : 1;
}

TEST(CallLog, OnlyASuccessfulCallGetsItsDuration) {
    // The level must be set before the child starts, and the calls need a new process because this
    // one may have read its level already.
    CKorRegistry::SetValue(u"HKEY_CURRENT_USER\\Software\\Vantrel\\Logging\\Vantrel Vel Platform", u"EventLogLevel",
                           DWORD{3});
    ASSERT_EQ(ChildProcess("LoggedCalls").Wait(), 0);

    const std::string log = EventLogText();
    for (const char* line : {"Vantrel Vel Data Store opened at location", "CVelDataStore::Init took",
                             "Datastore method CVelDataStore::Get called for object 0x", " - strQuery: Item.Size = 1",
                             " - resultset: 0 items.", "CVelDataStore::Get took", "CVelDataStore::GetCount called",
                             "CVelDataStore::Tools_FlushEvents called"})
        EXPECT_THAT(log, HasSubstr(line));
    // Both calls were found in the log above, so what is absent here is their duration alone.
    EXPECT_THAT(log, Not(testing::ContainsRegex("(GetCount|FlushEvents) took")));
}

TEST(ErrorGuide, ListsEveryCodeWithItsText) {
    const String root = FromUtf8(PROJECT_FOLDER);
    const std::string guide = ReadFile(root + u"/docs/errors.md");
    // Captures the code and the first piece of the text, up to a quote or backslash and without
    // trailing spaces. From KorErrorText Name{12, u"Some text "} come 12 and "Some text", so the
    // guide must contain "| 12 | Some text". The rest of its row is not compared.
    const std::regex constant(R"re(KorErrorText \w+\{\s*(\d+),\s*u"([^"\\]*[^"\\ ]))re");
    for (const StringView header :
         {u"korlib/KorErrors.h", u"kordatabaselib/KorDatabaseErrors.h", u"datastore/schema/VelErrors.h"}) {
        // Held in a variable because the regex iterator only refers to the text and the
        // expression, and both must outlive the loop.
        const std::string source = ReadFile(Format(u"%s/src/%s", root, header));
        for (std::sregex_iterator match(source.begin(), source.end(), constant), end; match != end; ++match)
            EXPECT_THAT(guide, HasSubstr("| " + match->str(1) + " | " + match->str(2)));
    }
}

}  // namespace
}  // namespace vel::test
