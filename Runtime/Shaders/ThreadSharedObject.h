#pragma once
// ThreadSharedObject: the base of parsed shaders, programs and property
// sheets, which render work may hold while the main thread lets go of them.
// The count starts at 1 and changes with atomic adds; the last Release
// deletes the object.
#include <atomic>

class ThreadSharedObject
{
public:
    ThreadSharedObject() = default;
    ThreadSharedObject(const ThreadSharedObject&) : m_RefCount(1) {}  // a copy is a new object
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    /// Deletes the object when this was the last reference.
    void Release() const
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~ThreadSharedObject() = default;

private:
    mutable std::atomic<int> m_RefCount{1};
};
