/*
 * Lends memory for geometry that changes from draw to draw, uploads it and draws it. A chunk goes
 * through GetChunk, ReleaseChunk and DrawChunk in that order: the first picks a client block or a
 * buffer ring, the second trims the counts, uploads and works out channel offsets, the third binds
 * and draws. A ring normally stages writes in one CPU block and moves through several GL buffers,
 * one per commit. Transient buffers come from the same blocks and rings, so a transient request
 * must not fall between GetChunk and ReleaseChunk.
 */
#include "Runtime/GfxDevice/GLES/DynamicGLES2VBO.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

namespace
{
constexpr int kAlignment = 32;

// Works for a multiple that is not a power of two as well; it must not be zero. RoundUp(1025,
// 1024) gives 2048, and an exact multiple stays as it is.
constexpr uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

void* Allocate(uint64_t bytes)
{
    // Sizes are computed in 64 bits; where size_t is narrower, the cast below would cut a huge
    // request down to a small block.
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    return GetMemoryManager().AllocateMemory(size_t(bytes), kAlignment, kMemDynamicGeometry,
                                             kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void Release(void* block)
{
    GetMemoryManager().FreeMemory(block, kMemDynamicGeometry);
}

// Ring sizes: chunk requests are rounded to 1,024 bytes, so the buffers keep
// to a few recurring sizes.
constexpr uint32_t kClientVertexBytes = 8096;
constexpr uint32_t kClientIndexBytes = 4096;
constexpr uint32_t kSingleVertexBytes = 32768;
constexpr uint32_t kSingleIndexBytes = 8096;
constexpr uint32_t kSmallVertexBytes = 8096;
constexpr int kSmallVertexCount = 32;
constexpr uint32_t kSmallIndexBytes = 4096;
constexpr int kSmallIndexCount = 16;
constexpr uint32_t kLargeVertexBytes = 32768;
constexpr int kLargeVertexCount = 32;
constexpr uint32_t kLargeIndexBytes = 16384;
constexpr int kLargeIndexCount = 32;

// These two types take no indices from the caller: strips are drawn in vertex order, and quads use
// the shared index buffer built by MakeQuadIndexBuffer.
bool IsUnindexed(int primitiveType)
{
    return primitiveType == kDynamicTriangleStrip || primitiveType == kDynamicQuads;
}
}  // namespace

// --- DynamicBufferRing ---

DynamicBufferRing::DynamicBufferRing(const GraphicsCaps& caps, uint32_t target, uint32_t size, int count,
                                     bool mapped)
    : m_Caps(caps), m_Target(target), m_Mapped(mapped)
{
    const uint64_t rounded = RoundUp(size, 8);
    // A buffer that can be mapped is written in place, so only the other cases need a staging
    // block. If the allocation fails, the capacity stays as it was and GetPointer has nothing to
    // lend.
    if (!(mapped && caps.hasMapBuffer))
    {
        m_Staging = static_cast<uint8_t*>(Allocate(rounded));
        if (m_Staging != nullptr)
        {
            // Zeroed because MakeBuffers passes this block to GL as the buffers' first contents.
            std::memset(m_Staging, 0, size_t(rounded));
            m_StagingCapacity = rounded;
        }
    }
    m_Sizes.assign(size_t(count), rounded);
    m_Names.assign(size_t(count), 0);
    MakeBuffers();
}

DynamicBufferRing::~DynamicBufferRing()
{
    for (uint32_t name : m_Names)
        ForgetGLBufferAllocation(name);
    if (!m_Names.empty())
        DeleteGLBuffers(int(m_Names.size()), m_Names.data());
    Release(m_Staging);
}

void DynamicBufferRing::MakeBuffers()
{
    GLFunctions& gl = GL();
    gl.glGenBuffers(GLsizei(m_Names.size()), m_Names.data());
    // Mapped rings only get names here; their storage is set at each GetPointer or Commit.
    if (m_Mapped)
        return;
    for (size_t index = 0; index < m_Names.size(); ++index)
    {
        BindGLBuffer(m_Target, m_Names[index]);
        // GL reads m_Sizes[index] bytes from this pointer, so a staging block shorter than that
        // must not be passed. Null reserves the storage without filling it.
        const void* contents = m_StagingCapacity >= m_Sizes[index] ? m_Staging : nullptr;
        gl.glBufferData(m_Target, GLsizeiptr(m_Sizes[index]), contents, GL_STREAM_DRAW);
        RecordGLBufferAllocation(m_Names[index], m_Sizes[index], this);
    }
    // Leaves no buffer bound, since GL would read a later client-memory pointer as an offset into
    // a bound one.
    BindGLBuffer(m_Target, 0);
}

void* DynamicBufferRing::GetPointer(uint64_t bytes)
{
    // Remembered so that Commit(0) can upload the whole request.
    m_Requested = bytes;
    // Growing may move the block, so a pointer from an earlier GetPointer is no longer valid after
    // this call.
    if (m_Staging != nullptr && m_StagingCapacity < bytes)
    {
        const uint64_t grown = RoundUp(bytes, 8);
        void* moved = grown <= SIZE_MAX / 2 ? GetMemoryManager().ReallocateMemory(
                                                  m_Staging, size_t(grown), kAlignment, kMemDynamicGeometry,
                                                  kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
                                            : nullptr;
        if (moved == nullptr)
        {
            // Nothing was lent, so a following Commit(0) must not fall back on the refused size.
            m_Requested = 0;
            return nullptr;
        }
        m_Staging = static_cast<uint8_t*>(moved);
        m_StagingCapacity = grown;
    }
    GLFunctions& gl = GL();
    if (m_Mapped)
    {
        BindGLBuffer(m_Target, m_Names[0]);
        if (m_Caps.hasMapBuffer)
        {
            // Respecifying the storage with null detaches the old contents. The driver can then
            // hand out fresh memory instead of waiting for draws that still read the previous
            // data.
            gl.glBufferData(m_Target, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
            return gl.glMapBufferOES(m_Target, GL_WRITE_ONLY_OES);
        }
        // Without mapping the caller writes to the staging block; the old storage is dropped here
        // and Commit supplies the new.
        gl.glBufferData(m_Target, 0, nullptr, GL_STREAM_DRAW);
    }
    return m_Staging;
}

// Ends the loan made by GetPointer and makes the data available to draws under CurrentName. A size
// of zero stands for everything last requested.
void DynamicBufferRing::Commit(uint64_t bytes)
{
    if (bytes == 0)
        bytes = m_Requested;
    GLFunctions& gl = GL();
    if (m_Mapped)
    {
        // Bound again because GetPointer's binding may have been replaced while the caller was
        // writing, and unmapping acts on whatever is bound to the target.
        BindGLBuffer(m_Target, m_Names[0]);
        if (m_Caps.hasMapBuffer)
            gl.glUnmapBufferOES(m_Target);
        else
            gl.glBufferData(m_Target, GLsizeiptr(std::min(bytes, m_StagingCapacity)), m_Staging, GL_STREAM_DRAW);
        BindGLBuffer(m_Target, 0);
        // A mapped ring uses only its first buffer, so the position never advances.
        m_Next = 0;
        m_LastUsed = 0;
        m_Requested = 0;
        return;
    }
    // The staging block holds no more than was asked for.
    bytes = std::min(bytes, m_StagingCapacity);
    // The ring steps on with each commit, so in a ring of 32 a buffer is rewritten only after 31
    // others. This makes it less likely that GL must wait for a draw still reading it.
    m_LastUsed = m_Next;
    m_Next = m_Next + 1 < int(m_Names.size()) ? m_Next + 1 : 0;
    const uint32_t name = m_Names[size_t(m_LastUsed)];
    BindGLBuffer(m_Target, name);
    // Buffers grow one at a time, so sizes within a ring can differ. Storage that is large enough
    // is kept and only its front part is overwritten.
    if (m_Sizes[size_t(m_LastUsed)] < bytes)
    {
        gl.glBufferData(m_Target, GLsizeiptr(bytes), m_Staging, GL_STREAM_DRAW);
        m_Sizes[size_t(m_LastUsed)] = bytes;
        RecordGLBufferAllocation(name, bytes, this);
    }
    else
        gl.glBufferSubData(m_Target, 0, GLsizeiptr(bytes), m_Staging);
    BindGLBuffer(m_Target, 0);
    m_Requested = 0;
}

// Names the buffer filled by the latest Commit, so it must be read after the commit and before the
// next one. Zero, GL's name for no buffer, answers a position outside the ring.
uint32_t DynamicBufferRing::CurrentName() const
{
    return m_LastUsed >= 0 && m_LastUsed < int(m_Names.size()) ? m_Names[size_t(m_LastUsed)] : 0;
}

uint64_t DynamicBufferRing::NextSize() const
{
    return m_Sizes.empty() ? 0 : m_Sizes[size_t(m_Next)];
}

// --- DynamicGLES2VBO ---

DynamicGLES2VBO::DynamicGLES2VBO(GfxDeviceGLES20& device) : m_Device(device)
{
    const GraphicsCaps& caps = device.GetCaps();
    if (caps.drawsFromClientMemory)
    {
        GrowClientBlock(m_ClientVertices, kClientVertexBytes);
        GrowClientBlock(m_ClientIndices, kClientIndexBytes);
        // Nothing here needs a GL buffer, so all ring pointers stay null, and the methods that use
        // them test for that.
        if (caps.drawsIndicesFromClientMemory)
            return;
    }
    if (caps.useSingleDynamicBuffers)
    {
        // One buffer per target stands in the small ring's place, and the large rings stay null,
        // which makes ChooseRing return this one.
        m_SmallVertexRing =
            std::make_unique<DynamicBufferRing>(caps, GL_ARRAY_BUFFER, kSingleVertexBytes, 1, true);
        m_SmallIndexRing =
            std::make_unique<DynamicBufferRing>(caps, GL_ELEMENT_ARRAY_BUFFER, kSingleIndexBytes, 1, true);
        return;
    }
    m_SmallVertexRing =
        std::make_unique<DynamicBufferRing>(caps, GL_ARRAY_BUFFER, kSmallVertexBytes, kSmallVertexCount, false);
    m_SmallIndexRing =
        std::make_unique<DynamicBufferRing>(caps, GL_ELEMENT_ARRAY_BUFFER, kSmallIndexBytes, kSmallIndexCount, false);
    m_LargeVertexRing =
        std::make_unique<DynamicBufferRing>(caps, GL_ARRAY_BUFFER, kLargeVertexBytes, kLargeVertexCount, false);
    m_LargeIndexRing =
        std::make_unique<DynamicBufferRing>(caps, GL_ELEMENT_ARRAY_BUFFER, kLargeIndexBytes, kLargeIndexCount, false);
}

DynamicGLES2VBO::~DynamicGLES2VBO()
{
    Release(m_ClientVertices.data);
    Release(m_ClientIndices.data);
    m_SmallVertexRing.reset();
    m_LargeVertexRing.reset();
    m_SmallIndexRing.reset();
    m_LargeIndexRing.reset();
    if (m_QuadIndexBuffer != 0)
    {
        ForgetGLBufferAllocation(m_QuadIndexBuffer);
        DeleteGLBuffers(1, &m_QuadIndexBuffer);
    }
    Release(m_QuadIndices);
}

// Grows by freeing first and allocating anew: old contents are not carried over and earlier
// pointers into the block become invalid. On failure the block is left null with capacity 0.
bool DynamicGLES2VBO::GrowClientBlock(ClientBlock& block, uint64_t bytes)
{
    if (block.data != nullptr && block.capacity >= bytes)
        return true;
    Release(block.data);
    block.data = Allocate(bytes);
    block.capacity = block.data != nullptr ? bytes : 0;
    return block.data != nullptr;
}

DynamicBufferRing* DynamicGLES2VBO::ChooseRing(DynamicBufferRing* small, DynamicBufferRing* large, uint64_t bytes)
{
    // When there are no rings at all, small is null too, and callers get null back.
    if (large == nullptr)
        return small;
    // A small buffer takes requests up to half its size, while it stays
    // below half a large one.
    const uint64_t smallTwice = 2 * small->NextSize();
    const uint64_t largeSize = large->NextSize();
    // Sizes are those of the buffers to be filled next. With 8,096 and 32,768 bytes, smallTwice is
    // 16,192, which is below 16,384: a 9,216-byte request goes to the small ring, whose Commit
    // enlarges the buffer if needed, and a 17,408-byte one goes to the large ring.
    return smallTwice < bytes || smallTwice >= largeSize / 2 ? large : small;
}

bool DynamicGLES2VBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                               void** outVertices, void** outIndices)
{
    m_ChunkLent = true;
    m_PrimitiveType = primitiveType;
    m_ChannelMask = channelMask;
    m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
    // Cleared so that a chunk served from client memory, or one without indices, leaves no ring of
    // an earlier chunk for ReleaseChunk to commit.
    m_VertexRing = nullptr;
    m_IndexRing = nullptr;
    m_ChunkIndexBytes = 0;

    // 4 bytes of room past the last vertex: the pack kernels of batching
    // store a last position or normal as a whole 16-byte register.
    const uint64_t vertexBytes = RoundUp(uint64_t(m_Stride) * (maxVertices != 0 ? maxVertices : 8) + 4, 1024);
    // Kept as the bound for ReleaseChunk. With a 24-byte stride and 100 vertices, 2,404 bytes
    // round up to 3,072; a maxVertices of zero reserves room for 8.
    m_ChunkVertexBytes = vertexBytes;
    if (m_ClientVertices.data != nullptr)
    {
        if (!GrowClientBlock(m_ClientVertices, vertexBytes))
            return false;
        *outVertices = m_ClientVertices.data;
    }
    else
    {
        m_VertexRing = ChooseRing(m_SmallVertexRing.get(), m_LargeVertexRing.get(), vertexBytes);
        void* vertices = m_VertexRing != nullptr ? m_VertexRing->GetPointer(vertexBytes) : nullptr;
        if (vertices == nullptr)
            return false;
        *outVertices = vertices;
    }

    // outIndices is left untouched here, and m_ChunkIndexBytes stays 0, so ReleaseChunk trims any
    // index count to 0.
    if (maxIndices == 0 || IsUnindexed(primitiveType))
        return true;
    // Indices are 16 bits wide, hence two bytes each.
    const uint64_t indexBytes = RoundUp(uint64_t(maxIndices) * 2, 1024);
    m_ChunkIndexBytes = indexBytes;
    if (m_ClientIndices.data != nullptr)
    {
        if (!GrowClientBlock(m_ClientIndices, indexBytes))
            return false;
        *outIndices = m_ClientIndices.data;
        return true;
    }
    m_IndexRing = ChooseRing(m_SmallIndexRing.get(), m_LargeIndexRing.get(), indexBytes);
    void* indices = m_IndexRing != nullptr ? m_IndexRing->GetPointer(indexBytes) : nullptr;
    if (indices == nullptr)
        return false;
    *outIndices = indices;
    return true;
}

void DynamicGLES2VBO::ReleaseChunk(uint32_t vertexCount, uint32_t indexCount)
{
    m_ChunkLent = false;
    // What was written cannot pass what was lent; more would be read past
    // the staging or client block.
    if (m_Stride != 0)
        vertexCount = uint32_t(std::min<uint64_t>(vertexCount, m_ChunkVertexBytes / m_Stride));
    // The same bound for indices: a 1,024-byte loan holds at most 512.
    indexCount = uint32_t(std::min<uint64_t>(indexCount, m_ChunkIndexBytes / 2));
    m_LastVertexCount = vertexCount;
    m_LastIndexCount = indexCount;

    if (m_ClientVertices.data == nullptr && m_VertexRing != nullptr)
        m_VertexRing->Commit(uint64_t(vertexCount) * m_Stride);
    if (m_ClientIndices.data == nullptr && m_IndexRing != nullptr)
        m_IndexRing->Commit(uint64_t(indexCount) * 2);

    const bool hasVertexStorage = m_ClientVertices.data != nullptr || m_VertexRing != nullptr;
    // A zero channel mask is the mark for nothing to draw, which DrawChunk tests first.
    if (vertexCount == 0 || !hasVertexStorage || (!IsUnindexed(m_PrimitiveType) && indexCount == 0))
    {
        m_ChannelMask = 0;
        return;
    }
    // Client memory starts at its real address; for a ring the pointer is null and the count
    // starts at 0. The same sums therefore serve as addresses in one case and as offsets into the
    // bound buffer in the other.
    uintptr_t running = reinterpret_cast<uintptr_t>(m_ClientVertices.data);
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (m_ChannelMask & (1u << channel))
        {
            // Vertices are interleaved in ascending channel number, and the writer of the chunk
            // must pack them that way. If the first two channels present took 12 and 4 bytes, they
            // would start at 0 and 12, and the third at 16.
            m_ChannelOffsets[channel] = running;
            running += uintptr_t(GetVertexChannelFormatSize(channel));
        }
        else
            m_ChannelOffsets[channel] = 0;
    }
}

void DynamicGLES2VBO::MakeQuadIndexBuffer()
{
    constexpr uint64_t kBytes = uint64_t(kQuadIndexBufferQuads) * 6 * 2;
    // The CPU copy is kept, so after Recreate the buffer is uploaded again without recomputing it.
    // If the allocation fails, the buffer name stays 0 and DrawChunk issues no quad draw.
    if (m_QuadIndices == nullptr)
    {
        m_QuadIndices = static_cast<uint16_t*>(Allocate(kBytes));
        if (m_QuadIndices == nullptr)
            return;
        for (int quad = 0; quad < kQuadIndexBufferQuads; ++quad)
        {
            // Each quad has four vertices and becomes two triangles: quad 1 has a = 4 and gives 5,
            // 6, 4 and 6, 7, 4. With 16,380 quads the highest index is 65,519, which still fits 16
            // bits.
            const uint16_t a = uint16_t(quad * 4);
            uint16_t* out = m_QuadIndices + quad * 6;
            out[0] = uint16_t(a + 1);
            out[1] = uint16_t(a + 2);
            out[2] = a;
            out[3] = uint16_t(a + 2);
            out[4] = uint16_t(a + 3);
            out[5] = a;
        }
    }
    GLFunctions& gl = GL();
    gl.glGenBuffers(1, &m_QuadIndexBuffer);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, m_QuadIndexBuffer);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kBytes), m_QuadIndices, GL_STATIC_DRAW);
    RecordGLBufferAllocation(m_QuadIndexBuffer, kBytes, this);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void DynamicGLES2VBO::DrawChunk(const ChannelBindings& channels)
{
    if (m_ChannelMask == 0 || m_PrimitiveType < kDynamicTriangles || m_PrimitiveType > 6)
        return;
    GLFunctions& gl = GL();
    // Buffer 0 makes GL take the attribute pointers as memory addresses, matching the offsets set
    // in ReleaseChunk.
    const uint32_t vertexBuffer =
        m_ClientVertices.data != nullptr ? 0 : (m_VertexRing != nullptr ? m_VertexRing->CurrentName() : 0);
    uint32_t indexBuffer = 0;
    const void* indexPointer = nullptr;
    if (m_PrimitiveType == kDynamicQuads)
    {
        if (m_QuadIndexBuffer == 0)
            MakeQuadIndexBuffer();
        indexBuffer = m_QuadIndexBuffer;
    }
    else
    {
        indexBuffer = m_IndexRing != nullptr ? m_IndexRing->CurrentName() : 0;
        // Null when the indices are in a ring buffer, where it means offset 0.
        indexPointer = m_ClientIndices.data;
    }

    BindGLBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    const int drawType = m_PrimitiveType == kDynamicTriangleStrip || m_PrimitiveType == kDynamicIndexedStrip
                             ? kPrimitiveTriangleStrip
                         : m_PrimitiveType == kDynamicLines  ? kPrimitiveLines
                         : m_PrimitiveType == kDynamicPoints ? kPrimitivePoints
                                                             : kPrimitiveTriangles;
    m_Device.SetDrawPrimitiveType(drawType);
    m_Device.SetDrawVertexFlag((m_ChannelMask & (1u << kShaderChannelColor)) != 0);
    m_Device.BeforeDrawCall(false);

    VertexChannelArrays arrays;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        arrays.pointers[channel] = reinterpret_cast<const void*>(m_ChannelOffsets[channel]);
        // All channels share one stride because they are interleaved.
        arrays.strides[channel] = m_Stride;
        arrays.components[channel] = kGLES2VertexLayout.defaultComponents[channel];
        arrays.glTypes[channel] = kGLES2VertexLayout.defaultGLTypes[channel];
    }
    // The last argument holds the channels the bindings read but the chunk lacks. Bindings 1011
    // and a chunk 0011 in binary leave 1000, the first texture coordinate.
    SetupVertexAttributes(m_Device, channels, arrays, channels.GetSourceChannelMask() & ~m_ChannelMask);

    const uint32_t vertices = m_LastVertexCount;
    const uint32_t indices = m_LastIndexCount;
    uint32_t primitives = 0;
    Clock& clock = GetClock();
    const uint64_t start = clock.NowNanoseconds();
    switch (m_PrimitiveType)
    {
        case kDynamicTriangleStrip:
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(vertices));
            // Each vertex after the first two adds a triangle; the test keeps the unsigned
            // subtraction from wrapping.
            primitives = vertices >= 2 ? vertices - 2 : 0;
            break;
        case kDynamicQuads:
        {
            // The shared index buffer holds 16,380 quads.
            const uint32_t count = std::min<uint32_t>(vertices / 2 * 3, kQuadIndexBufferQuads * 6);
            // Without a bound index buffer, the null pointer would be read as a memory address.
            if (indexBuffer != 0)
                gl.glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT, nullptr);
            primitives = count / 3;
            break;
        }
        case kDynamicIndexedStrip:
            gl.glDrawElements(GL_TRIANGLE_STRIP, GLsizei(indices), GL_UNSIGNED_SHORT, indexPointer);
            primitives = indices >= 2 ? indices - 2 : 0;
            break;
        case kDynamicLines:
            gl.glDrawElements(GL_LINES, GLsizei(indices), GL_UNSIGNED_SHORT, indexPointer);
            primitives = indices / 2;
            break;
        case kDynamicPoints:
            gl.glDrawElements(GL_POINTS, GLsizei(indices), GL_UNSIGNED_SHORT, indexPointer);
            primitives = indices;
            break;
        default:
            gl.glDrawElements(GL_TRIANGLES, GLsizei(indices), GL_UNSIGNED_SHORT, indexPointer);
            primitives = indices / 3;
            break;
    }
    // Covers the time the CPU spends issuing the draw, not the GPU's work.
    const uint64_t elapsed = clock.NowNanoseconds() - start;

    GfxDeviceStats& stats = m_Device.GetFrameStats();
    stats.drawCalls += 1;
    stats.triangles += int(primitives);
    stats.trianglesSent += int(primitives);
    stats.vertices += int(vertices);
    stats.drawTicks += int64_t(elapsed);
}

// Expects the new context to be current. Old names are forgotten, not deleted, because the new
// context may have given the same numbers to other buffers.
void DynamicGLES2VBO::Recreate()
{
    // The quad index buffer's name belonged to the old context.
    if (m_QuadIndexBuffer != 0)
        ForgetGLBufferAllocation(m_QuadIndexBuffer);
    m_QuadIndexBuffer = 0;
    for (DynamicBufferRing* ring :
         {m_SmallVertexRing.get(), m_LargeVertexRing.get(), m_SmallIndexRing.get(), m_LargeIndexRing.get()})
    {
        if (ring == nullptr)
            continue;
        // Must come before MakeBuffers, which overwrites the names; sizes and the staging block
        // are kept.
        for (uint32_t name : ring->GetNames())
            ForgetGLBufferAllocation(name);
        ring->MakeBuffers();
    }
}

void* DynamicGLES2VBO::GetTransientBuffer(uint32_t target, uint64_t bytes, bool forceGL)
{
    if (m_Device.GetCaps().drawsFromClientMemory && !forceGL)
    {
        // Client memory exists only for these two targets; another one gets null.
        ClientBlock* block = target == GL_ELEMENT_ARRAY_BUFFER ? &m_ClientIndices
                             : target == GL_ARRAY_BUFFER       ? &m_ClientVertices
                                                               : nullptr;
        if (block == nullptr || !GrowClientBlock(*block, bytes))
            return nullptr;
        return block->data;
    }
    if (target == GL_ARRAY_BUFFER)
        m_TransientRing = ChooseRing(m_SmallVertexRing.get(), m_LargeVertexRing.get(), bytes);
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        m_TransientRing = ChooseRing(m_SmallIndexRing.get(), m_LargeIndexRing.get(), bytes);
    // The ring is remembered for CommitTransientBuffer, which must follow once the caller has
    // written its data.
    return m_TransientRing != nullptr ? m_TransientRing->GetPointer(bytes) : nullptr;
}

uint32_t DynamicGLES2VBO::CommitTransientBuffer(uint64_t bytes, bool forceGL)
{
    // Zero tells the caller that the data stays in client memory; forceGL must match the value
    // given to GetTransientBuffer.
    if (m_Device.GetCaps().drawsFromClientMemory && !forceGL)
        return 0;
    if (m_TransientRing == nullptr)
        return 0;
    m_TransientRing->Commit(bytes);
    const uint32_t name = m_TransientRing->CurrentName();
    // A second commit without a new request finds no ring and returns 0.
    m_TransientRing = nullptr;
    return name;
}
