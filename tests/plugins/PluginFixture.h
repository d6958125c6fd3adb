/*
 * Gives the plugin tests a factory created through COM and short calls for validating, reading and
 * writing a file. Each call asks the factory for the plugin of its path again, so tests pass only
 * paths and items. Anything printed to the error stream between set-up and tear-down fails the
 * test.
 */
#pragma once

#include "MediaFiles.h"
#include "TestSupport.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>
#include <vel/VelItemPluginsLib.h>

namespace vel::test {

// Calls the plugins as the store does. Whatever a test does, they must print nothing.
class PluginTest : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStderr(); }
    void TearDown() override { EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); }

    // The result is null for an extension that no plugin serves. The helpers below call straight
    // through it, so they need a path with a supported extension.
    ComPtr<IVelItemPlugin> PluginFor(StringView path) const {
        ComPtr<IVelItemPlugin> plugin;
        Check(m_factory->GetPluginForFile(Bstr(path).Get(), plugin.Put()));
        return plugin;
    }

    static Item ItemWith(std::initializer_list<std::pair<CStr, Variant>> properties) {
        const Item item = Item::Create();
        // Every property goes into the one namespace; a test that needs another must set it
        // itself.
        for (const auto& [name, value] : properties) item.Set(name, KYT_NS, value);
        return item;
    }

    EVelValidationStatus Validate(const String& path) const {
        EVelValidationStatus status{};
        // This call takes an item, not a path, so the path travels as the item's URI.
        Check(PluginFor(path)->ValidateItemFile(ItemWith({{u"URI", path}}).Raw(), &status));
        return status;
    }

    Item Read(StringView path) const {
        ComPtr<IVelItem> item;
        Check(PluginFor(path)->ReadMetadata(Bstr(path).Get(), item.Put()));
        return Item(item);
    }

    HRESULT Write(StringView path, const Item& item) const {
        // The result is returned unchecked, unlike in the calls above, so that tests can expect a
        // failure.
        return PluginFor(path)->WriteMetadata(Bstr(path).Get(), item.Raw());
    }

    // "Name=value" of each property but the URI.
    static std::vector<std::string> Listing(const Item& item) {
        std::vector<std::string> lines;
        for (const Property& property : item.Properties()) {
            // The URI holds the path of the temporary file, which would tie each expected list to
            // the place of the run.
            if (property.name != u"URI") lines.push_back(ToUtf8(property.name + u'=' + AsText(property.value)));
        }
        return lines;
    }

    const ComPtr<IVelItemPluginFactory> m_factory = CreateInstance<IVelItemPluginFactory>(CLSID_VelItemPluginFactory);
};

struct SampleFile {
    String name;
    std::string bytes;
};

// One of each format that can be written, with the artist "Ann" where its maker can give it one.
inline std::vector<SampleFile> WritableSamples() {
    const Recording recording{.title = "Old", .artist = "Ann"};
    // The untagged files make a writer create its first tag instead of changing one.
    return {{u"a.jpg", Jpeg({.title = "Old", .description = "Quay", .artist = "Ann", .make = "Acme"})},
            {u"a.png", Png()},
            {u"a.tif", Tiff()},
            {u"a.mp3", Mp3(recording)},
            {u"untagged.mp3", Mp3()},
            {u"a.wav", Wav(recording)},
            {u"a.m4a", M4a(recording)},
            {u"a.wma", Wma(recording)},
            {u"a.wmv", Wma(recording)},
            {u"a.mp4", Mp4(recording)},
            {u"untagged.3gp", Mp4()}};
}

}  // namespace vel::test
