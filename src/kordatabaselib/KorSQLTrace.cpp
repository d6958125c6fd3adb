#include "KorSQLTrace.h"

#include "KorException.h"
#include "KorFileUtilities.h"
#include "KorRegistry.h"
#include "KorString.h"
#include "KorTime.h"
#include "os/Diagnostics.h"
#include "os/Files.h"
#include "os/Process.h"

#include <atomic>

namespace vel {
namespace {

using Files = CKorFileUtilities;

constexpr StringView SettingsKey = u"HKEY_CURRENT_USER\\Software\\Vantrel\\Vantrel Qorvid 2.0";
constexpr StringView TracerWindowTitle = u"Qorvid SQL Tracer";

std::atomic<std::int32_t> statementCounter = 0;

// Tells this process's records from those of others.
DATE ProcessStamp() {
    static const DATE stamp = CKorTime::GetLocalTimeAsOleDate();
    return stamp;
}

}  // namespace

void CKorSQLTrace::SQLTraceInit() noexcept try {
    if (m_settingsRead) return;
    m_settingsRead = true;

    m_toWindow = CKorRegistry::GetDWORDValue(SettingsKey, u"sqltracewindow", 0) != 0;
    if (CKorRegistry::GetDWORDValue(SettingsKey, u"sqltrace", 0) == 0) return;

    const String folder = Files::ConcatPathname(Files::SHGetFolder(Files::CSIDL_APPDATA), u"Vantrel");
    m_filePath = Files::ConcatPathname(folder, u"QorvidSQLTrace.txt");
    m_fileMutex.Init(m_filePath, /*global=*/true);
    m_toFile = true;
}
KOR_CLEANUP_FRAME

void CKorSQLTrace::Write(StringView text, Record kind) noexcept try {
    const double elapsedMs = m_timer.Stop();
    switch (kind) {
        case Record::Open:
            m_sequenceNumber = 0;
            WriteLine(kind, Format(u"Opening database: %s", text));
            break;
        case Record::PrepareStart:
            m_sequenceNumber = ++statementCounter;
            m_executeMs = 0.0;
            m_rowCount = 0;
            WriteLine(kind, text);
            break;
        case Record::PrepareEnd: WriteLine(kind, Format(u"PrepareTime: %.04f ms", elapsedMs)); break;
        case Record::Row:
            ++m_rowCount;
            m_executeMs += elapsedMs;
            break;
        case Record::Done:
        case Record::Error:
            WriteLine(kind, Format(u"ExecuteTime: %.04f ms", m_executeMs));
            WriteLine(kind,
                      kind == Record::Done ? Format(u"NumberOfRows: %d", m_rowCount) : Format(u"Error: %s", text));
            break;
    }
    m_timer.Start();
}
KOR_CLEANUP_FRAME

void CKorSQLTrace::WriteLine(Record kind, StringView payload) noexcept try {
    const String line = Format(u"%d %.10f|%d|%s|%s", m_sequenceNumber, ProcessStamp(), os::CurrentThreadId(),
                               CKorTime::FormatDate(CKorTime::GetLocalTimeAsOleDate()), payload);
    if (m_toWindow) os::SendToWindow(TracerWindowTitle, Format(u"%d|%s", kind, line));
    if (m_toFile) AppendToFile(Format(u"** %s\r\n\r\n", CKorStringHelper::Replace(line, u"|", u"\r\n")));
}
KOR_CLEANUP_FRAME

void CKorSQLTrace::AppendToFile(StringView text) {
    CKorLockHolder hold(m_fileMutex);
    if (!Files::FileExists(m_filePath)) {
        // The trace holds the user's values.
        Files::BuildDirectory(Files::GetPathFromFilename(m_filePath));
        os::File(m_filePath, {.write = true, .create = true, .ownerOnly = true});
    }
    Files::WriteTextFile(m_filePath, text, /*append=*/true, EKorTextEncoding_UTF16LE);
}

}  // namespace vel
