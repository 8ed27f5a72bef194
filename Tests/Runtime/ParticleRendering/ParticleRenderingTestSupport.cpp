/*
 * Gives particle renderer tests a vertex buffer held in plain memory, a fixture for building
 * scenes, and a bridge to the numpy model. A chunk passes through GetChunk, ReleaseChunk and
 * DrawChunk in that order: memory is lent, its used part is copied into the recorded chunks, and
 * draws are then noted on the newest record. The fixture's helpers write particles, cameras and
 * meshes directly, so a test knows exactly what the renderer is given. The model runs as a child
 * process that reads a scratch file and answers on its standard output.
 */
#include "Tests/Runtime/ParticleRendering/ParticleRenderingTestSupport.h"

#include <cstdio>
#include <sstream>

#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Tests/Support/ScratchFolder.h"

// --- The memory chunk ---

bool MemoryDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                                void** outVertices, void** outIndices)
{
    ++requests;
    // The request is counted before this check, so refuseFromRequest is 1-based: with 3, two
    // requests are served and the third and all later ones refused, while 0 turns it off.
    // refuseNext refuses that many requests and then runs out. A refusal leaves the output
    // pointers untouched.
    if (refuseNext > 0 || (refuseFromRequest > 0 && requests >= refuseFromRequest))
    {
        if (refuseNext > 0)
            --refuseNext;
        ++refused;
        return false;
    }
    m_Lent = RecordedChunk();
    m_Lent.channelMask = channelMask;
    uint32_t stride = 0;
    // Bytes per vertex for each channel bit, lowest bit first. Mask 13 has bits 0, 2 and 3 set, so
    // its stride is 12 + 4 + 8 = 24.
    static constexpr uint32_t kSizes[6] = {12, 12, 4, 8, 8, 16};
    for (int c = 0; c < 6; ++c)
        if ((channelMask >> c & 1) != 0)
            stride += kSizes[c];
    m_Lent.stride = stride;
    m_Lent.primitive = primitiveType;
    m_Lent.requestedVertices = maxVertices;
    m_Lent.requestedIndices = maxIndices;
    // There is room for at least eight vertices, though the record keeps the count that was asked
    // for. The filler makes bytes the renderer never wrote recognisable in the recorded chunk.
    m_VertexMemory.assign(size_t(std::max(maxVertices, 8u)) * stride, 0xCD);
    m_IndexMemory.assign(size_t(maxIndices) + 1, 0xCDCD);
    *outVertices = m_VertexMemory.data();
    // Strips and quads take no indices, so their index pointer is left as the caller had it. Other
    // primitives get null when they ask for zero indices.
    if (outIndices != nullptr && primitiveType != kDynamicTriangleStrip && primitiveType != kDynamicQuads)
        *outIndices = maxIndices > 0 ? m_IndexMemory.data() : nullptr;
    m_ChannelMask = channelMask;
    m_Stride = stride;
    m_ChunkLent = true;
    return true;
}

void MemoryDynamicVBO::ReleaseChunk(uint32_t vertexCount, uint32_t indexCount)
{
    m_Lent.vertexCount = vertexCount;
    m_Lent.indexCount = indexCount;
    // Keeps only the vertices really written, not the space requested: 4 vertices at stride 24
    // give 96 bytes. The counts must fit the lent memory, as the copy does not check them.
    m_Lent.vertices.assign(m_VertexMemory.begin(), m_VertexMemory.begin() + size_t(vertexCount) * m_Lent.stride);
    m_Lent.indices.assign(m_IndexMemory.begin(), m_IndexMemory.begin() + indexCount);
    chunks.push_back(m_Lent);
    m_ChunkLent = false;
}

void MemoryDynamicVBO::DrawChunk(const ChannelBindings&)
{
    if (chunks.empty())
        return;
    // A draw belongs to the chunk released last. Drawing it again raises its count and overwrites
    // the matrices noted before.
    RecordedChunk& chunk = chunks.back();
    ++chunk.draws;
    if (GfxDevice* device = GetGfxDevice())
    {
        chunk.viewAtDraw = device->GetViewMatrix();
        chunk.worldAtDraw = device->GetWorldMatrix();
    }
}

// --- The fixture ---

void ParticleRendererTest::SetUp()
{
    CameraTest::SetUp();
    SetPlayModeActive(true);
}

void ParticleRendererTest::TearDown()
{
    // Jobs are synced while the scene still exists. The renderer classes are cleaned up only after
    // the base has taken the scene down.
    ParticleSystem::SyncJobs();
    UninstallParticleFrameEntries();
    CameraTest::TearDown();
    ParticleSystemRenderer::CleanupClass();
    Renderer::CleanupClass();
}

void ParticleRendererTest::AddClassBindings(std::vector<ClassBinding>& bindings)
{
    bindings.push_back(GetTimeManagerClassBinding());
    bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    bindings.insert(bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
    bindings.insert(bindings.end(), GetParticlesClassBindings().begin(), GetParticlesClassBindings().end());
}

void ParticleRendererTest::InitializeMoreClasses()
{
    for (const ClassBinding& binding : GetRendererClassBindings())
        if (binding.initialize)
            binding.initialize();
    ParticleSystemRenderer::InitializeClass();
}

std::unique_ptr<RecordingGfxDevice> ParticleRendererTest::MakeDevice()
{
    GraphicsCaps caps;
    caps.hasFixedFunction = true;
    return std::make_unique<ParticleRecordingDevice>(caps);
}

Vorna::GameObject* ParticleRendererTest::MakeObject(const char* name, Vorna::GameObject* parent)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    auto* transform = New<Transform>();
    gameObject->AttachComponent(*transform);
    // The parent is set before activation, so the object is already in its place in the hierarchy
    // when it becomes active.
    if (parent != nullptr)
        transform->SetParent(parent->GetTransform());
    gameObject->Activate();
    return gameObject;
}

ParticleSystem* ParticleRendererTest::AddSystem(Vorna::GameObject& gameObject)
{
    std::string error;
    Vorna::Component* added = AddComponentToGameObject(gameObject, ParticleSystem::kClassId, nullptr, &error);
    EXPECT_NE(added, nullptr) << error;
    auto* system = static_cast<ParticleSystem*>(added);
    if (system != nullptr)
    {
        // With the shape module and play on awake off, the system does not start by itself, and
        // tests supply the particles through SetParticles.
        system->GetShapeModule().SetEnabled(false);
        system->GetSettings().playOnAwake = false;
    }
    return system;
}

ParticleSystem* ParticleRendererTest::MakeSystem(const char* name, Vorna::GameObject* parent)
{
    return AddSystem(*MakeObject(name, parent));
}

ParticleSystemRenderer* ParticleRendererTest::RendererOf(ParticleSystem& system)
{
    return FindParticleSystemRenderer(*system.GetGameObject());
}

// Replaces the contents with n particles that differ only in their seed, which runs from 1 to n
// and is never zero.
void ParticleRendererTest::SetParticles(ParticleSystem& system, size_t n, Vector3f position, float size)
{
    ParticleBuffer& p = system.GetParticles();
    p.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        p.position[i] = position;
        p.velocity[i] = Vector3f(0, 0, 0);
        p.moduleVelocity[i] = Vector3f(0, 0, 0);
        p.rotation[i] = 0.0f;
        p.size[i] = size;
        p.color[i] = ColorRGBA32(255, 255, 255, 255);
        p.seed[i] = uint32_t(i + 1);
        p.lifetime[i] = 1.0f;
        p.startLifetime[i] = 2.0f;
    }
    // The axis array is filled only when the buffer carries one, after Resize has given it n
    // entries.
    if (p.HasRotationAxis())
        for (size_t i = 0; i < n; ++i)
            p.rotationAxis[i] = Vector3f(0, 1, 0);
}

Camera* ParticleRendererTest::MakeCurrentCamera()
{
    Camera* camera = MakeCamera("eye");
    GetRenderManager().SetCurrentCamera(camera);
    // The matrices are copied to the device once, here. A test that moves the camera afterwards
    // has to set them again.
    m_Device->SetViewMatrix(camera->GetWorldToCameraMatrix());
    m_Device->SetProjectionMatrix(camera->GetProjectionMatrix());
    return camera;
}

Mesh* ParticleRendererTest::MakeMesh(const std::vector<Vector3f>& positions, const std::vector<int32_t>& indices,
                                     int topology, int subMeshes)
{
    auto* mesh = New<Mesh>();
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    mesh->SetSubMeshCount(size_t(subMeshes));
    // Every submesh gets the same full index list, so two submeshes draw the same geometry twice.
    // The submesh count is set first so that each index s exists.
    for (int s = 0; s < subMeshes; ++s)
        mesh->SetIndicesFromInts(indices.data(), indices.size(), size_t(s), topology);
    return mesh;
}

ChannelBindings ParticleRendererTest::QuadChannels(bool normals, bool tangents)
{
    ChannelBindings channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    channels.Bind(kShaderChannelColor, kVertexCompColor);
    channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    if (normals)
        channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    // Tangents are read from the second texture coordinate slot, next to the one bound above for
    // the texture.
    if (tangents)
        channels.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 1);
    return channels;
}

// --- The numpy model ---

std::vector<std::string> RunQuadOracle(const std::vector<std::string>& input)
{
    // Must outlive the child process, which reads its input from a file in this folder.
    ScratchFolder folder;
    std::string text;
    for (const std::string& line : input)
        text += line + "\n";
    const std::string path = folder.WriteFile("cases.txt", text);
    const std::string command = std::string(VORNA_RENDERING_PYTHON) + " " + VORNA_QUAD_ORACLE + " < " + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe))
    {
        std::string line(buffer);
        // Strips the line ending, either \n or \r\n, so callers can compare or split the text
        // directly.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    // A non-zero exit discards whatever was printed, so callers see an empty result and never half
    // an answer.
    if (pclose(pipe) != 0)
        lines.clear();
    return lines;
}

std::vector<double> ParseNumbers(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream stream(line);
    double value;
    // Stops at the first text that is not a number: "1 2.5 x 3" gives 1 and 2.5. An empty line
    // gives an empty list.
    while (stream >> value)
        numbers.push_back(value);
    return numbers;
}
