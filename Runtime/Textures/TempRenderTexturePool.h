#pragma once
// TempRenderTexturePool: render textures for short-lived use (image
// effects, grab passes, intermediate camera targets), handed out and taken
// back so that the same surfaces serve frame after frame. A returned buffer
// waits in the idle list; a request takes the oldest idle buffer that
// matches every property, or makes a new one named "TempBuffer %d". The
// frame loop's collection destroys buffers idle for more than 15 frames.
//
// Entries name buffers by instance id, so a buffer destroyed elsewhere is
// skipped. One program-wide pool; main thread only, not locked.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/MemoryPool.h"

class RenderTexture;
enum RenderTextureFormat : int;

/// Bits of the flags of GetTempBuffer.
enum TempBufferFlags : uint32_t
{
    kTempBufferCubemap = 1u << 0,
    kTempBufferDiscardContents = 1u << 1,  // a reused buffer's contents are discarded, and it gets the hint
    kTempBufferPoolFlag = 1u << 2,         // a separate class of buffers
};

/// How a buffer reads and writes colours.
enum TempBufferReadWrite : int
{
    kTempBufferFollowProject = 0,  // sRGB while the project renders in linear space
    kTempBufferLinear = 1,
    kTempBufferSRGB = 2,
};

class TempRenderTexturePool
{
public:
    TempRenderTexturePool();
    ~TempRenderTexturePool();
    TempRenderTexturePool(const TempRenderTexturePool&) = delete;
    TempRenderTexturePool& operator=(const TempRenderTexturePool&) = delete;

    /// A buffer of the size and formats; width or height 0 or less takes the
    /// current camera's pixel size. Null, without a message, for a cube
    /// that is not square and a power of two, an anti-aliasing other than
    /// 1, 2, 4 or 8, or no size and no camera.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, RenderTextureFormat colorFormat,
                                 uint32_t flags = 0, int readWriteMode = kTempBufferFollowProject,
                                 int antiAliasing = 1);
    /// Gives a buffer back; one that was not handed out is complained about.
    void ReleaseTempBuffer(RenderTexture* texture);
    /// One frame older: idle buffers older than maximumAge frames go.
    void GarbageCollect(int maximumAge);
    /// Destroys every buffer, handed out or idle.
    void DestroyAll();

    int GetCreatedCount() const { return m_CreatedCount; }
    int GetFrameCounter() const { return m_FrameCounter; }
    size_t GetIdleCount() const { return m_IdleCount; }
    size_t GetTakenCount() const { return m_Taken.size(); }

private:
    struct IdleEntry
    {
        IdleEntry* prev;
        IdleEntry* next;
        int32_t frameStamp;
        int32_t instanceId;
    };
    void AppendIdle(int32_t frameStamp, int32_t instanceId);
    void RemoveIdle(IdleEntry* entry);
    bool IsTaken(int32_t instanceId) const;
    void AddTaken(int32_t instanceId);
    void RemoveTaken(int32_t instanceId);

    MemoryPool m_EntryPool;
    IdleEntry* m_IdleHead = nullptr;  // oldest
    IdleEntry* m_IdleTail = nullptr;
    size_t m_IdleCount = 0;
    std::vector<int32_t> m_Taken;  // ascending; its capacity stays, so the steady state allocates nothing
    int32_t m_CreatedCount = 0;
    int32_t m_FrameCounter = 0;
};

/// The program's pool, made on first use when start-up has not made it.
TempRenderTexturePool& GetTempRenderTexturePool();
void CreateTempRenderTexturePool();
/// Destroys every buffer and the pool.
void DestroyTempRenderTexturePool();
