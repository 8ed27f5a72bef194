/*
 * Keeps a mesh's vertices and indices in GL buffers, or in client memory where the caps allow it
 * and the data is small, and draws ranges of them. Updates go through the upload methods, which
 * choose the storage; the draws choose an index source and meet in DrawRange, which binds, points
 * the attributes and issues the call. Bindings, pointers and enabled attributes are mirrored in
 * state shared by all meshes, so unchanged ones are not sent again. Binds and deletes must go
 * through BindGLBuffer and DeleteGLBuffers to keep that mirror true.
 */
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/DynamicGLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GLESTextureMemory.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

// DrawRange indexes the first row by primitive type, so its order must follow the primitive
// constants. Quads map to GL_TRIANGLES because ES has no quad mode; DrawVBO rewrites their indices
// to match.
const GLES2VertexLayoutTable kGLES2VertexLayout = {
    {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINES, GL_LINE_STRIP, GL_POINTS},
    {3, 3, 4, 2, 2, 4},
    {GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT, GL_FLOAT, GL_FLOAT},
};

namespace
{
// Which attribute locations are enabled, by input slot, what each location
// was last pointed at and the bound buffers; the GL state they mirror is the
// context's, so they are shared by every buffer.
uint32_t s_EnabledAttributes = 0;

// SlotLocation yields at most 10, so every location used here has a shadow; one of 16 or more
// would simply be sent each time.
constexpr int kShadowedLocations = 16;
struct AttributePointer
{
    // While false, the other fields are not to be believed and the next pointer is sent to GL.
    bool known = false;
    uint32_t arrayBuffer = 0;
    int components = 0;
    uint32_t type = 0;
    bool normalized = false;
    int stride = 0;
    const void* pointer = nullptr;
};
struct VertexArrayShadow
{
    // Until these are true, a 0 below does not mean that nothing is bound, only that the binding
    // has not been learnt since the last reset.
    bool arrayBufferKnown = false;
    bool elementBufferKnown = false;
    uint32_t arrayBuffer = 0;
    uint32_t elementBuffer = 0;
    AttributePointer pointers[kShadowedLocations];
};
VertexArrayShadow s_Shadow;

// Expects the array buffer to be bound already, since GL ties the pointer to whatever buffer is
// bound at the time of the call.
void PointAttribute(GLFunctions& gl, int location, int components, uint32_t type, bool normalized, int stride,
                    const void* pointer)
{
    if (location < kShadowedLocations)
    {
        AttributePointer& known = s_Shadow.pointers[location];
        // What a pointer means depends on the array buffer bound with it.
        const bool bufferKnown = s_Shadow.arrayBufferKnown;
        if (known.known && bufferKnown && known.arrayBuffer == s_Shadow.arrayBuffer &&
            known.components == components && known.type == type && known.normalized == normalized &&
            known.stride == stride && known.pointer == pointer)
            return;
        // With an unknown array buffer the entry is stored as unknown too, so the next call cannot
        // match it by accident and is sent again.
        known = {bufferKnown, s_Shadow.arrayBuffer, components, type, normalized, stride, pointer};
    }
    gl.glVertexAttribPointer(GLuint(location), components, type, normalized ? GL_TRUE : GL_FALSE, GLsizei(stride),
                             pointer);
}

constexpr int kTexGenFirstSlot = 5;  // bit 5 + unit: a unit fed by texture generation

// Turns an input slot into the attribute location the programs are linked with. Texture unit 2 is
// slot 7 and lands at location 5. Slot 4 has no location, which is why kDrawnSlots leaves it out
// and its loops never meet the -1.
int SlotLocation(int slot)
{
    if (slot >= kVertexCompVertex && slot <= kVertexCompNormal)
        return slot - 1;  // 1 vertex -> 0, 2 colour -> 1, 3 normal -> 2
    if (slot >= kVertexCompTexCoord0 && slot <= kVertexCompTexCoord7)
        return slot - 2;  // texture coordinates 0 to 7 -> 3 to 10
    return -1;
}

constexpr int kDrawnSlots[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12};

// Guards the drawModes lookup: a type outside this range would index past the table.
bool IsMeshPrimitive(int type)
{
    return type >= kPrimitiveTriangles && type <= kPrimitivePoints;
}

constexpr uint32_t kEveryStreamMode =
    (1u << kStreamModeStatic) | (1u << kStreamModeDynamic) | (1u << kStreamModeStreaming);

// Data of exactly 1024 bytes, such as 512 indices, still stays in client memory; one index more
// moves it to a GL buffer.
constexpr uint64_t kClientMemoryLimitBytes = 1024;
}  // namespace

// --- Attributes ---

void SetupVertexAttributes(const GfxDeviceGLES20& device, const ChannelBindings& channels,
                           const VertexChannelArrays& arrays, uint32_t missingChannels)
{
    // Works in two steps: it first settles which slots are to be fed and from which channel, then
    // changes GL only where that differs from the enabled mask. The vertex buffer must be bound
    // before the call, as PointAttribute relies on it.
    const GraphicsCaps& caps = device.GetCaps();
    GLFunctions& gl = GL();

    // A slot whose channel the data lacks is left off: a pointer at nothing
    // would read the start of the buffer, or address 0 in client memory.
    uint32_t wanted = channels.GetInputSlotMask();
    for (int slot : kDrawnSlots)
    {
        // The source is compared with the channel count before it is used as a shift, so a slot
        // without a channel is dropped instead of shifting by too much.
        const uint8_t source = channels.GetSource(slot);
        if ((wanted & (1u << slot)) != 0 && (source >= kVertexChannelCount || (missingChannels & (1u << source)) != 0))
            wanted &= ~(1u << slot);
    }

    // Units fed by texture generation read the position or the normal in
    // their coordinate slot; normals win where a unit does both.
    uint8_t texGenSource[8] = {};
    uint32_t texGen = 0;
    // At most 8, the size of texGenSource and the number of coordinate slots from 5 to 12.
    const int units = std::min(caps.maxTextureUnits, 8);
    // Marks the units that read the given channel. A channel that is not among the bound sources,
    // or that the data lacks, adds nothing, so no unit is pointed at absent data.
    const auto addTexGen = [&](bool uses, int channel, bool (GfxDeviceGLES20::*isUnit)(int) const) {
        if (!uses || (channels.GetSourceChannelMask() & (1u << channel)) == 0 ||
            (missingChannels & (1u << channel)) != 0)
            return;
        for (int unit = 0; unit < units; ++unit)
            if ((device.*isUnit)(unit))
            {
                texGen |= 1u << (kTexGenFirstSlot + unit);
                texGenSource[unit] = uint8_t(channel);
            }
    };
    // The order decides the winner: if unit 1 does both, the first call sets bit 6 with the
    // position as source, and the second keeps the bit but replaces the source with the normal.
    addTexGen(device.UsesPositionTexGen(), kShaderChannelVertex, &GfxDeviceGLES20::IsPositionTexGenUnit);
    addTexGen(device.UsesNormalTexGen(), kShaderChannelNormal, &GfxDeviceGLES20::IsNormalTexGenUnit);

    // Generated units are added after the missing channels were removed, so such a unit is fed
    // even when the mesh has no coordinates for it.
    const uint32_t desired = wanted | texGen;
    for (int slot : kDrawnSlots)
    {
        const int location = SlotLocation(slot);
        // A device with 8 attributes has locations 0 to 7, so texture units from 5 on are passed
        // over.
        if (location >= caps.maxVertexAttributes)
            continue;
        const uint32_t bit = 1u << slot;
        if ((desired & bit) == 0)
        {
            if (s_EnabledAttributes & bit)
                gl.glDisableVertexAttribArray(GLuint(location));
            continue;
        }
        if ((s_EnabledAttributes & bit) == 0)
            gl.glEnableVertexAttribArray(GLuint(location));
        // Generation takes precedence over the slot's own channel: the position or normal goes to
        // the coordinate location, unnormalized.
        if (texGen & bit)
        {
            const int channel = texGenSource[slot - kTexGenFirstSlot];
            PointAttribute(gl, location, arrays.components[channel], arrays.glTypes[channel], false,
                           int(arrays.strides[channel]), arrays.pointers[channel]);
            continue;
        }
        const int channel = channels.GetSource(slot);
        // Positions keep their raw values. Colour bytes 0 to 255 must reach the shader as 0 to 1.
        // Normals and coordinates are scaled only when stored as signed bytes, which then span -1
        // to 1; floats pass unchanged.
        const bool normalized = slot == kVertexCompVertex  ? false
                                : slot == kVertexCompColor ? true
                                                           : arrays.glTypes[channel] == GL_BYTE;
        PointAttribute(gl, location, arrays.components[channel], arrays.glTypes[channel], normalized,
                       int(arrays.strides[channel]), arrays.pointers[channel]);
    }
    // Locations beyond the device's range were never enabled.
    s_EnabledAttributes = desired;
}

// Switches every location off without consulting the mask, because the mask may no longer match GL
// when this is called. Clearing the shadow then makes the next binds and pointers go out even if
// they look unchanged.
void ResetVertexAttributes(const GraphicsCaps& caps)
{
    GLFunctions& gl = GL();
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(2);
    gl.glDisableVertexAttribArray(1);
    // Unit 0 sits at location 3. With 8 units and 8 attributes the loop stops after unit 4, at
    // location 7.
    for (int unit = 0; unit < caps.maxTextureUnits && unit + 3 < caps.maxVertexAttributes; ++unit)
        gl.glDisableVertexAttribArray(GLuint(unit + 3));
    s_EnabledAttributes = 0;
    // Called whenever GL may have been changed behind the shadow.
    s_Shadow = VertexArrayShadow();
}

// Handles two targets only: anything other than GL_ARRAY_BUFFER is recorded as the element array
// binding. A bind made past this function leaves the shadow stale, and a later bind could then be
// skipped wrongly.
void BindGLBuffer(uint32_t target, uint32_t name)
{
    const bool array = target == GL_ARRAY_BUFFER;
    uint32_t& bound = array ? s_Shadow.arrayBuffer : s_Shadow.elementBuffer;
    bool& known = array ? s_Shadow.arrayBufferKnown : s_Shadow.elementBufferKnown;
    if (known && bound == name)
        return;
    GL().glBindBuffer(target, name);
    bound = name;
    known = true;
}

void DeleteGLBuffers(int count, const uint32_t* names)
{
    if (count <= 0)
        return;
    GL().glDeleteBuffers(GLsizei(count), names);
    // GL unbinds a deleted buffer; attributes that read it are pointed again.
    for (int index = 0; index < count; ++index)
    {
        // GL ignores the name 0, and here 0 stands for client memory: matching it would needlessly
        // invalidate every client pointer.
        if (names[index] == 0)
            continue;
        if (s_Shadow.arrayBuffer == names[index])
            s_Shadow.arrayBuffer = 0;
        if (s_Shadow.elementBuffer == names[index])
            s_Shadow.elementBuffer = 0;
        // GL may hand the same number to a new buffer. Without this, a pointer into the old buffer
        // would compare equal for the new one and never be sent.
        for (AttributePointer& pointer : s_Shadow.pointers)
            if (pointer.arrayBuffer == names[index])
                pointer.known = false;
    }
}

uint32_t GetEnabledVertexAttributeMask()
{
    return s_EnabledAttributes;
}

// Writes two triangles per quad and returns how many quads were converted. The output must not
// overlap the input, as six indices are written for every four read.
uint32_t ConvertQuadsToTriangles(uint16_t* out, uint64_t outBytes, const uint16_t* quadIndices, uint32_t quadCount)
{
    // Six 16-bit indices take 12 bytes, so 30 bytes of room hold 2 quads even if 5 are asked for;
    // the rest are left out.
    const uint32_t quads = uint32_t(std::min<uint64_t>(outBytes / 12, quadCount));
    for (uint32_t quad = 0; quad < quads; ++quad, quadIndices += 4, out += 6)
    {
        // Quad 0 1 2 3 becomes 0 1 2 and 0 2 3: both share the diagonal 0-2 and keep the quad's
        // winding.
        out[0] = quadIndices[0];
        out[1] = quadIndices[1];
        out[2] = quadIndices[2];
        out[3] = quadIndices[0];
        out[4] = quadIndices[2];
        out[5] = quadIndices[3];
    }
    return quads;
}

// Takes the count of indices sent to GL, not of the mesh's quads: 2 quads were sent as 12 indices
// and count as 4 triangles. The strips test their count first because the subtraction is unsigned:
// 1 index in a triangle strip would otherwise wrap to a huge number.
uint32_t GetGLES2PrimitiveCount(uint32_t count, int primitiveType)
{
    switch (primitiveType)
    {
        case kPrimitiveTriangles:
        case kPrimitiveQuads:
            return count / 3;
        case kPrimitiveTriangleStrip:
            return count >= 2 ? count - 2 : 0;
        case kPrimitiveLines:
            return count / 2;
        case kPrimitiveLineStrip:
            return count >= 1 ? count - 1 : 0;
        case kPrimitivePoints:
            return count;
        default:
            return 0;
    }
}

void RecordGLBufferAllocation(uint32_t name, uint64_t bytes, const void* owner)
{
    RecordGLESVideoMemory(GLBufferRegistryKey(name), bytes, owner);
}

// Accepts 0, so ForgetBuffers can pass slots that never had a buffer.
void ForgetGLBufferAllocation(uint32_t name)
{
    if (name != 0)
        ForgetGLESVideoMemory(GLBufferRegistryKey(name));
}

// --- GLES2VBO ---

GLES2VBO::GLES2VBO(GfxDeviceGLES20& device)
    : m_Device(device), m_VertexUsage(GL_STATIC_DRAW), m_IndexUsage(GL_STATIC_DRAW)
{
}

// Needs the GL context current, since buffers still held are deleted. After ForgetBuffers the
// names are 0 and no buffer is deleted.
GLES2VBO::~GLES2VBO()
{
    DeleteBuffers();
}

void GLES2VBO::UpdateVertexData(const VertexBufferData& data)
{
    // Read before BufferVertexData sets the new size. Going from 400 to 600 bytes needs new
    // storage; going from 600 to 400 rewrites the start of the existing buffers.
    const uint64_t oldDataSize = m_DataSize;
    BufferVertexData(data, kEveryStreamMode);
    for (int stream = 0; stream < kMaxVertexStreams; ++stream)
        m_Streams[stream] = data.streams[stream];
    std::memcpy(m_Channels, data.channels, sizeof(m_Channels));
    UploadVertexBuffer(oldDataSize < m_DataSize);
}

// Brings the number of buffers in line with the stream modes, then fills them all from m_Data.
// Streaming meshes have three buffers so that MapVertexStream can rotate through them; others have
// one. newStorage asks for glBufferData in place of an update of the existing storage, and is
// forced whenever names are generated.
void GLES2VBO::UploadVertexBuffer(bool newStorage)
{
    GLFunctions& gl = GL();
    const GraphicsCaps& caps = m_Device.GetCaps();
    const bool streaming = HasStreamWithMode(kStreamModeStreaming);
    const int bufferCount = streaming ? 3 : 1;

    int firstToGenerate = 3;  // none
    if (m_ArrayBuffers[0] != 0)
    {
        // The mesh has become streaming: names 1 and 2 are generated beside the existing one, and
        // all three get storage of the same size and usage.
        if (streaming && m_ArrayBuffers[1] == 0)
        {
            firstToGenerate = 1;
            newStorage = true;
        }
        else if (!streaming && m_ArrayBuffers[1] != 0)
        {
            // No longer streaming, so the two extra buffers go. Zeroing their names lets a later
            // return to streaming see that they must be made again.
            for (int index = 1; index < 3; ++index)
            {
                ForgetGLBufferAllocation(m_ArrayBuffers[index]);
                DeleteGLBuffers(1, &m_ArrayBuffers[index]);
                m_ArrayBuffers[index] = 0;
            }
        }
    }
    else
    {
        firstToGenerate = 0;
        newStorage = true;
    }

    m_VertexUsage = streaming ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    // Only streaming data on a device that draws from client memory is judged by size; in every
    // other case buffers are used.
    m_UsesGLVertexBuffers =
        streaming && caps.drawsFromClientMemory ? m_DataSize > kClientMemoryLimitBytes : true;

    if (m_UsesGLVertexBuffers)
    {
        GfxDeviceStats& stats = m_Device.GetFrameStats();
        if (newStorage && firstToGenerate < bufferCount)
            gl.glGenBuffers(GLsizei(bufferCount - firstToGenerate), &m_ArrayBuffers[firstToGenerate]);
        // Each buffer gets the same data, so whichever one is current can be drawn from at once.
        for (int index = 0; index < bufferCount; ++index)
        {
            BindGLBuffer(GL_ARRAY_BUFFER, m_ArrayBuffers[index]);
            if (newStorage)
            {
                gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_DataSize), m_Data, m_VertexUsage);
                RecordGLBufferAllocation(m_ArrayBuffers[index], m_DataSize, this);
            }
            else
                gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_DataSize), m_Data);
            stats.vertexUploads += 1;
            stats.vertexUploadBytes += int(m_DataSize);
        }
        // Static streams cannot be mapped and are drawn from the buffer, so the buffered copy has
        // served its purpose. Dynamic and streaming ones keep it for mapping without GL support.
        if (!HasStreamWithMode(kStreamModeStreaming) && !HasStreamWithMode(kStreamModeDynamic))
            UnbufferVertexData();
    }
    BindGLBuffer(GL_ARRAY_BUFFER, 0);
    // Buffer 0 exists in both layouts, while an index of 1 or 2 would name nothing after streaming
    // ends.
    m_CurrentArrayBuffer = 0;
}

void GLES2VBO::UpdateIndexData(const IndexBufferData& data)
{
    // The pointer is kept, not the indices: the caller's array has to stay alive, as quad and
    // client-memory draws read it later. Pointer and count must be set before the upload, which
    // reads both.
    m_Indices = data.indices;
    m_IndexCount = data.count;
    UploadIndexBuffer();
    m_QuadIndices = data.indices;
}

void GLES2VBO::UploadIndexBuffer()
{
    GLFunctions& gl = GL();
    m_IndexUsage = m_IndicesDynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    const uint64_t bytes = m_Indices != nullptr ? uint64_t(m_IndexCount) * 2 : 0;
    // Only dynamic indices may stay in client memory. When they do, an earlier buffer has to be
    // deleted, because DrawVBO takes a non-zero m_IndexBuffer as the source of the indices.
    if (m_IndicesDynamic && m_Device.GetCaps().drawsFromClientMemory)
    {
        m_UsesGLIndexBuffer = uint64_t(m_IndexCount) * 2 > kClientMemoryLimitBytes;
        if (!m_UsesGLIndexBuffer)
        {
            if (m_IndexBuffer != 0)
            {
                ForgetGLBufferAllocation(m_IndexBuffer);
                DeleteGLBuffers(1, &m_IndexBuffer);
                m_IndexBuffer = 0;
            }
            return;
        }
    }
    else
        m_UsesGLIndexBuffer = true;

    if (m_IndexBuffer == 0)
        gl.glGenBuffers(1, &m_IndexBuffer);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), m_Indices, m_IndexUsage);
    RecordGLBufferAllocation(m_IndexBuffer, bytes, this);
    GfxDeviceStats& stats = m_Device.GetFrameStats();
    stats.indexUploads += 1;
    stats.indexUploadBytes += int(bytes);
    m_IndexBufferSize = bytes;
    // Left unbound so that a later draw from client memory is not read as an offset into this
    // buffer.
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GLES2VBO::DrawVBO(const ChannelBindings& channels, uint32_t firstIndexByte, uint32_t indexCount,
                       int primitiveType, uint32_t firstVertex, uint32_t vertexCount)
{
    // The mesh's counts come from its file: a range past what was handed
    // would read past the mesh's indices (client memory, quad conversion).
    const uint64_t available = m_Indices != nullptr ? uint64_t(m_IndexCount) * 2 : 0;
    // The sum is done in 64 bits so that large values cannot wrap past the check. With 6 indices
    // there are 12 bytes: starting at byte 6, 3 indices end at 12 and pass, 4 end at 14 and are
    // refused.
    if (!IsMeshPrimitive(primitiveType) || uint64_t(firstIndexByte) + uint64_t(indexCount) * 2 > available)
    {
        LogError(kGfxDrawPastIndices);
        return;
    }

    // 0 tells DrawRange to read the vertices from m_Data.
    const uint32_t vertexBuffer = m_UsesGLVertexBuffers ? m_ArrayBuffers[m_CurrentArrayBuffer] : 0;
    uint32_t indexBuffer = m_IndexBuffer;
    const uint8_t* indexBase = indexBuffer != 0 ? nullptr : reinterpret_cast<const uint8_t*>(m_Indices);

    if (primitiveType != kPrimitiveQuads)
    {
        // With an index buffer the base is null and the sum is a byte offset into that buffer;
        // without one it is an address in m_Indices.
        const void* indexPointer = reinterpret_cast<const void*>(uintptr_t(indexBase) + firstIndexByte);
        DrawRange(vertexBuffer, indexBuffer, channels, indexPointer, indexCount, primitiveType, vertexCount);
        return;
    }

    // Indices left over after the last full group of four are dropped. The conversion reads
    // m_QuadIndices on the CPU, so quads never use the mesh's own index buffer.
    const uint32_t quadCount = indexCount / 4;
    const uint64_t outBytes = uint64_t(quadCount) * 12;
    const uint16_t* source =
        reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(m_QuadIndices) + firstIndexByte);
    if (m_Device.GetCaps().drawsFromClientMemory)
    {
        // Asks for at least 16 bytes, so a draw of no quads does not request an empty block. If
        // memory runs out the draw is skipped.
        uint16_t* block = static_cast<uint16_t*>(GetMemoryManager().AllocateMemory(
            size_t(std::max<uint64_t>(outBytes, 16)), 16, kMemTempAlloc, kAllocateOptionReturnNullIfOutOfMemory,
            __FILE__, __LINE__));
        if (block == nullptr)
            return;
        ConvertQuadsToTriangles(block, outBytes, source, quadCount);
        DrawRange(vertexBuffer, 0, channels, block, quadCount * 6, primitiveType, vertexCount);
        // Can be freed at once, since glDrawElements has finished with client-memory indices when
        // it returns.
        GetMemoryManager().FreeMemory(block, kMemTempAlloc);
        return;
    }
    DynamicGLES2VBO& dynamic = m_Device.GetDynamicGLES2VBO();
    uint16_t* out = static_cast<uint16_t*>(dynamic.GetTransientBuffer(GL_ELEMENT_ARRAY_BUFFER, outBytes, false));
    if (out == nullptr)
        return;
    ConvertQuadsToTriangles(out, outBytes, source, quadCount);
    // The indices are written before the commit, which yields the name of the buffer to draw from;
    // the null pointer passed below is then offset 0.
    indexBuffer = dynamic.CommitTransientBuffer(0, false);
    DrawRange(vertexBuffer, indexBuffer, channels, nullptr, quadCount * 6, primitiveType, vertexCount);
}

void GLES2VBO::DrawCustomIndexed(const ChannelBindings& channels, const uint16_t* indices, uint32_t indexCount,
                                 int primitiveType, uint32_t firstVertex, uint32_t vertexCount)
{
    // A null array is accepted only together with a count of 0. The indices are the caller's and
    // are not checked against the mesh's own.
    if (!IsMeshPrimitive(primitiveType) || (indices == nullptr && indexCount != 0))
        return;
    const uint32_t vertexBuffer = m_UsesGLVertexBuffers ? m_ArrayBuffers[m_CurrentArrayBuffer] : 0;
    // Client indices go straight to GL with no element buffer; otherwise they are copied into the
    // device's transient buffer first.
    if (m_Device.GetCaps().drawsIndicesFromClientMemory)
    {
        DrawRange(vertexBuffer, 0, channels, indices, indexCount, primitiveType, vertexCount);
        return;
    }
    DynamicGLES2VBO& dynamic = m_Device.GetDynamicGLES2VBO();
    const uint64_t bytes = uint64_t(indexCount) * 2;
    void* out = dynamic.GetTransientBuffer(GL_ELEMENT_ARRAY_BUFFER, bytes, true);
    if (out == nullptr)
        return;
    std::memcpy(out, indices, size_t(bytes));
    const uint32_t indexBuffer = dynamic.CommitTransientBuffer(0, true);
    DrawRange(vertexBuffer, indexBuffer, channels, nullptr, indexCount, primitiveType, vertexCount);
}

void GLES2VBO::DrawRange(uint32_t vertexBuffer, uint32_t indexBuffer, const ChannelBindings& channels,
                         const void* indexPointer, uint32_t indexCount, int primitiveType, uint32_t vertexCount)
{
    GLFunctions& gl = GL();
    uint32_t streamChannels = 0;
    for (const StreamInfo& stream : m_Streams)
        streamChannels |= stream.channelMask;
    // Channels the bindings ask for but no stream of the mesh carries; SetupVertexAttributes
    // leaves their slots off.
    uint32_t missing = channels.GetSourceChannelMask() & ~streamChannels;

    m_Device.SetDrawVertexFlag(channels.GetSource(kVertexCompColor) == kShaderChannelColor);
    // Both binds come before the attributes are pointed: the array buffer decides whether a
    // pointer is an offset or an address, and PointAttribute compares against it.
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    BindGLBuffer(GL_ARRAY_BUFFER, vertexBuffer);

    VertexChannelArrays arrays;
    // A null base is passed when a buffer is bound, so that the results serve as offsets into it;
    // otherwise they are addresses in m_Data.
    GetChannelPointers(vertexBuffer != 0 ? nullptr : m_Data, arrays.pointers, arrays.strides);
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        const ChannelInfo& info = m_BufferedChannels[channel];
        switch (info.format)
        {
            case kChannelFormatFloat:
                arrays.glTypes[channel] = GL_FLOAT;
                arrays.components[channel] = info.dimension;
                break;
            case kChannelFormatFloat16:
                arrays.glTypes[channel] = GL_HALF_FLOAT_OES;
                arrays.components[channel] = info.dimension;
                break;
            case kChannelFormatColor:
                arrays.glTypes[channel] = GL_UNSIGNED_BYTE;
                arrays.components[channel] = 4;
                break;
            case kChannelFormatByte:
                arrays.glTypes[channel] = GL_BYTE;
                arrays.components[channel] = info.dimension;
                break;
            default:
                arrays.glTypes[channel] = GL_FLOAT;
                arrays.components[channel] = 0;
                break;
        }
        // A channel GL cannot take is reported and left out of the draw
        // rather than read with a made-up layout.
        const bool badFormat = info.format > kChannelFormatByte || arrays.components[channel] > 4;
        // Channels the mesh does not have are not reported, only valid ones with a format or
        // component count GL would refuse.
        if (info.IsValid() && badFormat)
        {
            LogError(kGfxInvalidChannelTypeGLES);
            missing |= 1u << channel;
        }
    }
    SetupVertexAttributes(m_Device, channels, arrays, missing);

    m_Device.SetDrawPrimitiveType(primitiveType);
    m_Device.BeforeDrawCall(false);

    Clock& clock = GetClock();
    // Measures the CPU time spent inside glDrawElements, not the time the GPU takes to draw.
    const uint64_t start = clock.NowNanoseconds();
    gl.glDrawElements(kGLES2VertexLayout.drawModes[primitiveType], GLsizei(indexCount), GL_UNSIGNED_SHORT,
                      indexPointer);
    const uint64_t elapsed = clock.NowNanoseconds() - start;

    GfxDeviceStats& stats = m_Device.GetFrameStats();
    const uint32_t primitives = GetGLES2PrimitiveCount(indexCount, primitiveType);
    stats.drawCalls += 1;
    stats.triangles += int(primitives);
    stats.trianglesSent += int(primitives);
    stats.vertices += int(vertexCount);
    stats.drawTicks += int64_t(elapsed);
}

void GLES2VBO::Recreate()
{
    // Must come first: with the names at 0 the uploads below generate new ones rather than binding
    // names of the lost context.
    ForgetBuffers();
    if (m_DataSize > 0)
        UploadVertexBuffer(true);
    if (m_IndexBufferSize > 0)
        UploadIndexBuffer();
}

bool GLES2VBO::MapVertexStream(VertexStreamMapping& outMapping, int stream)
{
    if (stream < 0 || stream >= kMaxVertexStreams || m_StreamModes[stream] == kStreamModeStatic)
        return false;
    // Moves on 0, 1, 2, 0 with every mapping, so that the new vertices go to a buffer the latest
    // draws did not read and the driver need not wait for them.
    m_CurrentArrayBuffer = HasStreamWithMode(kStreamModeStreaming) ? (m_CurrentArrayBuffer + 1) % 3 : 0;
    const GraphicsCaps& caps = m_Device.GetCaps();
    // Without a GL mapping the caller writes into the buffered copy, which UnmapVertexStream then
    // uploads if buffers are in use.
    if (!m_UsesGLVertexBuffers || (!caps.hasMapBuffer && !caps.hasMapBufferRange))
        return BufferedVBO::MapVertexStream(outMapping, stream);

    GLFunctions& gl = GL();
    BindGLBuffer(GL_ARRAY_BUFFER, m_ArrayBuffers[m_CurrentArrayBuffer]);
    // The invalidate bit lets the driver discard the former contents, so vertices the caller does
    // not write are undefined. The mapping covers the whole buffer, which is why the stream's
    // offset is added below.
    void* mapped = caps.hasMapBufferRange
                       ? gl.glMapBufferRangeEXT(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_DataSize),
                                                GL_MAP_WRITE_BIT_EXT | GL_MAP_INVALIDATE_BUFFER_BIT_EXT)
                       : gl.glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    if (mapped == nullptr)
        return false;
    const StreamInfo& info = m_BufferedStreams[stream];
    outMapping.buffer = static_cast<uint8_t*>(mapped) + info.offset;
    outMapping.channelMask = info.channelMask;
    outMapping.stride = info.stride;
    outMapping.vertexCount = m_VertexCount;
    UnbufferVertexData();
    m_StreamMapped[stream] = true;
    return true;
}

void GLES2VBO::UnmapVertexStream(int stream)
{
    if (stream < 0 || stream >= kMaxVertexStreams)
        return;
    m_StreamMapped[stream] = false;
    if (!m_UsesGLVertexBuffers)
        return;
    GLFunctions& gl = GL();
    const GraphicsCaps& caps = m_Device.GetCaps();
    // Rebinds the buffer chosen by MapVertexStream. The index changes there, so a mapping has to
    // be ended before the next one starts.
    BindGLBuffer(GL_ARRAY_BUFFER, m_ArrayBuffers[m_CurrentArrayBuffer]);
    if (caps.hasMapBuffer || caps.hasMapBufferRange)
        gl.glUnmapBufferOES(GL_ARRAY_BUFFER);
    else if (m_Data != nullptr)
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_DataSize), m_Data);
    BindGLBuffer(GL_ARRAY_BUFFER, 0);
}

bool GLES2VBO::IsVertexBufferLost() const
{
    // Data drawn from client memory has no buffer to lose, so a name of 0 counts only when buffers
    // are in use.
    return m_ArrayBuffers[m_CurrentArrayBuffer] == 0 && m_UsesGLVertexBuffers;
}

bool GLES2VBO::IsIndexBufferLost() const
{
    return m_IndexBuffer == 0 && m_UsesGLIndexBuffer;
}

void GLES2VBO::ForgetBuffers()
{
    // The names belonged to the lost context: nothing is deleted, but their
    // records go, since new names may reuse the numbers.
    for (uint32_t& name : m_ArrayBuffers)
    {
        ForgetGLBufferAllocation(name);
        name = 0;
    }
    ForgetGLBufferAllocation(m_IndexBuffer);
    m_IndexBuffer = 0;
    if (!m_UsesGLVertexBuffers)
    {
        UnbufferVertexData();
        m_UsesGLVertexBuffers = true;
    }
    // With this flag set and the names at 0, the lost checks report true until an upload, even for
    // data that was in client memory.
    m_UsesGLIndexBuffer = true;
}

void GLES2VBO::DeleteBuffers()
{
    for (uint32_t& name : m_ArrayBuffers)
    {
        if (name == 0)
            continue;
        // The record is looked up by name, so it goes before the name is zeroed.
        ForgetGLBufferAllocation(name);
        DeleteGLBuffers(1, &name);
        name = 0;
    }
    if (m_IndexBuffer != 0)
    {
        ForgetGLBufferAllocation(m_IndexBuffer);
        DeleteGLBuffers(1, &m_IndexBuffer);
        m_IndexBuffer = 0;
    }
    BindGLBuffer(GL_ARRAY_BUFFER, 0);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
