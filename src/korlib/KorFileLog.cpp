#include "KorFileLog.h"

#include "KorFileUtilities.h"
#include "KorString.h"
#include "KorTime.h"
#include "os/Process.h"

#include <array>

namespace vel {
namespace {

String MakeEntry(std::int32_t level, StringView text) {
    constexpr std::array<StringView, 6> levelNames{u"NONE", u"ERROR", u"WARNING", u"INFO", u"DEBUG", u"STACKTRACE"};
    const String time = CKorTime::FormatDate(CKorTime::GetLocalTimeAsOleDate());
    const String entry = Format(u"%s [%-10s] TID:%d : %s\n", time, levelNames.at(level), os::CurrentThreadId(), text);
    return CKorStringHelper::ConvertNewlinesTo(entry, u"\r\n");
}

String OldNameOf(String path) {
    const std::size_t nameStart = CKorFileUtilities::FindLastPathSeparator(path) + 1;
    const std::size_t dot = path.rfind(u'.');
    return path.insert(dot != String::npos && dot >= nameStart ? dot : path.size(), u"_old");
}

}  // namespace

void CKorFileLog::Init() noexcept try { m_fileMutex.Init(m_config.File, true); } catch (...) {
    ReportLoggingFailure(u"CKorFileLog::Init");
}

void CKorFileLog::Log(std::int32_t level, StringView text, bool force) noexcept try {
    if (!force && (level > m_config.FileLogLevel || m_config.File.empty())) return;
    const String entry = MakeEntry(level, text);

    CKorLockHolder hold(m_fileMutex);
    RollOverIfFull();
    CKorFileUtilities::WriteTextFile(m_config.File, entry, true, EKorTextEncoding_UTF16LE);
} catch (...) {
    ReportLoggingFailure(u"CKorFileLog::Log");
}

void CKorFileLog::RollOverIfFull() const {
    const auto size = std::int64_t(CKorFileUtilities::GetFileSize(m_config.File));
    if (size > 0 && size > m_config.FileMaxSize) {
        CKorFileUtilities::MoveFileW(m_config.File, OldNameOf(m_config.File), false);
    }
}

}  // namespace vel
