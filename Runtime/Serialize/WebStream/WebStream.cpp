/*
 * Moves downloaded bytes through a bounded queue of chunks from the feeding thread to the decoding
 * thread, and publishes the result to the main thread. The decoder parses the header out of the
 * first chunk, picks a file stream to match it and feeds that stream the payload until the queue
 * is empty and the download complete. Update compares the decoded size with the ends of the levels
 * and sets the ready state. The queue has its own lock; the list lock covers the replacing of the
 * file stream, and atomic flags carry the rest of the state between the threads.
 */
#include "Runtime/Serialize/WebStream/WebStream.h"

#include <cstring>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/WebStream/CompressedFileStream.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/FileStreamDiskCache.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"

namespace
{
/// The list of live streams; its lock also guards every stream's reference
/// count and the creation of file streams.
struct StreamList
{
    // Must be recursive: UpdateAllWebStreams holds it while Update locks it again, and Update may
    // go on to LeaveStreamList, which locks it a third time.
    Mutex mutex;
    WebStream* head = nullptr;
    int count = 0;
};

StreamList& GetStreamList()
{
    static StreamList* list = new StreamList;  // lives to shut-down
    return *list;
}

// Chunk buffers shared by the streams of the process, so that a steady download reuses a few
// buffers instead of allocating 128 KiB for every chunk.
struct SpareChunks
{
    Mutex mutex;
    std::vector<uint8_t*> buffers;
};

SpareChunks& GetSpareChunks()
{
    static SpareChunks* spare = new SpareChunks;
    return *spare;
}
}  // namespace

WebStream::WebStream(const char* cacheName, uint32_t cacheVersion, uint32_t expectedCRC)
    : WebStream(cacheName, cacheVersion, expectedCRC, Options{})
{
}

WebStream::WebStream(const char* cacheName, uint32_t cacheVersion, uint32_t expectedCRC, const Options& options)
    : m_CacheName(cacheName ? cacheName : ""),
      m_HasCacheName(cacheName && *cacheName),
      m_CacheVersion(cacheVersion),
      m_ExpectedCRC(expectedCRC),
      m_Sleeper(options.sleeper)
{
    {
        StreamList& list = GetStreamList();
        MutexLock lock(list.mutex);
        m_Next = list.head;
        if (list.head)
            list.head->m_Previous = this;
        list.head = this;
        m_Listed = true;
        ++list.count;
    }
    // The thread starts last, when the members it works on are initialised and the stream is in
    // the list.
    if (options.startThread)
    {
        m_Thread = std::make_unique<Thread>();
        m_Thread->SetName("WebStream decoder");
        m_Thread->Run(&WebStream::DecodeThread, this);
    }
}

WebStream::~WebStream()
{
    // The stop flag ends the decoding loop at its next look, also when the download never
    // completed. The thread must be gone before the file stream and the queue are taken apart,
    // since it uses both without further checks.
    m_Stop.store(true, std::memory_order_release);
    if (m_Thread)
        m_Thread->WaitForExit(true);
    // The files read from the blocks that go with the file stream.
    UnloadFilesFromPersistentManager();
    delete m_FileStream.exchange(nullptr);
    for (Chunk& chunk : m_Queue)
        ReturnChunk(chunk.buffer);
    m_Queue.clear();
    m_Thread.reset();
    LeaveStreamList();
}

void WebStream::Retain()
{
    MutexLock lock(GetStreamList().mutex);
    ++m_ReferenceCount;
}

void WebStream::Release()
{
    {
        MutexLock lock(GetStreamList().mutex);
        // The count is not lowered on the last release. A stream that was never retained has the
        // count 0 and is destroyed by its first Release as well.
        if (m_ReferenceCount > 1)
        {
            --m_ReferenceCount;
            return;
        }
    }
    // Destroyed outside the list lock: the decoding thread may be waiting
    // for that lock to create its file stream while the destructor joins it.
    delete this;
}

void WebStream::LeaveStreamList()
{
    StreamList& list = GetStreamList();
    MutexLock lock(list.mutex);
    // Update takes a stream out once its levels are all available, and the destructor calls this
    // again. The flag makes the second call do nothing; without it the cleared links would reset
    // the head of the list.
    if (!m_Listed)
        return;
    if (m_Previous)
        m_Previous->m_Next = m_Next;
    else
        list.head = m_Next;
    if (m_Next)
        m_Next->m_Previous = m_Previous;
    m_Previous = m_Next = nullptr;
    m_Listed = false;
    --list.count;
}

bool WebStream::IsInStreamList() const
{
    MutexLock lock(GetStreamList().mutex);
    return m_Listed;
}

std::string WebStream::GetError() const
{
    MutexLock lock(m_ErrorMutex);
    return m_ErrorMessage;
}

void WebStream::Fail(const std::string& message)
{
    {
        MutexLock lock(m_ErrorMutex);
        // The first message is kept, because later errors tend to follow from it. It is stored
        // before the flag is raised, so a thread that sees HasError can already read the text.
        if (m_ErrorMessage.empty())
            m_ErrorMessage = message;
    }
    m_Error.store(true, std::memory_order_release);
}

void WebStream::Sleep()
{
    if (m_Sleeper)
        m_Sleeper->Sleep(kChunkWaitSeconds);
    else
        SleepSeconds(kChunkWaitSeconds);
}

void WebStream::SetThreadPriority(int priority)
{
    if (m_Thread)
        m_Thread->SetPriority(priority);
}

void WebStream::SetLoadFilesIntoPersistentManager(const std::string& bundleName)
{
    // Update reads both fields, so this has to be called before the pass that counts the last
    // level. After that pass Update returns early and opens no more files. Streams that write into
    // the disk cache do not open files here at all.
    m_BundleName = bundleName;
    m_LoadFiles = true;
}

// --- Feeding ------------------------------------------------------------------

uint8_t* WebStream::ObtainChunk()
{
    for (;;)
    {
        // The place is claimed first and checked afterwards, in one atomic step. With 8 chunks
        // outstanding the sum is 9 and the feeder goes on; with 9 it is 10, and the claim is taken
        // back before the sleep so that failed tries do not add up. The chunk being decoded still
        // counts.
        if (m_Outstanding.fetch_add(1, std::memory_order_acq_rel) + 1 <= kMaxWaitingChunks)
            break;
        m_Outstanding.fetch_sub(1, std::memory_order_acq_rel);
        // A decoder that stopped will never make room again.
        if (HasError() || m_Stop.load(std::memory_order_acquire) || IsFinished())
            return nullptr;
        Sleep();
    }
    {
        SpareChunks& spare = GetSpareChunks();
        MutexLock lock(spare.mutex);
        if (!spare.buffers.empty())
        {
            uint8_t* buffer = spare.buffers.back();
            spare.buffers.pop_back();
            return buffer;
        }
    }
    uint8_t* buffer = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(kChunkSize, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory));
    if (!buffer)
        m_Outstanding.fetch_sub(1, std::memory_order_acq_rel);
    return buffer;
}

void WebStream::ReturnChunk(uint8_t* buffer)
{
    {
        SpareChunks& spare = GetSpareChunks();
        MutexLock lock(spare.mutex);
        // At most 4 buffers, 512 KiB in all, are kept; further ones go back to the memory manager.
        // The outstanding count is left to the caller.
        if (spare.buffers.size() < size_t(kMaxSpareChunks))
        {
            spare.buffers.push_back(buffer);
            return;
        }
    }
    GetMemoryManager().FreeMemory(buffer, kMemFile);
}

void ReleaseSpareWebStreamChunks()
{
    // The pool stays usable afterwards, and a stream that returns a chunk later fills it again. To
    // leave nothing behind, call this when the streams are gone.
    SpareChunks& spare = GetSpareChunks();
    MutexLock lock(spare.mutex);
    for (uint8_t* buffer : spare.buffers)
        GetMemoryManager().FreeMemory(buffer, kMemFile);
    spare.buffers.clear();
}

void WebStream::FeedDownloadedData(const uint8_t* bytes, size_t length, bool last)
{
    // Small deliveries are packed into full chunks. 200000 bytes fed to an empty queue make one
    // chunk of 131072 and one of 68928; the next delivery first adds up to 62144 bytes to the
    // second. The tail is filled under the queue lock, because the decoder could otherwise take it
    // in the middle of the copy.
    while (length > 0)
    {
        {
            MutexLock lock(m_QueueMutex);
            if (!m_Queue.empty() && m_Queue.back().fill < kChunkSize)
            {
                Chunk& tail = m_Queue.back();
                const size_t piece = length < kChunkSize - tail.fill ? length : kChunkSize - tail.fill;
                std::memcpy(tail.buffer + tail.fill, bytes, piece);
                tail.fill += piece;
                bytes += piece;
                length -= piece;
                continue;
            }
        }
        uint8_t* buffer = ObtainChunk();
        if (!buffer)
            return;  // the decoder failed or stopped; the rest is of no use
        const size_t piece = length < kChunkSize ? length : kChunkSize;
        // The new buffer is not in the queue yet, so this copy needs no lock.
        std::memcpy(buffer, bytes, piece);
        bytes += piece;
        length -= piece;
        MutexLock lock(m_QueueMutex);
        m_Queue.push_back({piece, buffer});
    }
    if (last)
    {
        // Set under the queue lock and after the last bytes were queued. A decoder that sees the
        // flag together with an empty queue therefore knows that nothing more will come. A call
        // with length 0 can be used just to mark the end.
        MutexLock lock(m_QueueMutex);
        m_DownloadComplete.store(true, std::memory_order_release);
    }
}

// --- Decoding -----------------------------------------------------------------

int WebStream::DecodeThread(void* self)
{
    WebStream& stream = *static_cast<WebStream*>(self);
    while (!stream.m_Stop.load(std::memory_order_acquire))
    {
        const DecodeStep step = stream.RunDecodeStep();
        if (step == DecodeStep::Ended)
            break;
        if (step == DecodeStep::Waiting)
            stream.Sleep();
    }
    // A stopped loop never reaches CompleteDecoding, so the file stream is finished here.
    // FinishFileStream ignores the call if that has already happened.
    if (stream.m_Stop.load(std::memory_order_acquire))
        stream.FinishFileStream();
    return 0;
}

WebStream::DecodeStep WebStream::RunDecodeStep()
{
    if (m_Stop.load(std::memory_order_acquire) || IsFinished())
        return DecodeStep::Ended;
    Chunk chunk;
    {
        MutexLock lock(m_QueueMutex);
        const bool complete = m_DownloadComplete.load(std::memory_order_acquire);
        if (m_Queue.empty())
        {
            if (!complete)
                return DecodeStep::Waiting;
        }
        else
        {
            // Before the end of the download only full chunks are decoded.
            if (!complete && m_Queue.front().fill < kChunkSize)
                return DecodeStep::Waiting;
            chunk = m_Queue.front();
            m_Queue.pop_front();
        }
    }
    // No buffer means that the queue was empty and the download complete, which is the regular end
    // of the decoding.
    if (!chunk.buffer)
    {
        CompleteDecoding();
        return DecodeStep::Ended;
    }
    const bool processed = ProcessChunk(chunk.buffer, chunk.fill);
    // The buffer goes back to the pool before the count drops, so a feeder that was waiting for a
    // place can pick it up instead of allocating one.
    ReturnChunk(chunk.buffer);
    m_Outstanding.fetch_sub(1, std::memory_order_acq_rel);
    return processed ? DecodeStep::Processed : DecodeStep::Ended;
}

bool WebStream::CreateFileStream()
{
    MutexLock lock(GetStreamList().mutex);
    // A cached download writes its files into the disk cache; a stored one
    // only when its size is declared, since the cache must make room first.
    const bool cached = HasCacheName();
    FileStream* stream = nullptr;
    if (m_Header.compressed)
    {
        if (cached)
            stream = new CompressedFileStreamDiskCache(m_CacheName, m_CacheVersion);
        else
            stream = new CompressedFileStreamMemory();
    }
    else if (m_Header.formatVersion >= 2)
    {
        // The whole file's size less the header's; a size below the header's
        // would wrap into a huge payload.
        if (m_Header.completeFileSize < m_Header.headerSize)
        {
            Fail(kWebStreamBadFileLength);
            return false;
        }
        // A complete size of 1000 with a header of 60 bytes leaves a payload of 940.
        const uint64_t payloadSize = m_Header.completeFileSize - m_Header.headerSize;
        std::string tooLarge;
        if (IsWebStreamPayloadTooLarge(payloadSize, tooLarge))
        {
            Fail(tooLarge);
            return false;
        }
        if (cached)
            stream = new UncompressedFileStreamDiskCache(payloadSize, m_CacheName, m_CacheVersion);
        else
            stream = new UncompressedFileStream(payloadSize, true);
    }
    else
    {
        ClearCacheName();
        stream = new UncompressedFileStream(0, false);  // the payload is whatever arrives
    }
    // The CRC is set before the pointer is published and before any data are fed. The release
    // store also makes m_Header visible to a thread that loads the pointer with acquire, which
    // Update relies on.
    stream->SetExpectedCRC(m_ExpectedCRC);
    m_FileStream.store(stream, std::memory_order_release);
    return true;
}

void WebStream::ClearCacheName()
{
    // The string belongs to the decoding thread; other threads ask the atomic flag instead.
    m_CacheName.clear();
    m_HasCacheName.store(false, std::memory_order_release);
}

bool WebStream::RetryInMemory()
{
    {
        // The main thread's pass holds the list lock while it looks at the
        // file stream, so the stream can go here.
        MutexLock lock(GetStreamList().mutex);
        delete m_FileStream.exchange(nullptr, std::memory_order_acq_rel);
        // Without this CreateFileStream would choose the disk variant again. Until it stores the
        // new stream the pointer is null, and Update returns early on that.
        ClearCacheName();
    }
    return CreateFileStream();
}

bool WebStream::ProcessChunk(const uint8_t* bytes, size_t length)
{
    if (!IsHeaderParsed())
    {
        WebStreamHeader header;
        // The parser gets the first chunk and no second try, so the header has to fit into 131072
        // bytes. That is also why a partly filled chunk is held back until the download has ended.
        if (ParseWebStreamHeader(bytes, length, header) != WebStreamParseResult::Parsed)
        {
            Fail(kWebStreamCantParseHeader);
            m_Stop.store(true, std::memory_order_release);
            return false;
        }
        m_Header = std::move(header);
        // What follows the header in the first chunk is payload already: a header of 60 bytes in a
        // full chunk leaves 131012 bytes to feed.
        bytes += m_Header.headerSize;
        length -= m_Header.headerSize;
        m_HeaderParsed.store(true, std::memory_order_release);
    }
    const bool createdNow = !GetFileStream();
    if (createdNow && !CreateFileStream())
        return false;
    GetFileStream()->FeedData(bytes, length);
    // A disk cache that failed on its very first chunk (no room, no file it
    // could write) leaves the download to the memory variant.
    if (GetFileStream()->HasError() && createdNow && HasCacheName() && GetFileStream()->CanRetryInMemory())
    {
        if (!RetryInMemory())
            return false;
        // The same bytes are fed again, which works for the first chunk alone: the buffers of
        // earlier chunks have been given back by the time a later one is decoded.
        GetFileStream()->FeedData(bytes, length);
    }
    FileStream& stream = *GetFileStream();
    if (stream.HasError())
    {
        Fail(stream.GetError());
        FinishFileStream();
        return false;
    }
    // Counts payload bytes as they were downloaded, without the header.
    m_BytesFed.fetch_add(uint32_t(length), std::memory_order_acq_rel);
    return true;
}

void WebStream::FinishFileStream()
{
    FileStream* stream = GetFileStream();
    if (stream && !m_FileStreamFinished)
    {
        // Finish must run once per stream, though the failing, the completing and the stopped path
        // can each lead here. The flag is not atomic, as these paths run on the thread that
        // decodes.
        m_FileStreamFinished = true;
        stream->Finish();
    }
}

void WebStream::CompleteDecoding()
{
    FileStream* stream = GetFileStream();
    if (!stream)
    {
        // The download ended before a header could be read.
        Fail(kWebStreamCantParseHeader);
        m_Finished.store(true, std::memory_order_release);
        return;
    }
    if (stream->GetProcessedSize() != stream->GetExpectedSize() && !HasError())
    {
        Fail(kWebStreamBadFileLength);
        m_Finished.store(true, std::memory_order_release);
        FinishFileStream();
        return;
    }
    FinishFileStream();
    if (stream->HasError())
        Fail(stream->GetError());
    // A level that must be complete before the container is ready but ends
    // past the payload would leave the download waiting for ever.
    const uint32_t before = m_Header.levelsBeforeStreaming;
    // With two levels required, a second level that ends at 5000 and a payload of 4000 bytes,
    // Update would never count that level, so the stream fails here instead.
    if (!HasError() && before > 0 && m_Header.levels[before - 1].uncompressedEnd > stream->GetProcessedSize())
        Fail(kWebStreamBadFileLength);
    // Set after Finish and the checks, because loading with an expected CRC, the disk cache branch
    // of Update and IsDone wait for this flag.
    m_Finished.store(true, std::memory_order_release);
}

// --- The main thread's side -----------------------------------------------------

bool WebStream::IsDone() const
{
    if (HasError())
        return true;
    // Without an expected CRC the stream can be done while later levels are still being decoded.
    // The ready state changes in Update alone, so apart from errors a pass is needed before this
    // turns true.
    if (m_ExpectedCRC == 0 || IsFinished())
        return IsReady();
    return false;
}

void WebStream::WaitAndUpdate()
{
    // Waits until the decoding has ended, so the calling thread must not be the one that still has
    // to feed the rest of the download.
    if (m_Thread)
        m_Thread->WaitForExit(false);
    Update();
}

void WebStream::Update()
{
    // The decoding thread may replace its file stream under this lock.
    MutexLock listLock(GetStreamList().mutex);
    if (HasError())
        return;
    FileStream* stream = GetFileStream();
    if (!stream)
        return;
    const int count = int(m_Header.levels.size());
    // A container without levels has nothing to wait for but its end.
    const bool levelless = count == 0 && IsFinished() && !IsReady();
    if (m_LevelsAvailable >= count && !levelless)
        return;

    // With levels ending at 1000, 3000 and 9000 and 3500 bytes decoded, the index moves to 2. A
    // pass that completes no new level ends below.
    const uint64_t processed = stream->GetProcessedSize();
    int index = m_LevelsAvailable;
    while (index < count && processed >= m_Header.levels[size_t(index)].uncompressedEnd)
        ++index;
    if (index == m_LevelsAvailable && !levelless)
        return;

    const int kind = stream->GetKind();
    if (kind == FileStream::kCompressedDiskCache || kind == FileStream::kUncompressedDiskCache)
    {
        // The contained files are moved into place by Finish, so no level counts before the
        // decoding is over.
        if (!IsFinished())
            return;
    }
    else
    {
        // With an expected CRC, files for the persistent manager wait until
        // the check has run, so that damaged data never reach it.
        if (m_LoadFiles && m_ExpectedCRC != 0 && !IsFinished())
            return;
        if (!stream->ReadDirectory(true))
            return;
        if (m_LoadFiles)
            LoadFilesIntoPersistentManager(*stream);
    }
    // Stored only now: the returns above leave the old count in place, so the next pass finds the
    // same levels again and repeats the attempt.
    m_LevelsAvailable = index;
    m_Ready.store(m_LevelsAvailable >= int(m_Header.levelsBeforeStreaming), std::memory_order_release);
    if (m_LevelsAvailable >= count)
        LeaveStreamList();
}

void WebStream::LoadFilesIntoPersistentManager(FileStream& stream)
{
    PersistentManager& manager = GetPersistentManager();
    manager.Lock();
    {
        MutexLock entries(stream.GetEntriesMutex());
        for (const FileStreamEntry& entry : stream.GetEntries())
        {
            // Runs again whenever more levels complete. Entries without blocks are passed over,
            // and files opened by an earlier pass are skipped by the check below. Only paths that
            // this stream opened itself are remembered, so it never unloads a file opened by
            // someone else.
            if (!entry.blocks)
                continue;
            const std::string path = MakeMemoryFilePath(m_BundleName, entry.name);
            if (!manager.IsStreamLoaded(path) && manager.LoadFromMemory(path, entry.blocks, entry.start, entry.end))
                m_LoadedPaths.push_back(path);
        }
    }
    manager.Unlock();
}

void WebStream::UnloadFilesFromPersistentManager()
{
    if (m_LoadedPaths.empty())
        return;
    // A manager destroyed first took the files with it.
    if (PersistentManager* manager = GetPersistentManagerPtr())
    {
        manager->Lock();
        for (const std::string& path : m_LoadedPaths)
            manager->UnloadStream(path);
        manager->Unlock();
    }
    m_LoadedPaths.clear();
}

void UpdateAllWebStreams()
{
    StreamList& list = GetStreamList();
    MutexLock lock(list.mutex);
    for (WebStream* stream = list.head; stream;)
    {
        // Read before the update, because a stream that leaves the list has its links cleared.
        WebStream* next = stream->m_Next;
        stream->Update();  // may leave the list (the lock is recursive)
        stream = next;
    }
}

int GetWebStreamCount()
{
    StreamList& list = GetStreamList();
    MutexLock lock(list.mutex);
    // Streams whose levels are all available have left the list and are not counted, even while
    // they are still referenced.
    return list.count;
}
