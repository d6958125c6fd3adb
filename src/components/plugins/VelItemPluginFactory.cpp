/*
 * Finds the plugin for a MIME type or a file by looking up its media format, and lists the
 * extensions of all formats. Each successful lookup makes a new plugin that carries just the
 * format's kind, so two lookups never share an object. The public methods hand their work to
 * Answer as a lambda, together with the out pointer.
 */
#include "VelItemPluginFactory.h"

#include "VelItemPlugin.h"
#include "com/Boundary.h"
#include "os/Locale.h"

#include <vel/Variant.h>

namespace vel {
namespace {

ComPtr<IVelItemPlugin> PluginFor(const MediaFormat* format) {
    // An unknown format gives an empty pointer rather than an exception.
    if (!format) return {};
    return MakeObject<CVelItemPlugin>(format->kind);
}

std::vector<String> FileTypes() {
    std::vector<String> types;
    for (const MediaFormat& format : MediaFormats()) {
        for (const StringView extension : format.extensions) {
            // For example, extension "abc" of a kind named "Image" becomes "abc/image".
            types.push_back(Format(u"%s/%s", extension, os::ToLower(NameOf(format.kind))));
        }
    }
    return types;
}

Variant ArrayOf(const std::vector<String>& texts) {
    Variant array;
    array.parray = SafeArrayCreateVector(VT_BSTR, 0, ULONG(texts.size()));
    if (!array.parray) throw ComError(E_OUTOFMEMORY);
    // Set only once the array exists, so the throw above leaves no variant that claims to hold
    // one.
    array.vt = VT_ARRAY | VT_BSTR;
    BSTR* element = static_cast<BSTR*>(array.parray->pvData);
    // Detach makes the array the owner of each string.
    for (const String& text : texts) *element++ = Bstr(text).Detach();
    return array;
}

}  // namespace

HRESULT CVelItemPluginFactory::GetPluginForMimeType(BSTR mimeType, IVelItemPlugin** plugin) {
    return Answer(plugin, [&] { return PluginFor(FormatOfMimeType(BstrView(mimeType))); });
}

HRESULT CVelItemPluginFactory::GetPluginForFile(BSTR uri, IVelItemPlugin** plugin) {
    return Answer(plugin, [&] { return PluginFor(FormatOfExtension(BstrView(uri))); });
}

HRESULT CVelItemPluginFactory::IsMimeTypeSupported(BSTR mimeType, VARIANT_BOOL* supported) {
    return Answer(supported, [&] { return ToVariantBool(FormatOfMimeType(BstrView(mimeType))); });
}

HRESULT CVelItemPluginFactory::GetFileTypes(VARIANT* fileTypes) {
    return Answer(fileTypes, [] { return ArrayOf(FileTypes()); });
}

}  // namespace vel
