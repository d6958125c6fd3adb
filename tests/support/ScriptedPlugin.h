/*
 * Registers one COM object under the class ID of the item plugin factory, and answers calls on it
 * from fields that a test sets. The object is class factory, plugin factory and plugin at once, so
 * a request for any of them ends at the same instance. It holds a reference to the script and
 * reads the fields anew at each call, so a test may change them between calls. The registration
 * lasts from the constructor to the destructor.
 */
#pragma once

#include "KorVariant.h"
#include "com/ComObject.h"
#include "com/IDispatchImpl.h"

#include <vel/Item.h>
#include <vel/VelItemPluginsLib.h>

#include <functional>

namespace vel::test {

// A plugin that behaves as no real one does. It stands in for all of them while it lives.
class ScriptedPlugin {
public:
    ScriptedPlugin() {
        const auto server = MakeObject<Server>(*this);
        // If this throws, the destructor does not run, and there is no registration to revoke.
        Check(CoRegisterClassObject(CLSID_VelItemPluginFactory, server->GetUnknown(), CLSCTX_ALL, 0, &m_cookie));
    }
    ~ScriptedPlugin() { CoRevokeClassObject(m_cookie); }

    String kind = u"Image";
    String defaultFolder;
    String subPath;
    EVelValidationStatus status = EVelValidationStatus_Valid;
    Item metadata;
    std::vector<String> fileTypes;  // As the factory lists them, such as ".jpg/image".
    // Called with the path before the metadata is handed out, so it can still change the metadata
    // for that file.
    std::function<void(StringView path)> read = [](StringView) {};
    // May throw to make the writing of metadata fail; the exception becomes a result code.
    std::function<void(const Item&)> write = [](const Item&) {};

private:
    // Class factory, plugin factory and plugin in one.
    class Server
        : public CComObjectRootEx<IClassFactory, IDispatchImpl<IVelItemPluginFactory>, IDispatchImpl<IVelItemPlugin>> {
    public:
        explicit Server(const ScriptedPlugin& script) : m_script(script) {}

        HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
            // No new object is made: the caller gets another interface of this one.
            return QueryInterface(iid, object);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }

        // The MIME type is ignored, as is the path in the next method: the script serves whatever
        // is asked for.
        HRESULT GetPluginForMimeType(BSTR, IVelItemPlugin** plugin) override { return Give(plugin, this); }
        HRESULT GetPluginForFile(BSTR, IVelItemPlugin** plugin) override { return Give(plugin, this); }
        HRESULT IsMimeTypeSupported(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
        HRESULT GetFileTypes(VARIANT* types) override {
            // An empty list counts as a factory that does not offer the method, not as one without
            // file types.
            if (m_script.fileTypes.empty()) return E_NOTIMPL;
            *types = CKorVariant::StringVectorToVariant(m_script.fileTypes).Detach();
            return S_OK;
        }

        HRESULT GetKindName(BSTR* text) override { return Give(text, m_script.kind); }
        HRESULT GetDefaultFolder(BSTR* text) override { return Give(text, m_script.defaultFolder); }
        HRESULT GetItemSubPath(IVelItem*, BSTR* text) override { return Give(text, m_script.subPath); }
        HRESULT ReadMetadata(BSTR path, IVelItem** item) override {
            m_script.read(BstrView(path));
            return Give(item, m_script.metadata.Raw());
        }
        HRESULT ValidateItemFile(IVelItem*, EVelValidationStatus* result) override {
            *result = m_script.status;
            return S_OK;
        }
        // The try block spans the whole method, so that no C++ exception crosses the COM boundary.
        HRESULT WriteMetadata(BSTR, IVelItem* item) override try {
            m_script.write(Item(item));
            return S_OK;
        } catch (...) {
            return CaughtResult();
        }

    private:
        static HRESULT Give(BSTR* result, StringView text) {
            *result = Bstr(text).Detach();
            return S_OK;
        }
        // The interface is deduced from the result pointer alone. The second parameter is kept out
        // of deduction, so that a Server pointer converts to the interface asked for. Detach
        // leaves the reference with the caller.
        template <class I>
        static HRESULT Give(I** result, std::type_identity_t<I>* object) {
            *result = ComPtr<I>(object).Detach();
            return S_OK;
        }

        // A reference, not a copy: the script must outlive the calls made to the server.
        const ScriptedPlugin& m_script;
    };

    DWORD m_cookie = 0;
};

}  // namespace vel::test
