#pragma once
// The particles of one draw turned into vertices: camera-space quads for the
// billboard, stretched, horizontal and vertical modes, drawn as quads with
// identity view and world matrices; transformed mesh copies for mesh mode,
// drawn as indexed triangles. Before the geometry is built the particles can
// be sorted, and their colours, sizes and sheet frames are evaluated.
//
// Main thread only; the callers have waited for the particle jobs.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class ChannelBindings;
class ParticleBuffer;
class ParticleSystem;
class ParticleSystemRenderer;
struct ParticleRenderAttributes;
struct ParticleRendererSettings;

/// The quad vertex: position (camera space), normal (world space), colour,
/// uv in the current sheet tile, tangent (x, y the corner in the next tile,
/// z the blend between the tiles, w 0).
inline constexpr uint32_t kParticleQuadChannelMask = 0x2F;
inline constexpr uint32_t kParticleQuadVertexBytes = 52;
/// Requests of a refused quad chunk in the direct draw before the rest of
/// the draw is dropped.
inline constexpr int kParticleChunkRequestAttempts = 3;
/// A mesh-particle chunk closes before a mesh that would take it past
/// either limit: its 16-bit indices count from its first vertex.
inline constexpr uint32_t kParticleMeshChunkMaxVertices = 65536;
inline constexpr uint32_t kParticleMeshChunkMaxIndices = 32000;

/// The per-draw constants every quad writer reads.
struct ParticleRenderParams
{
    Matrix4x4f viewMatrix;                                  // the device's at the start of the draw
    Vector3f cameraVelocity = Vector3f(0.0f, 0.0f, 0.0f);   // camera space
    int tilesX = 1;
    int tilesY = 1;
    float sizeFactor = 0.0f;   // size limit = particle's camera-space z * factor + offset
    float sizeOffset = 0.0f;
    float tileCount = 1.0f;    // tilesX * tilesY
    float tileWidth = 1.0f;    // 1 / tilesX
    float tileHeight = 1.0f;   // 1 / tilesY
    Vector3f planeR = Vector3f(0.0f, 0.0f, 0.0f);  // horizontal and vertical modes' axes, camera space
    Vector3f planeU = Vector3f(0.0f, 0.0f, 0.0f);
    bool hasFrames = false;
    float cornerNormalWeight = 0.0f;
    Vector3f facingNormal = Vector3f(0.0f, 0.0f, 0.0f);
};

/// The plane axes, facing normal and corner weight of a view for the
/// settings' render mode and normal direction; the rest keeps its defaults.
void ComputeParticlePlaneAndNormals(ParticleRenderParams& params, const Matrix4x4f& view,
                                    const ParticleRendererSettings& settings);
/// The size limit for a camera W world units wide at its far distance.
void ComputeParticleSizeLimit(ParticleRenderParams& params, bool orthographic, float farPlaneWidth,
                              float farClip, float maxParticleSize);
/// tiles, tile count and tile sizes of a sheet.
void SetParticleSheetTiles(ParticleRenderParams& params, int tilesX, int tilesY);

/// Builds and draws the geometry of count particles of system and its
/// renderer-less descendants. With output (room for 4 x count quad
/// vertices) the quads are only written there; without, the draw gets its
/// own chunks and draws them.
void RenderParticles(ParticleSystem& system, ParticleSystemRenderer& renderer, const ChannelBindings& channels,
                     void* output, size_t count);

/// Reorders the particles in place by the sort mode's keys (ascending),
/// the attributes alongside when given; modes outside 1..3 leave them.
/// Mode 1 keys on matrix's third row (camera-space z, farthest first), 2 on
/// age (youngest first), 3 on minus age; keys are age or depth x 40000,
/// saturated to Int32.
void SortParticles(const Matrix4x4f& matrix, ParticleBuffer& buffer, int sortMode,
                   ParticleRenderAttributes* attributes);

/// The quads of particles [first, end) into output with the render mode's
/// writer; modes above 3 write nothing. view maps the buffer's space into
/// camera space; inverseView is the inverse of the camera's view rotation.
void WriteParticleQuads(void* output, const ParticleRenderParams& params, const ParticleRendererSettings& settings,
                        const ParticleBuffer& buffer, const ParticleRenderAttributes& attributes, size_t first,
                        size_t end, const Matrix4x4f& view, const Matrix4x4f& inverseView, int renderMode);

/// The mesh source a unit random picks among meshCount: the first m with
/// m/N <= u <= (m+1)/N, so a u on a boundary takes the lower mesh.
int SelectParticleMesh(float unitRandom, int meshCount);
/// The unit random a particle's seed gives the mesh choice.
float ParticleMeshUnitRandom(uint32_t seed);
