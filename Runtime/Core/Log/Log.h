#pragma once
// The engine's one entry point for diagnostics, and the console printer.
//
// Every error, warning and message goes through ReportLogMessage. It derives
// a LogType from the mode, hands the entry to the scripts' log callback (main
// thread only, unless the callback was registered as threaded) and prints it
// on the console with its source position:
//   "%s \n(Filename: %s Line: %li)\n\n"                (no error number)
//   "%s \n(Error: %li Filename: %s Line: %li)\n\n"     (with an error number)
// A log call made while the same thread is already logging is dropped.
#include <cstdarg>  // va_list for PrintConsoleV() and the console hook
#include <cstdio>   // FILE for SetConsoleStream()
#include <string>

#include "Runtime/Core/Log/LogTypes.h"

/// Reports one entry. file may be empty; context is the instance id of the
/// engine object the entry is about (0 for none).
void ReportLogMessage(const char* message, int errorNumber, const char* file, int line, int mode,
                      int context = 0, int identifier = 0);

/// The dispatcher behind ReportLogMessage; the scripting bridge calls it
/// directly for managed exceptions, with both stack-trace texts. A null
/// stackTrace prints the one-line console form.
void WriteLogMessage(const char* message, const char* strippedStackTrace, const char* stackTrace,
                     int errorNumber, const char* file, int line, int mode, int context = 0,
                     int identifier = 0);

/// Optional hook run by ReportLogMessage before dispatching; it may change
/// every text, the error number and the line.
using LogRewriteHook = void (*)(std::string& message, std::string& strippedStackTrace,
                                std::string& stackTrace, int& errorNumber, std::string& file,
                                int& line, int mode, int context);
void SetLogRewriteHook(LogRewriteHook hook);

/// The scripts' log callback. Unless threaded, it only runs for entries
/// logged on the main thread.
using LogCallback = void (*)(const char* message, const char* strippedStackTrace, LogType type);
void SetLogCallback(LogCallback callback, bool threaded);

/// Extra log handlers receive (type, "%s (Error: %d)\n\n" or "%s\n\n").
/// Nothing in the engine installs one by default.
using LogHandler = void (*)(LogType type, const char* text);
void AddLogHandler(LogHandler handler);
/// Frees the list of extra handlers; part of the engine's clean-up.
void ReleaseLogHandlers();

/// Console print hook: (code, format, arguments). Returning 1 lets the text
/// go on to the console stream; any other result ends the print there.
using ConsolePrintHook = int (*)(int code, const char* format, va_list args);
void SetConsolePrintHook(ConsolePrintHook hook);

/// The stream console output goes to. Null (the default) means the standard
/// output, fetched on first use.
void SetConsoleStream(FILE* stream);

/// printf-style console output with code kConsoleCodePlain.
[[gnu::format(printf, 1, 2)]] void PrintConsole(const char* format, ...);
void PrintConsoleV(int code, const char* format, va_list args);

/// Prints a long text line by line, each piece at most chunk characters
/// (-1 means 1023), so that the platform log truncates nothing. Runs of line
/// breaks between lines are dropped.
void PrintLongText(const char* text, int chunk = -1);

/// Returns the value unchanged; the scripting bridge calls it when reloading
/// assemblies.
int CallLogFilterHook(int value);

/// The LogType that a mode is reported as.
LogType LogTypeForMode(int mode);
/// The console code that a mode is printed with.
int ConsoleCodeForMode(int mode);

// --- Convenience forms used by engine code ----------------------------------
// Errors of the core subsystems carry an empty file name and the line of the
// call, so each message has its own fixed line. The line comes from
// __builtin_LINE() rather than std::source_location, which clang 14 cannot
// build over libstdc++ 12.

inline void LogError(const char* message, int context = 0,
                     int line = __builtin_LINE())
{
    ReportLogMessage(message, 0, "", line, kLogModeError, context);
}
inline void LogError(const std::string& message, int context = 0,
                     int line = __builtin_LINE())
{
    ReportLogMessage(message.c_str(), 0, "", line, kLogModeError, context);
}
inline void LogWarning(const std::string& message, int context = 0,
                       int line = __builtin_LINE())
{
    ReportLogMessage(message.c_str(), 0, "", line, kLogModeScriptWarning, context);
}
inline void LogMessage(const std::string& message, int context = 0,
                       int line = __builtin_LINE())
{
    ReportLogMessage(message.c_str(), 0, "", line, kLogModeLog, context);
}

/// printf into a std::string; used to build log texts.
[[gnu::format(printf, 1, 2)]] std::string FormatLogText(const char* format, ...);
