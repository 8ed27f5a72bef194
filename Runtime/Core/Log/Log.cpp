#include "Runtime/Core/Log/Log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Runtime/Core/Threads/ThreadUtility.h"

// The hooks are plain process-wide values, set on the main thread while no
// other engine thread logs; each thread only reads them. The callback is
// different: a script sets and clears it whenever it likes, while other
// threads log, so both of its values are atomic and a logging thread reads
// each of them once.
namespace
{
LogRewriteHook s_RewriteHook = nullptr;
std::atomic<LogCallback> s_LogCallback{nullptr};
std::atomic<bool> s_LogCallbackThreaded{false};
ConsolePrintHook s_ConsolePrintHook = nullptr;
FILE* s_ConsoleStream = nullptr;  // null: the standard output
std::vector<LogHandler>* s_LogHandlers = nullptr;

// Set while this thread is inside WriteLogMessage; a second entry is dropped.
thread_local bool t_InsideLog = false;

constexpr int kDefaultLongTextChunk = 1023;

FILE* ConsoleStream()
{
    return s_ConsoleStream ? s_ConsoleStream : stdout;
}

void PrintConsoleCode(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintConsoleCode(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintConsoleV(code, format, args);
    va_end(args);
}

void CallLogHandlers(LogType type, const char* message, int errorNumber)
{
    if (!s_LogHandlers || s_LogHandlers->empty())
        return;
    std::string text = errorNumber != 0 ? FormatLogText("%s (Error: %d)\n\n", message, errorNumber)
                                        : FormatLogText("%s\n\n", message);
    for (LogHandler handler : *s_LogHandlers)
        handler(type, text.c_str());
}
}  // namespace

LogType LogTypeForMode(int mode)
{
    if (mode & kLogModeScriptException)
        return LogType_Exception;
    if (mode & kLogModeErrorMask)
        return LogType_Error;
    if (mode & kLogModeAssert)
        return LogType_Assert;
    if (mode & kLogModeWarningMask)
        return LogType_Warning;
    return LogType_Log;
}

int ConsoleCodeForMode(int mode)
{
    if (mode & (kLogModeLog | kLogModeScriptLog))
        return kConsoleCodeLog;
    if (mode & (kLogModeImportWarning | kLogModeScriptWarning))
        return kConsoleCodeWarning;
    if (mode & kLogModeAssert)
        return kConsoleCodeAssert;
    return kConsoleCodeError;
}

void ReportLogMessage(const char* message, int errorNumber, const char* file, int line, int mode,
                      int context, int identifier)
{
    if (!s_RewriteHook)
    {
        WriteLogMessage(message, "", "", errorNumber, file, line, mode, context, identifier);
        return;
    }
    std::string messageText = message ? message : "";
    std::string strippedStackTrace;
    std::string stackTrace;
    std::string fileText = file ? file : "";
    s_RewriteHook(messageText, strippedStackTrace, stackTrace, errorNumber, fileText, line, mode,
                  context);
    WriteLogMessage(messageText.c_str(), strippedStackTrace.c_str(), stackTrace.c_str(), errorNumber,
                    fileText.c_str(), line, mode, context, identifier);
}

void WriteLogMessage(const char* message, const char* strippedStackTrace, const char* stackTrace,
                     int errorNumber, const char* file, int line, int mode, int context,
                     int identifier)
{
    const LogType type = LogTypeForMode(mode);
    if (t_InsideLog)
        return;
    t_InsideLog = true;

    if (!message)
        message = "";
    if (!file)
        file = "";

    // Read once: cleared by another thread after the test, a second read
    // would call null.
    const LogCallback callback = s_LogCallback.load(std::memory_order_acquire);
    if (callback && (s_LogCallbackThreaded.load(std::memory_order_acquire) || CurrentThreadIsMainThread()))
        callback(message, strippedStackTrace ? strippedStackTrace : "", type);

    // The full text is the message, then a line break and the stack trace
    // when one is given. Short texts are built on the stack.
    char localText[1024];
    std::string longText;
    const char* fullText = message;
    if (stackTrace)
    {
        const size_t messageLength = strlen(message);
        const size_t traceLength = strlen(stackTrace);
        char* text = localText;
        if (messageLength + traceLength + 2 > sizeof localText)
        {
            longText.resize(messageLength + traceLength + 1);
            text = longText.data();
        }
        memcpy(text, message, messageLength);
        text[messageLength] = '\n';
        memcpy(text + messageLength + 1, stackTrace, traceLength + 1);
        fullText = text;
    }

    CallLogHandlers(type, message, errorNumber);

    const int code = ConsoleCodeForMode(mode);
    const long errorValue = errorNumber;
    const long lineValue = line;
    if (strchr(fullText, '\n'))
    {
        if (errorNumber != 0)
            PrintConsoleCode(code, "%s \n(Error: %li Filename: %s Line: %li)\n\n", fullText,
                             errorValue, file, lineValue);
        else
            PrintConsoleCode(code, "%s \n(Filename: %s Line: %li)\n\n", fullText, file,
                             lineValue);
    }
    else
    {
        if (errorNumber != 0)
            PrintConsoleCode(code, "%s (Error: %li Filename: %s Line: %li)\n", fullText,
                             errorValue, file, lineValue);
        else
            PrintConsoleCode(code, "%s (Filename: %s Line: %li)\n", fullText, file,
                             lineValue);
    }

    t_InsideLog = false;
}

void SetLogRewriteHook(LogRewriteHook hook)
{
    s_RewriteHook = hook;
}

void SetLogCallback(LogCallback callback, bool threaded)
{
    // A message logged while the two change follows the old setting or the
    // new one; neither read can see a callback that was never set.
    s_LogCallbackThreaded.store(callback && threaded, std::memory_order_release);
    s_LogCallback.store(callback, std::memory_order_release);
}

void AddLogHandler(LogHandler handler)
{
    if (!s_LogHandlers)
        s_LogHandlers = new std::vector<LogHandler>();
    s_LogHandlers->push_back(handler);
}

void ReleaseLogHandlers()
{
    delete s_LogHandlers;
    s_LogHandlers = nullptr;
}

void SetConsolePrintHook(ConsolePrintHook hook)
{
    s_ConsolePrintHook = hook;
}

void SetConsoleStream(FILE* stream)
{
    s_ConsoleStream = stream;
}

void PrintConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintConsoleV(kConsoleCodePlain, format, args);
    va_end(args);
}

void PrintConsoleV(int code, const char* format, va_list args)
{
    if (s_ConsolePrintHook)
    {
        va_list hookArgs;
        va_copy(hookArgs, args);
        const int result = s_ConsolePrintHook(code, format, hookArgs);
        va_end(hookArgs);
        if (result != 1)
            return;
    }
    FILE* stream = ConsoleStream();
    if (!stream)
        return;
    // The stream locks itself, but with a lock the thread checker cannot
    // see; our own makes the ordering of concurrent writers visible to it.
    static std::mutex s_ConsoleWriteMutex;
    std::lock_guard<std::mutex> lock(s_ConsoleWriteMutex);
    vfprintf(stream, format, args);
    fflush(stream);
}

void PrintLongText(const char* text, int chunk)
{
    if (!text)
        return;
    // -1 asks for the default; a zero or other negative chunk would never
    // advance, so it gets the default too.
    const size_t chunkLength = chunk > 0 ? size_t(chunk) : size_t(kDefaultLongTextChunk);
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };

    const char* cursor = text;
    while (isBreak(*cursor))
        ++cursor;
    std::string piece;
    while (*cursor)
    {
        const size_t lineLength = strcspn(cursor, "\r\n");
        const size_t pieceLength = lineLength < chunkLength ? lineLength : chunkLength;
        piece.assign(cursor, pieceLength);
        PrintConsole("%s\n", piece.c_str());
        cursor += pieceLength;
        if (pieceLength == lineLength)
        {
            while (isBreak(*cursor))
                ++cursor;
        }
    }
}

int CallLogFilterHook(int value)
{
    return value;
}

std::string FormatLogText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string text;
    if (length > 0)
    {
        text.resize(size_t(length));
        vsnprintf(text.data(), size_t(length) + 1, format, args);
    }
    va_end(args);
    return text;
}
