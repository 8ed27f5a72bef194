#pragma once
// AsyncOperation: the reference-counted handle of work that finishes later
// (a level load on the preload manager's thread, a permission request).
// Scripts and the coroutine system see it as a done flag, a progress value,
// a priority and an activation gate.
//
// The creator holds the first reference. Retain and Release may be called
// from any thread; the last Release destroys the operation, exactly once.
// The coroutine callbacks are set and invoked on the main thread only.
#include <atomic>
#include <cstdint>

class Object;

class AsyncOperation
{
public:
    /// Called once on the main thread when the operation is finished, with
    /// the owner object (still alive) and the user data.
    using CoroutineCallback = void (*)(Object* owner, void* userData);
    /// Called after the completion callback, or alone when the operation is
    /// dropped unfinished.
    using CoroutineCleanup = void (*)(void* userData);

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    void Retain();
    /// Destroys the operation when this was the last reference.
    void Release();
    /// For diagnostics and tests: the count at the time of asking.
    int GetRetainCount() const { return m_RetainCount.load(std::memory_order_acquire); }

    /// owner may be null (instance id 0: the callback gets null).
    void SetCoroutineCallback(CoroutineCallback callback, Object* owner, void* userData, CoroutineCleanup cleanup);
    /// The completion callback when its owner still exists (or there was
    /// none), then the clean-up; afterwards no callback is set.
    void InvokeCoroutine();
    /// Only the clean-up, when a completion callback is set; then clears it.
    void CleanupCoroutine();
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }

    virtual bool IsDone() = 0;
    /// 0 to 1.
    virtual float GetProgress() = 0;
    virtual int GetPriority() { return 0; }
    virtual void SetPriority(int) {}
    virtual bool GetAllowSceneActivation() { return true; }
    virtual void SetAllowSceneActivation(bool) {}

protected:
    /// Only Release destroys an operation.
    virtual ~AsyncOperation();

private:
    std::atomic<int32_t> m_RetainCount{1};
    CoroutineCallback m_CoroutineCallback = nullptr;
    CoroutineCleanup m_CoroutineCleanup = nullptr;
    void* m_UserData = nullptr;
    int32_t m_OwnerInstanceId = 0;
};
