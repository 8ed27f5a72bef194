/*
 * Collects immediate-mode vertices on the CPU and draws them in runs, and makes and destroys the
 * device's mesh, dynamic and quad index buffers. The attribute setters only change one current
 * vertex; ImmediateVertex appends a copy of it, and ImmediateEnd hands the run to
 * DrawImmediateVertices. That copies the run into transient memory of the dynamic buffer, points
 * the vertex attributes at it and draws after BeforeDrawCall. The run and the quad indices live in
 * one record made on first use, which outlasts the runs, so attributes carry over from one
 * ImmediateBegin to the next.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GLES/DynamicGLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

using namespace GLES20Internal;

// --- Immediate-mode data ---

/// The vertex handed to GL: 124 bytes.
struct GLES2ImmediateVertex
{
    float position[3];
    float normal[3];
    uint8_t color[4];  // red, green, blue, alpha in memory order
    // Eight sets whatever the device supports, so the stride stays fixed: 12 + 12 + 4 + 8 * 12 =
    // 124 bytes.
    float texCoords[8][3];
};
static_assert(sizeof(GLES2ImmediateVertex) == 124, "the stride immediate draws point GL at");

struct GLES2ImmediateModeData
{
    static constexpr int kQuadTableQuads = 2048;
    // Quads are split at 2,044 vertices, so 1,024 quads of the table reach GL.
    static constexpr int kUploadedQuads = 1024;

    std::vector<GLES2ImmediateVertex> vertices;
    // Keeps the latest normal, colour and texture coordinates between vertices. It starts as
    // zeros, so a colour that was not set is transparent black.
    GLES2ImmediateVertex current{};
    int primitiveType = kPrimitiveTriangles;
    // Owned CPU copy of the index table; it stays, so that the GL buffer can be filled again after
    // a deletion.
    uint16_t* quadIndices = nullptr;
    // Zero until a quad run is first drawn, and zero again after DeleteQuadIndexBuffer.
    uint32_t quadIndexBuffer = 0;

    GLES2ImmediateModeData()
    {
        quadIndices = static_cast<uint16_t*>(GetMemoryManager().AllocateMemory(kQuadTableQuads * 6 * 2, 16,
                                                                               kMemGfxDevice, 0, __FILE__, __LINE__));
        for (int quad = 0; quad < kQuadTableQuads; ++quad)
        {
            // Both triangles of a quad end on its first vertex: quad 1 has a = 4 and gives 5, 6, 4
            // and 6, 7, 4. The last quad, 2,047, reaches index 8,191, which fits 16 bits.
            const uint16_t a = uint16_t(quad * 4);
            uint16_t* out = quadIndices + quad * 6;
            out[0] = uint16_t(a + 1);
            out[1] = uint16_t(a + 2);
            out[2] = a;
            out[3] = uint16_t(a + 2);
            out[4] = uint16_t(a + 3);
            out[5] = a;
        }
    }
    // Frees only the CPU table. The GL buffer must go first through DeleteQuadIndexBuffer, as
    // DestroyBufferObjects does, or its name is lost.
    ~GLES2ImmediateModeData() { GetMemoryManager().FreeMemory(quadIndices, kMemGfxDevice); }

    void DeleteQuadIndexBuffer()
    {
        if (quadIndexBuffer == 0)
            return;
        ForgetGLBufferAllocation(quadIndexBuffer);
        DeleteGLBuffers(1, &quadIndexBuffer);
        quadIndexBuffer = 0;
    }
};

namespace
{
// A run is drawn and a new one begun once this many vertices are collected
// and the run ends on a primitive boundary: quads then stay within the
// uploaded quad indices and every index within 16 bits.
constexpr size_t kImmediateSplitVertices = 2044;

uint8_t PackColorComponent(float value)
{
    if (value < 0.0f)
        return 0;
    if (value > 1.0f)
        return 255;
    // Truncates rather than rounds: 0.5 gives 127.5 and so 127, while 1.0 gives 255.
    return uint8_t(value * 255.0f);
}
}  // namespace

// --- Group hooks ---

void GfxDeviceGLES20::InvalidateBufferState()
{
    // No vertex array stays enabled from before, and immediate mode forgets
    // its quad index buffer, which is made again on the next quad draw.
    ResetVertexAttributes(m_Caps);
    if (m_Immediate != nullptr)
    {
        m_Immediate->DeleteQuadIndexBuffer();
        // A run still being collected is dropped undrawn, and the current attributes go back to
        // zeros.
        m_Immediate->vertices.clear();
        m_Immediate->current = GLES2ImmediateVertex{};
        m_Immediate->primitiveType = kPrimitiveTriangles;
    }
}

void GfxDeviceGLES20::RecreateBufferObjects()
{
    // The old context's names are gone with it: every buffer forgets its own
    // (its mesh hands the data again), and the dynamic buffer makes new ones.
    for (VBOListNode* node = m_VBOList.next; node != &m_VBOList; node = node->next)
        static_cast<VBO*>(node)->ForgetBuffers();
    if (m_DynamicVBO != nullptr)
        m_DynamicVBO->Recreate();
}

void GfxDeviceGLES20::DestroyBufferObjects()
{
    // Both pointers end as null, so calling this twice does no harm.
    delete m_DynamicVBO;
    m_DynamicVBO = nullptr;
    if (m_Immediate != nullptr)
        m_Immediate->DeleteQuadIndexBuffer();
    delete m_Immediate;
    m_Immediate = nullptr;
}

// --- Vertex buffers ---

VBO* GfxDeviceGLES20::CreateVBO()
{
    GLES2VBO* vbo = new GLES2VBO(*this);
    // The link is what lets RecreateBufferObjects reach this buffer and make it forget its GL
    // names.
    LinkVBO(*vbo);
    return vbo;
}

void GfxDeviceGLES20::DeleteVBO(VBO* vbo)
{
    delete vbo;  // leaves the list and deletes its GL buffers
}

DynamicVBO* GfxDeviceGLES20::GetDynamicVBO()
{
    return &GetDynamicGLES2VBO();
}

DynamicGLES2VBO& GfxDeviceGLES20::GetDynamicGLES2VBO()
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = new DynamicGLES2VBO(*this);
    return *m_DynamicVBO;
}

// --- Immediate mode ---

GLES2ImmediateModeData& GfxDeviceGLES20::Immediate()
{
    if (m_Immediate == nullptr)
        m_Immediate = new GLES2ImmediateModeData();
    return *m_Immediate;
}

void GfxDeviceGLES20::ImmediateBegin(int primitiveType)
{
    // Vertices of a run that was not ended are dropped here without being drawn; the current
    // attributes stay.
    GLES2ImmediateModeData& data = Immediate();
    data.primitiveType = primitiveType;
    data.vertices.clear();
}

void GfxDeviceGLES20::ImmediateVertex(float x, float y, float z)
{
    GLES2ImmediateModeData& data = Immediate();
    const size_t count = data.vertices.size();
    // Tested before the new vertex is added. Quads, lines and strips split at 2,044 vertices, a
    // multiple of 4; triangles go on to 2,046, the next multiple of 3.
    const bool boundary = data.primitiveType == kPrimitiveTriangles ? count % 3 == 0 : count % 4 == 0;
    if (count >= kImmediateSplitVertices && boundary)
    {
        // A strip goes on from its last two vertices, so that the triangles
        // across the split are drawn too; the split is at an even vertex, so
        // the winding stays.
        const int type = data.primitiveType;
        // Copied out before ImmediateEnd, which empties the vector they come from.
        GLES2ImmediateVertex carried[2];
        if (type == kPrimitiveTriangleStrip)
        {
            carried[0] = data.vertices[count - 2];
            carried[1] = data.vertices[count - 1];
        }
        ImmediateEnd();
        ImmediateBegin(type);
        if (type == kPrimitiveTriangleStrip)
            data.vertices.insert(data.vertices.end(), carried, carried + 2);
    }
    data.current.position[0] = x;
    data.current.position[1] = y;
    data.current.position[2] = z;
    // Doubles the capacity when full (1, 2, 4 and so on). Clearing a vector keeps its capacity, so
    // later runs of the same size do not allocate.
    if (data.vertices.size() == data.vertices.capacity())
        data.vertices.reserve(std::max<size_t>(1, data.vertices.capacity() * 2));
    data.vertices.push_back(data.current);
}

void GfxDeviceGLES20::ImmediateNormal(float x, float y, float z)
{
    GLES2ImmediateModeData& data = Immediate();
    data.current.normal[0] = x;
    data.current.normal[1] = y;
    data.current.normal[2] = z;
}

void GfxDeviceGLES20::ImmediateColor(float r, float g, float b, float a)
{
    uint8_t* color = Immediate().current.color;
    color[0] = PackColorComponent(r);
    color[1] = PackColorComponent(g);
    color[2] = PackColorComponent(b);
    color[3] = PackColorComponent(a);
}

void GfxDeviceGLES20::ImmediateTexCoordAll(float x, float y, float z)
{
    GLES2ImmediateModeData& data = Immediate();
    // Units past the device's count keep their old values; the upper bound of 8 keeps the loop
    // inside texCoords.
    const int units = std::clamp(m_Caps.maxTexCoords, 0, 8);
    for (int unit = 0; unit < units; ++unit)
    {
        data.current.texCoords[unit][0] = x;
        data.current.texCoords[unit][1] = y;
        data.current.texCoords[unit][2] = z;
    }
}

void GfxDeviceGLES20::ImmediateTexCoord(int unit, float x, float y, float z)
{
    // The bound is the array's size, not maxTexCoords as in ImmediateTexCoordAll. A unit outside
    // it changes nothing.
    if (unit < 0 || unit >= 8)
    {
        LogError(kGfxInvalidTexCoordUnit);
        return;
    }
    float* coords = Immediate().current.texCoords[unit];
    coords[0] = x;
    coords[1] = y;
    coords[2] = z;
}

void GfxDeviceGLES20::ImmediateEnd()
{
    GLES2ImmediateModeData& data = Immediate();
    if (data.vertices.empty())
        return;
    DrawImmediateVertices();
    // Emptied even when DrawImmediateVertices gave up early, so a run that could not be drawn does
    // not leak into the next one.
    data.vertices.clear();
}

// Draws the whole collected run with one GL call. It uses m_Immediate directly, so it relies on
// ImmediateEnd having made the record and checked that the run is not empty.
void GfxDeviceGLES20::DrawImmediateVertices()
{
    GLES2ImmediateModeData& data = *m_Immediate;
    GLFunctions& gl = GL();
    const uint32_t count = uint32_t(data.vertices.size());
    const int type = data.primitiveType;
    if (type < kPrimitiveTriangles || type > kPrimitiveLines)
        return;  // strips of lines and points are the batching code's

    ResetVertexAttributes(m_Caps);
    DynamicGLES2VBO& dynamic = GetDynamicGLES2VBO();
    const uint64_t bytes = uint64_t(count) * sizeof(GLES2ImmediateVertex);
    void* memory = dynamic.GetTransientBuffer(GL_ARRAY_BUFFER, bytes, false);
    if (memory == nullptr)
        return;
    std::memcpy(memory, data.vertices.data(), size_t(bytes));

    // Filled once and shared by later quad runs: 1,024 quads * 6 indices * 2 bytes = 12,288 bytes.
    if (type == kPrimitiveQuads && data.quadIndexBuffer == 0)
    {
        constexpr uint64_t kQuadBytes = GLES2ImmediateModeData::kUploadedQuads * 6 * 2;
        gl.glGenBuffers(1, &data.quadIndexBuffer);
        BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, data.quadIndexBuffer);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kQuadBytes), data.quadIndices, GL_STATIC_DRAW);
        RecordGLBufferAllocation(data.quadIndexBuffer, kQuadBytes, this);
        BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    const uint32_t vertexBuffer = dynamic.CommitTransientBuffer(0, false);
    BindGLBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, type == kPrimitiveQuads ? data.quadIndexBuffer : 0);

    // With a buffer bound, GL takes attribute pointers as offsets, so the base is 0. With name 0
    // it reads client memory, so the base is the address the vertices were copied to. The normal,
    // for instance, is at base + 12.
    const uintptr_t base = vertexBuffer != 0 ? 0 : reinterpret_cast<uintptr_t>(memory);
    const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
    constexpr GLsizei kStride = sizeof(GLES2ImmediateVertex);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, at(offsetof(GLES2ImmediateVertex, position)));
    gl.glEnableVertexAttribArray(2);
    gl.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kStride, at(offsetof(GLES2ImmediateVertex, normal)));
    gl.glEnableVertexAttribArray(1);
    // Normalized, so a byte of 255 reaches the shader as 1.0.
    gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, at(offsetof(GLES2ImmediateVertex, color)));
    // Texture coordinates follow position, colour and normal. With 8 vertex attributes, units 0 to
    // 4 take attributes 3 to 7 and the loop stops there.
    for (int unit = 0; unit < std::min(m_Caps.maxTextureImageUnits, 8) && unit + 3 < m_Caps.maxVertexAttributes;
         ++unit)
    {
        gl.glEnableVertexAttribArray(GLuint(unit + 3));
        gl.glVertexAttribPointer(GLuint(unit + 3), 3, GL_FLOAT, GL_FALSE, kStride,
                                 at(offsetof(GLES2ImmediateVertex, texCoords) + size_t(unit) * 12));
    }

    BeforeDrawCall(true);

    uint32_t primitives = 0;
    switch (type)
    {
        case kPrimitiveTriangles:
            gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
            primitives = count / 3;
            break;
        case kPrimitiveTriangleStrip:
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(count));
            // The count is unsigned, so a single vertex would wrap to a huge number without the
            // test.
            primitives = count >= 2 ? count - 2 : 0;
            break;
        case kPrimitiveQuads:
            // Each four vertices become six indices: a full run of 2,044 draws 3,066 of the 6,144
            // uploaded. The null pointer means offset 0 in the bound index buffer.
            gl.glDrawElements(GL_TRIANGLES, GLsizei(count / 2 * 3), GL_UNSIGNED_SHORT, nullptr);
            primitives = count / 2;
            break;
        case kPrimitiveLines:
            gl.glDrawArrays(GL_LINES, 0, GLsizei(count));
            // Line segments go into the triangle statistics below as well.
            primitives = count / 2;
            break;
    }
    m_Stats.drawCalls += 1;
    m_Stats.vertices += int(count);
    m_Stats.triangles += int(primitives);
    m_Stats.trianglesSent += int(primitives);

    BindGLBuffer(GL_ARRAY_BUFFER, 0);
    BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // With the arrays off again, a later draw cannot read through pointers into this run's
    // transient memory.
    ResetVertexAttributes(m_Caps);
}
