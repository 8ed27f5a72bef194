#pragma once
// HaloManager (class 127, manager slot 19): the scene's halos, soft discs
// around points, drawn for each camera in one strip of the dynamic vertex
// buffer when the render loops reach queue 3000. Lights with a halo and Halo
// components own records through AddHalo, UpdateHalo and RemoveHalo.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/LightHaloFlare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class GfxDevice;
class Shader;
struct ClassBinding;
struct CullResults;

class HaloManager : public LevelGameManager, public Renderable, public LightHaloService
{
    VORNA_OBJECT_CLASS(HaloManager, 127)
public:
    struct Halo
    {
        Vector3f position = Vector3f(0, 0, 0);
        ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
        float size = 1.0f;
        int32_t handle = 0;
        uint32_t layerMask = 1;
    };
    static constexpr int32_t kRenderQueue = 3000;
    static constexpr int kMaxHalos = 3120;  // 3120 x 21 vertices fit 16-bit counts
    static constexpr int kVerticesPerHalo = 21;

    explicit HaloManager(int memoryLabel) : LevelGameManager(memoryLabel) {}
    ~HaloManager() override;

    void FinishLoad(int mode) override;

    int32_t AddHalo() override;
    void UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size,
                    uint32_t layerMask) override;
    void RemoveHalo(int32_t handle);
    void DeleteHalo(int32_t handle) override { RemoveHalo(handle); }
    const std::vector<Halo>& GetHalos() const { return m_Halos; }

    void RenderRenderable(Camera& camera) override;
    void RenderRenderableCulled(Camera& camera, const CullResults& results) override;
    /// Draws the visible halos; replacement is the cull results' shader.
    void Render(Camera& camera, const Shader* replacement);

private:
    std::vector<Halo> m_Halos;
    bool m_Registered = false;
};

/// One view-space halo vertex as the strip holds it.
struct HaloVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "position, colour, one texture coordinate");

/// The channels of the strip: position, colour, first texture coordinate.
constexpr uint32_t kHaloChannels = 13;

/// Writes one halo of radius s at view-space P with colour c (faded already)
/// as 21 strip vertices.
void WriteHaloVertices(HaloVertex* out, const Vector3f& viewPosition, float size, ColorRGBA32 color);
/// The colour of a halo at view depth z: faded between one and two radii.
ColorRGBA32 FadeHaloColor(ColorRGBA32 color, float viewZ, float size);

/// The scene's halo manager, or null.
HaloManager* GetHaloManager();
const ClassBinding& GetHaloManagerClassBinding();
