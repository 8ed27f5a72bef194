#pragma once
// Lens flares: screen-aligned sprites drawn after a camera's scene for light
// sources carrying a flare. One process-wide manager keeps the flare entries
// (reused, never removed) and, per camera with a flare layer, one brightness
// per entry that fades with visibility: on screen and not behind a physics
// hit.
//
// The flare asset has no serialized form here: Flare is a native record that
// tools and tests fill. Lights name their flare by an object, which nothing
// loads yet, so a light's entry has no flare and draws nothing.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Camera/LightHaloFlare.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Texture;
struct ChannelBindings;

struct FlareElement
{
    int32_t imageIndex = 0;
    float position = 0.0f;  // 0 at the flare, 1 at the view centre
    float size = 10.0f;     // hundredths of the view height at the flare's depth
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    bool useLightColor = true;
    bool rotate = false;
    bool zoom = false;
    bool fade = true;
};

struct Flare
{
    std::vector<FlareElement> elements;
    Texture* texture = nullptr;
    int32_t textureLayout = 0;
    bool useFog = true;
    Vector2f halfTexel = Vector2f(-1.0f, 0.0f);  // x = -1: not computed yet
};

/// One flare vertex as the quads hold it.
struct FlareVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "position, colour, one texture coordinate");

/// The image rectangle of image k in texture layout T: (uMin, uMax, vMin, vMax).
void GetFlareImageRect(int layout, int image, Vector2f halfTexel, float outRect[4]);

class FlareManager : public LightFlareService
{
public:
    struct Entry
    {
        ColorRGBAf color;
        Vector3f position = Vector3f(0, 0, 0);
        const Flare* flare = nullptr;
        uint32_t layerMask = ~0u;
        uint32_t ignoreLayers = ~0u;
        float strength = 0.0f;
        float fadeSpeed = 3.0f;
        bool directional = false;
        bool used = true;
    };

    int32_t AddFlare() override;
    void UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool directional, float strength,
                     const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask, uint32_t ignoreLayers);
    /// A light's flare object: no such object loads yet, so the entry keeps no flare.
    void UpdateFlare(int32_t handle, Object* flare, const Vector3f& position, bool directional, float brightness,
                     const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask, uint32_t ignoreLayers) override;
    void DeleteFlare(int32_t handle) override;

    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);

    /// Fades this camera's brightness towards visibility; deltaTime is the
    /// frame's while playing.
    void UpdateVisibility(Camera& camera, bool playing, float deltaTime);
    /// Fades and draws the flares of the render manager's current camera.
    void RenderFlares();
    /// Writes the quads of one flare at view position p (4 per element);
    /// returns the vertex count.
    static int WriteFlareVertices(Flare& flare, const Vector3f& p, float brightness, const Entry& entry,
                                  FlareVertex* out);
    /// Draws one flare through the dynamic vertex buffer.
    void DrawFlare(Flare& flare, const Vector3f& p, float brightness, const Entry& entry,
                   const ChannelBindings& channels);

    const std::vector<Entry>& GetEntries() const { return m_Flares; }
    /// The camera's brightness values, or null when it is not registered.
    const std::vector<float>* GetBrightness(const Camera& camera) const;

private:
    std::map<const Camera*, std::vector<float>> m_Cameras;
    std::vector<Entry> m_Flares;
};

/// The process's flare manager, made on first use; it serves the lights.
FlareManager& GetFlareManager();
