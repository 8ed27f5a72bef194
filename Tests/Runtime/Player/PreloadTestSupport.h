#pragma once
// Loading on the preload manager's thread, for tests: a clock that several
// threads may sleep on (it never sleeps, only yields), scripted operations
// that record what they do, and a small data folder of a level and its
// shared assets made by the writer library.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Player/PreloadManager.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"

/// A clock for threaded tests: Sleep records the request (with the thread
/// that asked), advances the time by it and yields. Installs itself.
class ConcurrentTestClock : public Clock
{
public:
    ConcurrentTestClock();
    ~ConcurrentTestClock() override;

    uint64_t NowNanoseconds() override { return m_Now.load(std::memory_order_relaxed); }
    void Sleep(double seconds) override;

    /// How many sleeps of exactly this length were asked for.
    int CountSleeps(double seconds);
    /// How many of them came from the main thread (true) or others (false).
    int CountSleeps(double seconds, bool onMainThread);
    /// Runs on the sleeping thread before each sleep is recorded.
    void SetSleepObserver(std::function<void(double)> observer);

private:
    struct Request
    {
        double seconds;
        bool onMainThread;
    };
    Clock* m_Previous;
    std::atomic<uint64_t> m_Now{1'000'000'000};
    Mutex m_Mutex;
    std::vector<Request> m_Requests;
    std::function<void(double)> m_Observer;
};

/// Spins (yielding) until the condition holds; false after a generous
/// number of tries, so that a broken hand-over fails instead of hanging.
bool SpinUntil(const std::function<bool()>& condition);

/// Installs hooks for its lifetime. The loading thread keeps the hooks it
/// started with, so the manager is destroyed before they are uninstalled.
class ScopedPreloadHooks
{
public:
    explicit ScopedPreloadHooks(PreloadHooks& hooks) { SetPreloadHooks(&hooks); }
    ~ScopedPreloadHooks()
    {
        DestroyPreloadManager();
        SetPreloadHooks(nullptr);
    }
    ScopedPreloadHooks(const ScopedPreloadHooks&) = delete;
    ScopedPreloadHooks& operator=(const ScopedPreloadHooks&) = delete;
};

/// A thread-safe list of what happened, in order.
class EventTrace
{
public:
    void Add(const std::string& event);
    std::vector<std::string> Events();
    bool Contains(const std::string& event);
    void Clear();

private:
    Mutex m_Mutex;
    std::vector<std::string> m_Events;
};

/// An operation that records its steps as "perform <name>" and
/// "integrate <name>" and counts its destruction.
class ScriptedOperation : public PreloadManagerOperation
{
public:
    struct Options
    {
        bool integrates = true;
        bool mustCompleteNextFrame = false;
        /// Runs inside Perform, on the loading thread.
        std::function<void()> duringPerform;
    };
    ScriptedOperation(std::string name, EventTrace& trace, std::atomic<int>* destroyed, Options options);
    ScriptedOperation(std::string name, EventTrace& trace, std::atomic<int>* destroyed = nullptr)
        : ScriptedOperation(std::move(name), trace, destroyed, Options())
    {
    }

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return m_Options.integrates; }
    bool MustCompleteNextFrame() override { return m_Options.mustCompleteNextFrame; }

protected:
    ~ScriptedOperation() override;

private:
    std::string m_Name;
    EventTrace& m_Trace;
    std::atomic<int>* m_Destroyed;
    Options m_Options;
};

/// The object model, a persistent manager over a scratch data folder and
/// PreloadData registered; the preload manager and its hooks are torn down
/// after each test.
class PreloadFileTest : public SettingsFileTest
{
protected:
    void TearDown() override;
    std::vector<ClassBinding> ExtraBindings() const override;

    /// Writes the objects (made by class id, named in order) to the file
    /// under local ids 1, 2 ..., then destroys the in-memory originals. A
    /// transform becomes the component of the game object before it.
    void WriteObjects(const std::string& fileName, const std::vector<int>& classIds);
    /// A shared-assets file: the PreloadData at local id 1, listing local
    /// ids 2 .. assetCount + 1, which are assets of the same file.
    void WriteSharedAssets(const std::string& fileName, int assetCount);
};

/// The level of the fixtures: a global manager (local id 1), two level
/// managers (render settings 2, lightmap settings 3) and two game objects
/// (4 and 6), each with its transform (5 and 7).
extern const std::vector<int> kFixtureLevelClasses;
