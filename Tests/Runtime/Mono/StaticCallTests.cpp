// Static calls by class and method name, the thread check, and how a
// managed exception that a call brought back is logged.
#include <gtest/gtest.h>

#include <thread>

#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Calls static methods of the fixture's Calls class and of an engine class, then checks the
// returned object, the exception handed back and the log entries captured around the call. The
// exception tests reuse one thrown by the fixture to check the logged text, while the stack trace
// parser is fed plain strings and needs no managed call. CallCount reads the managed counter that
// Bump raises, or gives -1 when no object comes back. That counter outlives a single test, so it
// is compared with an earlier reading and not with a fixed number.
int CallCount()
{
    MonoObject* count = mono_test::CallGame("Fixture", "Calls", "Count", nullptr);
    return count ? *static_cast<int*>(mono_object_unbox(count)) : -1;
}
}  // namespace

TEST(StaticCalls, AStaticMethodIsFoundByNameAndCalledWithItsArguments)
{
    int a = 2, b = 40;
    // Mono takes value-type arguments as pointers to the values, so a and b must stay alive until
    // the call returns. The int result comes back boxed: 2 + 40 is read out of the object as 42.
    void* arguments[] = {&a, &b};
    MonoObject* sum = CallStaticMethod(mono_test::GameClass("Fixture", "Calls"), "Add", arguments);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(sum)), 42);

    LogCapture capture;
    MonoObject* trace = CallStaticMethodByClassName("StackTraceUtility", "ExtractStackTrace", nullptr);
    EXPECT_NE(trace, nullptr);
    EXPECT_TRUE(capture.Entries().empty());
}

TEST(StaticCalls, AMissingClassOrMethodIsReportedAndNothingIsCalled)
{
    const struct
    {
        const char* className;
        const char* method;
        std::string error;
    } cases[] = {
        {"NoSuchClass", "Run", "Couldn't call method Run because the class NoSuchClass couldn't be found."},
        {"StackTraceUtility", "NoSuchMethod",
         "Couldn't call method NoSuchMethod in class StackTraceUtility because it wasn't found."},
        // Only the engine's namespaces are searched.
        {"Calls", "Bump", "Couldn't call method Bump because the class Calls couldn't be found."},
    };
    for (const auto& c : cases)
    {
        LogCapture capture;
        // A non-null start value that is never dereferenced: the check for null below passes only
        // if the failed lookup itself clears the out parameter.
        MonoObject* exception = reinterpret_cast<MonoObject*>(1);
        EXPECT_EQ(CallStaticMethodByClassName(c.className, c.method, nullptr, &exception), nullptr);
        EXPECT_EQ(exception, nullptr);
        ASSERT_EQ(capture.Entries().size(), 1u);
        EXPECT_EQ(capture.Entries()[0].message, c.error);
    }
    // This form is given the class, so only the method can be missing here. The method name fills
    // the format first, then the class name.
    LogCapture capture;
    EXPECT_EQ(CallStaticMethod(mono_test::GameClass("Fixture", "Calls"), "Nothing", nullptr), nullptr);
    EXPECT_TRUE(capture.Contains(FormatLogText(kStaticMethodNotFound, "Nothing", "Calls")));
}

TEST(StaticCalls, AThrownExceptionIsLoggedOnceAndHandedBack)
{
    LogCapture capture;
    MonoObject* exception = nullptr;
    EXPECT_EQ(CallStaticMethod(mono_test::GameClass("Fixture", "Calls"), "Throw", nullptr, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    // The call logs the exception by itself and still hands it back, so a caller that logs it
    // again would produce a second entry.
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].type, LogType_Exception);
    EXPECT_EQ(capture.Entries()[0].message, "InvalidOperationException: thrown by the fixture");
}

TEST(StaticCalls, AThreadThatIsNotAttachedCallsNothing)
{
    const int before = CallCount();
    std::vector<LogCapture::Entry> entries;
    // Starts non-null so that a null afterwards proves the worker assigned the call's result.
    MonoObject* result = reinterpret_cast<MonoObject*>(1);
    {
        // Looked up on this thread, so the call under test is the one thing the worker asks of the
        // runtime.
        MonoClass* calls = mono_test::GameClass("Fixture", "Calls");
        LogCapture capture;
        std::thread worker([&] { result = CallStaticMethod(calls, "Bump", nullptr); });
        worker.join();
        // Copied after the join, when the worker can log no more, and before the capture goes out
        // of scope.
        entries = capture.Entries();
    }
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kThreadNotAttached);
    EXPECT_EQ(CallCount(), before);
    // The control: the same call from this thread raises the count by one, so the unchanged count
    // above does mean that Bump did not run.
    CallStaticMethod(mono_test::GameClass("Fixture", "Calls"), "Bump", nullptr);
    EXPECT_EQ(CallCount(), before + 1);
}

TEST(ExceptionLogging, APrefixGoesRightBeforeTheMessage)
{
    MonoObject* exception = nullptr;
    {
        // Takes the entry that the throwing call logs by itself. The capture opened afterwards
        // then holds just the one from LogScriptingException.
        LogCapture quiet;
        CallStaticMethod(mono_test::GameClass("Fixture", "Calls"), "Throw", nullptr, &exception);
    }
    ASSERT_NE(exception, nullptr);
    LogCapture capture;
    LogScriptingException(exception, 0, "In Update: ");
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].message, "In Update: InvalidOperationException: thrown by the fixture");
}

TEST(ExceptionLogging, TheFileAndLineAreTheFirstScriptFrames)
{
    const std::string data = mono_test::DataFolder();
    const struct
    {
        std::string trace;
        // The expected return value: true when the first frame with a location is an engine one.
        // In the second row Debug.cs:40 is passed over for Assets/Game.cs:7. A path under the data
        // folder counts as a script and stays absolute, and backslashes come out as slashes.
        bool replaced;
        std::string file;
        int line;
    } cases[] = {
        {"Game.Update () (at Assets\\Scripts\\Game.cs:12)\n", false, "Assets/Scripts/Game.cs", 12},
        {"VornaEngine.Debug.Log () (at /build/Engine/Debug.cs:40)\nGame.Update () (at Assets/Game.cs:7)\n", true,
         "Assets/Game.cs", 7},
        {"Game.Update () (at " + data + "/Game.cs:3)\nOther () (at Assets/Other.cs:9)\n", false, data + "/Game.cs", 3},
        {"no frames at all", false, "", -1},
        // Only engine frames: the first one stands, and is said to be replaced.
        {"VornaEngine.Debug.Log () (at /build/Engine/Debug.cs:40)\n", true, "/build/Engine/Debug.cs", 40},
        {"Game.Update () (at Assets/Game.cs)\n", false, "", -1},
        {"Game.Update () (at Assets/Game.cs:7 more)\n", false, "Assets/Game.cs", 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.trace);
        // Rows without a usable location, such as "(at Assets/Game.cs)" with no line number,
        // expect exactly these start values afterwards: an empty file and -1.
        std::string file;
        int line = -1;
        EXPECT_EQ(ParseStackTraceFileAndLine(c.trace, line, file), c.replaced);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(line, c.line);
    }
}
