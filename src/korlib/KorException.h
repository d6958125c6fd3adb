// The one exception type, and the method frames that write its trail.
//
//     void CKorFile::Open(const String& path) try {
//         if (path.empty()) throw KorError(ErrInvalidFunctionParameter).With(u"File", path);
//         ...
//     } KOR_FRAME
#pragma once

#include <vel/ComError.h>
#include <vel/Text.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>

namespace vel {

struct CKorXmlNode;
struct CKorLogLevel;

// One of the system's own errors.
struct KorErrorText {
    std::int32_t code;
    const char16_t* text;
};

// Carries the error XML: an entry for the failure, and one more for each method frame that it has passed.
class CKorException {
public:
    // The bits of GetDescription's mask.
    static constexpr std::uint32_t AllEntries = 1, WithStackTrace = 2, WithErrorCodes = 4;
    static constexpr std::uint32_t Everything = AllEntries | WithStackTrace | WithErrorCodes;

    CKorException();
    CKorException(StringView message, std::int32_t code, StringView sourceFile, std::int32_t sourceLine,
                  StringView sourceFunction);
    explicit CKorException(const ComError& error);
    // Copies the entries only.
    CKorException(const CKorException& other);
    CKorException(CKorException&& other) noexcept;
    CKorException& operator=(const CKorException& other);
    virtual ~CKorException();

    void AddError(StringView description, std::int32_t code);
    void AddEntry(StringView description, std::int32_t code, StringView sourceFile, std::int32_t sourceLine,
                  StringView sourceFunction);
    // Adds an entry of our own on top of what caused it.
    void AddEntry(const KorErrorText& error, std::source_location where = std::source_location::current());
    void AppendEntries(const CKorException& other);

    // Adds a named value to the newest entry that is not a mere trail entry. Its element takes the name without the
    // characters that an XML name cannot hold, so "Registry key" becomes "Registrykey".
    void AddValue(StringView name, StringView value);
    void AddValue(StringView name, std::int32_t value, bool hex = false);

    // AddValue and AddEntry, for use within a throw expression.
    CKorException&& With(StringView name, StringView value) &&;
    CKorException&& With(StringView name, std::int32_t value, bool hex = false) &&;
    CKorException&& Then(const KorErrorText& error, std::source_location where = std::source_location::current()) &&;

    // These two read the newest entry that is not a mere trail entry.
    HRESULT GetHResult() const;
    std::optional<std::int32_t> GetErrorCode() const;

    bool IsEmpty() const;
    void Clear();
    // Whether an entry has the code; `found`, if given, receives the oldest such entry.
    bool FindEntry(std::int32_t code, CKorException* found = nullptr) const;
    bool HasValue(StringView name, StringView value) const;
    bool HasValue(StringView name, std::int32_t value) const;

    String ToXML() const;
    // Never fails: malformed text leaves as much as could be read.
    void FromXML(StringView xml);

    // Every "%" of the description is doubled.
    String GetDescription(std::uint32_t mask) const;
    String GetStackTrace() const;

private:
    std::unique_ptr<CKorXmlNode> m_root;
};

// A new error, placed where the caller stands.
CKorException KorError(const KorErrorText& error, std::source_location where = std::source_location::current());
// The same, with `detail` after the error's text.
CKorException KorError(const KorErrorText& error, StringView detail,
                       std::source_location where = std::source_location::current());
// The same for a failed system or COM call: its HRESULT with the system's text.
CKorException KorError(HRESULT result, std::source_location where = std::source_location::current());

// The exception being handled, whatever its type, with the entry of the frame at `where` added. Only for use within
// a catch block.
CKorException KorCaught(std::source_location where = std::source_location::current());

// Logs all the entries of an error that is not passed on.
void KorLogError(CKorLogLevel level, const CKorException& error) noexcept;

// Logs the exception being handled as a warning. Only for use within a catch block.
void KorLogCaught(std::source_location where = std::source_location::current()) noexcept;

}  // namespace vel

// Ends the try block of an ordinary method: adds the method's entry to whatever passes.
#define KOR_FRAME                 \
    catch (...) {                 \
        throw ::vel::KorCaught(); \
    }

// Ends a try block that must not throw: logs the failure and goes on. In a destructor it closes a block inside the
// body, because a destructor's function-try-block would rethrow.
#define KOR_CLEANUP_FRAME      \
    catch (...) {              \
        ::vel::KorLogCaught(); \
    }

// Ends the try block of a COM method: the error XML becomes the thread's error information, through the `Error` of
// the class's CComCoClass base, and the method answers VEL_E_ERRORXML.
#define KOR_COM_FRAME(Interface)                                                  \
    catch (...) {                                                                 \
        return Error(::vel::KorCaught().ToXML(), Interface::Iid, VEL_E_ERRORXML); \
    }
