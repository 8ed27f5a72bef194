#include "Runtime/Platform/MouseEmulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Tests/Runtime/Platform/TouchTestSupport.h"

namespace
{
class MouseEmulationTest : public TouchInputFixture
{
protected:
    /// One tick: the events (each one touch of its own event, the set of all
    /// touches being every finger still down), UpdateTouches, then the events
    /// the GUI got; the fake's end of frame follows.
    std::vector<InputEvent> Tick(std::vector<PlatformTouch> changed)
    {
        for (const PlatformTouch& touch : changed)
        {
            auto it = std::find_if(m_Down.begin(), m_Down.end(),
                                   [&](const PlatformTouch& t) { return t.id == touch.id; });
            if (it == m_Down.end())
                m_Down.push_back(touch);
            else
                *it = touch;
            ProcessTouches({&touch, 1}, m_Down);
            if (touch.phase == kTouchEnded || touch.phase == kTouchCanceled)
                m_Down.erase(std::find_if(m_Down.begin(), m_Down.end(),
                                          [&](const PlatformTouch& t) { return t.id == touch.id; }));
        }
        m_Gui.events.clear();
        UpdateTouches();
        std::vector<InputEvent> events = m_Gui.events;
        m_Bridge.EndFrame();
        return events;
    }

    static PlatformTouch At(uint64_t id, int32_t phase, float x, float y, int32_t tapCount = 1)
    {
        return MakeTouch(id, phase, Vector2f(x, y), Vector2f(x, y), 0.0, tapCount);
    }

    std::vector<PlatformTouch> m_Down;
};

void ExpectOffScreenMouseUp(const InputEvent& event)
{
    EXPECT_EQ(event.type, kInputEventMouseUp);
    EXPECT_EQ(event.mousePosition, Vector2f(3.4028235e38f, 3.4028235e38f));
    EXPECT_EQ(event.mousePosition.x, std::numeric_limits<float>::max());
    EXPECT_EQ(event.button, 0);
    EXPECT_EQ(event.delta, Vector2f());
    EXPECT_EQ(event.pressure, 0.0f);
    EXPECT_EQ(event.clickCount, 0);
}
}  // namespace

TEST_F(MouseEmulationTest, TwoFingersPressAndReleaseMouseButtonsZeroAndOne)
{
    // Points (50, 100) and (150, 100) are pixels (100, 760) and (300, 760).
    std::vector<InputEvent> events = Tick({At(1, kTouchBegan, 50, 100, 1), At(2, kTouchBegan, 150, 100, 2)});
    EXPECT_EQ(m_Bridge.held, (std::set<int>{323, 324}));
    EXPECT_EQ(m_Bridge.mousePosition, Vector2f(200, 760));
    ASSERT_EQ(events.size(), 3u);
    // The pointer jumps from where the last touches left it: a move, not a
    // drag, since the emulated buttons were not down yet.
    EXPECT_EQ(events[0].type, kInputEventMouseMove);
    EXPECT_EQ(events[0].delta, Vector2f(200, 760));
    EXPECT_EQ(events[1].type, kInputEventMouseDown);
    EXPECT_EQ(events[1].button, 0);
    EXPECT_EQ(events[2].type, kInputEventMouseDown);
    EXPECT_EQ(events[2].button, 1);
    for (const InputEvent& event : events)
    {
        EXPECT_EQ(event.mousePosition, Vector2f(200, 200));  // GUI pixels, y down
        EXPECT_EQ(event.pressure, 1.0f);
        EXPECT_EQ(event.clickCount, 2);  // the larger tap count
    }

    // Held still: no movement, no button change, no event.
    EXPECT_TRUE(Tick({}).empty());

    events = Tick({At(1, kTouchEnded, 50, 100), At(2, kTouchEnded, 150, 100)});
    EXPECT_TRUE(m_Bridge.held.empty());
    const std::vector<FakeInputBridge::KeyCall>& calls = m_Bridge.keyCalls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].key, 323);
    EXPECT_FALSE(calls[calls.size() - 2].down);
    EXPECT_EQ(calls.back().key, 324);
    EXPECT_FALSE(calls.back().down);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, kInputEventMouseUp);
    EXPECT_EQ(events[0].button, 0);
    EXPECT_EQ(events[0].clickCount, 1);  // no finger down any more
    ExpectOffScreenMouseUp(events[1]);
    EXPECT_EQ(events[2].type, kInputEventMouseUp);
    EXPECT_EQ(events[2].button, 1);
    ExpectOffScreenMouseUp(events[3]);

    // Released keys are not released again.
    const size_t callCount = m_Bridge.keyCalls.size();
    EXPECT_TRUE(Tick({}).empty());
    EXPECT_EQ(m_Bridge.keyCalls.size(), callCount);
}

TEST_F(MouseEmulationTest, MovingWithAButtonHeldIsADrag)
{
    Tick({At(1, kTouchBegan, 50, 100)});

    std::vector<InputEvent> events = Tick({MakeTouch(1, kTouchMoved, Vector2f(60, 100), Vector2f(50, 100))});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kInputEventMouseDrag);
    EXPECT_EQ(events[0].button, 0);
    EXPECT_EQ(events[0].delta, Vector2f(20, 0));

    // With a second finger, button 1 is held too: bit 0 of the button.
    Tick({At(2, kTouchBegan, 60, 100)});
    events = Tick({MakeTouch(1, kTouchMoved, Vector2f(70, 100), Vector2f(60, 100)),
                   MakeTouch(2, kTouchMoved, Vector2f(70, 100), Vector2f(60, 100))});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kInputEventMouseDrag);
    EXPECT_EQ(events[0].button, 1);
}

TEST_F(MouseEmulationTest, AThirdFingerHoldsButtonTwoWithoutGuiEvents)
{
    Tick({At(1, kTouchBegan, 10, 10), At(2, kTouchBegan, 10, 10)});
    const std::vector<InputEvent> events = Tick({At(3, kTouchBegan, 10, 10)});
    EXPECT_EQ(m_Bridge.held, (std::set<int>{323, 324, 325}));
    EXPECT_TRUE(events.empty());
}

TEST_F(MouseEmulationTest, ClickCountIsTheLargestTapCountAndAtLeastOne)
{
    struct Case
    {
        std::vector<int32_t> tapCounts;
        int32_t expected;
    };
    const Case cases[] = {{{0}, 1}, {{1}, 1}, {{3}, 3}, {{2, 0, 5}, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "first tap count " << c.tapCounts[0]);
        InitInput();
        m_Down.clear();
        std::vector<PlatformTouch> touches;
        for (size_t i = 0; i < c.tapCounts.size(); ++i)
            touches.push_back(At(uint64_t(i + 1), kTouchBegan, 10, 10, c.tapCounts[i]));
        Tick(touches);
        EXPECT_EQ(InitEmulatedMouseEvent().clickCount, c.expected);
        std::vector<PlatformTouch> ends;
        for (const PlatformTouch& touch : touches)
            ends.push_back(At(touch.id, kTouchEnded, 10, 10, touch.tapCount));
        Tick(ends);
        m_Bridge.held.clear();
    }
}

TEST_F(MouseEmulationTest, WithoutTouchesThePointerStays)
{
    m_Bridge.mousePosition = Vector2f(5, 6);
    EXPECT_TRUE(Tick({}).empty());
    EXPECT_EQ(m_Bridge.mousePosition, Vector2f(5, 6));
    EXPECT_TRUE(m_Bridge.keyCalls.empty());
}

// The tick counts the frame's touches while it settles them. After every
// tick of a mixed sequence the emulation must have used what the touch
// readers answer: a button key held for each finger still down (up to
// three), and the mouse at the average of the frame's touches, or where it
// was when the frame has none.
TEST_F(MouseEmulationTest, EachTickEmulatesFromWhatTheTouchReadersAnswer)
{
    struct Step
    {
        const char* name;
        std::vector<PlatformTouch> changed;
    };
    const Step kSteps[] = {
        {"one finger lands", {At(1, kTouchBegan, 10, 10)}},
        {"it rests", {}},
        {"a second lands as the first moves", {At(2, kTouchBegan, 50, 30), At(1, kTouchMoved, 20, 10)}},
        {"both rest", {}},
        {"the first lifts as a third lands", {At(1, kTouchEnded, 20, 10), At(3, kTouchBegan, 100, 100)}},
        {"a tap lands and lifts in one frame", {At(4, kTouchBegan, 70, 70), At(4, kTouchEnded, 70, 70)}},
        {"the rest rest", {}},
        {"a fourth and fifth land", {At(5, kTouchBegan, 1, 2), At(6, kTouchBegan, 3, 4)}},
        {"one is canceled", {At(2, kTouchCanceled, 50, 30)}},
        {"its slot is freed as another moves", {At(3, kTouchMoved, 110, 100)}},
        {"the rest rest again", {}},
        {"all lift", {At(3, kTouchEnded, 110, 100), At(5, kTouchEnded, 1, 2), At(6, kTouchEnded, 3, 4)}},
        {"nothing down", {}},
        {"still nothing", {}},
        {"a finger lands in a freed slot", {At(7, kTouchBegan, 5, 5)}},
        {"it rests too", {}},
    };
    Vector2f mouse = m_Bridge.mousePosition;
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.name);
        Tick(step.changed);
        const int down = GetTouchCount();
        for (int button = 0; button < 3; ++button)
            EXPECT_EQ(m_Bridge.held.count(kMouseButton0Key + button) != 0, button < down) << "button " << button;
        const std::vector<Touch> frame = FrameTouches();
        ASSERT_EQ(int(frame.size()), GetActiveTouchCount());
        if (!frame.empty())
        {
            Vector2f sum;
            for (const Touch& touch : frame)
                sum = sum + touch.position;
            mouse = sum * (1.0f / float(frame.size()));
        }
        EXPECT_FLOAT_EQ(m_Bridge.mousePosition.x, mouse.x);
        EXPECT_FLOAT_EQ(m_Bridge.mousePosition.y, mouse.y);
    }
}
