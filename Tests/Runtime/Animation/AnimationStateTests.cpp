// Legacy animation states against a numpy float32 model of their time
// update: the wrap of the play time, the event windows walked on each
// advance (with event functions that change the state's speed or time),
// the automatic fade-out and the weight fade; plus the defaults, the fades'
// limits, the last sample, the clip-modified hook and the managed wrapper.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

using namespace clip_test;
using nlohmann::json;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();

json RunModel(const json& scenario)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("scenario.json", scenario.dump());
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, {VORNA_STATE_MODEL, "run", path}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? json::parse(run.out) : json::array();
}

std::vector<float> ModelWrap(int mode, float start, float stop, const std::vector<float>& times)
{
    std::vector<std::string> arguments = {VORNA_STATE_MODEL, "wrap", std::to_string(mode)};
    char text[64];
    for (float value : {start, stop})
    {
        std::snprintf(text, sizeof(text), "%.9g", value);
        arguments.push_back(text);
    }
    for (float t : times)
    {
        std::snprintf(text, sizeof(text), "%.9g", t);
        arguments.push_back(text);
    }
    ScratchFolder scratch;
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, arguments, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<float> out;
    size_t at = 0;
    while (at < run.out.size())
    {
        const size_t end = run.out.find('\n', at);
        out.push_back(std::stof(run.out.substr(at, end - at)));
        at = end == std::string::npos ? run.out.size() : end + 1;
    }
    return out;
}

/// What the event functions of a scenario do: each firing of event i takes
/// the next action of its list.
struct EventScript
{
    std::map<int, std::vector<json>> actions;
    std::vector<int> fired;
    AnimationState* expectedState = nullptr;
    bool stateMismatch = false;
};
EventScript* s_Script = nullptr;

bool RecordingDispatch(AnimationEvent& event, AnimationState* state, Vorna::Component&)
{
    const int index = std::stoi(event.functionName.substr(1));
    s_Script->fired.push_back(index);
    if (state != s_Script->expectedState)
        s_Script->stateMismatch = true;
    std::vector<json>& pending = s_Script->actions[index];
    if (pending.empty() || !state)
        return true;
    const json action = pending.front();
    pending.erase(pending.begin());
    if (action.contains("speed"))
        state->SetSpeed(action["speed"].get<float>());
    if (action.contains("time"))
        state->SetTime(action["time"].get<float>());
    return true;
}

class AnimationStateTest : public AnimationClipTest
{
protected:
    void SetUp() override
    {
        AnimationClipTest::SetUp();
        SetClipModifiedHook(&OnLegacyClipModified);
        SetAnimationEventDispatch(&RecordingDispatch);
        s_Script = &script;
        component = Make<Transform>();
    }
    void TearDown() override
    {
        SetAnimationEventDispatch(nullptr);
        s_Script = nullptr;
        AnimationClipTest::TearDown();
    }

    /// A clip whose range is (start, stop), with events named "e<index>".
    AnimationClip* ClipWith(float start, float stop, const std::vector<float>& events = {})
    {
        AnimationClip* clip = MakeClip();
        FloatCurve record;
        record.classID = 23;
        record.attribute = "m_Enabled";
        record.curve = Line({{start, 0.0f}, {stop, 1.0f}});
        clip->GetFloatCurves().push_back(record);
        for (size_t i = 0; i < events.size(); ++i)
        {
            AnimationEvent event;
            event.time = events[i];
            event.functionName = "e" + std::to_string(i);
            clip->AddEvent(event);
        }
        clip->ClipWasModified();
        EXPECT_EQ(clip->GetRange(), std::make_pair(start, stop));
        return clip;
    }

    /// Runs the scenario on a real state and on the model, step by step.
    void RunScenario(const char* name, const json& scenario, const std::vector<std::vector<int>>& expectedFired = {})
    {
        SCOPED_TRACE(name);
        const json model = RunModel(scenario);
        ASSERT_EQ(model.size(), scenario["steps"].size());
        std::vector<float> eventTimes = scenario.value("events", std::vector<float>());
        AnimationClip* clip = ClipWith(scenario["range"][0], scenario["range"][1], eventTimes);
        AnimationState state;
        state.Init("state", clip, scenario.value("global", 0.0), scenario["wrap"], false);
        state.SetEnabled(scenario.value("enabled", true));
        state.SetWeightImmediate(scenario.value("weight", 0.0f), false);
        state.SetAutoFadeOutLength(scenario.value("autoFadeOut", 0.0f));
        if (scenario.contains("fadeIn") && !scenario["fadeIn"].is_null())
        {
            state.FadeTo(scenario["fadeIn"][0], scenario["fadeIn"][1], false);
            state.SetAutoFadeOutLength(scenario["fadeIn"][1]);
        }
        script = EventScript();
        script.expectedState = &state;
        if (scenario.contains("actions"))
            for (auto& [key, list] : scenario["actions"].items())
                script.actions[std::stoi(key)] = list.get<std::vector<json>>();
        LogCapture log;
        for (size_t i = 0; i < model.size(); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i) + " " + scenario["steps"][i].dump());
            const json& step = scenario["steps"][i];
            script.fired.clear();
            bool stopped = false;
            if (step.contains("global"))
                stopped = state.UpdateTime(step["global"].get<double>(), *component);
            else if (step.contains("speed"))
                state.SetSpeed(step["speed"].get<float>());
            else if (step.contains("time"))
                state.SetTime(step["time"].get<float>());
            const json& expected = model[i];
            EXPECT_EQ(state.GetTime(), expected["time"].get<double>());
            EXPECT_EQ(state.GetWrappedTime(), expected["wrapped"].get<float>());
            EXPECT_EQ(state.GetWeight(), expected["weight"].get<float>());
            EXPECT_EQ(state.IsEnabled(), expected["enabled"].get<bool>());
            EXPECT_EQ(stopped, expected["stopped"].get<bool>());
            EXPECT_EQ(script.fired, expected["fired"].get<std::vector<int>>());
            EXPECT_EQ(state.GetLastSampleTime(), expected["lastSample"].get<float>());
            EXPECT_EQ(int(state.GetEventSearch()), expected["search"].get<int>());
            EXPECT_EQ(log.Count(animation_messages::kUnknownWrapMode), expected["logged"].get<int>());
            if (i < expectedFired.size())
            {
                EXPECT_EQ(script.fired, expectedFired[i]) << "the rule itself, not only the model";
            }
        }
        EXPECT_FALSE(script.stateMismatch) << "events fire with their own state";
    }

    EventScript script;
    Transform* component = nullptr;
};
}  // namespace

TEST_F(AnimationStateTest, WrapTimeByModeMatchesTheModelInSinglePrecision)
{
    struct Case
    {
        int mode;
        float start, stop;
        float t;
        float expected;  // NaN: only the model decides
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Case kCases[] = {
        {2, 0.0f, 1.0f, 0.5f, 0.5f},     {1, 0.0f, 1.0f, -0.5f, 0.0f},   {1, 0.0f, 1.0f, 1.5f, 1.0f},
        {8, 0.0f, 1.0f, 1.0f, 1.0f},     {8, 0.5f, 2.0f, 0.1f, 0.5f},    {2, 0.0f, 1.0f, 1.2f, kNaN},
        {2, 0.0f, 1.0f, 1.0f, 0.0f},     {2, 0.0f, 1.0f, -0.25f, 0.75f}, {2, 0.3f, 1.1f, 7.9f, kNaN},
        {4, 0.0f, 1.0f, 1.25f, 0.75f},   {4, 0.0f, 1.0f, 2.25f, 0.25f},  {4, 0.0f, 1.0f, -0.25f, 0.25f},
        {4, 0.2f, 0.9f, 5.3f, kNaN},     {0, 0.0f, 1.0f, 3.5f, 3.5f},    {3, 0.0f, 1.0f, -2.0f, -2.0f},
        {2, 0.5f, 0.5f, 3.0f, 0.5f},     {4, 0.5f, 0.5f, 3.0f, 0.5f},    {2, 0.0f, 1.0f, 1e6f + 0.5f, kNaN},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " t " + std::to_string(c.t));
        const float wrapped = AnimationState::WrapTime(c.t, {c.start, c.stop}, c.mode);
        const std::vector<float> model = ModelWrap(c.mode, c.start, c.stop, {c.t});
        ASSERT_EQ(model.size(), 1u);
        EXPECT_EQ(std::bit_cast<uint32_t>(wrapped), std::bit_cast<uint32_t>(model[0]));
        if (!std::isnan(c.expected))
        {
            EXPECT_NEAR(wrapped, c.expected, 1e-6f);
        }
    }
    // 1.2 in a loop of (0, 1) is 0.2 up to single precision's step.
    EXPECT_NEAR(AnimationState::WrapTime(1.2f, {0.0f, 1.0f}, 2), 0.2f, 1e-6f);
}

TEST_F(AnimationStateTest, InitDefaultsAndTheStopTimeByWrapModeAndSpeedSign)
{
    AnimationClip* clip = ClipWith(0.5f, 2.0f, {1.0f});
    struct Case
    {
        int mode;
        float speed;
        float stopTime;
    };
    const Case kCases[] = {
        {0, 1.0f, 2.0f}, {1, 1.0f, 2.0f},   {0, -1.0f, 0.5f}, {1, -2.0f, 0.5f},  {2, 1.0f, kInf},
        {2, -1.0f, -kInf}, {4, 0.0f, kInf}, {8, -1.0f, -kInf}, {8, 1.0f, kInf},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        AnimationState state;
        state.Init("walk", clip, 12.5, c.mode, true);
        EXPECT_EQ(state.GetName(), "walk");
        EXPECT_EQ(state.GetLayer(), 0);
        EXPECT_EQ(state.GetWeight(), 0.0f);
        EXPECT_EQ(state.GetSpeed(), 1.0f);
        EXPECT_EQ(state.GetEffectiveSpeed(), 1.0f);
        EXPECT_EQ(state.GetNextEventIndex(), -1);
        EXPECT_EQ(state.GetEventSearch(), AnimationState::kEventSearchNeeded);
        EXPECT_EQ(state.GetDirtyMask(), 3u);
        EXPECT_EQ(state.GetLastGlobalTime(), 12.5);
        EXPECT_EQ(state.GetTime(), 0.0);
        EXPECT_EQ(state.GetWrappedTime(), AnimationState::WrapTime(0.0f, {0.5f, 2.0f}, c.mode));
        EXPECT_TRUE(state.IsClone());
        EXPECT_TRUE(state.HasEvents());
        EXPECT_FALSE(state.IsEnabled());
        EXPECT_EQ(state.GetRange(), std::make_pair(0.5f, 2.0f));
        EXPECT_EQ(state.GetClip(), clip);
        state.SetSpeed(c.speed);
        EXPECT_EQ(state.GetStopTime(), c.stopTime);
    }
    EXPECT_TRUE(clip->GetStateList().IsEmpty()) << "destroyed states leave the clip's list";
}

TEST_F(AnimationStateTest, UpdateTimeAgainstTheModel)
{
    // Once on (0, 2), speed 1: 2.5 clamps to 2 and, with no fade-out
    // length, stops in the same update; the last sample is at 2.
    RunScenario("once reaches the end", {{"range", {0, 2}}, {"wrap", 1}, {"weight", 1.0}, {"steps", {{{"global", 1.0}}, {{"global", 2.5}}}}});
    {
        AnimationState state;
        state.Init("once", ClipWith(0.0f, 2.0f), 0.0, 1, false);
        state.SetEnabled(true);
        state.SetWeightImmediate(1.0f, false);
        EXPECT_FALSE(state.UpdateTime(1.0, *component));
        EXPECT_TRUE(state.UpdateTime(2.5, *component));
        EXPECT_EQ(state.GetLastSampleTime(), 2.0f);
        EXPECT_FALSE(state.IsEnabled());
        EXPECT_EQ(state.GetWeight(), 0.0f);
    }

    // Cross-faded in over 0.3 in mode 0: the fade-out starts past 1.7 and
    // the state stops when it ends.
    RunScenario("cross-faded in and out",
                {{"range", {0, 2}},
                 {"wrap", 0},
                 {"fadeIn", {1.0, 0.3}},
                 {"steps",
                  {{{"global", 0.1}}, {{"global", 0.4}}, {{"global", 1.6}}, {{"global", 1.75}}, {{"global", 1.9}},
                   {{"global", 2.1}}, {{"global", 2.2}}}}});

    // Loop on (0, 1) from 0.9 to 1.2: the events up to 1, then those in
    // [0, 0.2]; the event at 0 fires on every lap.
    RunScenario("loop across the end",
                {{"range", {0, 1}},
                 {"wrap", 2},
                 {"events", {0.0, 0.1, 0.95, 1.0}},
                 {"steps", {{{"global", 0.5}}, {{"global", 0.9}}, {{"global", 1.2}}, {{"global", 1.6}}, {{"global", 2.05}}}}},
                {{0, 1}, {}, {2, 3, 0, 1}, {}, {2, 3, 0}});

    RunScenario("loop played backward",
                {{"range", {0, 1}},
                 {"wrap", 2},
                 {"events", {0.0, 0.1, 0.95}},
                 {"steps", {{{"speed", -1.0}}, {{"global", 0.3}}, {{"global", 0.8}}, {{"global", 1.2}}}}},
                {{}, {0, 2}, {}, {1, 0, 2}});

    // Ping-pong: an event at the stop fires once at that turn, one at the
    // start once at the other.
    RunScenario("ping-pong turns",
                {{"range", {0, 1}},
                 {"wrap", 4},
                 {"events", {0.0, 0.5, 1.0}},
                 {"steps",
                  {{{"global", 0.25}}, {{"global", 0.9}}, {{"global", 1.2}}, {{"global", 1.9}}, {{"global", 2.3}},
                   {{"global", 3.1}}}}},
                {{0}, {1}, {2}, {1}, {0}, {1, 2}});

    // Setting the time skips the events between; the one at the new time
    // fires on the next advance.
    RunScenario("set time",
                {{"range", {0, 2}},
                 {"wrap", 2},
                 {"events", {0.2, 0.6, 1.0, 1.5}},
                 {"steps", {{{"global", 0.1}}, {{"time", 1.0}}, {{"global", 0.2}}, {{"global", 0.3}}}}},
                {{}, {}, {2}, {}});

    // An event function that sets the speed to 0 pauses the state at its
    // event; speed 1 goes on without firing it again.
    RunScenario("paused by an event",
                {{"range", {0, 2}},
                 {"wrap", 2},
                 {"events", {0.5, 0.7, 1.2}},
                 {"actions", {{"0", {{{"speed", 0.0}}}}}},
                 {"steps",
                  {{{"global", 0.8}}, {{"global", 1.0}}, {{"speed", 1.0}}, {{"global", 1.3}}, {{"global", 1.8}}}}},
                {{0}, {}, {}, {1}, {2}});

    RunScenario("paused in a ping-pong return",
                {{"range", {0, 1}},
                 {"wrap", 4},
                 {"events", {0.25, 0.5, 0.75}},
                 {"actions", {{"1", {json::object(), {{"speed", 0.0}}}}}},
                 {"steps", {{{"global", 0.9}}, {{"global", 1.6}}, {{"speed", 1.0}}, {{"global", 1.9}}}}},
                {{0, 1, 2}, {2, 1}, {}, {0}});

    // One that reverses the speed places the state at the event.
    RunScenario("reversed by an event",
                {{"range", {0, 2}},
                 {"wrap", 2},
                 {"events", {0.5, 1.0, 1.5}},
                 {"actions", {{"1", {{{"speed", -1.0}}}}}},
                 {"steps", {{{"global", 1.25}}, {{"global", 1.5}}, {{"global", 1.75}}}}},
                {{0, 1}, {}, {0}});

    RunScenario("reversed in once mode", {{"range", {0, 2}}, {"wrap", 1}, {"events", {0.4, 0.8}}, {"weight", 1.0},
                                          {"actions", {{"1", {{{"speed", -0.5}}}}}},
                                          {"steps", {{{"global", 1.0}}, {{"global", 1.4}}, {{"global", 3.0}}}}});

    RunScenario("time set by an event", {{"range", {0, 2}}, {"wrap", 2}, {"events", {0.5, 0.6, 1.5}},
                                         {"actions", {{"0", {{{"time", 1.4}}}}}},
                                         {"steps", {{{"global", 0.7}}, {{"global", 0.9}}}}},
                {{0}, {2}});

    // Speed 0 advances nothing and fires nothing; the fade runs.
    RunScenario("speed 0 while fading",
                {{"range", {0, 1}},
                 {"wrap", 2},
                 {"events", {0.0, 0.5}},
                 {"fadeIn", {1.0, 1.0}},
                 {"steps", {{{"speed", 0.0}}, {{"global", 0.25}}, {{"global", 0.5}}, {{"global", 2.0}}}}},
                {{}, {}, {}, {}});

    // Mode 3: the error on every advancing update, no events, no stop.
    RunScenario("unknown wrap mode",
                {{"range", {0, 1}},
                 {"wrap", 3},
                 {"events", {0.5}},
                 {"weight", 1.0},
                 {"steps", {{{"global", 0.6}}, {{"global", 0.6}}, {{"global", 5.0}}, {{"global", 6.0}}}}},
                {{}, {}, {}, {}});

    RunScenario("clamp forever keeps playing", {{"range", {0, 1}}, {"wrap", 8}, {"events", {0.5, 1.0}}, {"weight", 1.0},
                                                {"steps", {{{"global", 0.7}}, {{"global", 3.0}}, {{"global", 4.0}}}}},
                {{0}, {1}, {}});

    // Keys that share one time give an empty range: the time stays at its
    // start instead of becoming NaN.
    for (int mode : {2, 4})
    {
        RunScenario(mode == 2 ? "empty loop" : "empty ping-pong",
                    {{"range", {1, 1}}, {"wrap", mode}, {"steps", {{{"global", 0.4}}, {{"global", 1.3}}}}});
        AnimationState state;
        state.Init("empty", ClipWith(1.0f, 1.0f), 0.0, mode, false);
        state.UpdateTime(0.4, *component);
        EXPECT_EQ(state.GetWrappedTime(), 1.0f);
    }

    RunScenario("default mode plays past the end with events",
                {{"range", {0, 1}},
                 {"wrap", 0},
                 {"events", {0.5, 1.0}},
                 {"weight", 1.0},
                 {"autoFadeOut", 0.5},
                 {"steps", {{{"global", 0.4}}, {{"global", 0.7}}, {{"global", 1.2}}}}});
}

TEST_F(AnimationStateTest, UnknownWrapModeLogsWithoutContext)
{
    AnimationState state;
    state.Init("odd", ClipWith(0.0f, 1.0f, {0.5f}), 0.0, 5, false);
    LogCapture log;
    state.UpdateTime(0.7, *component);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Unknown wrapMode");
    EXPECT_TRUE(script.fired.empty());
}

TEST_F(AnimationStateTest, FadeLimits)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float weight;
        float target;
        float length;
        float expectedSpeed;
    };
    const Case kCases[] = {
        {"ordinary", 0.0f, 1.0f, 0.5f, 2.0f},
        // 0.001f is just above 0.001 in double: an ordinary fade.
        {"the float nearest the limit", 0.0f, 1.0f, 0.001f, 1.0f / 0.001f},
        {"below the limit", 0.0f, 1.0f, 0.0009999f, 100000.0f},
        {"below it", 0.25f, 0.0f, 0.0005f, -25000.0f},
        {"NaN length", 0.5f, 1.0f, kNaN, 50000.0f},
        {"no distance", 0.5f, 0.5f, 1.0f, 100000.0f},
        {"tiny distance", 0.5f, 0.50001f, 1.0f, 100000.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationState state;
        state.SetWeightImmediate(c.weight, false);
        state.FadeTo(c.target, c.length, true);
        EXPECT_FLOAT_EQ(state.GetFadeSpeed(), c.expectedSpeed);
        EXPECT_EQ(state.GetFadeTarget(), c.target);
        EXPECT_TRUE(state.IsFading());
        EXPECT_TRUE(state.HasFlag(AnimationState::kStopWhenFaded));
    }
    // A faster fade to the same target is not slowed; a different target is.
    AnimationState state;
    state.FadeTo(1.0f, 0.1f, false);
    state.FadeTo(1.00005f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 10.0f);
    state.FadeTo(0.5f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 0.25f);
    // SetWeightImmediate ends the fade.
    state.SetWeightImmediate(0.3f, true);
    EXPECT_FALSE(state.IsFading());
    EXPECT_EQ(state.GetWeight(), 0.3f);
    EXPECT_TRUE(state.HasFlag(AnimationState::kStopWhenFaded));
}

TEST_F(AnimationStateTest, StopSetsRemoveOnlyForAnEnabledAutoRemovedState)
{
    struct Case
    {
        bool enabled;
        bool autoRemove;
        bool remove;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}})
    {
        AnimationState state;
        state.Init("s", ClipWith(0.0f, 1.0f), 0.0, 2, true);
        state.SetAutoRemove(c.autoRemove);
        state.SetEnabled(c.enabled);
        state.SetWeightImmediate(0.7f, false);
        state.FadeTo(0.0f, 1.0f, true);
        state.SetTime(0.4f);
        state.Stop();
        EXPECT_EQ(state.ShouldRemove(), c.remove);
        EXPECT_FALSE(state.IsEnabled());
        EXPECT_FALSE(state.IsFading());
        EXPECT_FALSE(state.HasFlag(AnimationState::kStopWhenFaded));
        EXPECT_EQ(state.GetTime(), 0.0);
        EXPECT_EQ(state.GetWrappedTime(), 0.0f);
        EXPECT_EQ(state.GetWeight(), 0.7f) << "the weight stays";
        EXPECT_EQ(state.GetEventSearch(), AnimationState::kEventSearchNeeded);
    }
}

TEST_F(AnimationStateTest, LastSampleSwapsTheTimesAndRestores)
{
    AnimationState state;
    state.Init("s", ClipWith(0.0f, 2.0f), 0.0, 1, false);
    state.SetEnabled(true);
    state.SetWeightImmediate(1.0f, false);
    state.UpdateTime(3.0, *component);  // stops at the end: last sample at 2
    ASSERT_FALSE(state.IsEnabled());
    ASSERT_EQ(state.GetLastSampleTime(), 2.0f);
    state.SetWeightImmediate(0.25f, false);
    state.PrepareLastSample();
    EXPECT_EQ(state.GetWrappedTime(), 2.0f);
    EXPECT_EQ(state.GetLastSampleTime(), 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(state.GetWeight()), 0x38D1ECC8u);
    EXPECT_TRUE(state.IsEnabled());
    state.RestoreAfterLastSample();
    EXPECT_EQ(state.GetWrappedTime(), 0.0f);
    EXPECT_EQ(state.GetLastSampleTime(), 2.0f);
    EXPECT_EQ(state.GetWeight(), 0.25f);
    EXPECT_FALSE(state.IsEnabled());
}

TEST_F(AnimationStateTest, ClipModifiedHookRereadsTheClipOrDetachesTheStates)
{
    AnimationClip* clip = ClipWith(0.0f, 1.0f);
    AnimationState first;
    AnimationState second;
    first.Init("a", clip, 0.0, 2, false);
    second.Init("b", clip, 0.0, 2, false);
    first.ClearDirtyMask();
    second.ClearDirtyMask();
    ASSERT_FALSE(first.HasEvents());

    AnimationEvent event;
    event.time = 2.5f;
    event.functionName = "e0";
    clip->AddEvent(event);
    clip->ClipWasModified();
    for (AnimationState* state : {&first, &second})
    {
        EXPECT_EQ(state->GetRange(), std::make_pair(0.0f, 2.5f));
        EXPECT_TRUE(state->HasEvents());
        EXPECT_EQ(state->GetDirtyMask(), AnimationState::kRebindDirty);
        EXPECT_EQ(state->GetClip(), clip);
    }
    first.ClearDirtyMask();
    second.ClearDirtyMask();

    DestroySingleObject(clip);
    for (AnimationState* state : {&first, &second})
    {
        EXPECT_EQ(state->GetClip(), nullptr);
        EXPECT_FALSE(state->HasEvents());
        EXPECT_EQ(state->GetDirtyMask(), AnimationState::kRebindDirty);
        EXPECT_FALSE(state->GetClipNode().IsLinked());
    }
    // A state without its clip keeps running, firing nothing.
    first.SetEnabled(true);
    first.UpdateTime(0.5, *component);
    EXPECT_EQ(first.GetWrappedTime(), 0.5f);

    ClipStateList empty;
    OnLegacyClipModified(nullptr, empty);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(AnimationStateTest, CurveSlotsOwnedSharedAndReleased)
{
    AnimationState owner;
    AnimationState clone;
    owner.AllocateCurveSlots(3);
    ASSERT_NE(owner.GetCurveSlots(), nullptr);
    EXPECT_TRUE(owner.HasFlag(AnimationState::kOwnsCurveSlots));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(owner.GetCurveSlots()[i], nullptr);
    clone.ShareCurveSlots(owner);
    EXPECT_EQ(clone.GetCurveSlots(), owner.GetCurveSlots());
    EXPECT_FALSE(clone.HasFlag(AnimationState::kOwnsCurveSlots));
    clone.ReleaseCurveSlots();
    EXPECT_EQ(clone.GetCurveSlots(), nullptr);
    EXPECT_NE(owner.GetCurveSlots(), nullptr) << "a sharer does not free the owner's array";
    owner.ReleaseCurveSlots();
    EXPECT_EQ(owner.GetCurveSlots(), nullptr);
}

TEST_F(AnimationStateTest, ShouldMixTransformByEntryAndRecursion)
{
    Transform* root = Make<Transform>();
    Transform* child = Make<Transform>();
    Transform* grandChild = Make<Transform>();
    Transform* other = Make<Transform>();
    ASSERT_TRUE(child->SetParent(root, 0));
    ASSERT_TRUE(grandChild->SetParent(child, 0));

    AnimationState state;
    EXPECT_TRUE(state.ShouldMixTransform(*other)) << "an empty map mixes everything";
    state.GetMixingTransforms()[PPtr<Transform>(child)] = false;
    EXPECT_TRUE(state.ShouldMixTransform(*child));
    EXPECT_FALSE(state.ShouldMixTransform(*grandChild));
    EXPECT_FALSE(state.ShouldMixTransform(*root));
    state.GetMixingTransforms()[PPtr<Transform>(child)] = true;
    EXPECT_TRUE(state.ShouldMixTransform(*grandChild));
    EXPECT_TRUE(state.ShouldMixTransform(*child));
    EXPECT_FALSE(state.ShouldMixTransform(*root));
    EXPECT_FALSE(state.ShouldMixTransform(*other));
}
