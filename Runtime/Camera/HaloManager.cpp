/*
 * Keeps one record per halo and, for each camera, turns the visible ones into a single triangle
 * strip. Owners add a record, fill it by handle and later remove it. FinishLoad queues the manager
 * for rendering and installs it as the light halo service; the destructor undoes both. Rendering
 * moves centres into view space, skips halos too near or on hidden layers, and fades the close
 * ones.
 */
#include "Runtime/Camera/HaloManager.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
constexpr ClassBinding kHaloManagerBinding = BindClass<HaloManager>();
constexpr int kHiddenObjectFlags = 13;

// Made on first need and kept for the process: light halos draw whether or
// not any Halo component was ever loaded.
PPtr<Vorna::Material> s_HaloMaterial;

Vorna::Material* HaloMaterial()
{
    if (Vorna::Material* material = s_HaloMaterial.Dereference())
        return material;
    const ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-Halo") : nullptr;
    // Nothing is stored on failure, so the next call searches again.
    if (shader == nullptr)
        return nullptr;
    Vorna::Material* material = Vorna::Material::CreateMaterial(shader, kHiddenObjectFlags);
    s_HaloMaterial = PPtr<Vorna::Material>(material);
    return material;
}

inline uint8_t Fade(uint8_t channel, int w)
{
    // Adding 1 to w keeps full strength at 255: 200 * 256 >> 8 is 200, while w = 0 gives 0.
    return uint8_t((int(channel) * (w + 1)) >> 8);
}
}  // namespace

const ClassBinding& GetHaloManagerClassBinding()
{
    return kHaloManagerBinding;
}

HaloManager* GetHaloManager()
{
    GameManager* manager = GetManagerFromTable(kHaloManagerSlot);
    return manager && manager->GetClassId() == HaloManager::kClassId ? static_cast<HaloManager*>(manager) : nullptr;
}

HaloManager::~HaloManager()
{
    if (m_Registered)
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RemoveRenderable(*this);
    // Another manager may have taken over the service since, and must keep it.
    if (GetLightHaloService() == this)
        InstallLightHaloService(nullptr);
}

void HaloManager::FinishLoad(int mode)
{
    LevelGameManager::FinishLoad(mode);
    // The flag prevents a second queue entry on a repeated load, and stays false without a render
    // manager so a later call can try again.
    if (!m_Registered)
        if (RenderManager* manager = GetRenderManagerPtr())
        {
            manager->AddRenderable(*this, kRenderQueue);
            m_Registered = true;
        }
    InstallLightHaloService(this);
}

int32_t HaloManager::AddHalo()
{
    Halo halo;
    // Records stay in ascending handle order, so the last is the highest. After removing 3 from 1,
    // 2, 3 the next handle is 3 again, so owners must forget removed handles.
    halo.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(halo);
    return halo.handle;
}

void HaloManager::UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             uint32_t layerMask)
{
    for (Halo& halo : m_Halos)
        if (halo.handle == handle)
        {
            halo.position = position;
            halo.color = color;
            halo.size = size;
            halo.layerMask = layerMask;
            return;
        }
}

void HaloManager::RemoveHalo(int32_t handle)
{
    auto it = std::find_if(m_Halos.begin(), m_Halos.end(), [handle](const Halo& h) { return h.handle == handle; });
    if (it != m_Halos.end())
        m_Halos.erase(it);
}

// View z is negative in front of the camera. From two radii outwards the colour is unchanged. At z
// = -1.5 * size, t is 382.5 - 255 + 0.5 = 128, so a channel of 200 becomes 200 * 129 >> 8 = 100;
// at one radius it reaches 0.
ColorRGBA32 FadeHaloColor(ColorRGBA32 color, float viewZ, float size)
{
    if (!(viewZ > -2.0f * size))
        return color;
    float t = -255.0f * viewZ / size - 255.0f + 0.5f;
    if (t < 0.0f)
        t -= 0.99999994f;
    const int w = int(t);
    return ColorRGBA32(Fade(color.r, w), Fade(color.g, w), Fade(color.b, w), Fade(color.a, w));
}

void WriteHaloVertices(HaloVertex* out, const Vector3f& p, float s, ColorRGBA32 color)
{
    const Vector3f c(p.x, p.y, p.z + s * 0.333f);
    // Centre and rim alternate, so every second triangle has two equal corners and no area,
    // leaving eight around the square. The doubled centres at both ends also flatten the triangles
    // that join two halos.
    const struct
    {
        float dx, dy, u, v;
        bool centre;
    } rim[] = {
        {0, 0, 0.5f, 0.5f, true},  {0, 0, 0.5f, 0.5f, true},  {-1, 0, 0, 0.5f, false}, {0, 0, 0.5f, 0.5f, true},
        {-1, -1, 0, 0, false},     {0, 0, 0.5f, 0.5f, true},  {0, -1, 0.5f, 0, false}, {0, 0, 0.5f, 0.5f, true},
        {1, -1, 1, 0, false},      {0, 0, 0.5f, 0.5f, true},  {1, 0, 1, 0.5f, false},  {0, 0, 0.5f, 0.5f, true},
        {1, 1, 1, 1, false},       {0, 0, 0.5f, 0.5f, true},  {0, 1, 0.5f, 1, false},  {0, 0, 0.5f, 0.5f, true},
        {-1, 1, 0, 1, false},      {0, 0, 0.5f, 0.5f, true},  {-1, 0, 0, 0.5f, false}, {0, 0, 0.5f, 0.5f, true},
        {0, 0, 0.5f, 0.5f, true},
    };
    static_assert(sizeof(rim) / sizeof(rim[0]) == HaloManager::kVerticesPerHalo);
    for (const auto& r : rim)
    {
        out->position = r.centre ? c : Vector3f(p.x + r.dx * s, p.y + r.dy * s, p.z);
        out->color = color;
        out->u = r.u;
        out->v = r.v;
        ++out;
    }
}

void HaloManager::RenderRenderable(Camera& camera)
{
    Render(camera, nullptr);
}

void HaloManager::RenderRenderableCulled(Camera& camera, const CullResults& results)
{
    Render(camera, results.replacementShader);
}

void HaloManager::Render(Camera& camera, const Shader* replacement)
{
    if (m_Halos.empty() || replacement != nullptr)
        return;
    Vorna::Material* material = HaloMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    GfxDevice* device = GetGfxDevice();
    DynamicVBO* buffer = device != nullptr ? device->GetDynamicVBO() : nullptr;
    if (shader == nullptr || buffer == nullptr)
        return;

    // The cap counts records before visibility is tested, so hidden ones use up places too.
    const int count = std::min<int>(int(m_Halos.size()), kMaxHalos);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kHaloChannels, uint32_t(count * kVerticesPerHalo), 0, kDynamicTriangleStrip, &vertices,
                          &indices))
        return;
    // HaloVertex structs are written straight into the chunk, so any other stride would misplace
    // them.
    if (buffer->GetChunkStride() != sizeof(HaloVertex))
    {
        buffer->ReleaseChunk(0, 0);
        return;
    }
    const uint32_t mask = camera.GetCullingMask();
    const Matrix4x4f view = camera.GetWorldToCameraMatrix();
    auto* out = static_cast<HaloVertex*>(vertices);
    int drawn = 0;
    for (int i = 0; i < count; ++i)
    {
        const Halo& halo = m_Halos[size_t(i)];
        const float s = halo.size;
        const Vector3f p = view.MultiplyPoint3(halo.position);
        // The centre must lie at least one radius in front: size 2 needs z <= -2. The negated form
        // also drops a NaN depth.
        if (!(p.z <= -s) || (halo.layerMask & mask) == 0)
            continue;
        WriteHaloVertices(out, p, s, FadeHaloColor(halo.color, p.z, s));
        out += kVerticesPerHalo;
        ++drawn;
    }
    buffer->ReleaseChunk(uint32_t(drawn * kVerticesPerHalo), 0);

    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    // The vertices are already in view space, so the camera's view must not apply twice. Both
    // matrices are restored even when the pass yields no channels.
    device->SetViewMatrix(identity);
    if (const ChannelBindings* channels = material->SetPassWithShader(shader, 0, shader->GetActiveSubShaderIndex()))
        buffer->DrawChunk(*channels);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}
