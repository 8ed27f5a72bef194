/*
 * Redirects the engine's log for the life of a LogReportScope: messages with an error bit go to
 * the caller's vector and console output is swallowed. The hooks are plain functions, so s_Reports
 * carries the vector to them.
 */
#include "Tools/Serialize/LogReportScope.h"

#include <cstdarg>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Log/LogTypes.h"

namespace
{
std::vector<std::string>* s_Reports = nullptr;

void CollectReport(std::string& message, std::string&, std::string&, int&, std::string&, int&, int mode, int)
{
    if (s_Reports && (mode & kLogModeErrorMask))
        s_Reports->push_back(message);
}

int SilenceConsole(int, const char*, va_list)
{
    return 0;
}
}  // namespace

LogReportScope::LogReportScope(std::vector<std::string>& reports)
{
    s_Reports = &reports;
    SetLogRewriteHook(&CollectReport);
    SetConsolePrintHook(&SilenceConsole);
}

LogReportScope::~LogReportScope()
{
    // The hooks come out before s_Reports is cleared, the reverse of the constructor.
    SetConsolePrintHook(nullptr);
    SetLogRewriteHook(nullptr);
    s_Reports = nullptr;
}

std::string OneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}
