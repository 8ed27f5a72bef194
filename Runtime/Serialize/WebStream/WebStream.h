#pragma once
// One download of a web-stream container. The request feeds the downloaded
// bytes in from its delivery thread; the stream's own decoding thread parses
// the header and decodes the payload into memory blocks, 128 KiB chunk by
// chunk; the main thread's per-frame pass counts the complete levels, reads
// the directory and (when asked to) hands the contained serialized files to
// the persistent manager. A stream with a cache name (a cached request's
// URL) writes the contained files into the asset cache instead, and decodes
// into memory after all when the cache fails on the first chunk.
//
// The feeder never lets more than 9 chunks wait: it sleeps in steps of
// 0.05 s while the decoder lags, and the decoder sleeps as long between looks
// at an empty or partly filled queue. Both sleeps go through a WebStreamSleeper
// so that tests take no real time.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

class FileStream;

/// The 0.05 s waits of the feeder and the decoder.
class WebStreamSleeper
{
public:
    virtual ~WebStreamSleeper() = default;
    /// Called from the feeding thread and from the decoding thread.
    virtual void Sleep(double seconds) = 0;
};

class WebStream
{
public:
    static constexpr size_t kChunkSize = 131072;
    static constexpr int kMaxWaitingChunks = 9;
    static constexpr int kMaxSpareChunks = 4;
    static constexpr double kChunkWaitSeconds = 0.05;

    struct Options
    {
        /// Null: the process clock's sleep (SleepSeconds).
        WebStreamSleeper* sleeper = nullptr;
        /// False leaves decoding to whoever calls RunDecodeStep (tests).
        bool startThread = true;
    };

    enum class DecodeStep
    {
        Processed,  // one chunk was decoded
        Waiting,    // nothing to do until more data arrive
        Ended,      // the decoding is over (finished, failed or stopped)
    };

    /// cacheName may be null. The reference count starts at 0; the creator
    /// retains the stream.
    WebStream(const char* cacheName, uint32_t cacheVersion, uint32_t expectedCRC);
    WebStream(const char* cacheName, uint32_t cacheVersion, uint32_t expectedCRC, const Options& options);
    WebStream(const WebStream&) = delete;
    WebStream& operator=(const WebStream&) = delete;

    void Retain();
    /// Destroys the stream when the count is at 1 or below.
    void Release();

    /// Hands over the next downloaded bytes; last marks the end of the
    /// download. Blocks while 9 chunks wait, unless the stream failed.
    void FeedDownloadedData(const uint8_t* bytes, size_t length, bool last);

    /// True on error; otherwise the ready state, but with an expected CRC
    /// only once the decoding has finished.
    bool IsDone() const;
    /// The per-frame pass (main thread).
    void Update();
    /// Waits for the decoding thread to end, then runs one pass. The thread
    /// ends by itself once the download is complete and every chunk is done.
    void WaitAndUpdate();

    /// One pass of the decoding loop, as the decoding thread runs it.
    DecodeStep RunDecodeStep();

    /// From now on the per-frame pass opens every listed file with the
    /// persistent manager as "archive:/<bundleName>/<file name>". Those files
    /// read straight out of this stream's blocks, so the stream unloads the
    /// ones it opened when it is destroyed; their objects that are alive stay,
    /// and the ones that were never loaded can no longer be.
    void SetLoadFilesIntoPersistentManager(const std::string& bundleName);
    void SetThreadPriority(int priority);

    bool HasError() const { return m_Error.load(std::memory_order_acquire); }
    std::string GetError() const;
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    /// Valid once IsHeaderParsed().
    const WebStreamHeader& GetHeader() const { return m_Header; }
    int GetLevelsAvailable() const { return m_LevelsAvailable; }
    uint32_t GetBytesFed() const { return m_BytesFed.load(std::memory_order_acquire); }
    uint32_t GetExpectedCRC() const { return m_ExpectedCRC; }
    /// Read on the decoding thread only: the stream clears it when the disk
    /// cache fails and it falls back to memory.
    const std::string& GetCacheName() const { return m_CacheName; }
    /// Whether the stream still decodes into the disk cache (any thread).
    bool HasCacheName() const { return m_HasCacheName.load(std::memory_order_acquire); }
    /// Null until the header has been parsed.
    FileStream* GetFileStream() const { return m_FileStream.load(std::memory_order_acquire); }
    /// Chunks handed over and not yet decoded.
    int GetOutstandingChunks() const { return m_Outstanding.load(std::memory_order_acquire); }
    bool IsInStreamList() const;

private:
    friend void UpdateAllWebStreams();
    ~WebStream();

    struct Chunk
    {
        size_t fill = 0;
        uint8_t* buffer = nullptr;
    };

    static int DecodeThread(void* self);
    uint8_t* ObtainChunk();
    static void ReturnChunk(uint8_t* buffer);
    bool ProcessChunk(const uint8_t* bytes, size_t length);
    bool CreateFileStream();
    bool RetryInMemory();
    void ClearCacheName();
    void CompleteDecoding();
    void FinishFileStream();
    void Fail(const std::string& message);
    void LoadFilesIntoPersistentManager(FileStream& stream);
    void UnloadFilesFromPersistentManager();
    void LeaveStreamList();
    void Sleep();

    // The process-wide list of live streams (guarded by the list lock).
    WebStream* m_Previous = nullptr;
    WebStream* m_Next = nullptr;
    bool m_Listed = false;

    std::atomic<int> m_Outstanding{0};
    std::string m_CacheName;
    std::atomic<bool> m_HasCacheName{false};
    uint32_t m_CacheVersion = 0;
    int m_LevelsAvailable = 0;
    std::atomic<uint32_t> m_BytesFed{0};
    uint32_t m_ExpectedCRC = 0;

    bool m_LoadFiles = false;
    std::atomic<bool> m_Ready{false};
    std::atomic<bool> m_HeaderParsed{false};
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_DownloadComplete{false};
    std::atomic<bool> m_Finished{false};
    std::atomic<bool> m_Error{false};
    bool m_FileStreamFinished = false;
    std::string m_ErrorMessage;
    mutable Mutex m_ErrorMutex;
    std::string m_BundleName;
    /// The paths this stream opened with the persistent manager (main thread).
    std::vector<std::string> m_LoadedPaths;

    WebStreamHeader m_Header;

    WebStreamSleeper* m_Sleeper = nullptr;
    std::unique_ptr<Thread> m_Thread;
    std::atomic<FileStream*> m_FileStream{nullptr};
    std::deque<Chunk> m_Queue;
    Mutex m_QueueMutex;

    int m_ReferenceCount = 0;
};

/// The per-frame pass over every listed stream (the player loop's call).
void UpdateAllWebStreams();
/// How many streams are in the process-wide list.
int GetWebStreamCount();
/// Frees the spare chunk buffers (engine shut-down).
void ReleaseSpareWebStreamChunks();
