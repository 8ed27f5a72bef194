/*
 * Feeds made-up touch events to the touch tracker and checks what a frame then reads back: slot
 * numbers, phases, pixel positions, deltas and times. The scripted test plays table rows through a
 * simulated shell that passes events to ProcessTouches, closes each frame with one UpdateTouches,
 * and compares the touches with the row. The other tests build records by hand for single rules,
 * such as skipped records, banner registries and shutdown. The tracker's state is global, so
 * scripts start from InitInput, and events must arrive before the UpdateTouches that is to show
 * them.
 */
#include "Runtime/Platform/TouchInput.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "Runtime/Platform/PlatformMessages.h"
#include "Tests/Runtime/Platform/TouchTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Banner views along the bottom of the main view: 320 x 60 points at y 420.
PlatformView s_IgnoredBanner{Vector2f(0.0f, 420.0f), Vector2f(320.0f, 60.0f)};
// Same rectangle as the ignored banner; only the registry number given in SetUp makes touches on
// the two views behave differently.
PlatformView s_MeasuredBanner{Vector2f(0.0f, 420.0f), Vector2f(320.0f, 60.0f)};

// --- A scripted touch stream: frames of touch events, then what the frame reads ---

struct ScriptTouch
{
    // Script number of the finger and its key in TouchStream. It is neither the platform touch id
    // nor the fingerId that GetTouch reports.
    int finger;
    int32_t phase;
    float x, y;  // points in the touch's view
    double timestamp = 0.0;
    const PlatformView* view = nullptr;  // null: the main view
};

struct ScriptEvent
{
    // Handled in list order. A finger's first entry has to be a began, since that gives it its
    // touch id.
    std::vector<ScriptTouch> changed;
    /// Fingers still down that the event's set of all touches leaves out.
    std::vector<int> missingFromAll = {};
};

struct ExpectedTouch
{
    // The slot number, which a later finger can take over: in the released-id script, finger 2
    // shows up as fingerId 0.
    int fingerId;
    int32_t phase;
    // Movement summed over the frame's events. Screen y grows upwards, so a finger moving down its
    // view gives a negative y.
    Vector2f delta;                       // screen pixels
    std::optional<Vector2f> position = {};  // screen pixels, when the row checks it
};

struct ScriptFrame
{
    // All played before the frame's single UpdateTouches. An empty list is a tick without input,
    // which turns a held finger stationary and drops an ended one.
    std::vector<ScriptEvent> events;
    std::vector<ExpectedTouch> touches;  // the frame's touches in slot order
};

struct StreamCase
{
    const char* name;
    std::vector<ScriptFrame> frames;
    // Exact number of kStaleTouchDetected errors expected over the whole script.
    int staleErrors = 0;
};

/// Plays script events as the shell would: each finger is one touch id for
/// its life, previous locations come from the finger's last event, and the
/// set of all touches holds every finger still down.
class TouchStream
{
public:
    // Builds the two lists ProcessTouches takes: the changed records with their scripted phases,
    // and one record for every live finger the event does not leave out.
    void Play(const ScriptEvent& event)
    {
        std::vector<PlatformTouch> changed;
        for (const ScriptTouch& st : event.changed)
        {
            const PlatformView* view = st.view ? st.view : &TouchInputFixture::s_MainView;
            const Vector2f location(st.x, st.y);
            // A began gives the finger a fresh id and makes its last location the current one, so
            // the record carries no movement.
            if (st.phase == kTouchBegan)
                m_Live[st.finger] = Finger{m_NextId++, location, view};
            // Looked up after the began branch so that a new finger is found. For a finger that
            // never began, operator[] would add an entry with id 0, which the tracker skips.
            Finger& finger = m_Live[st.finger];
            changed.push_back(
                TouchInputFixture::MakeTouch(finger.id, st.phase, location, finger.last, st.timestamp, 1, view));
            // Updated after the record is built, because the record needs the old value as its
            // previous location.
            finger.last = location;
        }
        std::vector<PlatformTouch> all;
        for (const auto& [index, finger] : m_Live)
        {
            bool missing = false;
            for (int m : event.missingFromAll)
                missing |= m == index;
            // Every finger goes in as stationary here, even one that just changed; its real phase
            // travels in the changed list.
            if (!missing)
                all.push_back(TouchInputFixture::MakeTouch(finger.id, kTouchStationary, finger.last, finger.last,
                                                           0.0, 1, finger.view));
        }
        ProcessTouches(changed, all);
        // Lifted fingers leave after the call, so the event that ends a touch still lists it among
        // all touches and later events do not.
        for (const ScriptTouch& st : event.changed)
            if (st.phase == kTouchEnded || st.phase == kTouchCanceled)
                m_Live.erase(st.finger);
    }

private:
    struct Finger
    {
        uint64_t id = 0;
        Vector2f last;
        const PlatformView* view = nullptr;
    };

    std::map<int, Finger> m_Live;
    // Starts at 1 because records with id 0 are skipped. Ids are not reused within a stream.
    uint64_t m_NextId = 1;
};

class TouchInputTest : public TouchInputFixture
{
protected:
    // The base SetUp runs first, as it installs the bridge and hooks and resets the input. The
    // registrations must outlast the InitInput at the start of each script, since the last two
    // scripts depend on them.
    void SetUp() override
    {
        TouchInputFixture::SetUp();
        RegisterBannerView(&s_IgnoredBanner, 0);
        RegisterBannerView(&s_MeasuredBanner, 1);
    }
    // The banners are globals, so a registration left in place could affect later tests.
    void TearDown() override
    {
        UnregisterBannerView(&s_IgnoredBanner);
        UnregisterBannerView(&s_MeasuredBanner);
        TouchInputFixture::TearDown();
    }
};

// Expects slots 0 to count - 1 in one phase, with zero delta and no position check.
std::vector<ExpectedTouch> AllFingers(int count, int32_t phase)
{
    std::vector<ExpectedTouch> touches;
    for (int i = 0; i < count; ++i)
        touches.push_back({i, phase, Vector2f()});
    return touches;
}

// Fills all 16 slots in finger order, so slot 5 holds finger 5. The script expects no stale
// errors: a finger that is down but was refused a slot must not be reported as stale.
StreamCase SeventeenthFingerCase()
{
    ScriptEvent sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.changed.push_back({i, kTouchBegan, 10.0f * float(i), 100.0f});
    std::vector<ExpectedTouch> afterEnd = AllFingers(16, kTouchStationary);
    afterEnd[5].phase = kTouchEnded;
    std::vector<ExpectedTouch> afterNew = AllFingers(16, kTouchStationary);
    afterNew[5].phase = kTouchBegan;
    return {"the 17th finger is ignored; the next finger takes the lowest free id",
            {{{sixteen, {{{16, kTouchBegan, 300.0f, 300.0f}}}}, AllFingers(16, kTouchBegan)},
             {{{{{5, kTouchEnded, 50.0f, 100.0f}}}}, afterEnd},
             // The new finger takes slot 5; the 17th finger, still down, finds no free slot.
             {{{{{17, kTouchBegan, 200.0f, 200.0f}, {16, kTouchMoved, 305.0f, 300.0f}}}}, afterNew}}};
}
}  // namespace

// Each frame can show one phase per slot. A touch that begins and ends within one frame therefore
// shows began with its whole movement, and the end waits for the next frame with zero delta. If
// the began was shown in an earlier frame, the end shows at once and keeps the movement of its own
// frame.
TEST_F(TouchInputTest, ScriptedStreamsGiveTheSlotPhasesFrameByFrame)
{
    // One point is two pixels and y is flipped. Moving from (10, 10) over (12, 10) to (15, 13)
    // adds 5 and 3 points, so the delta is (10, -6) and the position is (30, 960 - 26 = 934). On
    // the measured banner, (100, 30) lies at (100, 450) in the main view, which gives (200, 60).
    const std::vector<StreamCase> cases = {
        {"a touch that begins and ends between two ticks shows began, then ended with zero delta",
         {{{{{{0, kTouchBegan, 10, 20}}}, {{{0, kTouchMoved, 15, 20}}}, {{{0, kTouchEnded, 15, 20}}}},
           {{0, kTouchBegan, Vector2f(10, 0)}}},
          {{}, {{0, kTouchEnded, Vector2f(0, 0)}}},
          {{}, {}}}},
        {"a finger held still shows stationary with zero delta",
         {{{{{{0, kTouchBegan, 50, 50}}}}, {{0, kTouchBegan, Vector2f(), Vector2f(100, 860)}}},
          {{}, {{0, kTouchStationary, Vector2f(), Vector2f(100, 860)}}},
          {{}, {{0, kTouchStationary, Vector2f()}}},
          {{}, {{0, kTouchStationary, Vector2f()}}}}},
        {"two moves in one frame add up",
         {{{{{{0, kTouchBegan, 10, 10}}}}, {{0, kTouchBegan, Vector2f()}}},
          {{{{{0, kTouchMoved, 12, 10}}}, {{{0, kTouchMoved, 15, 13}}}},
           {{0, kTouchMoved, Vector2f(10, -6), Vector2f(30, 934)}}},
          {{}, {{0, kTouchStationary, Vector2f()}}}}},
        {"an end after a move in a later frame shows at once",
         {{{{{{0, kTouchBegan, 10, 10}}}}, {{0, kTouchBegan, Vector2f()}}},
          {{{{{0, kTouchMoved, 20, 10}}}, {{{0, kTouchEnded, 20, 10}}}}, {{0, kTouchEnded, Vector2f(20, 0)}}},
          {{}, {}}}},
        {"a cancel shows once, then the slot is gone",
         {{{{{{0, kTouchBegan, 10, 10}}}}, {{0, kTouchBegan, Vector2f()}}},
          {{{{{0, kTouchCanceled, 10, 10}}}}, {{0, kTouchCanceled, Vector2f()}}},
          {{}, {}}}},
        {"a released finger id is taken by the next finger",
         {{{{{{0, kTouchBegan, 10, 10}, {1, kTouchBegan, 20, 20}}}},
           {{0, kTouchBegan, Vector2f()}, {1, kTouchBegan, Vector2f()}}},
          {{{{{0, kTouchEnded, 10, 10}}}}, {{0, kTouchEnded, Vector2f()}, {1, kTouchStationary, Vector2f()}}},
          {{{{{2, kTouchBegan, 30, 30}}}},
           {{0, kTouchBegan, Vector2f(), Vector2f(60, 900)}, {1, kTouchStationary, Vector2f()}}}}},
        SeventeenthFingerCase(),
        {"a tracked touch missing from a later event is canceled and not reported again",
         {{{{{{0, kTouchBegan, 10, 10}, {1, kTouchBegan, 20, 20}}}},
           {{0, kTouchBegan, Vector2f()}, {1, kTouchBegan, Vector2f()}}},
          {{{{{1, kTouchMoved, 25, 20}}, {0}}}, {{1, kTouchMoved, Vector2f(10, 0)}}},
          {{}, {{1, kTouchStationary, Vector2f()}}}},
         1},
        {"a touch missing from an event of its own frame shows canceled",
         {{{{{{0, kTouchBegan, 10, 10}}}, {{{1, kTouchBegan, 20, 20}}, {0}}},
           {{0, kTouchCanceled, Vector2f()}, {1, kTouchBegan, Vector2f()}}},
          {{}, {{1, kTouchStationary, Vector2f()}}}},
         1},
        {"a touch on a view of banner registry 0 takes no slot",
         {{{{{{0, kTouchBegan, 100, 10, 0.0, &s_IgnoredBanner}}}}, {}},
          {{{{{0, kTouchMoved, 110, 10, 0.0, &s_IgnoredBanner}}}}, {}}}},
        {"a touch on a view of banner registry 1 is measured in the main view",
         // In its own view the first point would be (200, 480).
         {{{{{{0, kTouchBegan, 100, 30, 0.0, &s_MeasuredBanner}}}},
           {{0, kTouchBegan, Vector2f(), Vector2f(200, 60)}}},
          {{{{{0, kTouchMoved, 105, 45, 0.0, &s_MeasuredBanner}}}},
           {{0, kTouchMoved, Vector2f(10, -30), Vector2f(210, 30)}}}}},
    };

    for (const StreamCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Some scripts end with fingers still down. Without the reset their slots would carry
        // over, and the new stream hands out the same ids from 1 again.
        InitInput();
        LogCapture log;
        TouchStream stream;
        for (size_t f = 0; f < c.frames.size(); ++f)
        {
            SCOPED_TRACE(testing::Message() << "frame " << f + 1);
            for (const ScriptEvent& event : c.frames[f].events)
                stream.Play(event);
            // Runs once per frame even when the frame had no events, since a tick alone can change
            // or drop a slot.
            UpdateTouches();

            const std::vector<Touch> touches = FrameTouches();
            const std::vector<ExpectedTouch>& expected = c.frames[f].touches;
            // Fatal, because the loop below indexes touches by the expected size.
            ASSERT_EQ(touches.size(), expected.size());
            // An ended or canceled touch still counts as active in the frame that shows it.
            EXPECT_EQ(GetActiveTouchCount(), int(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i)
            {
                SCOPED_TRACE(testing::Message() << "touch " << i);
                EXPECT_EQ(touches[i].fingerId, expected[i].fingerId);
                EXPECT_EQ(touches[i].phase, expected[i].phase);
                EXPECT_EQ(touches[i].deltaPosition, expected[i].delta);
                if (expected[i].position)
                {
                    EXPECT_EQ(touches[i].position, *expected[i].position);
                }
            }
        }
        EXPECT_EQ(log.Count(kStaleTouchDetected), c.staleErrors);
        // Rules out any other message, which the count above would not notice.
        for (const LogCapture::Entry& entry : log.Entries())
        {
            EXPECT_EQ(entry.message, kStaleTouchDetected);
            EXPECT_EQ(entry.type, LogType_Error);
        }
    }
}

TEST_F(TouchInputTest, GetTouchHandsOutTheWholeRecord)
{
    const PlatformView& view = s_MainView;
    const PlatformTouch began = MakeTouch(7, kTouchBegan, Vector2f(40, 60), Vector2f(40, 60), 2.0, 1, &view);
    ProcessTouches({&began, 1}, {&began, 1});
    UpdateTouches();

    const PlatformTouch moved = MakeTouch(7, kTouchMoved, Vector2f(50, 70), Vector2f(40, 60), 2.25, 2, &view);
    ProcessTouches({&moved, 1}, {&moved, 1});
    // Timestamps that run backwards add nothing to the time delta.
    const PlatformTouch early = MakeTouch(7, kTouchMoved, Vector2f(50, 70), Vector2f(50, 70), 1.0, 2, &view);
    // The location is unchanged, so this event adds no movement and the frame keeps the delta of
    // the first move.
    ProcessTouches({&early, 1}, {&early, 1});
    UpdateTouches();

    Touch touch;
    ASSERT_TRUE(GetTouch(0, touch));
    // The slot number, not the platform id 7.
    EXPECT_EQ(touch.fingerId, 0);
    // 50 * 2 = 100 and 960 - 70 * 2 = 820, while the raw position below stays in view points with
    // y downwards.
    EXPECT_EQ(touch.position, Vector2f(100, 820));
    EXPECT_EQ(touch.rawPosition, Vector2f(50, 70));
    EXPECT_EQ(touch.deltaPosition, Vector2f(20, -20));
    // 2.25 - 2.0. Adding the step back from 2.25 to 1.0 would have made it -1.
    EXPECT_FLOAT_EQ(touch.deltaTime, 0.25f);
    EXPECT_EQ(touch.tapCount, 2);
    EXPECT_EQ(touch.phase, kTouchMoved);
    EXPECT_EQ(GetTouchCount(), 1);

    // Past the frame's touches the record is left alone.
    Touch untouched;
    untouched.fingerId = 99;
    EXPECT_FALSE(GetTouch(1, untouched));
    EXPECT_FALSE(GetTouch(-1, untouched));
    EXPECT_EQ(untouched.fingerId, 99);
}

// Each record has one defect: id 0, no view, or a phase value the tracker does not take. None may
// occupy a slot.
TEST_F(TouchInputTest, RecordsTheShellCannotMeanAreSkipped)
{
    const PlatformTouch noId = MakeTouch(0, kTouchBegan, Vector2f(1, 1), Vector2f(1, 1));
    PlatformTouch noView = MakeTouch(3, kTouchBegan, Vector2f(1, 1), Vector2f(1, 1));
    noView.view = nullptr;
    const PlatformTouch badPhase = MakeTouch(4, 9, Vector2f(1, 1), Vector2f(1, 1));
    const PlatformTouch changed[] = {noId, noView, badPhase};
    ProcessTouches(changed, changed);
    UpdateTouches();
    EXPECT_EQ(GetTouchCount(), 0);
    EXPECT_EQ(GetActiveTouchCount(), 0);
}

// A point is scaled by screen size over view size, then y is counted from the bottom. (80, 120) is
// a quarter of the 320 x 480 view, giving (160, 960 - 240 = 720), but half of the 160 x 240 view,
// giving (320, 480). A view of zero size yields (0, 0) instead of a division by zero.
TEST_F(TouchInputTest, ViewPointToScreenPixelsFlipsY)
{
    struct Case
    {
        Vector2f point;
        PlatformView view;
        Vector2f expected;
    };
    const PlatformView portrait{Vector2f(), Vector2f(320, 480)};
    const PlatformView small{Vector2f(10, 10), Vector2f(160, 240)};  // the origin plays no part
    const Case cases[] = {
        {Vector2f(0, 0), portrait, Vector2f(0, 960)},
        {Vector2f(320, 480), portrait, Vector2f(640, 0)},
        {Vector2f(80, 120), portrait, Vector2f(160, 720)},
        {Vector2f(80, 120), small, Vector2f(320, 480)},
        {Vector2f(80, 120), PlatformView{Vector2f(), Vector2f(0, 0)}, Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(ViewPointToScreenPixels(c.point, c.view), c.expected);
    }

    InstallPlatformInputBridge(nullptr);  // no screen yet
    EXPECT_EQ(ViewPointToScreenPixels(Vector2f(80, 120), portrait), Vector2f(0, 0));
}

// A view is in one registry at most: registering it again moves it.
TEST_F(TouchInputTest, BannerRegistriesMoveViewsBetweenThem)
{
    PlatformView banner{Vector2f(0, 0), Vector2f(320, 480)};
    // The same began record serves both rounds. It can take a slot in the second because the first
    // left none for this id.
    const PlatformTouch touch = MakeTouch(1, kTouchBegan, Vector2f(5, 5), Vector2f(5, 5), 0.0, 1, &banner);

    // Registered in 1, then moved into 0: ignored.
    RegisterBannerView(&banner, 1);
    RegisterBannerView(&banner, 0);
    ProcessTouches({&touch, 1}, {&touch, 1});
    UpdateTouches();
    EXPECT_EQ(GetActiveTouchCount(), 0);

    // Any other number takes it out of both.
    RegisterBannerView(&banner, 2);
    ProcessTouches({&touch, 1}, {&touch, 1});
    UpdateTouches();
    EXPECT_EQ(GetActiveTouchCount(), 1);
    // The banner is a local, so its address must not stay registered after the test.
    UnregisterBannerView(&banner);
}

TEST_F(TouchInputTest, InitAndShutdownEmptyTheSlots)
{
    int stops = 0;
    // Static so that the lambda below can reach the counter without capturing anything.
    static int* s_Stops = nullptr;
    s_Stops = &stops;
    ShellInputHooks hooks;
    hooks.stopOrientationNotifications = [] { ++*s_Stops; };
    SetShellInputHooks(&hooks);

    const PlatformTouch touch = MakeTouch(1, kTouchBegan, Vector2f(5, 5), Vector2f(5, 5));
    ProcessTouches({&touch, 1}, {&touch, 1});
    UpdateTouches();
    UpdateTouches();
    // InitInput in SetUp leaves the count at 1, and the two updates bring it to 3.
    EXPECT_EQ(GetInputFrameCount(), 3u);
    EXPECT_EQ(GetTouchCount(), 1);

    // Shutdown empties the slots and stops orientation notifications once, but leaves the frame
    // count alone.
    ShutdownInput();
    EXPECT_EQ(GetTouchCount(), 0);
    EXPECT_EQ(GetInputFrameCount(), 3u);
    EXPECT_EQ(stops, 1);

    // Fills the tracker again so that InitInput has something to discard. InitInput also sets the
    // frame count back to 1 and does not call the stop hook.
    ProcessTouches({&touch, 1}, {&touch, 1});
    InitInput();
    EXPECT_EQ(GetTouchCount(), 0);
    EXPECT_EQ(GetInputFrameCount(), 1u);
    EXPECT_EQ(stops, 1);
}
