#pragma once
// The main scene's reader-writer lock. Queries that may run on worker jobs
// (the segment batch) read the scene under a shared lock; main-thread code
// that moves or changes kit objects while those jobs may run takes it
// exclusively. A waiting writer goes before new readers, so that batches
// looping on several workers cannot keep the main thread out. Writers
// nest: a writer inside a writer on the same thread takes nothing more.
#include <condition_variable>
#include <mutex>

class PhysicsSceneLock
{
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Readers = 0;
    int m_WaitingWriters = 0;
    bool m_Writing = false;
};

PhysicsSceneLock& GetPhysicsSceneLock();

/// Exclusive for the outermost writer on this thread.
class PhysicsSceneWriteScope
{
public:
    PhysicsSceneWriteScope();
    ~PhysicsSceneWriteScope();
    PhysicsSceneWriteScope(const PhysicsSceneWriteScope&) = delete;
    PhysicsSceneWriteScope& operator=(const PhysicsSceneWriteScope&) = delete;
};
