#include "Runtime/Player/AsyncOperation.h"

#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::Retain()
{
    m_RetainCount.fetch_add(1, std::memory_order_seq_cst);
}

void AsyncOperation::Release()
{
    // The thread whose decrement reaches 0 is the only one that sees 0, so
    // exactly one caller destroys; the full barrier makes every other
    // holder's writes visible to the destructor.
    if (m_RetainCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* owner, void* userData,
                                          CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    m_CoroutineCleanup = cleanup;
    m_UserData = userData;
    m_OwnerInstanceId = owner ? owner->GetInstanceId() : 0;
}

void AsyncOperation::InvokeCoroutine()
{
    if (!m_CoroutineCallback)
        return;
    // Clear first: a callback that finishes the coroutine may drop the last
    // other reference to its own state, but must not run this twice.
    const CoroutineCallback callback = m_CoroutineCallback;
    m_CoroutineCallback = nullptr;
    if (m_OwnerInstanceId == 0)
        callback(nullptr, m_UserData);
    else if (Object* owner = FindLoadedObject(m_OwnerInstanceId))
        callback(owner, m_UserData);
    if (m_CoroutineCleanup)
        m_CoroutineCleanup(m_UserData);
}

void AsyncOperation::CleanupCoroutine()
{
    if (!m_CoroutineCallback)
        return;
    m_CoroutineCallback = nullptr;
    if (m_CoroutineCleanup)
        m_CoroutineCleanup(m_UserData);
}
