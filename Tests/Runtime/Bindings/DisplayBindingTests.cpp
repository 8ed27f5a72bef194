// The display, gizmo and unhandled-exception bindings, called from C#: the
// displays over a stand-in of the shell's display functions, and the
// unhandled exceptions in child runs of this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingServices.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

using namespace binding_test;

namespace
{
MonoObject* ScreenCall(const char* method, std::initializer_list<void*> arguments = {})
{
    return CallStatic("BindingFixtures", "ScreenCalls", method, arguments);
}

std::string ScreenAnswer(const char* method, std::initializer_list<void*> arguments = {})
{
    return ToUTF8(ScreenCall(method, arguments));
}

/// The shell's side of one display: its handle is the record's address, so
/// a function that followed a handle it was not given would read memory that
/// is no display (ASan).
struct ShellDisplay
{
    int width;
    int height;
    uintptr_t color;
    uintptr_t depth;
    std::vector<std::pair<int, int>> resolutions;
};

// Holds only the addresses of records that a fixture owns, so it has to be refilled for each
// fixture and emptied before that fixture goes away.
std::vector<ShellDisplay*> s_DisplayList;

// The handle is compared as a number with each listed address and is never followed, so null, an
// invented value or the address of something else can be asked about without reading memory there.
bool IsListed(ScriptDisplayHandle handle)
{
    for (ShellDisplay* display : s_DisplayList)
        if (reinterpret_cast<ScriptDisplayHandle>(display) == handle)
            return true;
    return false;
}

// The entries are positional: the list check, the surface extents, the two buffers, then the
// resolution request. The three lambdas cast and follow the handle unchecked, so they rely on the
// bindings asking IsListed first. They capture nothing, which lets them convert to plain function
// pointers.
const ScriptDisplayFunctions kShellDisplays = {
    &IsListed,
    [](ScriptDisplayHandle handle, int* width, int* height) {
        auto* display = reinterpret_cast<ShellDisplay*>(handle);
        *width = display->width;
        *height = display->height;
    },
    [](ScriptDisplayHandle handle, void** color, void** depth) {
        auto* display = reinterpret_cast<ShellDisplay*>(handle);
        *color = reinterpret_cast<void*>(display->color);
        *depth = reinterpret_cast<void*>(display->depth);
    },
    [](ScriptDisplayHandle handle, int width, int height) {
        // Requests are appended rather than overwritten, so a test can tell one forwarded call
        // from none or from several.
        reinterpret_cast<ShellDisplay*>(handle)->resolutions.emplace_back(width, height);
    },
};

class DisplayBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // GoogleTest builds a new fixture object for every test, so the addresses of the two
        // members have to be listed anew each time.
        s_DisplayList = {&m_Main, &m_External};
        SetScriptDisplayFunctions(&kShellDisplays);
    }
    void TearDown() override
    {
        // Both pieces of static state are undone here, while m_Main and m_External still exist;
        // otherwise the next test would find addresses of destroyed records.
        SetScriptDisplayFunctions(nullptr);
        s_DisplayList.clear();
        BindingTest::TearDown();
    }
    // Tests keep the result in a local and pass that local's address, since value-type arguments
    // of an invoked managed method are handed over by pointer.
    static void* Handle(ShellDisplay& display) { return &display; }

    // No number is shared between the two displays, so an answer taken from the wrong one shows up
    // in the text.
    ShellDisplay m_Main{640, 1136, 0x1000, 0x2000, {}};
    ShellDisplay m_External{1920, 1080, 0x3000, 0x4000, {}};
};
}  // namespace

TEST_F(DisplayBindingTest, SystemAndRenderingExtentsAreTheSurfaceSizeOfEachDisplay)
{
    void* main = Handle(m_Main);
    void* external = Handle(m_External);
    EXPECT_EQ(ScreenAnswer("DisplaySizes", {&main}), "640x1136 640x1136");
    EXPECT_EQ(ScreenAnswer("DisplaySizes", {&external}), "1920x1080 1920x1080");
}

TEST_F(DisplayBindingTest, BuffersGoIntoTheSecondFieldOfEachRecordOnly)
{
    void* external = Handle(m_External);
    // 0x3000 is 12288 and 0x4000 is 16384. The 41 and 42 in front are the same when no display
    // answers, which is how the test sees that the first field of each record stays untouched.
    EXPECT_EQ(ScreenAnswer("DisplayBuffers", {&external}), "41:12288 42:16384");
}

TEST_F(DisplayBindingTest, SetRenderingResolutionForwardsToTheDisplay)
{
    void* external = Handle(m_External);
    int width = 1280;
    int height = 720;
    ScreenCall("SetRenderingResolution", {&external, &width, &height});
    EXPECT_EQ(m_External.resolutions, (std::vector<std::pair<int, int>>{{1280, 720}}));
    EXPECT_TRUE(m_Main.resolutions.empty());
}

TEST_F(DisplayBindingTest, AHandleOutsideTheShellsCurrentListHasNoSizeAndChangesNothing)
{
    // A valid record that was never put in s_DisplayList. Following its handle would not crash but
    // would leave an entry in resolutions, which is checked after the loop.
    ShellDisplay unplugged{800, 600, 0x5000, 0x6000, {}};
    int stackWord = 0;
    struct Case
    {
        const char* name;
        void* handle;
    } cases[] = {
        {"null", nullptr},
        {"forged", reinterpret_cast<void*>(uintptr_t(0xdeadbeef0))},
        {"a local's address", &stackWord},
        {"a display no longer listed", &unplugged},
    };
    for (const Case& c : cases)
    {
        void* handle = c.handle;
        EXPECT_EQ(ScreenAnswer("DisplaySizes", {&handle}), "0x0 0x0") << c.name;
        // 7 and 8 are what the second fields hold when nothing is written to them; a listed
        // display replaces them with its buffers.
        EXPECT_EQ(ScreenAnswer("DisplayBuffers", {&handle}), "41:7 42:8") << c.name;
        int width = 1;
        int height = 1;
        ScreenCall("SetRenderingResolution", {&handle, &width, &height});
    }
    EXPECT_TRUE(unplugged.resolutions.empty());
    EXPECT_TRUE(m_Main.resolutions.empty());

    // Without the shell's functions no display counts.
    SetScriptDisplayFunctions(nullptr);
    // m_Main is still in s_DisplayList, so the zero sizes below come from the missing function
    // table alone.
    void* main = Handle(m_Main);
    EXPECT_EQ(ScreenAnswer("DisplaySizes", {&main}), "0x0 0x0");
    EXPECT_EQ(ScreenAnswer("DisplayBuffers", {&main}), "41:7 42:8");
}

TEST_F(DisplayBindingTest, GizmosDoNothing)
{
    LogCapture capture;
    EXPECT_EQ(ScreenAnswer("DrawGizmos"), "ok");
    EXPECT_TRUE(capture.Entries().empty());
    EXPECT_EQ(capture.ConsoleText(), "");
}

// --- Unhandled exceptions, in child runs of this program ---

namespace
{
constexpr char kChildCase[] = "VORNA_UNHANDLED_EXCEPTION_CASE";

// Starts this same executable again through /proc/self/exe, with a filter that picks the one
// disabled test and an environment variable that names the case, so a process that dies is the
// child and not the test run. Leak detection is off because a leak report would change the exit
// code the parents check.
ChildRun RunChildCase(const char* name, ScratchFolder& scratch)
{
    return RunChild("/proc/self/exe",
                    {"--gtest_filter=UnhandledExceptionChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
                    scratch.Path(), {std::string(kChildCase) + "=" + name, "ASAN_OPTIONS=detect_leaks=0"});
}
}  // namespace

// What a child run does; never run directly.
TEST(UnhandledExceptionChild, DISABLED_Run)
{
    const char* which = std::getenv(kChildCase);
    // A null here would make the std::string constructions below undefined, so the test stops
    // first.
    ASSERT_NE(which, nullptr);
    std::string answer;
    if (std::string(which) == "worker")
        answer = ScreenAnswer("ThrowOnWorkerThread");
    else if (std::string(which) == "finaliser")
        answer = ScreenAnswer("ThrowInFinaliser");
    else
        answer = ScreenAnswer("ReachHandlerOnThisThread");
    // Reached only when the managed call returned, so the parents take this line as proof that the
    // process lived through the exception.
    std::printf("child: %s\n", answer.c_str());
    std::fflush(stdout);
}

TEST(UnhandledException, AnExceptionEscapingAWorkerThreadIsReportedAndTheProcessGoesOn)
{
    ScratchFolder scratch;
    const ChildRun run = RunChildCase("worker", scratch);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("child: survived"), std::string::npos) << run.out;
    // The report may be on either output stream, so both are searched as one text.
    EXPECT_NE((run.out + run.err).find("worker fault"), std::string::npos) << run.out << run.err;
}

TEST(UnhandledException, AnExceptionEscapingAFinaliserIsReportedAndTheProcessGoesOn)
{
    ScratchFolder scratch;
    const ChildRun run = RunChildCase("finaliser", scratch);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("child: survived"), std::string::npos) << run.out;
    EXPECT_NE((run.out + run.err).find("finaliser fault"), std::string::npos) << run.out << run.err;
}

// "main" matches neither named case in the child and so takes its last branch,
// ReachHandlerOnThisThread.
TEST(UnhandledException, OnTheMainThreadTheProcessEndsAtOnceAbnormally)
{
    ScratchFolder scratch;
    const ChildRun run = RunChildCase("main", scratch);
    // An exit status on Linux lies between 0 and 255, so -1 cannot be a code the child returned by
    // itself.
    EXPECT_EQ(run.exitCode, -1) << run.out << run.err;
    EXPECT_EQ(run.out.find("child: survived"), std::string::npos) << run.out;
    EXPECT_NE((run.out + run.err).find("main fault"), std::string::npos) << run.out << run.err;
}
