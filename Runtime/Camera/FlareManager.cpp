/*
 * Keeps the flare entries and each camera's brightness values, and turns them into textured quads.
 * Lights get an index from AddFlare and refresh that entry through UpdateFlare; RenderFlares then
 * fades the current camera's values, moves each visible flare into view space and passes it to
 * DrawFlare, which has WriteFlareVertices fill a dynamic buffer chunk. Each camera's value vector
 * runs parallel to m_Flares, so whatever adds an entry must also add a value for every camera.
 */
#include "Runtime/Camera/FlareManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/Texture.h"

namespace
{
constexpr uint32_t kFlareChannels = 13;  // position, colour, first texture coordinate
constexpr int kHiddenObjectFlags = 13;

PPtr<Vorna::Material> s_FlareMaterial;
FastPropertyName s_FlareTexture;

// Returns the cached material, or makes one when the pointer no longer resolves. The result is
// null while the mapper or the shader can't be found; nothing is cached then, so the next call
// tries again.
Vorna::Material* FlareMaterial()
{
    if (Vorna::Material* material = s_FlareMaterial.Dereference())
        return material;
    const ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-Flare") : nullptr;
    if (shader == nullptr)
        return nullptr;
    Vorna::Material* material = Vorna::Material::CreateMaterial(shader, kHiddenObjectFlags);
    s_FlareMaterial = PPtr<Vorna::Material>(material);
    return material;
}

uint8_t ToByte(float value)
{
    // Written so that a NaN fails the first comparison and becomes 0. Adding 0.5 rounds to
    // nearest: 0.5 gives 127.5 + 0.5 = 128.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return uint8_t(clamped * 255.0f + 0.5f);
}

ColorRGBA32 ToColor32(const ColorRGBAf& c)
{
    return ColorRGBA32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
}

ColorRGBAf Scaled(const ColorRGBAf& c, float k)
{
    return ColorRGBAf(c.r * k, c.g * k, c.b * k, c.a * k);
}
ColorRGBAf Times(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}
}  // namespace

// Rectangles are inset by the half texel h so that filtering doesn't pick up the neighbouring
// image. Here v grows from 0 at the first row; WriteFlareVertices flips it with 1 - v.
void GetFlareImageRect(int layout, int k, Vector2f h, float r[4])
{
    float uMin, uMax, vMin, vMax;
    if (layout == 0)
    {
        // Layout 0 has one image over the full width in the first half of v, then two columns of
        // images, each 0.5 wide and 0.25 high. Image 4 gives j = 3, column 1, row 1: u 0.5 to 1, v
        // 0.75 to 1 before the inset.
        if (k <= 0)
            uMin = h.x, uMax = 1.0f - h.x, vMin = h.y, vMax = 0.5f - h.y;
        else
        {
            const int j = k - 1, column = j & 1, row = j >> 1;
            uMin = float(column) * 0.5f + h.x, uMax = float(column + 1) * 0.5f - h.x;
            vMin = 0.5f + float(row) * 0.25f + h.y, vMax = 0.5f + float(row + 1) * 0.25f - h.y;
        }
    }
    else if (layout == 1)
    {
        if (k <= 0)
            uMin = 0.0f, uMax = 1.0f - h.x, vMin = 0.0f, vMax = 0.5f - h.y;
        else if (k == 1)
            uMin = 0.0f, uMax = 0.5f - h.x, vMin = 0.5f, vMax = 0.75f - h.y;
        else if (k == 2)
            uMin = 0.0f, uMax = 0.5f - h.x, vMin = 0.75f, vMax = 1.0f - h.y;
        else
        {
            // From image 3 on, the cells are 0.25 wide and 0.125 high and fill the quarter beside
            // images 1 and 2. Image 10 gives j = 7, column 1, row 3: u 0.75 to 1, v 0.875 to 1.
            const int j = k - 3, column = j & 1, row = j >> 1;
            uMin = 0.5f + float(column) * 0.25f + h.x, uMax = 0.5f + float(column + 1) * 0.25f - h.x;
            vMin = 0.5f + float(row) * 0.125f + h.y, vMax = 0.5f + float(row + 1) * 0.125f - h.y;
        }
    }
    else
    {
        // From layout 2 on the texture is an n by n grid, numbered row by row. Layout 5 gives n =
        // 4, so image 6 sits in column 2, row 1: u 0.5 to 0.75, v 0.25 to 0.5.
        const int n = layout - 1;
        const int column = k % n, row = k / n;
        uMin = float(column) / float(n) + h.x, uMax = float(column + 1) / float(n) - h.x;
        vMin = float(row) / float(n) + h.y, vMax = float(row + 1) / float(n) - h.y;
    }
    r[0] = uMin, r[1] = uMax, r[2] = vMin, r[3] = vMax;
}

FlareManager& GetFlareManager()
{
    // Built once and never deleted. The lights' service is installed in the same step, so lights
    // reach the manager only after something has called this function.
    static FlareManager* s_Manager = [] {
        auto* manager = new FlareManager();
        InstallLightFlareService(manager);
        FlareMaterial();
        return manager;
    }();
    return *s_Manager;
}

// The returned handle is an index into m_Flares and stays valid when the vector grows, while
// references to entries do not. A free slot is preferred over a new one.
int32_t FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Flares.size(); ++i)
        if (!m_Flares[i].used)
        {
            m_Flares[i].used = true;
            // The slot's previous owner may have left it bright; from 0 the new flare fades in.
            for (auto& [camera, values] : m_Cameras)
                values[i] = 0.0f;
            return int32_t(i);
        }
    m_Flares.emplace_back();
    for (auto& [camera, values] : m_Cameras)
        values.push_back(0.0f);
    return int32_t(m_Flares.size() - 1);
}

void FlareManager::UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool directional,
                               float strength, const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask,
                               uint32_t ignoreLayers)
{
    if (handle < 0 || size_t(handle) >= m_Flares.size())
        return;
    Entry& e = m_Flares[size_t(handle)];
    // Only the pointer is kept, so the Flare must outlive its use by this entry.
    e.flare = flare;
    e.position = position;
    e.directional = directional;
    e.strength = strength;
    e.color = color;
    e.fadeSpeed = fadeSpeed;
    e.layerMask = layerMask;
    e.ignoreLayers = ignoreLayers;
}

void FlareManager::UpdateFlare(int32_t handle, Object*, const Vector3f& position, bool directional, float strength,
                               const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask, uint32_t ignoreLayers)
{
    // The cast selects the overload taking a Flare; a bare nullptr would fit both overloads.
    UpdateFlare(handle, static_cast<const Flare*>(nullptr), position, directional, strength, color, fadeSpeed,
                layerMask, ignoreLayers);
}

// The slot is only marked free, which keeps the other handles and the cameras' values aligned.
// AddFlare may hand the same number out again, so the caller must drop its handle.
void FlareManager::DeleteFlare(int32_t handle)
{
    if (handle >= 0 && size_t(handle) < m_Flares.size())
        m_Flares[size_t(handle)].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    // Gives the camera one zero per existing entry. Adding a registered camera again restarts all
    // its fades.
    m_Cameras[&camera].assign(m_Flares.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    // The map is keyed by address, so a camera has to be removed before it is destroyed. Erasing
    // an unregistered one does nothing.
    m_Cameras.erase(&camera);
}

const std::vector<float>* FlareManager::GetBrightness(const Camera& camera) const
{
    auto it = m_Cameras.find(&camera);
    return it != m_Cameras.end() ? &it->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera, bool playing, float deltaTime)
{
    auto found = m_Cameras.find(&camera);
    if (found == m_Cameras.end() || m_Flares.empty())
        return;
    std::vector<float>& values = found->second;
    const float farPlane = camera.GetFar();
    const Vector3f eye = camera.GetPosition();
    IRaycast* raycast = GetRaycastModule();
    for (size_t i = 0; i < m_Flares.size() && i < values.size(); ++i)
    {
        const Entry& e = m_Flares[i];
        // An entry is left out when every layer in its mask is also ignored. That includes a fresh
        // entry, whose two masks are both all ones, until UpdateFlare sets them. Its brightness
        // stays as it was.
        if (!e.used || (e.layerMask & ~e.ignoreLayers) == 0)
            continue;
        // While playing, a fade speed of 3 and a frame of 0.02 s give a step of 0.06. Otherwise
        // the step is the whole speed, so 3 takes a flare from 0 to 1 in one call.
        const float step = e.fadeSpeed * (playing ? deltaTime : 1.0f);
        bool onScreen;
        if (e.directional)
        {
            const Vector3f v = camera.WorldToViewportPoint(eye + e.position);
            onScreen = v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
        }
        else
        {
            const Vector3f v = camera.WorldToViewportPoint(e.position);
            onScreen = v.z < farPlane && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
        }
        float target = 0.0f;
        if (onScreen)
        {
            target = 1.0f;
            // Without a physics module nothing can hide a flare, and being on screen is enough.
            if (raycast != nullptr)
            {
                Vector3f direction;
                float length;
                if (e.directional)
                {
                    // A directional entry's position holds a direction; its negative leads towards
                    // the light. The ray ends after 10000 units, so anything farther away doesn't
                    // hide the flare.
                    direction = -e.position;
                    length = 10000.0f;
                }
                else
                {
                    const Vector3f to = e.position - eye;
                    length = Magnitude(to);
                    // With the eye exactly at the flare there is no direction to normalize, and a
                    // fixed one avoids dividing by zero.
                    direction = length > 0.0f ? to * (1.0f / length) : Vector3f(0, 0, 1);
                }
                RaycastModuleHit hit;
                if (raycast->Raycast(eye, direction, length, int(~e.ignoreLayers), hit))
                    target = 0.0f;
            }
        }
        float& b = values[i];
        // Brightness rises by a full step and falls by half a step, so a flare takes twice as long
        // to vanish as to appear. Both ends are clamped to 0..1.
        if (target > b)
            b = std::min(b + step, 1.0f);
        else if (target < b)
            b = std::max(b - step * 0.5f, 0.0f);
    }
}

int FlareManager::WriteFlareVertices(Flare& flare, const Vector3f& p, float brightness, const Entry& entry,
                                     FlareVertex* out)
{
    // Computed on the first write and stored in the flare. Code that changes the texture
    // afterwards must set x back to -1 to have it computed again.
    if (flare.halfTexel.x == -1.0f)
        flare.halfTexel = flare.texture != nullptr
                              ? Vector2f(flare.texture->GetTexelSizeX() * 0.5f, flare.texture->GetTexelSizeY() * 0.5f)
                              : Vector2f(0.0f, 0.0f);
    // c and s are the cosine and sine of the angle from the view centre to the flare. Close to the
    // centre the angle is undefined, and the defaults stand for angle 0.
    const float length = std::sqrt(p.x * p.x + p.y * p.y);
    float c = 1.0f, s = 0.0f;
    if (length * length > 0.00001f)
        c = p.x / length, s = p.y / length;
    if (flare.useFog)
        if (const RenderSettings* settings = GetRenderSettings())
            brightness *= 1.0f - settings->GetFogFactor(p.z);

    for (const FlareElement& element : flare.elements)
    {
        float rect[4];
        GetFlareImageRect(flare.textureLayout, element.imageIndex, flare.halfTexel, rect);
        const float uMin = rect[0], uMax = rect[1], vMin = rect[2], vMax = rect[3];
        // Scaling with depth keeps the size on screen constant. Size 10 at a depth of magnitude 50
        // gives h of magnitude 5, a quad 10 units wide.
        float h = element.size * p.z * 0.01f;
        if (element.zoom)
            h *= brightness;
        float a = h, e = h;
        // The factor 1.4 approximates the square root of 2, so a turned quad keeps its size. For p
        // = (3, 4) and h = 5, c is 0.6 and s is 0.8: a = 5.6, e = 4.2, and each corner lies 7 from
        // the centre, against 7.07 unturned.
        if (element.rotate)
            a = s * h * 1.4f, e = c * h * 1.4f;
        // Moves the element along the line from the flare through the view centre. With p.x = 8,
        // position 0.25 gives 6, and 1.5 gives -4, on the far side.
        const float cx = p.x * (1.0f - element.position), cy = p.y * (1.0f - element.position);
        ColorRGBAf color;
        // An element with its own colour is dimmed by brightness whatever its fade flag says. One
        // using the light's colour ignores brightness, strength and fog included, unless fade is
        // set.
        if (!element.useLightColor)
            color = Scaled(element.color, brightness);
        else
        {
            color = Times(element.color, entry.color);
            if (element.fade)
                color = Scaled(color, brightness);
        }
        const ColorRGBA32 packed = ToColor32(color);
        out[0] = {Vector3f(cx - e, cy - a, p.z), packed, uMax, 1.0f - vMin};
        out[1] = {Vector3f(cx + a, cy - e, p.z), packed, uMin, 1.0f - vMin};
        out[2] = {Vector3f(cx + e, cy + a, p.z), packed, uMin, 1.0f - vMax};
        out[3] = {Vector3f(cx - a, cy + e, p.z), packed, uMax, 1.0f - vMax};
        out += 4;
    }
    return int(flare.elements.size()) * 4;
}

void FlareManager::DrawFlare(Flare& flare, const Vector3f& p, float brightness, const Entry& entry,
                             const ChannelBindings& channels)
{
    GfxDevice* device = GetGfxDevice();
    DynamicVBO* buffer = device != nullptr ? device->GetDynamicVBO() : nullptr;
    if (buffer == nullptr || flare.elements.empty())
        return;
    const uint32_t count = uint32_t(flare.elements.size()) * 4;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kFlareChannels, count, 0, kDynamicQuads, &vertices, &indices))
        return;
    // The vertices are written as FlareVertex records, so a chunk with another stride can't be
    // filled. It is still released, with zero counts, because GetChunk succeeded.
    if (buffer->GetChunkStride() != sizeof(FlareVertex))
    {
        buffer->ReleaseChunk(0, 0);
        return;
    }
    WriteFlareVertices(flare, p, brightness, entry, static_cast<FlareVertex*>(vertices));
    buffer->ReleaseChunk(count, 0);
    buffer->DrawChunk(channels);
}

void FlareManager::RenderFlares()
{
    Vorna::Material* material = FlareMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    RenderManager* renderManager = GetRenderManagerPtr();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    GfxDevice* device = GetGfxDevice();
    if (shader == nullptr || camera == nullptr || device == nullptr)
        return;
    const float nearPlane = camera->GetNear();
    const TimeManager* time = GetTimeManager();
    // A player is always playing; without a time manager (tools) it is not.
    UpdateVisibility(*camera, time != nullptr, time != nullptr ? time->GetDeltaTime() : 0.0f);
    // Null means the camera has no registered layer. This and the earlier returns come before the
    // device's view matrix is changed, so they have nothing to restore.
    const std::vector<float>* values = GetBrightness(*camera);
    if (values == nullptr)
        return;

    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    // The vertices are already in view space, so the device's view transform must be the identity
    // or it would be applied twice.
    device->SetViewMatrix(identity);
    const Matrix4x4f view = camera->GetWorldToCameraMatrix();
    const Texture* lastTexture = nullptr;
    const ChannelBindings* channels = nullptr;
    for (size_t i = 0; i < m_Flares.size() && i < values->size(); ++i)
    {
        const Entry& entry = m_Flares[i];
        const float b = (*values)[i];
        // Entries without a flare are faded like the others but stop here.
        if (!entry.used || !(b > 0.0f) || entry.flare == nullptr)
            continue;
        // WriteFlareVertices stores the half texel in the flare, which needs a writable record.
        Flare& flare = const_cast<Flare&>(*entry.flare);
        Vector3f p;
        if (entry.directional)
            p = view.MultiplyVector3(-(entry.position * (2.0f * nearPlane)));
        else
            p = view.MultiplyPoint3(entry.position);
        if (flare.texture == nullptr)
            continue;
        // Consecutive flares with the same texture share one pass setup. The texture goes into the
        // global sheet before the pass is set; if that yields no channels, flares are skipped
        // until the texture changes.
        if (flare.texture != lastTexture)
        {
            if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
            {
                if (!s_FlareTexture.IsValid())
                    s_FlareTexture.Init("_FlareTexture");
                sheet->SetTexture(s_FlareTexture, flare.texture);
            }
            channels = material->SetPassWithShader(shader, 0, shader->GetActiveSubShaderIndex());
            lastTexture = flare.texture;
        }
        if (channels != nullptr)
            DrawFlare(flare, p, b * entry.strength, entry, *channels);
    }
    // The loop has no early return, so both saved matrices are put back however many flares were
    // drawn.
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}
