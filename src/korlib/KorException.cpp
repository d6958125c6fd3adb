#include "KorException.h"

#include "KorErrors.h"
#include "KorLog.h"
#include "KorSourcePlace.h"
#include "KorString.h"
#include "KorXmlNode.h"
#include "os/CodePage.h"
#include "os/ErrorText.h"

#include <algorithm>

namespace vel {
namespace {

constexpr StringView RootTag = u"error", EntryTag = u"errorentry", DescriptionTag = u"description",
                     CodeTag = u"errorcode", FileTag = u"sourcefile", LineTag = u"sourceline",
                     FunctionTag = u"sourcefunction";

CKorXmlNode EmptyRoot() {
    return {.Name = String(RootTag)};
}

bool IsEntry(const CKorXmlNode& node) {
    return node.Name == EntryTag;
}

std::vector<const CKorXmlNode*> EntriesNewestFirst(const CKorXmlNode& root) {
    std::vector<const CKorXmlNode*> entries;
    for (auto child = root.Children.rbegin(); child != root.Children.rend(); ++child)
        if (IsEntry(*child)) entries.push_back(&*child);
    return entries;
}

// Nothing for a node that is no entry, or that has no code.
std::optional<std::int32_t> CodeOf(const CKorXmlNode& node) {
    const CKorXmlNode* code = IsEntry(node) ? node.FindChild(CodeTag) : nullptr;
    if (!code) return std::nullopt;
    return std::int32_t(CKorStringHelper::LeadingInteger(code->Text));
}

// The newest entry that is not a mere trail entry, or null.
CKorXmlNode* NewestFailure(CKorXmlNode& root) {
    for (auto child = root.Children.rbegin(); child != root.Children.rend(); ++child)
        if (CodeOf(*child).value_or(ErrStacktrace.code) != ErrStacktrace.code) return &*child;
    return nullptr;
}

String NumberText(std::int32_t value, bool hex) {
    return hex ? Format(u"0x%X", std::uint32_t(value)) : Format(u"%d", value);
}

String ComErrorText(const ComError& error) {
    constexpr std::uint32_t FirstDispatchError = 0x80040200, LastDispatchError = 0x8004FFFF;
    const auto code = std::uint32_t(error.Result());
    if (!error.Description().empty()) return error.Description();
    if (const StringView text = os::ErrorText(code); !text.empty()) return String(text);
    if (code >= FirstDispatchError && code <= LastDispatchError)
        return Format(u"IDispatch error #%d", code - FirstDispatchError);
    return Format(u"Unknown error 0x%X", code);
}

// Empty for a trail entry.
String DescribeEntry(const CKorXmlNode& entry, bool withCode) {
    String text;
    for (const CKorXmlNode& field : entry.Children) {
        if (field.Name == CodeTag && field.Text == NumberText(ErrStacktrace.code, false)) return {};
        if (field.Name == FileTag || field.Name == LineTag || field.Name == FunctionTag) continue;
        if (field.Name == CodeTag && !withCode) continue;
        if (field.Name != DescriptionTag) AppendFormat(text, u"\t%s:\t", field.Name);
        text.append(field.Text).append(u"\n");
    }
    return text;
}

String StackTraceLine(const CKorXmlNode& entry) {
    StringView file = u"Unknown file", line = u"Unknown line", function = u"Unknown function";
    for (const CKorXmlNode& field : entry.Children) {
        if (field.Name == FileTag) file = field.Text;
        if (field.Name == LineTag) line = field.Text;
        if (field.Name == FunctionTag) function = field.Text;
    }
    return Format(u"\n\t%s(%s) : %s", file, line, function);
}

// Libraries here write their messages in UTF-8; what is not UTF-8 is taken for ANSI.
String Widen(const char* message) {
    const std::string_view bytes = message ? message : "";
    String text = FromUtf8(bytes);
    return ToUtf8(text) == bytes ? text : os::FromAnsi(bytes);
}

}  // namespace

CKorException::CKorException() : m_root(std::make_unique<CKorXmlNode>(EmptyRoot())) {}

CKorException::CKorException(StringView message, std::int32_t code, StringView sourceFile, std::int32_t sourceLine,
                             StringView sourceFunction)
    : CKorException() {
    AddEntry(message, code, sourceFile, sourceLine, sourceFunction);
}

CKorException::CKorException(const ComError& error) : CKorException() {
    if (error.Result() == VEL_E_ERRORXML) {
        FromXML(error.Description());
        return;
    }
    AddError(ComErrorText(error), error.Result());
    if (!error.HelpFile().empty()) AddValue(FileTag, error.HelpFile());
}

CKorException::CKorException(const CKorException& other) : CKorException() {
    AppendEntries(other);
}

CKorException::CKorException(CKorException&& other) noexcept = default;

CKorException& CKorException::operator=(const CKorException& other) {
    if (this != &other) m_root = std::make_unique<CKorXmlNode>(*other.m_root);
    return *this;
}

CKorException::~CKorException() = default;

void CKorException::AddError(StringView description, std::int32_t code) {
    CKorXmlNode& entry = m_root->AddChild(EntryTag);
    entry.AddChild(DescriptionTag, description);
    entry.AddChild(CodeTag, NumberText(code, false));
}

void CKorException::AddEntry(StringView description, std::int32_t code, StringView sourceFile, std::int32_t sourceLine,
                             StringView sourceFunction) {
    AddError(description, code);
    CKorXmlNode& entry = m_root->Children.back();
    entry.AddChild(FileTag, sourceFile);
    entry.AddChild(LineTag, NumberText(sourceLine, false));
    entry.AddChild(FunctionTag, sourceFunction);
}

void CKorException::AddEntry(const KorErrorText& error, std::source_location where) {
    const KorSourcePlace place(where);
    AddEntry(error.text, error.code, place.file, place.line, place.function);
}

void CKorException::AppendEntries(const CKorException& other) {
    // By way of a copy, as `other` may be this exception.
    for (CKorXmlNode& child : std::vector(other.m_root->Children))
        if (IsEntry(child)) m_root->Children.push_back(std::move(child));
}

void CKorException::AddValue(StringView name, StringView value) {
    if (CKorXmlNode* entry = NewestFailure(*m_root)) entry->AddChild(XmlName(name), value);
}

void CKorException::AddValue(StringView name, std::int32_t value, bool hex) {
    AddValue(name, NumberText(value, hex));
}

CKorException&& CKorException::With(StringView name, StringView value) && {
    AddValue(name, value);
    return std::move(*this);
}

CKorException&& CKorException::With(StringView name, std::int32_t value, bool hex) && {
    AddValue(name, value, hex);
    return std::move(*this);
}

CKorException&& CKorException::Then(const KorErrorText& error, std::source_location where) && {
    AddEntry(error, where);
    return std::move(*this);
}

HRESULT CKorException::GetHResult() const {
    const std::optional<std::int32_t> code = GetErrorCode();
    if (!code) return S_OK;
    return FAILED(*code) ? *code : E_FAIL;
}

std::optional<std::int32_t> CKorException::GetErrorCode() const {
    const CKorXmlNode* entry = NewestFailure(*m_root);
    return entry ? CodeOf(*entry) : std::nullopt;
}

bool CKorException::IsEmpty() const {
    return m_root->Children.empty();
}

void CKorException::Clear() {
    *m_root = EmptyRoot();
}

bool CKorException::FindEntry(std::int32_t code, CKorException* found) const {
    const auto entry = std::ranges::find(m_root->Children, code, CodeOf);
    if (entry == m_root->Children.end()) return false;
    if (found) *found->m_root = {.Name = String(RootTag), .Children = {*entry}};
    return true;
}

bool CKorException::HasValue(StringView name, StringView value) const {
    for (const CKorXmlNode* entry : EntriesNewestFirst(*m_root))
        for (const CKorXmlNode& field : entry->Children)
            if (field.Name == name && field.Text == value) return true;
    return false;
}

bool CKorException::HasValue(StringView name, std::int32_t value) const {
    return HasValue(name, NumberText(value, false)) || HasValue(name, NumberText(value, true));
}

// Begins with the element, without the line break that the writer puts before every node.
String CKorException::ToXML() const {
    return String(CKorStringHelper::TrimLeft(m_root->GetXML()));
}

void CKorException::FromXML(StringView xml) {
    Clear();
    m_root->Load(xml);
}

String CKorException::GetDescription(std::uint32_t mask) const {
    String text;
    for (const CKorXmlNode* entry : EntriesNewestFirst(*m_root)) {
        text += DescribeEntry(*entry, mask & WithErrorCodes);
        if (!text.empty() && !(mask & AllEntries)) break;
    }
    if (mask & WithStackTrace) text.append(u"\n").append(GetStackTrace());
    return CKorStringHelper::Replace(text, u"%", u"%%");
}

String CKorException::GetStackTrace() const {
    String trace = u"Stack trace:";
    String previous;
    for (const CKorXmlNode* entry : EntriesNewestFirst(*m_root)) {
        String line = StackTraceLine(*entry);
        if (line != previous) trace += line;
        previous = std::move(line);
    }
    return trace + u"\n";
}

CKorException KorError(const KorErrorText& error, std::source_location where) {
    return CKorException().Then(error, where);
}

CKorException KorError(const KorErrorText& error, StringView detail, std::source_location where) {
    const KorSourcePlace place(where);
    return {String(error.text).append(detail), error.code, place.file, place.line, place.function};
}

CKorException KorError(HRESULT result, std::source_location where) {
    return KorError({result, u""}, GetErrorMessage(result), where);
}

CKorException KorCaught(std::source_location where) {
    try {
        throw;
    } catch (const ComError& error) {
        return CKorException(error).Then({ErrStacktrace.code, u""}, where);
    } catch (const CKorException& error) {
        return CKorException(error).Then(ErrStacktrace, where);
    } catch (const std::exception& error) {
        return KorError(ErrStdException, Widen(error.what()), where);
    } catch (const char* text) {
        return KorError(ErrCharException, Widen(text), where);
    } catch (const char16_t* text) {
        return KorError(ErrWideCharException, CStr(text), where);
    } catch (...) {
        return KorError(ErrUnhandledException, where);
    }
}

void KorLogError(CKorLogLevel level, const CKorException& error) noexcept try {
    if (KorIsLogged(level)) KorLog(level, u"%s\n", error.GetDescription(CKorException::Everything));
} catch (const std::bad_alloc&) {
    // Nothing is left to report it with.
}

void KorLogCaught(std::source_location where) noexcept try {
    if (!KorIsLogged(LogWarning)) return;
    const KorSourcePlace place(where);
    KorLog(LogWarning, u"Exception caught in %s (%s : %d)\n", place.function, place.file, place.line);
    KorLog(LogWarning, u"%s\n", KorCaught(where).GetDescription(CKorException::Everything));
} catch (...) {
    // Memory has run out, and there is nobody left to tell.
}

}  // namespace vel
