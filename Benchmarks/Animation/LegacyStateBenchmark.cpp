// Legacy animation states.
//   Legacy.UpdateTime10k/<impl>  10,000 looping states on 1-second clips
//                                with 4 events each (no receivers), one
//                                update of 1/30 s each: AnimationState's
//                                time update against a plain loop of the
//                                same time arithmetic and event search over
//                                arrays
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Benchmarks/Animation/AnimationBenchmarkSupport.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"

namespace
{
// States are dealt to clips in turn, so each of the 16 clips serves 10,000 / 16 = 625 states.
constexpr int kStates = 10000;
constexpr int kClips = 16;
constexpr int kEvents = 4;
constexpr double kStep = 1.0 / 30.0;

// Both benchmarks take event times from here. Clip 0 has 0.1, 0.32, 0.54 and 0.76, and clip 15 has
// the same shifted by 0.045. The times rise with the event index and stay below 1 s, which the
// forward search in the plain loop relies on.
float EventTime(int clip, int event)
{
    return 0.1f + 0.22f * float(event) + 0.003f * float(clip);
}

// Spreads the states over 97 start times from 0 to 96/97, so they reach events and the loop end in
// different frames. State 100 starts at 3/97, about 0.031.
float StartTime(int state)
{
    return float(state % 97) / 97.0f;
}

struct LegacyWorld
{
    std::vector<AnimationClip*> clips;
    std::vector<std::unique_ptr<AnimationState>> states;
    Transform* owner = nullptr;  // on an active game object without scripts
};

LegacyWorld& World()
{
    // Built once, on the first call. Clips come before states, because each state is initialised
    // with a pointer to its clip.
    static LegacyWorld world = [] {
        EnsureAnimationObjectModel();
        LegacyWorld made;
        for (int c = 0; c < kClips; ++c)
        {
            auto* clip = static_cast<AnimationClip*>(
                CreateObjectFromCode(AnimationClip::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            FloatCurve curve;
            curve.classID = 23;
            curve.attribute = "m_Enabled";
            curve.curve.AddKey(Keyframe(0.0f, 0.0f));
            // The keys at 0 and 1 span one second, matching the start and stop values written out
            // in the plain loop.
            curve.curve.AddKey(Keyframe(1.0f, 1.0f));
            clip->GetFloatCurves().push_back(curve);
            for (int e = 0; e < kEvents; ++e)
            {
                AnimationEvent event;
                event.time = EventTime(c, e);
                event.functionName = "Step";
                clip->AddEvent(event);
            }
            // The curve was pushed straight into the clip's list, past any setter, so the clip is
            // told about the change before a state is initialised with it.
            clip->ClipWasModified();
            made.clips.push_back(clip);
        }
        Vorna::GameObject* holder = Vorna::CreateGameObjectFromCode("animated");
        made.owner = static_cast<Transform*>(
            CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        // The transform is attached before activation, so the holder becomes active with its
        // component in place.
        holder->AttachComponent(*made.owner);
        holder->Activate();
        for (int s = 0; s < kStates; ++s)
        {
            auto state = std::make_unique<AnimationState>();
            state->Init("state", made.clips[size_t(s % kClips)], 0.0, kWrapLoop, false);
            // The start time is set after Init, using the same function as the plain arrays, so
            // both versions begin at the same positions.
            state->SetTime(StartTime(s));
            made.states.push_back(std::move(state));
        }
        return made;
    }();
    return world;
}

void UpdateStates(benchmark::State& run)
{
    LegacyWorld& world = World();
    double global = 0.0;
    for (auto _ : run)
    {
        // Time advances once per iteration, before the inner loop, so all states see the same
        // global time.
        global += kStep;
        int stopped = 0;
        // Counting the returned flags gives the calls a result that is used.
        for (const std::unique_ptr<AnimationState>& state : world.states)
            stopped += state->UpdateTime(global, *world.owner) ? 1 : 0;
        benchmark::DoNotOptimize(stopped);
    }
    // One item is one state update, so the items per second of the two benchmarks can be compared
    // directly.
    run.SetItemsProcessed(int64_t(run.iterations()) * kStates);
}

/// The same states as plain arrays.
struct PlainStates
{
    // All vectors but eventTimes are indexed by state. time runs on without wrapping and is a
    // double, while wrapped is the position inside the clip.
    std::vector<double> time;
    std::vector<float> wrapped;
    std::vector<double> lastGlobal;
    std::vector<float> speed;
    std::vector<int> nextEvent;
    std::vector<int> clip;
    // The events of clip c start at c * kEvents; state 17 uses clip 1 and so reads entries 4 to 7.
    std::vector<float> eventTimes;  // kEvents per clip
};

PlainStates MakePlain()
{
    PlainStates plain;
    for (int c = 0; c < kClips; ++c)
        for (int e = 0; e < kEvents; ++e)
            plain.eventTimes.push_back(EventTime(c, e));
    for (int s = 0; s < kStates; ++s)
    {
        const float t = StartTime(s);
        const float* events = &plain.eventTimes[size_t(s % kClips) * kEvents];
        int next = 0;
        // Finds the first event not yet passed. A start of 0.33 on clip 0 skips 0.1 and 0.32 and
        // gives 2. The strict comparison leaves an event exactly at the start time pending.
        while (next < kEvents && events[next] < t)
            ++next;
        plain.time.push_back(t);
        plain.wrapped.push_back(t);
        plain.lastGlobal.push_back(0.0);
        plain.speed.push_back(1.0f);
        plain.nextEvent.push_back(next);
        plain.clip.push_back(s % kClips);
    }
    return plain;
}

void UpdatePlain(benchmark::State& run)
{
    // Made afresh on each call, so the stored last times of 0 agree with the global time below and
    // the first delta is one step.
    PlainStates plain = MakePlain();
    const float start = 0.0f;
    const float stop = 1.0f;
    double global = 0.0;
    for (auto _ : run)
    {
        global += kStep;
        int fired = 0;
        for (int s = 0; s < kStates; ++s)
        {
            // The subtraction is done in double and only the small difference is narrowed, so
            // precision holds up as the global time grows.
            const float delta = float(global - plain.lastGlobal[size_t(s)]);
            plain.lastGlobal[size_t(s)] = global;
            const float advance = delta * plain.speed[size_t(s)];
            // With no advance, time, position and next event stay as they are; the last global
            // time has already been stored.
            if (advance == 0.0f)
                continue;
            plain.time[size_t(s)] += advance;
            const float candidate = plain.wrapped[size_t(s)] + advance;
            const float* events = &plain.eventTimes[size_t(plain.clip[size_t(s)]) * kEvents];
            int& next = plain.nextEvent[size_t(s)];
            float wrapped = candidate;
            // Past the end, the position is recomputed from the unwrapped time by removing whole
            // laps: an offset of 1.02 has floor 1 and gives 0.02.
            if (candidate >= stop)
            {
                const double offset = plain.time[size_t(s)] - double(start);
                const double length = double(stop - start);
                wrapped = float(double(start) + offset - std::floor(offset / length) * length);
                // The events left before the end must fire before the index goes back to 0. The
                // loop after this block then fires those between the start and the new position,
                // so a step across the end covers both parts.
                while (next < kEvents && events[next] <= stop)
                    ++next, ++fired;
                next = 0;
            }
            // Runs for wrapped and unwrapped steps alike. The index only moves forward within a
            // lap, so an event fires once per lap and a step without events costs one comparison.
            while (next < kEvents && events[next] <= wrapped)
                ++next, ++fired;
            plain.wrapped[size_t(s)] = wrapped;
        }
        benchmark::DoNotOptimize(fired);
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * kStates);
}
}  // namespace

BENCHMARK(UpdateStates)->Name("Legacy.UpdateTime10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdatePlain)->Name("Legacy.UpdateTime10k/loop")->Unit(benchmark::kMicrosecond);
