#include "Runtime/Core/Threads/Semaphore.h"

#include <cerrno>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
int OpenSystemSemaphore(sem_t* semaphore)
{
    return sem_init(semaphore, 0, 0);
}

const SemaphorePlatform kSystemPlatform = {OpenSystemSemaphore, sem_destroy, sem_wait, sem_post};
const SemaphorePlatform* s_Platform = &kSystemPlatform;

void ReportFailure(const char* action)
{
    LogError(FormatLogText(kSemaphoreFailed, action, errno));
}
}  // namespace

void SetSemaphorePlatformForTests(const SemaphorePlatform* platform)
{
    s_Platform = platform ? platform : &kSystemPlatform;
}

Semaphore::Semaphore() : m_Platform(s_Platform)
{
    m_IsOpen = m_Platform->open(&m_Semaphore) == 0;
    if (!m_IsOpen)
        ReportFailure("open");
}

Semaphore::~Semaphore()
{
    if (m_IsOpen && m_Platform->close(&m_Semaphore) != 0)
        ReportFailure("close");
}

void Semaphore::Signal()
{
    if (m_IsOpen && m_Platform->post(&m_Semaphore) != 0)
        ReportFailure("post to");
}

void Semaphore::WaitForSignal()
{
    // A semaphore that never opened has nothing to wait on: the failure to
    // open was reported, and blocking for good would help no one.
    if (!m_IsOpen)
        return;
    // A signal handler may interrupt the wait; wait again.
    int result;
    do
    {
        result = m_Platform->wait(&m_Semaphore);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        ReportFailure("wait on");
}
