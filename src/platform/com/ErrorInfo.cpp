// The thread's error information, and the passage between it and exceptions.
#include <vel/Com.h>
#include <vel/ComError.h>
#include <vel/Variant.h>

#include <new>

#include "com/Boundary.h"
#include "os/ErrorText.h"

namespace vel {
namespace {

// Null stands for no error information. GetErrorInfo and FromLastCall both empty it, so a report
// is read once.
thread_local ComPtr<IErrorInfo> t_errorInfo;

class ErrorInfo : public CComObjectRootEx<IErrorInfo> {
public:
    ErrorInfo(StringView description, const IID& iid, StringView source)
        : m_description(description), m_iid(iid), m_source(source) {}

    HRESULT GetGUID(GUID* iid) override {
        return Answer(iid, [&] { return m_iid; });
    }
    HRESULT GetSource(BSTR* source) override {
        return Answer(source, [&] { return Bstr(m_source); });
    }
    HRESULT GetDescription(BSTR* description) override {
        return Answer(description, [&] { return Bstr(m_description); });
    }
    HRESULT GetHelpFile(BSTR* helpFile) override {
        return Answer(helpFile, [] { return Bstr(); });
    }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        return Answer(helpContext, [] { return DWORD(0); });
    }

private:
    String m_description;
    IID m_iid;
    String m_source;
};

}  // namespace

HRESULT ReportBare(HRESULT result) noexcept {
    t_errorInfo.Reset();
    return result;
}

HRESULT ReportError(StringView description, const IID& iid, StringView source, HRESULT result) noexcept try {
    t_errorInfo = MakeObject<ErrorInfo>(description, iid, source);
    return result;
} catch (const std::bad_alloc&) {
    // No memory for the description: the caller still gets its own result, without details left
    // from an earlier failure.
    return ReportBare(result);
}

// Call it only inside a catch block, since the bare throw rethrows the exception being handled so
// that its type can be matched. bad_alloc has to come before std::exception, its base.
HRESULT CaughtResult() noexcept try {
    try {
        throw;
    } catch (const ComError& error) {
        if (error.Description().empty()) return ReportBare(error.Result());
        return ReportError(error.Description(), GUID_NULL, {}, error.Result());
    } catch (const std::bad_alloc&) {
        return ReportBare(E_OUTOFMEMORY);
    } catch (const std::exception& error) {
        return ReportError(FromUtf8(error.what()), GUID_NULL, {}, E_FAIL);
    }
} catch (...) {
    // Reached by exceptions of other types, and by one thrown in the handlers above, for example
    // while converting the text.
    return ReportBare(E_UNEXPECTED);
}

// m_what reads the member m_description because the parameter has been moved from, so it must be
// initialised after it. The system's text stands in for an empty description in m_what alone;
// m_description stays empty.
ComError::ComError(HRESULT result, String description, String helpFile)
    : m_result(result),
      m_description(std::move(description)),
      m_helpFile(std::move(helpFile)),
      m_what(ToUtf8(Format(u"0x%08X: %s", result, m_description.empty() ? os::ErrorText(result) : m_description))) {}

ComError ComError::FromLastCall(HRESULT result) {
    // Taken out of the thread first: a getter that fails replaces the thread's error information,
    // and this reference keeps the object alive meanwhile.
    const ComPtr<IErrorInfo> info = std::move(t_errorInfo);
    Bstr description, helpFile;
    if (info) {
        info->GetDescription(description.Put());
        info->GetHelpFile(helpFile.Put());
    }
    return ComError(result, description.Text(), helpFile.Text());
}

}  // namespace vel

// Detach passes the thread's reference to the caller, so a second call in a row gives null and
// S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = vel::t_errorInfo.Detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    vel::t_errorInfo = info;
    return S_OK;
}
