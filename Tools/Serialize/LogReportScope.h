#pragma once
// What the tools do with the engine's log while they read or write objects:
// the errors a walk reports become the tool's own (collected, then printed
// as one line naming the file or entry), and the console stays quiet.
#include <string>
#include <vector>

/// For its lifetime, collects the text of every logged error into reports
/// and silences the console. One at a time; main thread.
class LogReportScope
{
public:
    explicit LogReportScope(std::vector<std::string>& reports);
    ~LogReportScope();
    LogReportScope(const LogReportScope&) = delete;
    LogReportScope& operator=(const LogReportScope&) = delete;
};

/// text on one line: trailing newlines and blanks dropped, inner line breaks
/// turned into blanks.
std::string OneLine(std::string text);
