/*
 * Mutex-guarded logs let tests check work done on several threads: a fake clock notes each sleep
 * and moves its own time forward, and scripted operations append their steps to a shared trace.
 * The fixture's two writers build objects in memory, pass them to WriteSettingsFile and destroy
 * them, so that only the file is left for a later load. TearDown destroys the preload manager
 * first, then removes the hooks, then lets the base fixture go.
 */
#include "Tests/Runtime/Player/PreloadTestSupport.h"

#include <thread>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Player/PreloadData.h"
#include "Tools/Serialize/SerializedFileWriter.h"

// Each transform has to come after its own game object, because WriteObjects attaches a transform
// to the latest game object made.
const std::vector<int> kFixtureLevelClasses = {
    PhysicsManagerStandIn::kClassId, RenderSettingsStandIn::kClassId,    LightmapSettingsStandIn::kClassId, Vorna::GameObject::kClassId,
    Transform::kClassId, Vorna::GameObject::kClassId, Transform::kClassId};

// SetClock hands back the clock it replaces, which the destructor restores; nested clocks must
// therefore end in reverse order.
ConcurrentTestClock::ConcurrentTestClock() : m_Previous(SetClock(this))
{
}

ConcurrentTestClock::~ConcurrentTestClock()
{
    SetClock(m_Previous);
}

void ConcurrentTestClock::Sleep(double seconds)
{
    // The observer is copied under the lock but called outside it, so it can use this clock's
    // other methods. A sleep that has already taken its copy still runs the old observer after a
    // replacement.
    std::function<void(double)> observer;
    {
        MutexLock lock(m_Mutex);
        observer = m_Observer;
    }
    if (observer)
        observer(seconds);
    {
        MutexLock lock(m_Mutex);
        m_Requests.push_back(Request{seconds, CurrentThreadIsMainThread()});
    }
    // Adding 0.5 rounds to the nearest nanosecond, so 0.001 adds 1,000,000. Zero or negative
    // requests are recorded but leave the time alone. Overlapping sleeps add up: two threads
    // sleeping 0.01 each move the clock by 0.02 seconds.
    if (seconds > 0)
        m_Now.fetch_add(uint64_t(seconds * 1e9 + 0.5), std::memory_order_relaxed);
    std::this_thread::yield();
}

int ConcurrentTestClock::CountSleeps(double seconds)
{
    MutexLock lock(m_Mutex);
    int count = 0;
    // The comparison is exact, so pass the very value the sleeper used; 0.1f would not match 0.1.
    for (const Request& request : m_Requests)
        count += request.seconds == seconds;
    return count;
}

int ConcurrentTestClock::CountSleeps(double seconds, bool onMainThread)
{
    MutexLock lock(m_Mutex);
    int count = 0;
    for (const Request& request : m_Requests)
        count += request.seconds == seconds && request.onMainThread == onMainThread;
    return count;
}

void ConcurrentTestClock::SetSleepObserver(std::function<void(double)> observer)
{
    MutexLock lock(m_Mutex);
    m_Observer = std::move(observer);
}

bool SpinUntil(const std::function<bool()>& condition)
{
    // The limit counts tries, not time, and the condition may run very often, so it should be
    // cheap and repeatable.
    for (long tries = 0; tries < 50'000'000; ++tries)
    {
        if (condition())
            return true;
        std::this_thread::yield();
    }
    return condition();
}

void EventTrace::Add(const std::string& event)
{
    MutexLock lock(m_Mutex);
    m_Events.push_back(event);
}

std::vector<std::string> EventTrace::Events()
{
    MutexLock lock(m_Mutex);
    return m_Events;
}

bool EventTrace::Contains(const std::string& event)
{
    MutexLock lock(m_Mutex);
    for (const std::string& recorded : m_Events)
        if (recorded == event)
            return true;
    return false;
}

void EventTrace::Clear()
{
    MutexLock lock(m_Mutex);
    m_Events.clear();
}

ScriptedOperation::ScriptedOperation(std::string name, EventTrace& trace, std::atomic<int>* destroyed,
                                     Options options)
    : m_Name(std::move(name)), m_Trace(trace), m_Destroyed(destroyed), m_Options(std::move(options))
{
}

ScriptedOperation::~ScriptedOperation()
{
    // The counter is optional, but when given it must outlive the operation, as must the trace.
    if (m_Destroyed)
        m_Destroyed->fetch_add(1);
}

void ScriptedOperation::Perform()
{
    m_Trace.Add("perform " + m_Name);
    if (m_Options.duringPerform)
        m_Options.duringPerform();
    // Progress stops short of 1 and the operation is not marked done here; IntegrateMainThread
    // does both.
    SetProgress(0.9f);
}

void ScriptedOperation::IntegrateMainThread()
{
    m_Trace.Add("integrate " + m_Name);
    SetProgressAndDone(1.0f);
}

void PreloadFileTest::TearDown()
{
    DestroyPreloadManager();
    SetPreloadHooks(nullptr);
    SettingsFileTest::TearDown();
}

std::vector<ClassBinding> PreloadFileTest::ExtraBindings() const
{
    return {GetPreloadDataClassBinding()};
}

void PreloadFileTest::WriteObjects(const std::string& fileName, const std::vector<int>& classIds)
{
    std::vector<Object*> objects;
    Vorna::GameObject* lastGameObject = nullptr;
    for (size_t k = 0; k < classIds.size(); ++k)
    {
        Object* object = NewByClassId(classIds[k]);
        ASSERT_NE(object, nullptr) << "class " << classIds[k];
        object->SetName(("object" + std::to_string(k + 1)).c_str());
        // The class id comparison is what makes the static casts valid. A transform with no game
        // object before it is written unattached.
        if (classIds[k] == Vorna::GameObject::kClassId)
            lastGameObject = static_cast<Vorna::GameObject*>(object);
        else if (classIds[k] == Transform::kClassId && lastGameObject)
            lastGameObject->AttachComponent(*static_cast<Vorna::Component*>(object));
        objects.push_back(object);
    }
    WriteSettingsFile(fileName, objects);
    for (Object* object : objects)
        DestroySingleObject(object);
}

void PreloadFileTest::WriteSharedAssets(const std::string& fileName, int assetCount)
{
    PreloadData* list = New<PreloadData>();
    // The list goes in first to take the first local id; with an assetCount of 0 it is written
    // alone and empty.
    std::vector<Object*> objects = {list};
    for (int k = 0; k < assetCount; ++k)
    {
        PreloadData* asset = New<PreloadData>();
        asset->SetName(("asset" + std::to_string(k + 1)).c_str());
        list->GetAssets().push_back(PPtr<Object>(asset));
        objects.push_back(asset);
    }
    WriteSettingsFile(fileName, objects);
    for (Object* object : objects)
        DestroySingleObject(object);
}
