/*
 * Declares the creatable COM class that leads from a MIME type or a file to its plugin. It adds no
 * fields of its own, so no call depends on an earlier one.
 */
#pragma once

#include "com/ComObject.h"
#include "com/IDispatchImpl.h"

#include <vel/VelItemPluginsLib.h>

namespace vel {

class CVelItemPluginFactory : public CComObjectRootEx<IDispatchImpl<IVelItemPluginFactory>>,
                              public CComCoClass<CVelItemPluginFactory, CLSID_VelItemPluginFactory> {
public:
    static constexpr StringView ProgId = u"VelItemPlugins.VelItemPluginFactory";

    HRESULT GetPluginForMimeType(BSTR mimeType, IVelItemPlugin** plugin) override;
    HRESULT GetPluginForFile(BSTR uri, IVelItemPlugin** plugin) override;
    HRESULT IsMimeTypeSupported(BSTR mimeType, VARIANT_BOOL* supported) override;
    HRESULT GetFileTypes(VARIANT* fileTypes) override;
};

}  // namespace vel
