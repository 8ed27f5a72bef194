#pragma once
// WWW: the platform-independent half of a web request. The platform's
// request drives the connection and keeps the downloaded bytes; this base
// holds the reference count, the web stream a container download is fed to,
// the done test, the time-left estimate and the per-frame wait that lets a
// script continue once a request is done.
//
// The reference count is atomic: the script wrapper, a waiting coroutine or
// a streaming clip may drop their references from any thread. Everything
// else runs where the platform request runs its callbacks (the main thread).
//
// What this layer needs from above it (the clock since start-up and the
// delayed-call queue of the scene) comes through WWWServices, which the
// player installs at start-up and tests replace.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Core/Utilities/NonCopyable.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

class Object;

/// A delayed call's callback and the clean-up of its user data, as the
/// scene's delayed-call queue takes them.
using WWWDelayedFunction = void (*)(Object* target, void* userData);
using WWWDelayedCleanupFunction = void (*)(void* userData);
/// True for the queued calls to cancel, given (user data, argument).
using WWWDelayedPredicate = bool (*)(void* userData, void* argument);

/// The engine services a request uses that live in layers above this one.
class WWWServices
{
public:
    virtual ~WWWServices() = default;
    /// Seconds since start-up on the engine clock, the clock request start
    /// times are read from.
    virtual double GetTimeSinceStartup() = 0;
    /// Queues a call on the target, as the delayed-call queue does; false
    /// when there is no queue to take it (the clean-up has then run).
    virtual bool CallDelayed(WWWDelayedFunction callback, Object* target, float delaySeconds, void* userData,
                             float repeatRateSeconds, WWWDelayedCleanupFunction cleanup, int mode) = 0;
    /// Cancels the target's queued calls of that callback for which the
    /// predicate answers true; their clean-ups run.
    virtual void CancelCallDelayed(int32_t targetInstanceId, WWWDelayedFunction callback,
                                   WWWDelayedPredicate predicate, void* argument) = 0;
};

/// Installs the services (not owned); null restores the defaults, which read
/// the engine clock from its first query on and have no delayed-call queue.
void SetWWWServices(WWWServices* services);
WWWServices& GetWWWServices();

class WWW : private NonCopyable
{
public:
    /// The delayed-call mode of CallWhenDone: the update pass (2), never in
    /// the frame the wait was queued in (8).
    static constexpr int kCallWhenDoneMode = 10;
    /// A repeat rate that never advances the due time: the wait is looked at
    /// once in every pass.
    static constexpr float kCallWhenDoneRepeatRate = -1.0f;
    /// The decoding-thread priority a request starts with.
    static constexpr int kDefaultThreadPriority = 2;

    /// GetType's answers.
    enum Type : int
    {
        kTypePlain = 1,
        /// A cached request whose bytes scripts may reach only as an asset bundle.
        kTypeCachedAssetBundleOnly = 2,
    };

    using DoneCallback = void (*)(Object* target, void* userData);
    using DoneCleanup = void (*)(void* userData);

    // --- Reference count ---
    /// Any thread.
    void Retain();
    /// Any thread; the release that brings the count to 0 deletes the request.
    void Release();
    int GetReferenceCountForTesting() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    // --- What the platform request implements ---
    /// The downloaded bytes; valid while the request lives and is done.
    virtual const uint8_t* GetData() = 0;
    /// The bytes so far; read only between LockPartialData and UnlockPartialData.
    virtual const uint8_t* GetPartialData() const = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetPartialSize() const = 0;
    /// Seconds left, as the platform estimates them (see CalculateEta).
    virtual double GetETA() const = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    /// Asks the download to stop. A request cancelled this way may never
    /// become done: callers go through Abort, which also ends the waits.
    virtual void Cancel() = 0;
    /// 0 to 1 (more when the server sends more than it announced).
    virtual float GetProgress() const = 0;
    virtual float GetUploadProgress() const = 0;
    /// The error text, or null when there is none.
    virtual const char* GetError() = 0;
    /// Accepted and ignored: no request of this engine has an option to set.
    virtual void SetOption(int32_t value) {}
    virtual std::string GetUrl() const = 0;
    /// "name: value\n" per header of the latest response.
    virtual std::string GetResponseHeaders() const { return m_ResponseHeaders; }
    virtual bool IsDownloadDone() const = 0;
    /// Has the attached web stream complete at once and waits for it.
    virtual void FinishWebStream() = 0;
    /// False refuses scripts the bytes ("No valid crossdomain policy ...").
    virtual bool HasAccessPolicy() const { return true; }
    virtual int GetType() const { return kTypePlain; }
    /// The web stream fed from this request; null for a plain download.
    virtual WebStream* GetWebStream() const { return m_WebStream; }
    /// With a web stream, whether it still writes to the disk cache (it
    /// falls back to memory when the cache fails); otherwise as created.
    virtual bool IsCached() const;
    /// Applies to the web stream's decoding thread, now and once it exists.
    virtual void SetThreadPriority(int priority);
    virtual ~WWW();
    /// The platform's own done flag.
    virtual bool IsDone() const = 0;
    /// Called by the platform request whenever bytes arrived and once at the
    /// end (last true); the base feeds the web stream (FeedWebStreamData).
    virtual void FeedWebStream(bool last) { FeedWebStreamData(last); }
    /// The size the download will have; the base answers the web stream's
    /// complete file size once its header is known, else 0.
    virtual size_t GetExpectedSize() const { return GetWebStreamFileSize(); }

    // --- The base's own behaviour ---
    /// Decides once whether the download is a web-stream container, and from
    /// then on hands the web stream every byte not handed over yet.
    void FeedWebStreamData(bool last);
    /// With a web stream its done state (decoded, or failed), else IsDone().
    bool IsRequestDone() const;
    /// The web stream's complete file size once its header is parsed, else 0.
    size_t GetWebStreamFileSize() const;
    bool IsHeaderExamined() const { return m_HeaderExamined; }
    uint32_t GetBytesFed() const { return m_BytesFed; }
    int GetThreadPriority() const { return m_ThreadPriority; }

    /// Seconds left at the average rate since startTimeSeconds (on
    /// GetTimeSinceStartup's clock): the bytes still to come, never negative,
    /// over bytes per second, where the elapsed time counts as at least
    /// 0.1 s. Infinite while nothing has been downloaded.
    static double CalculateEta(int64_t downloadedBytes, int64_t totalBytes, double startTimeSeconds);

    /// Cancel, once, for a request not done yet, remembering that it was
    /// asked: a cancelled request may never become done, so its waits end
    /// as if it were (see CallWhenDone). Main thread.
    void Abort();
    bool IsAborted() const { return m_Aborted; }

    /// Whether a wait's waiter still wants its callback (userData as given).
    using WaitWanted = bool (*)(void* userData);

    /// Runs callback(target, userData) in the first update pass, a frame
    /// after this one at the earliest, that finds the request done or
    /// aborted (once), holding a reference to the request until then. When
    /// wanted is given and answers false in a pass, the wait is dropped
    /// without its callback. cleanup(userData) runs when the wait ends,
    /// whether it ran, was dropped or cancelled, or its target died. False
    /// when no delayed-call queue took the wait (cleanup has run).
    static bool CallWhenDone(WWW* request, DoneCallback callback, Object* target, void* userData,
                             DoneCleanup cleanup, WaitWanted wanted = nullptr);

    /// The audio clip that reads this download, or null: the clip sets it
    /// while it lives and clears it when it goes.
    void SetAudioClip(Object* clip) { m_AudioClip = clip; }
    Object* GetAudioClip() const { return m_AudioClip; }

    /// Tests decode a request's web stream without its thread; set before
    /// the first FeedWebStreamData.
    void SetWebStreamOptions(const WebStream::Options& options) { m_WebStreamOptions = options; }

protected:
    /// cached requests write a container's files into the asset cache under
    /// their URL and version; expectedCRC 0 checks nothing.
    WWW(bool cached, uint32_t cacheVersion, uint32_t expectedCRC);

    /// The platform request stores the latest response's header text here.
    std::string m_ResponseHeaders;

private:
    struct DoneWait;
    static void CallWhenDoneUpdate(Object* target, void* userData);
    static void CallWhenDoneCleanup(void* userData);
    static bool IsWait(void* userData, void* wait);

    WebStream* m_WebStream = nullptr;  // one reference held
    bool m_HeaderExamined = false;
    uint32_t m_BytesFed = 0;
    bool m_Cached = false;
    uint32_t m_CacheVersion = 0;
    uint32_t m_ExpectedCRC = 0;
    int m_ThreadPriority = kDefaultThreadPriority;
    bool m_Aborted = false;  // main thread only
    WebStream::Options m_WebStreamOptions;
    Object* m_AudioClip = nullptr;
    std::atomic<int> m_ReferenceCount{1};
};

/// Releases the request held in the slot, if any, and clears the slot.
void ReleaseWWWReference(WWW*& slot);
