#include "FileFaults.h"
#include "FileItems.h"
#include "KorMatchers.h"
#include "MediaFiles.h"
#include "ScriptedPlugin.h"
#include "VelFileHandler.h"

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

String TitleOf(const Item& item) {
    return item.Text(ITEM_PROPERTY_TITLE, KYT_NS);
}

class MetadataSyncTest : public ::testing::Test {
protected:
    MetadataSyncTest() { item.Set(ITEM_PROPERTY_TITLE, KYT_NS, u"Client's"); }

    SSyncedItem Sync(FileMode mode, bool fileWins = false) {
        return plugins.ValidateAndSyncMetadata(item, mode, fileWins, false, journal);
    }
    String TitleIn(const String& file) { return TitleOf(plugins.ReadMetadata(FileItem(file))); }

    const String temporary = MakeFolder(u"tmp");
    const ScopedVariable variable{"TMPDIR", temporary};
    const std::string bytes = Jpeg({.title = "File's"});
    const String photo = WriteFile(u"tmp/a.jpg", bytes);  // Where a careless working copy would go.
    const Item item = FileItem(photo);
    CVelItemPluginHandler plugins;
    CVelFileHandlerTransaction journal;
};

TEST_F(MetadataSyncTest, TheMimeTypeChoosesThePluginUnlessItTellsNothing) {
    const auto kindOf = [&](const Item& candidate) {
        Bstr kind;
        if (const auto plugin = plugins.GetPlugin(candidate)) Check(plugin->GetKindName(kind.Put()));
        return kind.Text();
    };
    EXPECT_EQ(kindOf(FileItem(u"/a.mp3", u"image/jpeg")), u"Image");
    EXPECT_EQ(kindOf(FileItem(u"/a.mp3", ITEM_TYPE_UNKNOWN_BINARY)), u"Audio");
    EXPECT_EQ(kindOf(FileItem(u"/a.mp3", u"text/plain")), u"");
    EXPECT_EQ(kindOf(Item::Create()), u"");
    EXPECT_EQ(kindOf(Item()), u"");

    const Item unknown = FileItem(WriteFile(u"a.xyz"));
    EXPECT_EQ(plugins.ValidateAndSyncMetadata(unknown, FileMode::Copy, false, false, journal).Result.Raw(),
              unknown.Raw());
    EXPECT_EQ(unknown.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS), ITEM_TYPE_UNKNOWN_BINARY);
}

TEST_F(MetadataSyncTest, TheWinningTitleEndsUpInBothItemAndFile) {
    EXPECT_EQ(TitleOf(Sync(FileMode::Keep, true).Result), u"File's");
    EXPECT_EQ(ReadFile(photo), bytes);

    const Item result = Sync(FileMode::Keep).Result;
    EXPECT_EQ(TitleOf(result), u"Client's");
    EXPECT_EQ(result.Text(ITEM_PROPERTY_ITEMTYPE, KYT_NS), u"image/jpeg");
    EXPECT_EQ(TitleIn(photo), u"Client's");
}

TEST_F(MetadataSyncTest, ACopyGetsTheTitleAndTheOriginalStaysUntouched) {
    CVelFileHandler handler;
    handler.Init(TempPath(u"store"), false, false);
    handler.BeginTransaction();
    {
        const SSyncedItem synced = Sync(FileMode::Copy);
        handler.AddItem(synced.Result, synced.Mode);
        EXPECT_EQ(synced.Result.Text(FILE_PROPERTY_FILENAME, DATASTORE_NS), u"a.jpg");
        EXPECT_EQ(TitleIn(UriOf(synced.Result)), u"Client's");
    }
    EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(ToUtf8(temporary))), 1);

    handler.AbortTransaction();
    EXPECT_THAT(FilesBelow(u"store"), IsEmpty());
    EXPECT_EQ(ReadFile(photo), bytes);
    EXPECT_EQ(UriOf(item), photo);
}

TEST_F(MetadataSyncTest, WithoutAWorkingCopyTheAddFails) {
    const ScopedVariable nowhere("TMPDIR", TempPath(u"missing"));
    EXPECT_NE(ErrorCodeOf([&] { Sync(FileMode::Copy); }), 0);
    EXPECT_EQ(ReadFile(photo), bytes);
}

TEST_F(MetadataSyncTest, AFailedWriteLeavesNoWorkingCopy) {
    ScriptedPlugin plugin;
    plugin.metadata = Item::Create();
    plugin.write = [](const Item&) { throw ComError(E_FAIL); };
    EXPECT_EQ(ErrorCodeOf([&] { Sync(FileMode::Copy); }), E_FAIL);
    EXPECT_THAT(FilesBelow(temporary), ElementsAre(u"a.jpg"));
}

TEST_F(MetadataSyncTest, TheStoresOwnPropertiesNeedNoWorkingCopy) {
    item.Remove(ITEM_PROPERTY_TITLE, KYT_NS);
    item.Set(FILE_PROPERTY_DATASTORECONTROLLED, DATASTORE_NS, true);
    item.Set(ITEM_PROPERTY_SIZE, KYT_NS, 1);
    EXPECT_EQ(Sync(FileMode::Copy).Mode, FileMode::Copy);
}

TEST_F(MetadataSyncTest, ACorruptFileIsRefused) {
    for (const StringView name : {u"bad.jpg", u"bad.m4a"}) {
        const Item bad = FileItem(WriteFile(name, "no media at all"));
        const CKorException error =
            ErrorOf([&] { plugins.ValidateAndSyncMetadata(bad, FileMode::Keep, false, true, journal); });
        EXPECT_EQ(error.GetErrorCode(), 51030);
        EXPECT_TRUE(error.HasValue(u"Filename", UriOf(bad)));
    }
}

TEST_F(MetadataSyncTest, APluginThatCannotHelpLeavesTheItem) {
    ScriptedPlugin plugin;
    EXPECT_EQ(Sync(FileMode::Copy).Result.Raw(), item.Raw());
    plugin.metadata = Item::Create();
    plugin.status = EVelValidationStatus_Unavailable;
    EXPECT_EQ(Sync(FileMode::Copy).Result.Raw(), item.Raw());
    plugin.kind = u"Audio";  // But without IVelSyncQuery.
    EXPECT_EQ(ErrorCodeOf([&] { Sync(FileMode::Copy); }), E_POINTER);
}

TEST_F(MetadataSyncTest, AnUpdateTellsWhetherTheFileChanged) {
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, true);
    EXPECT_FALSE(plugins.WriteMetadataToFile(item, journal));
    item.Set(FILE_PROPERTY_FILEMISSING, DATASTORE_NS, false);
    EXPECT_TRUE(plugins.WriteMetadataToFile(item, journal));
    EXPECT_EQ(TitleIn(photo), u"Client's");
    EXPECT_FALSE(plugins.WriteMetadataToFile(item, journal));
}

TEST_F(MetadataSyncTest, TheItemTakesMarkedValuesAsTheyWereWritten) {
    ScriptedPlugin plugin;
    plugin.metadata = Item::Create();
    plugin.write = [](const Item& written) {
        for (const CStr name : {CStr(ITEM_PROPERTY_TITLE), CStr(u"Unmarked")}) written.Set(name, KYT_NS, u"Cut");
    };
    EXPECT_EQ(TitleOf(Sync(FileMode::Keep).Result), u"Cut");

    item.Set(u"Unmarked", KYT_NS, u"Whole");
    item.SetMark(u"Unmarked", KYT_NS, false);
    plugins.WriteMetadataToFile(item, journal);
    EXPECT_EQ(TitleOf(item), u"Cut");
    EXPECT_EQ(item.Text(u"Unmarked", KYT_NS), u"Whole");
}

}  // namespace
}  // namespace vel::test
