#pragma once
// The particle renderer's tests: cameras, meshes, renderers and particle
// systems over a fresh object model on the recording device, whose dynamic
// vertex buffer is a memory chunk that keeps every released chunk and draw
// and can be told to refuse requests; and the numpy model of the quads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"

/// One chunk as it was released, and how it was drawn.
struct RecordedChunk
{
    uint32_t channelMask = 0;
    uint32_t stride = 0;
    int primitive = 0;
    uint32_t requestedVertices = 0;
    uint32_t requestedIndices = 0;
    uint32_t vertexCount = 0;  // released
    uint32_t indexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    int draws = 0;
    Matrix4x4f viewAtDraw;
    Matrix4x4f worldAtDraw;

    /// Float f of vertex v.
    float Float(uint32_t v, uint32_t f) const
    {
        float out;
        std::memcpy(&out, vertices.data() + size_t(v) * stride + 4 * f, 4);
        return out;
    }
    /// Byte b of vertex v.
    uint8_t Byte(uint32_t v, uint32_t b) const { return vertices[size_t(v) * stride + b]; }
};

/// Lends chunks from memory and keeps a copy of each; refusals are asked
/// for by request number or by count.
class MemoryDynamicVBO final : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(const ChannelBindings& channels) override;
    /// Forgets every chunk, request and refusal.
    void Reset()
    {
        chunks.clear();
        requests = refused = refuseNext = refuseFromRequest = 0;
    }

    std::vector<RecordedChunk> chunks;
    int requests = 0;
    int refused = 0;
    /// Refuses this many requests from now on.
    int refuseNext = 0;
    /// Refuses every request from this number on (0 = never).
    int refuseFromRequest = 0;

private:
    RecordedChunk m_Lent;
    std::vector<uint8_t> m_VertexMemory;
    std::vector<uint16_t> m_IndexMemory;
};

class ParticleRecordingDevice final : public RecordingGfxDevice
{
public:
    explicit ParticleRecordingDevice(const GraphicsCaps& caps)
        : RecordingGfxDevice(std::make_unique<GfxDeviceNull>(caps))
    {
    }
    DynamicVBO* GetDynamicVBO() override { return &vbo; }
    MemoryDynamicVBO vbo;
};

class ParticleRendererTest : public CameraTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void AddClassBindings(std::vector<ClassBinding>& bindings) override;
    void InitializeMoreClasses() override;
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override;

    /// An active game object with a transform (under parent when given).
    Vorna::GameObject* MakeObject(const char* name, Vorna::GameObject* parent = nullptr);
    /// A particle system added to the game object the way scripts add it,
    /// which brings its renderer.
    ParticleSystem* AddSystem(Vorna::GameObject& gameObject);
    /// A game object with a system and its renderer.
    ParticleSystem* MakeSystem(const char* name, Vorna::GameObject* parent = nullptr);
    ParticleSystemRenderer* RendererOf(ParticleSystem& system);
    /// Replaces the system's particles with n at positions, size, rotation 0,
    /// white, lifetimes 1 of 2.
    static void SetParticles(ParticleSystem& system, size_t n, Vector3f position = Vector3f(0, 0, 0),
                             float size = 1.0f);
    /// A camera at the origin looking down -z (view = identity), current in
    /// the render manager, view and projection on the device.
    Camera* MakeCurrentCamera();
    /// A mesh of vertexCount vertices and the triangle list (or strip).
    Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<int32_t>& indices,
                   int topology = kMeshTriangles, int subMeshes = 1);

    /// Channels of a pass reading vertex, colour and (when asked) normals
    /// and tangents.
    static ChannelBindings QuadChannels(bool normals = true, bool tangents = true);

    MemoryDynamicVBO& Vbo() { return static_cast<ParticleRecordingDevice*>(m_Device)->vbo; }
};

inline bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0;
}

/// The lines quad_oracle.py (numpy) prints for the input lines.
std::vector<std::string> RunQuadOracle(const std::vector<std::string>& input);
std::vector<double> ParseNumbers(const std::string& line);
