#include "Runtime/Serialize/WWW/WWW.h"

#include <limits>

#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Time/Clock.h"

// --- Services -----------------------------------------------------------------

namespace
{
/// Before the player installs its services: the engine clock from the first
/// query on, and no delayed-call queue.
class DefaultWWWServices : public WWWServices
{
public:
    double GetTimeSinceStartup() override
    {
        const uint64_t now = GetClock().NowNanoseconds();
        uint64_t expected = 0;
        m_Start.compare_exchange_strong(expected, now, std::memory_order_acq_rel);
        const uint64_t start = m_Start.load(std::memory_order_acquire);
        return now > start ? double(now - start) * 1e-9 : 0.0;
    }

    bool CallDelayed(WWWDelayedFunction, Object*, float, void* userData, float, WWWDelayedCleanupFunction cleanup,
                     int) override
    {
        if (cleanup)
            cleanup(userData);
        return false;
    }

    void CancelCallDelayed(int32_t, WWWDelayedFunction, WWWDelayedPredicate, void*) override {}

private:
    std::atomic<uint64_t> m_Start{0};
};

DefaultWWWServices s_DefaultServices;
std::atomic<WWWServices*> s_Services{nullptr};
}  // namespace

void SetWWWServices(WWWServices* services)
{
    s_Services.store(services, std::memory_order_release);
}

WWWServices& GetWWWServices()
{
    WWWServices* services = s_Services.load(std::memory_order_acquire);
    return services ? *services : s_DefaultServices;
}

// --- Lifetime -------------------------------------------------------------------

WWW::WWW(bool cached, uint32_t cacheVersion, uint32_t expectedCRC)
    : m_Cached(cached), m_CacheVersion(cacheVersion), m_ExpectedCRC(expectedCRC)
{
}

WWW::~WWW()
{
    // The stream's destructor unloads the files it handed to the persistent
    // manager before their blocks go.
    if (m_WebStream)
        m_WebStream->Release();
    m_WebStream = nullptr;
}

void WWW::Retain()
{
    m_ReferenceCount.fetch_add(1, std::memory_order_acq_rel);
}

void WWW::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ReleaseWWWReference(WWW*& slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

// --- Queries ----------------------------------------------------------------------

bool WWW::IsCached() const
{
    if (m_WebStream)
        return m_WebStream->HasCacheName();
    return m_Cached;
}

void WWW::SetThreadPriority(int priority)
{
    m_ThreadPriority = priority;
    if (m_WebStream)
        m_WebStream->SetThreadPriority(priority);
}

bool WWW::IsRequestDone() const
{
    if (m_WebStream)
        return m_WebStream->IsDone();
    return IsDone();
}

size_t WWW::GetWebStreamFileSize() const
{
    if (m_WebStream && m_WebStream->IsHeaderParsed())
        return m_WebStream->GetHeader().completeFileSize;
    return 0;
}

// --- Feeding the web stream ---------------------------------------------------------

void WWW::FeedWebStreamData(bool last)
{
    if (!m_HeaderExamined)
    {
        LockPartialData();
        WebStreamHeader header;
        const WebStreamParseResult result = ParseWebStreamHeader(GetPartialData(), GetPartialSize(), header);
        UnlockPartialData();
        if (result == WebStreamParseResult::NotAContainer)
            m_HeaderExamined = true;
        else if (result == WebStreamParseResult::Parsed)
        {
            const std::string url = m_Cached ? GetUrl() : std::string();
            m_WebStream = new WebStream(m_Cached ? url.c_str() : nullptr, m_Cached ? m_CacheVersion : 0,
                                        m_ExpectedCRC, m_WebStreamOptions);
            m_WebStream->SetThreadPriority(m_ThreadPriority);
            m_WebStream->Retain();
            m_HeaderExamined = true;
        }
    }
    if (!m_WebStream)
        return;
    LockPartialData();
    const size_t size = GetPartialSize();
    // The partial data never shrink; a platform that restarts its buffer
    // would otherwise hand a negative length.
    if (size >= m_BytesFed)
    {
        m_WebStream->FeedDownloadedData(GetPartialData() + m_BytesFed, size - m_BytesFed, last);
        m_BytesFed = uint32_t(size);
    }
    UnlockPartialData();
}

// --- Time left -----------------------------------------------------------------------

double WWW::CalculateEta(int64_t downloadedBytes, int64_t totalBytes, double startTimeSeconds)
{
    const double remaining = totalBytes > downloadedBytes ? double(totalBytes - downloadedBytes) : 0.0;
    double elapsed = GetWWWServices().GetTimeSinceStartup() - startTimeSeconds;
    if (!(elapsed >= 0.1))
        elapsed = 0.1;
    if (downloadedBytes <= 0)
        return std::numeric_limits<double>::infinity();
    return remaining / (double(downloadedBytes) / elapsed);
}

// --- Waiting for completion ------------------------------------------------------------

void WWW::Abort()
{
    if (m_Aborted || IsDone())
        return;
    m_Aborted = true;
    Cancel();
}

struct WWW::DoneWait
{
    WWW* request;  // one reference held
    DoneCallback callback;
    Object* target;
    void* userData;
    DoneCleanup cleanup;
    WaitWanted wanted;  // may be null: always wanted
};

bool WWW::CallWhenDone(WWW* request, DoneCallback callback, Object* target, void* userData, DoneCleanup cleanup,
                       WaitWanted wanted)
{
    request->Retain();
    DoneWait* wait = new DoneWait{request, callback, target, userData, cleanup, wanted};
    return GetWWWServices().CallDelayed(&WWW::CallWhenDoneUpdate, target, 0.0f, wait, kCallWhenDoneRepeatRate,
                                        &WWW::CallWhenDoneCleanup, kCallWhenDoneMode);
}

bool WWW::IsWait(void* userData, void* wait)
{
    return userData == wait;
}

void WWW::CallWhenDoneUpdate(Object* target, void* userData)
{
    DoneWait* wait = static_cast<DoneWait*>(userData);
    // The target may die in the callback; the cancel needs only its id.
    const int32_t targetId = target ? target->GetInstanceId() : 0;
    // A waiter that gave up (a stopped coroutine) would otherwise hold the
    // request, and itself, for as long as the download runs, or for good.
    if (wait->wanted && !wait->wanted(wait->userData))
    {
        GetWWWServices().CancelCallDelayed(targetId, &WWW::CallWhenDoneUpdate, &WWW::IsWait, wait);
        return;
    }
    // An aborted request may never become done: its waiter goes on as if it
    // had, rather than waiting for good.
    if (!wait->request->IsRequestDone() && !wait->request->IsAborted())
        return;
    if (wait->callback)
        wait->callback(target, wait->userData);
    GetWWWServices().CancelCallDelayed(targetId, &WWW::CallWhenDoneUpdate, &WWW::IsWait, wait);
}

void WWW::CallWhenDoneCleanup(void* userData)
{
    DoneWait* wait = static_cast<DoneWait*>(userData);
    wait->request->Release();
    if (wait->cleanup)
        wait->cleanup(wait->userData);
    delete wait;
}
