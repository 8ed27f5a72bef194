/*
 * Checks the path of a log entry from ReportLogMessage or WriteLogMessage to its receivers: the
 * console text, the log callback and any extra handlers, with hooks that can rewrite the entry or
 * hold back its console output. LogCapture collects the console text and the entries, which the
 * tests compare with exact strings. Callbacks and hooks are global, so a test that installs one
 * removes it again before it ends. PrintLongText is tested for how it cuts text into lines, and
 * the stress tests log from other threads while entries or callback changes come from elsewhere.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The log type and the console code are two separate results of the mode, and neither follows from
// the other: 0x800 and 0x804 are both errors but give codes 0 and 3, while 0x1000 is a warning
// with code 0.
struct ModeCase
{
    int mode;
    LogType type;
    int consoleCode;
};

// Every mode the engine uses, and one of each bit group.
const ModeCase kModeCases[] = {
    {0x1, LogType_Error, 0},          {0x2, LogType_Assert, 1},
    {0x4, LogType_Log, 3},            {0x10, LogType_Error, 0},
    {0x40, LogType_Error, 0},         {0x80, LogType_Warning, 2},
    {0x100, LogType_Error, 0},        {0x200, LogType_Warning, 2},
    {0x400, LogType_Log, 3},          {0x800, LogType_Error, 0},
    {0x804, LogType_Error, 3},        {0x1000, LogType_Warning, 0},
    {0x2000, LogType_Error, 0},       {0x8011, LogType_Error, 0},
    {0x20104, LogType_Exception, 3},  {0x40001, LogType_Error, 0},
    {0x100000, LogType_Error, 0},     {0x0, LogType_Log, 0},
    {0x4000, LogType_Log, 0},         {0x202, LogType_Assert, 2},
};

struct FormCase
{
    const char* file;
    int errorNumber;
    // An error number of 0 drops the "Error:" part altogether, whereas an empty file name keeps
    // its label, which is why two spaces stand before "Line".
    const char* expected;
};

// The console form of "abc" at line 53, with and without a file and an
// error number.
const FormCase kFormCases[] = {
    {"", 0, "abc\n \n(Filename:  Line: 53)\n\n"},
    {"Foo.cpp", 0, "abc\n \n(Filename: Foo.cpp Line: 53)\n\n"},
    {"", 7, "abc\n \n(Error: 7 Filename:  Line: 53)\n\n"},
    {"Foo.cpp", -3, "abc\n \n(Error: -3 Filename: Foo.cpp Line: 53)\n\n"},
};

// -1 is a code that no table row expects, so a hook that was never called cannot pass for one that
// was.
int s_LastHookCode = -1;
int RecordCodeAndPrint(int code, const char*, va_list)
{
    s_LastHookCode = code;
    // A nonzero result lets the text go on to the stream; with 0 the console text compared below
    // would be empty.
    return 1;
}
}  // namespace

TEST(Log, ConsoleFormsForEveryModeFileAndErrorNumber)
{
    // Runs all 20 modes against all 4 forms, 80 entries, because the mode must not affect the
    // printed text, nor the file and error number the type or code.
    for (const ModeCase& modeCase : kModeCases)
    {
        for (const FormCase& form : kFormCases)
        {
            SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << modeCase.mode << " file '"
                                            << form.file << "' error " << std::dec << form.errorNumber);
            LogCapture capture;
            SetConsolePrintHook(RecordCodeAndPrint);
            // Reset for each entry, or the code left by the previous one could satisfy the check.
            s_LastHookCode = -1;
            ReportLogMessage("abc", form.errorNumber, form.file, 53, modeCase.mode, 0, 0);
            SetConsolePrintHook(nullptr);

            EXPECT_EQ(capture.ConsoleText(), form.expected);
            EXPECT_EQ(s_LastHookCode, modeCase.consoleCode);
            // Fatal on purpose of the indexing: the lines below read element 0, which an empty
            // list does not have.
            ASSERT_EQ(capture.Entries().size(), 1u);
            EXPECT_EQ(capture.Entries()[0].type, modeCase.type);
            EXPECT_EQ(capture.Entries()[0].message, "abc");
            // The mapping functions are held to the same table as the delivered entry, so the two
            // cannot drift apart.
            EXPECT_EQ(LogTypeForMode(modeCase.mode), modeCase.type);
            EXPECT_EQ(ConsoleCodeForMode(modeCase.mode), modeCase.consoleCode);
        }
    }
}

TEST(Log, DispatchWithoutStackTraceUsesOneLineForms)
{
    struct Case
    {
        const char* message;
        const char* stackTrace;
        int errorNumber;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", nullptr, 0, "abc (Filename: f.cpp Line: 9)\n"},
        {"abc", nullptr, 12, "abc (Error: 12 Filename: f.cpp Line: 9)\n"},
        // A line break in the message alone selects the multi-line form.
        {"a\nb", nullptr, 0, "a\nb \n(Filename: f.cpp Line: 9)\n\n"},
        // A stack trace follows the message on its own line.
        {"boom", "at X()\nat Y()", 0, "boom\nat X()\nat Y() \n(Filename: f.cpp Line: 9)\n\n"},
        {"boom", "at X()", 5, "boom\nat X() \n(Error: 5 Filename: f.cpp Line: 9)\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        LogCapture capture;
        // A null trace is what allows the one-line form. ReportLogMessage, which takes no trace,
        // prints even plain "abc" in the multi-line form, as the test above expects.
        WriteLogMessage(c.message, "", c.stackTrace, c.errorNumber, "f.cpp", 9, kLogModeError);
        EXPECT_EQ(capture.ConsoleText(), c.expected);
    }
}

TEST(Log, LongMessageAndTraceArePrintedWhole)
{
    struct Case
    {
        size_t messageLength, traceLength;
    };
    // The joined text takes message + line break + trace + NUL bytes, and
    // texts of up to 1024 bytes are joined in a buffer of that size: totals
    // of 1021 to 1024 sit on both sides of its last byte, split so that
    // either part may be empty or long.
    const Case cases[] = {
        {1500, 900}, {1021, 0}, {1022, 0}, {1023, 0}, {1024, 0}, {0, 1021}, {0, 1022},
        {0, 1023},   {0, 1024}, {500, 521}, {500, 522}, {500, 523}, {500, 524}, {1, 1022},
        {1022, 1},   {1023, 1},
    };
    // Counted that way, {500, 522} needs 500 + 1 + 522 + 1 = 1024 bytes and just fills the buffer,
    // while {500, 523} needs 1025 and is one too many.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.messageLength << " + " << c.traceLength);
        const std::string message(c.messageLength, 'm');
        const std::string trace(c.traceLength, 't');
        LogCapture capture;
        WriteLogMessage(message.c_str(), "", trace.c_str(), 0, "", 3, kLogModeError);
        // An empty trace is not the same as a null one: its line break is still printed, so {1021,
        // 0} gives the message, a line feed and then the " \n(Filename" part.
        EXPECT_EQ(capture.ConsoleText(), message + "\n" + trace + " \n(Filename:  Line: 3)\n\n");
    }
}

TEST(Log, CallbackReceivesMessageStrippedTraceAndType)
{
    struct Received
    {
        std::string message, stripped;
        LogType type;
    };
    // Static because the callback lambda captures nothing and can reach only such variables. It
    // therefore outlives the test and is cleared first, in case the test runs more than once in a
    // process.
    static std::vector<Received> s_Received;
    s_Received.clear();
    LogCapture capture;
    SetLogCallback([](const char* m, const char* s, LogType t) { s_Received.push_back({m, s, t}); },
                   false);
    // The two traces differ so that the check can tell which one the callback is given: the
    // stripped one, not the full one.
    WriteLogMessage("oops", "stripped", "full", 0, "", 1, kLogModeManagedException);
    ReportLogMessage("hello", 0, "", 2, kLogModeLog);
    SetLogCallback(nullptr, false);

    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_EQ(s_Received[0].message, "oops");
    EXPECT_EQ(s_Received[0].stripped, "stripped");
    EXPECT_EQ(s_Received[0].type, LogType_Exception);
    EXPECT_EQ(s_Received[1].message, "hello");
    // With no trace the callback must get an empty string rather than null, since the lambda
    // builds a std::string from the pointer.
    EXPECT_EQ(s_Received[1].stripped, "");
    EXPECT_EQ(s_Received[1].type, LogType_Log);
}

TEST(Log, ReentrantLogOnTheSameThreadIsDropped)
{
    static int s_Calls = 0;
    s_Calls = 0;
    LogCapture capture;
    SetLogCallback(
        [](const char* message, const char*, LogType) {
            ++s_Calls;
            // Logs from inside the callback that is handling "outer". If this entry were let
            // through, it would call the callback again, and so on without end.
            ReportLogMessage("inner", 0, "", 2, kLogModeError);
        },
        false);
    ReportLogMessage("outer", 0, "", 1, kLogModeError);
    SetLogCallback(nullptr, false);

    EXPECT_EQ(s_Calls, 1);
    // The inner entry is dropped as a whole: it is missing from the console too, not just kept
    // from the callback.
    EXPECT_EQ(capture.ConsoleText(), "outer\n \n(Filename:  Line: 1)\n\n");

    // The flag is cleared afterwards: the next entry goes through.
    capture.Clear();
    ReportLogMessage("after", 0, "", 3, kLogModeError);
    EXPECT_EQ(capture.ConsoleText(), "after\n \n(Filename:  Line: 3)\n\n");
}

TEST(Log, ReentrantLogFromTheConsoleHookIsDropped)
{
    static int s_HookCalls = 0;
    s_HookCalls = 0;
    LogCapture capture;
    SetConsolePrintHook([](int, const char*, va_list) {
        ++s_HookCalls;
        // The guard has to cover the console hook as well as the callback, for this call would
        // otherwise lead straight back into the hook.
        ReportLogMessage("from hook", 0, "", 1, kLogModeError);
        return 1;
    });
    ReportLogMessage("entry", 0, "", 4, kLogModeError);
    SetConsolePrintHook(nullptr);
    EXPECT_EQ(s_HookCalls, 1);
    EXPECT_EQ(capture.ConsoleText(), "entry\n \n(Filename:  Line: 4)\n\n");
}

namespace
{
// Atomic because the threaded callback counts on the worker thread while the test reads the total
// on its own.
std::atomic<int> s_CallbackCalls{0};
void CountingCallback(const char*, const char*, LogType)
{
    s_CallbackCalls.fetch_add(1);
}

int LogFromWorker(void*)
{
    ReportLogMessage("from worker", 0, "", 77, kLogModeError);
    return 0;
}
}  // namespace

TEST(Log, WorkerThreadReachesConsoleButNotANonThreadedCallback)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded callback" : "main-thread callback");
        LogCapture capture;
        s_CallbackCalls = 0;
        // The second argument decides whether entries from other threads reach the callback. With
        // false the worker's entry is kept from it, yet it is printed on the console either way.
        SetLogCallback(CountingCallback, threaded);
        Thread worker;
        worker.Run(LogFromWorker, nullptr);
        // The worker must have finished before the callback is removed and the count read;
        // otherwise its entry might not have been handled yet.
        worker.WaitForExit(false);
        SetLogCallback(nullptr, false);

        EXPECT_EQ(capture.ConsoleText(), "from worker\n \n(Filename:  Line: 77)\n\n");
        EXPECT_EQ(s_CallbackCalls.load(), threaded ? 1 : 0);
    }
}

TEST(Log, RewriteHookChangesTheEntry)
{
    LogCapture capture;
    // The text, traces, error number, file and line come by reference, and what the hook leaves in
    // them is what gets printed. Mode and context come by value, so the hook can read them but not
    // change them.
    SetLogRewriteHook([](std::string& message, std::string& stripped, std::string& stack, int& error,
                         std::string& file, int& line, int mode, int context) {
        message = "rewritten " + message;
        stack = "trace";
        error = 42;
        file = "New.cpp";
        line = 99;
        EXPECT_EQ(mode, kLogModeError);
        EXPECT_EQ(context, 1234);
    });
    ReportLogMessage("text", 0, "Old.cpp", 5, kLogModeError, 1234, 0);
    SetLogRewriteHook(nullptr);
    // The entry was reported with error 0 and no trace, so the "Error: 42" part and the "trace"
    // line can only come from the hook.
    EXPECT_EQ(capture.ConsoleText(),
              "rewritten text\ntrace \n(Error: 42 Filename: New.cpp Line: 99)\n\n");
}

TEST(Log, ConsoleHookDecidesWhetherTextReachesTheStream)
{
    LogCapture capture;
    // Returning 0 holds the text back, both for log entries and for plain PrintConsole output.
    SetConsolePrintHook([](int, const char*, va_list) { return 0; });
    ReportLogMessage("hidden", 0, "", 1, kLogModeError);
    PrintConsole("plain %d\n", 5);
    SetConsolePrintHook(nullptr);
    EXPECT_EQ(capture.ConsoleText(), "");

    // The hook sees the format and the arguments, with code 5 for plain output.
    static std::string s_Seen;
    static int s_Code = -1;
    SetConsolePrintHook([](int code, const char* format, va_list args) {
        char buffer[64];
        // Formatting uses up the argument list, and the same text must still reach the stream
        // afterwards, so the hook and the stream cannot share one va_list.
        vsnprintf(buffer, sizeof buffer, format, args);
        s_Seen = buffer;
        s_Code = code;
        return 1;
    });
    PrintConsole("value %d and %s\n", 17, "x");
    SetConsolePrintHook(nullptr);
    EXPECT_EQ(s_Seen, "value 17 and x\n");
    EXPECT_EQ(s_Code, kConsoleCodePlain);
    EXPECT_EQ(capture.ConsoleText(), "value 17 and x\n");
}

TEST(Log, ExtraHandlersGetTheirOwnForms)
{
    static std::vector<std::pair<LogType, std::string>> s_Handled;
    s_Handled.clear();
    LogCapture capture;
    AddLogHandler([](LogType type, const char* text) { s_Handled.emplace_back(type, text); });
    ReportLogMessage("m", 0, "", 1, kLogModeScriptWarning);
    ReportLogMessage("e", 3, "", 1, kLogModeError);
    // Takes the handler out again; the entry reported next must not reach it, which is why two
    // records are expected and not three.
    ReleaseLogHandlers();
    ReportLogMessage("after release", 0, "", 1, kLogModeError);

    ASSERT_EQ(s_Handled.size(), 2u);
    EXPECT_EQ(s_Handled[0].first, LogType_Warning);
    // Handlers get a shorter form than the console: the message, the error number if it is not 0,
    // and two line feeds, without file or line.
    EXPECT_EQ(s_Handled[0].second, "m\n\n");
    EXPECT_EQ(s_Handled[1].first, LogType_Error);
    EXPECT_EQ(s_Handled[1].second, "e (Error: 3)\n\n");
}

TEST(Log, LogFilterHookReturnsItsValue)
{
    EXPECT_EQ(CallLogFilterHook(0), 0);
    EXPECT_EQ(CallLogFilterHook(-17), -17);
}

// --- PrintLongText ----------------------------------------------------------

namespace
{
// Returns the pieces without their line feeds. An empty line comes back as an empty string, so a
// blank line printed by mistake shows up in a comparison; empty text gives no pieces.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every printed piece ends with a line feed";
        // Needed for the loop to end: npos + 1 wraps round to 0, which would start again at the
        // beginning of the text.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string PatternText(size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = char('a' + (i * 7 + i / 26) % 26);
    return text;
}
}  // namespace

TEST(PrintLongText, SplitsAtTheChunkWithoutLosingOrDuplicating)
{
    const std::string text = PatternText(3000);
    LogCapture capture;
    // A chunk of -1 selects the default of 1023 characters, so 3000 is cut into 1023 + 1023 + 954.
    PrintLongText(text.c_str(), -1);
    const std::vector<std::string> lines = SplitLines(capture.ConsoleText());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[1].size(), 1023u);
    EXPECT_EQ(lines[2].size(), 954u);
    EXPECT_EQ(lines[0] + lines[1] + lines[2], text);
}

TEST(PrintLongText, LineBreakCases)
{
    struct Case
    {
        const char* name;
        std::string text;
        int chunk;
        std::vector<std::string> expected;
    };
    // Three lengths around the default chunk. A line that fills the chunk exactly must not be
    // followed by an empty piece when its break comes next, while 1024 characters leave one over
    // for a second piece.
    const std::string exact = PatternText(1023);
    const std::string oneMore = PatternText(1024);
    const std::string oneShort = PatternText(1022);
    const Case cases[] = {
        {"runs of breaks vanish", "a\n\n\nb", -1, {"a", "b"}},
        {"leading and trailing breaks", "\r\n\nx\r\n", -1, {"x"}},
        {"carriage returns split too", "one\rtwo\r\nthree", -1, {"one", "two", "three"}},
        {"only breaks", "\n\r\n", -1, {}},
        {"empty", "", -1, {}},
        {"line of exactly one chunk", exact + "\nz", -1, {exact, "z"}},
        {"one short of the chunk", oneShort + "\n" + oneShort, -1, {oneShort, oneShort}},
        {"one past the chunk", oneMore, -1, {oneMore.substr(0, 1023), oneMore.substr(1023)}},
        {"small chunk", "abcdefg\nhi", 3, {"abc", "def", "g", "hi"}},
        {"a cut right before a break keeps the break", "abc\ndef", 3, {"abc", "def"}},
        {"zero chunk takes the default", "abc", 0, {"abc"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        PrintLongText(c.text.c_str(), c.chunk);
        EXPECT_EQ(SplitLines(capture.ConsoleText()), c.expected);
    }
}

// Many threads logging at once: every entry arrives whole, once, and the
// per-thread re-entry flag never drops an entry of another thread.
TEST(LogStress, ConcurrentEntriesArriveWholeAndOnce)
{
    constexpr int kThreads = 8;
    constexpr int kEntriesPerThread = 500;
    LogCapture capture;
    std::vector<Thread> threads(kThreads);
    for (int t = 0; t < kThreads; ++t)
    {
        threads[size_t(t)].Run(
            [](void* data) {
                // The thread's number travels in the pointer value itself, so no variable has to
                // stay alive for the thread to read it.
                const int index = int(reinterpret_cast<intptr_t>(data));
                for (int i = 0; i < kEntriesPerThread; ++i)
                {
                    const std::string message = FormatLogText("thread %d entry %d", index, i);
                    // The number is also passed as the line, so an entry put together from two
                    // threads' parts would not match the text searched for below.
                    ReportLogMessage(message.c_str(), 0, "", index, kLogModeLog);
                }
                return 0;
            },
            reinterpret_cast<void*>(intptr_t(t)));
    }
    // All threads must have ended before the entries are counted: 8 threads of 500 make 4000.
    for (Thread& thread : threads)
        thread.WaitForExit(false);

    EXPECT_EQ(capture.Entries().size(), size_t(kThreads * kEntriesPerThread));
    const std::string console = capture.ConsoleText();
    for (int t = 0; t < kThreads; ++t)
    {
        // Only a sample is searched for, entries 0, 97 and so on up to 485, six per thread, as
        // each search may scan the whole console text.
        for (int i = 0; i < kEntriesPerThread; i += 97)
        {
            const std::string whole = FormatLogText("thread %d entry %d\n \n(Filename:  Line: %d)\n\n", t, i, t);
            EXPECT_NE(console.find(whole), std::string::npos) << whole;
        }
    }
}

namespace
{
std::atomic<int> s_ToggledCalls{0};
std::atomic<int> s_WorkerEntries{0};
std::atomic<bool> s_WorkerDone{false};

void CountToggledCall(const char*, const char*, LogType)
{
    s_ToggledCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// A script sets and clears the threaded callback whenever it likes, while
// another thread logs: the logging thread never calls a callback that was
// cleared after it looked (ThreadSanitizer reports an unguarded slot), and
// every entry still reaches the console.
TEST(LogStress, ACallbackClearedWhileAWorkerLogsIsNeverCalledAsNull)
{
    LogCapture capture;
    s_ToggledCalls = 0;
    s_WorkerEntries = 0;
    s_WorkerDone = false;
    Thread worker;
    worker.Run(
        [](void*) {
            for (int i = 0; i < 5000; ++i)
            {
                ReportLogMessage("busy", 0, "", 1, kLogModeLog);
                s_WorkerEntries.fetch_add(1);
            }
            s_WorkerDone = true;
            return 0;
        },
        nullptr);
    // Installs the callback on even turns and clears it on odd ones for as long as the worker
    // logs. It is set as threaded, because otherwise the worker's entries would not call it at
    // all. The loop can stop with the callback installed, so it is cleared once more afterwards.
    for (int i = 0; !s_WorkerDone.load(); ++i)
        SetLogCallback(i % 2 == 0 ? CountToggledCall : nullptr, true);
    worker.WaitForExit(false);
    SetLogCallback(nullptr, false);

    const std::string console = capture.ConsoleText();
    const std::string entry = "busy\n \n(Filename:  Line: 1)\n\n";
    int printed = 0;
    // Continues behind each match, so an entry is counted once, and only if it was printed in one
    // piece.
    for (size_t at = console.find(entry); at != std::string::npos; at = console.find(entry, at + entry.size()))
        ++printed;
    EXPECT_EQ(printed, s_WorkerEntries.load());
    // Only an upper limit can be checked: how many of the 5000 entries found the callback
    // installed depends on timing.
    EXPECT_LE(s_ToggledCalls.load(), s_WorkerEntries.load());
}
