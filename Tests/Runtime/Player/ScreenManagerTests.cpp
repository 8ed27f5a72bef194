/*
 * Tests the screen manager's base class through a subclass that records what the base asks of the
 * platform. A resolution request merely stores four values; applying it later leads to
 * SetResolutionImmediate, which the recorder logs and then accepts or refuses. Other tests cover
 * the cursor, the requested orientation and the life of the global instance. The last group checks
 * how the player settings become a mask of allowed orientations, and which mask is visible at each
 * notice sent on the way. Its fixture needs the object model, the settings in their slot and the
 * global manager, in that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// The arguments of one SetResolutionImmediate call. The defaulted comparison lets whole call lists
// be checked at once, which covers the number and order of calls too.
struct ResolutionCall
{
    int width;
    int height;
    bool fullscreen;
    // Two values have a meaning of their own in the expectations: 0 is passed when just the
    // full-screen state changes, and -1 when a size was requested without a rate.
    int refreshRate;
    bool operator==(const ResolutionCall&) const = default;
};

// Lets gtest print a mismatch in readable form, for example "800x600 full @0" instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ResolutionCall& call)
{
    return out << call.width << "x" << call.height << (call.fullscreen ? " full" : " windowed") << " @"
               << call.refreshRate;
}

// Records what the base hands to the platform, and answers as a platform
// that accepts (or refuses) every size.
class RecordingScreenManager : public ScreenManager
{
public:
    bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) override
    {
        // Logged before the refusal check, so that a refused size still counts as a call. On
        // refusal the size and full-screen state stay as they were.
        calls.push_back({width, height, fullscreen, refreshRate});
        if (!acceptSizes)
            return false;
        m_Width = width;
        m_Height = height;
        m_FullScreen = fullscreen;
        return true;
    }
    // The answer is whatever the test has preset. SetShowCursor logs its argument without changing
    // this flag, so the two can be checked independently.
    bool GetShowCursor() const override { return showCursor; }
    void SetShowCursor(bool show) override { showCursorCalls.push_back(show); }
    void SetLockCursor(bool lock) override { lockCursorCalls.push_back(lock); }

    // Sets the current state directly, without going through SetResolutionImmediate, so the call
    // log stays empty.
    void SetState(int width, int height, bool fullscreen)
    {
        m_Width = width;
        m_Height = height;
        m_FullScreen = fullscreen;
    }

    bool acceptSizes = true;
    bool showCursor = false;
    std::vector<ResolutionCall> calls;
    std::vector<bool> showCursorCalls;
    std::vector<bool> lockCursorCalls;
};

// A field of -1 means that nothing is asked for. Full screen is an int because it needs three
// states: -1 for no request, 0 for windowed and 1 for full screen.
struct Request
{
    int width;
    int height;
    int fullscreen;
    int refreshRate;
};

// One run of request and apply: the starting state, the request, whether the platform accepts, the
// calls expected, and then what is still pending and the state afterwards.
struct ApplyCase
{
    const char* name;
    bool startFullscreen;  // the current size is 800 x 600
    Request request;
    bool accept;
    std::vector<ResolutionCall> calls;
    Request pendingAfter;
    int widthAfter;
    int heightAfter;
    bool fullscreenAfter;
};

TEST(ScreenManager, ApplyRequestedResolution)
{
    const Request kNone = {-1, -1, -1, -1};
    // A size is applied when both width and height are given. Otherwise the full-screen part is
    // handled alone, at the current size, and calls the platform just when the state differs. For
    // {-1, 480, 1, 60} the width is absent, so 800 x 600 goes out as full screen at rate 0; the
    // full-screen field returns to -1 while 480 and 60 stay. With a size, a full-screen field of
    // -1 counts as windowed and a rate of -1 is passed on as it is.
    const ApplyCase kCases[] = {
        {"nothing requested", false, kNone, true, {}, kNone, 800, 600, false},
        {"full screen only, at the current size", false, {-1, -1, 1, -1}, true, {{800, 600, true, 0}}, kNone, 800, 600,
         true},
        {"full screen only, already full screen", true, {-1, -1, 1, -1}, true, {}, kNone, 800, 600, true},
        {"windowed only, from full screen", true, {-1, -1, 0, -1}, true, {{800, 600, false, 0}}, kNone, 800, 600,
         false},
        {"windowed only, already windowed", false, {-1, -1, 0, -1}, true, {}, kNone, 800, 600, false},
        {"no width: the size and rate stay pending", false, {-1, 480, 1, 60}, true, {{800, 600, true, 0}},
         {-1, 480, -1, 60}, 800, 600, true},
        {"no height: the size and rate stay pending", true, {640, -1, 0, 60}, true, {{800, 600, false, 0}},
         {640, -1, -1, 60}, 800, 600, false},
        {"no width, no full-screen part", false, {-1, 480, -1, 60}, true, {}, {-1, 480, -1, 60}, 800, 600, false},
        {"a size without full screen is windowed", true, {640, 480, -1, -1}, true, {{640, 480, false, -1}}, kNone,
         640, 480, false},
        {"a size with full screen 1", false, {1024, 768, 1, 60}, true, {{1024, 768, true, 60}}, kNone, 1024, 768,
         true},
        {"a refused size clears the request too", false, {1024, 768, 1, 60}, false, {{1024, 768, true, 60}}, kNone,
         800, 600, false},
    };
    for (const ApplyCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        RecordingScreenManager screen;
        screen.SetState(800, 600, c.startFullscreen);
        screen.acceptSizes = c.accept;
        screen.RequestResolution(c.request.width, c.request.height, c.request.fullscreen, c.request.refreshRate);
        EXPECT_TRUE(screen.calls.empty()) << "a request changes nothing before it is applied";

        screen.ApplyRequestedResolution();
        EXPECT_EQ(screen.calls, c.calls);
        EXPECT_EQ(screen.GetRequestedWidth(), c.pendingAfter.width);
        EXPECT_EQ(screen.GetRequestedHeight(), c.pendingAfter.height);
        EXPECT_EQ(screen.GetRequestedFullscreen(), c.pendingAfter.fullscreen);
        EXPECT_EQ(screen.GetRequestedRefreshRate(), c.pendingAfter.refreshRate);
        EXPECT_EQ(screen.GetWidth(), c.widthAfter);
        EXPECT_EQ(screen.GetHeight(), c.heightAfter);
        EXPECT_EQ(screen.IsFullScreen(), c.fullscreenAfter);

        // Whatever is left pending applies no full-screen change a second time.
        const size_t callsBefore = screen.calls.size();
        screen.ApplyRequestedResolution();
        EXPECT_EQ(screen.calls.size(), callsBefore);
    }
}

TEST(ScreenManager, LaterRequestReplacesEveryField)
{
    RecordingScreenManager screen;
    screen.SetState(800, 600, true);
    screen.RequestResolution(640, 480, 1, 60);
    // The -1 fields overwrite the earlier values instead of leaving them alone. If requests were
    // merged, the apply below would ask for 640 x 480 at 60, not for the current 800 x 600 at 0.
    screen.RequestResolution(-1, -1, 0, -1);
    screen.ApplyRequestedResolution();
    EXPECT_EQ(screen.calls, (std::vector<ResolutionCall>{{800, 600, false, 0}}));
}

// A platform that keeps its size elsewhere, as a device's class does: the
// base's own uses of the size must go through the virtual getters.
class PlatformSizedScreenManager : public RecordingScreenManager
{
public:
    // These constants ignore m_Width and m_Height, so code in the base that read the members
    // directly would see different numbers.
    int GetWidth() const override { return 320; }
    int GetHeight() const override { return 480; }
};

TEST(ScreenManager, BaseUsesTheVirtualSize)
{
    // No state is set here, so the members still hold their starting size of 0 x 0 and the 320 x
    // 480 below can come only from the getters.
    PlatformSizedScreenManager screen;
    const Resolution current = screen.GetCurrentResolution();
    EXPECT_EQ(current.width, 320);
    EXPECT_EQ(current.height, 480);
    EXPECT_EQ(current.refreshRate, 0);

    // Unlike a request, this reaches the platform at once, with no apply step. It passes the
    // current size and a rate of 0.
    screen.SetFullscreen(true);
    EXPECT_EQ(screen.calls, (std::vector<ResolutionCall>{{320, 480, true, 0}}));
    EXPECT_TRUE(screen.IsMousePositionInside(320, 480));
    EXPECT_FALSE(screen.IsMousePositionInside(0, 481));
}

TEST(ScreenManager, BaseStartsWithNothingPendingAndCannotChangeAnything)
{
    ScreenManager screen;
    EXPECT_EQ(screen.GetRequestedWidth(), -1);
    EXPECT_EQ(screen.GetRequestedHeight(), -1);
    EXPECT_EQ(screen.GetRequestedFullscreen(), -1);
    EXPECT_EQ(screen.GetRequestedRefreshRate(), -1);
    EXPECT_TRUE(screen.GetAllowCursorLock());
    EXPECT_FALSE(screen.GetCursorInWindow());
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(screen.GetWidth(), 0);
    EXPECT_EQ(screen.GetHeight(), 0);
    EXPECT_EQ(screen.GetAllowedOrientations(), 0);
    EXPECT_EQ(screen.GetScreenOrientation(), kPortrait);
    EXPECT_EQ(screen.GetRequestedOrientation(), kScreenOrientationUnknown);
    EXPECT_TRUE(screen.GetShowCursor());
    EXPECT_FALSE(screen.GetLockCursor());
    EXPECT_EQ(screen.GetSleepTimeout(), -1);
    EXPECT_EQ(screen.GetDPI(), 0.0f);

    // The base has no platform behind it and refuses the size. A request then ends like a refused
    // one: applying it clears the pending fields and leaves the size and full-screen state alone.
    EXPECT_FALSE(screen.SetResolutionImmediate(640, 480, true, 60));
    screen.RequestResolution(640, 480, 1, 60);
    screen.ApplyRequestedResolution();
    EXPECT_EQ(screen.GetWidth(), 0);
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(screen.GetRequestedWidth(), -1);

    // Orientation differs from the resolution: the base stores the new value and returns it.
    screen.SetScreenOrientation(kLandscapeLeft);
    EXPECT_EQ(screen.GetScreenOrientation(), kLandscapeLeft);
}

TEST(ScreenManager, CursorCalls)
{
    for (const bool inWindow : {true, false})
    {
        for (const bool shown : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "in window " << inWindow << ", shown " << shown);
            RecordingScreenManager screen;
            screen.showCursor = shown;
            screen.SetCursorInWindow(inWindow);
            EXPECT_EQ(screen.GetCursorInWindow(), inWindow);
            // Entering and leaving the window both pass GetShowCursor's current answer to
            // SetShowCursor, exactly once. The value sent follows the cursor setting, not whether
            // the cursor is inside.
            EXPECT_EQ(screen.showCursorCalls, std::vector<bool>{shown});
        }
    }

    // A new recorder, so the calls above do not count. Allowing the lock does not lock anything,
    // but withdrawing the permission releases the lock at once with a single false.
    RecordingScreenManager screen;
    screen.SetAllowCursorLock(true);
    EXPECT_TRUE(screen.GetAllowCursorLock());
    EXPECT_TRUE(screen.lockCursorCalls.empty());
    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetAllowCursorLock());
    EXPECT_EQ(screen.lockCursorCalls, std::vector<bool>{false});
}

TEST(ScreenManager, CursorInWindowFromTheMousePosition)
{
    struct Case
    {
        float x;
        float y;
        bool inside;
    };
    // Both edges belong to the window: 0 and the full width or height are inside. The half values
    // show that the comparison is done on floats; truncated to int, 640.5 would become 640 and
    // -0.5 would become 0, and both would wrongly count as inside.
    const Case kCases[] = {
        {640, 480, true}, {0, 0, true},     {320, 240, true},  {-1, 0, false},
        {0, 481, false},  {640.5f, 0, false}, {0, -0.5f, false}, {641, 480, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        RecordingScreenManager screen;
        screen.SetState(640, 480, false);
        // Starts from the opposite state, so the update has to change something to pass. This call
        // notifies the platform itself, which is why the log is cleared before the update.
        screen.SetCursorInWindow(!c.inside);
        screen.showCursorCalls.clear();
        EXPECT_EQ(screen.IsMousePositionInside(c.x, c.y), c.inside);
        screen.UpdateCursorInWindow(c.x, c.y);
        EXPECT_EQ(screen.GetCursorInWindow(), c.inside);
        EXPECT_EQ(screen.showCursorCalls.size(), 1u);
    }
}

TEST(ScreenManager, RequestedOrientationFromSettings)
{
    struct Case
    {
        int setting;
        int requested;
    };
    // Set before each call, so that finding 77 afterwards proves the call left the requested
    // orientation alone. Settings outside 0 to 3, negative ones included, do that.
    const int kUnchanged = 77;
    // The two landscape entries need care: setting 2 is right and 3 is left, while in the allowed
    // mask left has the lower bit, 4, and right has 8. The setting therefore cannot be used
    // directly as a bit position.
    const Case kCases[] = {
        {0, kPortrait},  {1, kPortraitUpsideDown}, {2, kLandscapeRight}, {3, kLandscapeLeft},
        {4, kUnchanged}, {5, kUnchanged},          {-1, kUnchanged},     {6, kUnchanged},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.setting);
        ScreenManager screen;
        screen.SetRequestedOrientation(kUnchanged);
        screen.SetRequestedOrientationFromSettings(c.setting);
        EXPECT_EQ(screen.GetRequestedOrientation(), c.requested);
    }
}

TEST(ScreenManager, GlobalInstance)
{
    ReleaseScreenManager();  // whatever an earlier test in this process left
    EXPECT_EQ(GetScreenManager(), nullptr);
    // With no factory set, the instance is not a recorder. That makes the check after the factory
    // is installed meaningful.
    InitScreenManager();
    ASSERT_NE(GetScreenManager(), nullptr);
    EXPECT_EQ(dynamic_cast<RecordingScreenManager*>(GetScreenManager()), nullptr);

    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<RecordingScreenManager>(); });
    // An instance already exists here; a second init replaces it with one from the new factory.
    InitScreenManager();
    EXPECT_NE(dynamic_cast<RecordingScreenManager*>(GetScreenManager()), nullptr);
    // The factory is shared by the whole process, so it is cleared before it can reach the
    // managers that later tests create.
    SetScreenManagerFactory(nullptr);

    ReleaseScreenManager();
    EXPECT_EQ(GetScreenManager(), nullptr);
    // Releasing when there is no instance is allowed and leaves the accessor null.
    ReleaseScreenManager();
    EXPECT_EQ(GetScreenManager(), nullptr);
}

// --- Orientations from the player settings ---

std::vector<int> s_MasksAtNotice;

// The hook takes a plain function, so the results go to a global vector. It stores the mask as it
// stands during the notice, which exposes the steps in between and not just the final mask; -1
// records that there was no manager.
void RecordAutorotationCheck()
{
    s_MasksAtNotice.push_back(GetScreenManager() ? GetScreenManager()->GetAllowedOrientations() : -1);
}

class ScreenOrientationSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<ClassBinding> bindings(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        bindings.insert(bindings.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        StartTestObjectModel(bindings);
        m_Settings = static_cast<PlayerSettings*>(
            CreateObjectFromCode(PlayerSettings::kClassId, 0, kMemDefault, kCreateObjectDefault));
        ASSERT_NE(m_Settings, nullptr);
        // EnableOrientationsFromPlayerSettings gets the settings through this slot, so later
        // changes to m_Settings are what it reads.
        SetManagerByIndex(kPlayerSettingsSlot, m_Settings);
        InitScreenManager();
        s_MasksAtNotice.clear();
        SetAutorotationCheckRequestHook(RecordAutorotationCheck);
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing is recorded while the rest is taken down. The slot
        // is emptied before the object model stops, so it is not left pointing at the settings.
        SetAutorotationCheckRequestHook(nullptr);
        ReleaseScreenManager();
        SetManagerByIndex(kPlayerSettingsSlot, nullptr);
        StopTestObjectModel();
    }

    // The parameters follow the order of the settings, landscape right before landscape left,
    // which is the reverse of their bits.
    void SetAllowed(bool portrait, bool upsideDown, bool landscapeRight, bool landscapeLeft)
    {
        m_Settings->allowedAutorotateToPortrait = portrait;
        m_Settings->allowedAutorotateToPortraitUpsideDown = upsideDown;
        m_Settings->allowedAutorotateToLandscapeRight = landscapeRight;
        m_Settings->allowedAutorotateToLandscapeLeft = landscapeLeft;
    }

    PlayerSettings* m_Settings = nullptr;
};

TEST_F(ScreenOrientationSettings, EachSettingSetsItsBitWithOneNoticeAfterEach)
{
    struct Case
    {
        const char* name;
        bool allowed[4];  // settings order: portrait, upside down, landscape right, landscape left
        int startMask;
        std::vector<int> masksAtNotices;
    };
    // Each setting changes one bit, worth 1, 2, 8 and 4 in settings order, and a notice follows
    // each step even if the bit was already right. From 0 with all allowed the mask runs 1, 3, 11,
    // 15. For landscape right from 15 it runs 14, 12, 12, 8: the third step finds its bit already
    // set, and the last clears landscape left.
    const Case kCases[] = {
        {"all, from none", {true, true, true, true}, 0, {1, 3, 11, 15}},
        {"none, from all", {false, false, false, false}, 15, {14, 12, 4, 0}},
        {"portrait", {true, false, false, false}, 0, {1, 1, 1, 1}},
        {"portrait upside down", {false, true, false, false}, 0, {0, 2, 2, 2}},
        {"landscape right", {false, false, true, false}, 15, {14, 12, 12, 8}},
        {"landscape left", {false, false, false, true}, 0, {0, 0, 0, 4}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        ScreenManager& screen = *GetScreenManager();
        // The cases share one manager, so all four bits are written, clearing what the previous
        // case left. The notice list is emptied afterwards so that it holds just what the call
        // under test sends.
        for (int orientation = kPortrait; orientation <= kLandscapeRight; ++orientation)
            screen.SetAllowedOrientation(orientation, (c.startMask & OrientationBit(orientation)) != 0);
        ASSERT_EQ(screen.GetAllowedOrientations(), c.startMask);
        s_MasksAtNotice.clear();

        SetAllowed(c.allowed[0], c.allowed[1], c.allowed[2], c.allowed[3]);
        screen.EnableOrientationsFromPlayerSettings();
        EXPECT_EQ(s_MasksAtNotice, c.masksAtNotices);
        EXPECT_EQ(screen.GetAllowedOrientations(), c.masksAtNotices.back());
        EXPECT_EQ(screen.IsOrientationAllowed(kLandscapeRight), c.allowed[2]);
        EXPECT_EQ(screen.IsOrientationAllowed(kLandscapeLeft), c.allowed[3]);
    }
}

TEST_F(ScreenOrientationSettings, WithoutSettingsNothingChanges)
{
    // With the slot empty there are no settings to read. The mask is given a bit first, so that
    // leaving it alone can be told apart from resetting it to 0.
    SetManagerByIndex(kPlayerSettingsSlot, nullptr);
    GetScreenManager()->SetAllowedOrientation(kLandscapeLeft, true);
    s_MasksAtNotice.clear();
    GetScreenManager()->EnableOrientationsFromPlayerSettings();
    EXPECT_EQ(GetScreenManager()->GetAllowedOrientations(), OrientationBit(kLandscapeLeft));
    EXPECT_TRUE(s_MasksAtNotice.empty());
}
}  // namespace
