/*
 * Draws the queue in three stages that share the camera target's depth and stencil. The base stage
 * writes normals to a temporary texture and a stencil code for each object. The lighting stage
 * then draws one shape or quad per light into a light buffer, with the stencil test choosing the
 * pixels that light may reach, and the final stage draws the objects again into the target with
 * that buffer bound. RenderLightPrePass runs them in this order and hands back the entries whose
 * shader has no pre-pass sub-shader. One layer stencil map serves both the base and lighting
 * stages, so it has to stay unchanged between them.
 */
#include "Runtime/Camera/PrePassRenderLoop.h"

// Index:
//   --- Layer stencil map and stencil codes ---
//   --- Base stage ---
//   --- Lighting stage ---
//   --- Final stage ---
//   --- The pre-pass ---

#include <cmath>
#include <limits>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSetup.h"
#include "Runtime/Camera/PrePassShadows.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture.h"

using Vorna::Material;

namespace
{
constexpr int kHideAndDontSave = 13;
constexpr int kPrePassSubShaderPath = 3;  // the parsed shader's pre-pass sub-shader slot
constexpr int kRendererIntermediateMesh = 9;
// 2 sqrt(pi): ambient as the constant term of the SH the final passes read.
constexpr float kAmbientToSH0 = 3.5449078f;

// The comparison is strict, and a NaN difference compares false, so a NaN scale or fade ends a
// batch run instead of extending it.
bool Near(float a, float b, float tolerance)
{
    return std::fabs(a - b) < tolerance;
}

// A name the built-in table doesn't know is silently ignored, so callers need no check of their
// own.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    if (FindBuiltinMatrix(name, index))
        device.GetBuiltinParamValues().SetMatrixParam(index, value);
}

// Held by instance id: a material that went with its object model is made
// again rather than used after it is gone.
Material* HiddenMaterial(int32_t& instanceId, const char* shaderName)
{
    // The id is looked up on each call, so a destroyed material shows up here as null and falls
    // through to creation.
    if (Material* material = PPtr<Material>::FromInstanceId(instanceId).Dereference())
        return material;
    // Clearing the id first means a missing shader leaves 0 behind, and the next call tries again
    // from the start.
    instanceId = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader(shaderName) : nullptr;
    Material* material = shader ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
    if (material != nullptr)
        instanceId = material->GetInstanceId();
    return material;
}
int32_t s_LightingMaterial = 0;
int32_t s_CombineMaterial = 0;

// Caches a built-in mesh by instance id in the same way as HiddenMaterial. A mesh that can't be
// found leaves id 0, so the lookup is repeated on the next draw, and DrawLightGeometry skips the
// light's shape when it gets null.
Mesh* LightMesh(int32_t& instanceId, const char* name)
{
    if (Mesh* mesh = PPtr<Mesh>::FromInstanceId(instanceId).Dereference())
        return mesh;
    Mesh* mesh = FindBuiltinResource<Mesh>(name);
    instanceId = mesh ? mesh->GetInstanceId() : 0;
    return mesh;
}
int32_t s_Icosphere = 0;
int32_t s_Icosahedron = 0;
int32_t s_Pyramid = 0;

// An entry may carry its own sub-shader index; -1 means none was chosen, and the shader's pre-pass
// slot decides. A result of -1 means the object can't be drawn here. The base stage then puts it
// in the leftovers and the final stage skips it, so both stages must resolve the index through
// this function.
int PrePassSubShader(const RenderQueueEntry& entry)
{
    if (entry.subShaderIndex != -1)
        return entry.subShaderIndex;
    Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
    return parsed ? parsed->GetPathSubShader(kPrePassSubShaderPath) : -1;
}

// The light mode sits in the upper 16 bits of the requirements word: 0x00050003 gives 5.
int PassLightMode(const Pennaform::Pass& pass)
{
    return int(pass.GetRequirements() >> 16);
}

// Interpolation needs a tetrahedron to work in, so a sampler without one counts as having no
// probes.
bool LightProbesUsable()
{
    const LightProbeSampler* sampler = GetLightProbeSampler();
    return sampler != nullptr && sampler->GetTetrahedronCount() >= 1;
}

// Returns the renderer as a component when probes should light it, otherwise null. Intermediate
// meshes are turned away by type before the cast. The base stage only asks whether the result is
// null, to pick the stencil code, while the final stage also needs the component to find its probe
// position.
const Renderer* ProbeLitComponent(const BaseRenderer& renderer, bool probes)
{
    if (!probes || renderer.GetRendererType() == kRendererIntermediateMesh)
        return nullptr;
    const auto* component = dynamic_cast<const Renderer*>(&renderer);
    return component != nullptr && component->GetUseLightProbes() ? component : nullptr;
}

// Both boxes are axis-aligned, so adding the two extreme corners is enough to enclose the whole
// box.
void Grow(MinMaxAABB& bounds, const AABB& box)
{
    bounds.Encapsulate(box.GetMin());
    bounds.Encapsulate(box.GetMax());
}

// Without render settings the ambient is zero in all four channels, so the final passes get no
// constant term from it.
ColorRGBAf AmbientInActiveSpace()
{
    const RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetAmbientInActiveSpace() : ColorRGBAf(0, 0, 0, 0);
}

// Mode 1 of the lightmap settings is the dual one; missing settings count as not dual.
bool DualLightmaps()
{
    const LightmapSettings* settings = GetLightmapSettings();
    return settings != nullptr && settings->GetLightmapsMode() == 1;
}

// Takes a pooled texture of the current camera's viewport size. The sides are rounded rather than
// truncated, so a width of 639.6 gives 640 and not 639. The pool may return null, which callers
// have to check. The caller must also see that the texture goes back, usually by passing it to the
// loop's AddTemporaryTexture.
RenderTexture* TemporaryTexture(int colorFormat)
{
    int width = -1;
    int height = -1;
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
    {
        const Rectf rect = camera->GetPixelViewportRect();
        width = int(std::lround(rect.width));
        height = int(std::lround(rect.height));
    }
    return GetTempRenderTexturePool().GetTempBuffer(width, height, 0, RenderTextureFormat(colorFormat), 0u,
                                                    kTempBufferLinear, 1);
}

// Draws into one texture's colour while testing against another's depth and stencil. This is how
// the normals and light buffers use the codes and depth held by the camera target. A null target
// means the back buffer, whose depth surface comes from the device.
void BindColorWithTargetDepth(RenderTexture& color, RenderTexture* target, RenderTexture* owner, uint32_t flags)
{
    // The colour surface is read just below, so the texture has to be created before that.
    if (!color.IsCreated())
        color.Create();
    RenderSurfaceGLES* colorSurface = color.GetColorSurface();
    RenderSurfaceGLES* depth = nullptr;
    if (target != nullptr)
        depth = target->GetDepthSurface();
    else if (GfxDevice* device = GetGfxDevice())
        depth = device->GetBackBufferDepthSurface();
    RenderTexture::SetActiveSurfaces(1, &colorSurface, depth, owner, 0, -1, flags);
}

/// What the base and final stages share for one call.
struct PrePassState
{
    RenderLoop& loop;
    std::vector<RenderQueueEntry>& queue;
    BatchRenderer batch;
};
}  // namespace

// --- Layer stencil map and stencil codes ---

void BuildLayerStencilMap(LayerStencilMap& outMap, uint32_t excludedLayers)
{
    // Excluded layers are served from layer 0 upwards and receive stencil bits 3, 2, 1 and 0 in
    // turn. With excludedLayers 0x300, layer 8 gets bit 3 and layer 9 gets bit 2. Once four are
    // handed out, further layers keep -1, which also marks layers that no light excludes. The four
    // low bits are the room left under the codes of PrePassBaseStencilRef and the mark bit 0x10.
    outMap.excludedLayers = excludedLayers;
    outMap.count = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        outMap.bitOfLayer[layer] = -1;
        if ((excludedLayers & (1u << layer)) != 0 && outMap.count < 4)
            outMap.bitOfLayer[layer] = 3 - outMap.count++;
    }
}

// Finds the layers that at least one light leaves out, by intersecting the culling masks and
// inverting the result. Masks 0xFFFFFFFF and 0xFFFFFEFF intersect to 0xFFFFFEFF, which inverts to
// 0x100, layer 8. With no manager or no contributing light the answer is 0, so no stencil bits are
// spent.
uint32_t GetLightExcludedLayers()
{
    const LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return 0;
    uint32_t common = 0xFFFFFFFFu;
    bool any = false;
    manager->ForEach([&](Light& light) {
        // A light with an empty mask lights nothing. Counting it would turn the intersection to 0
        // and report all 32 layers as excluded, using up the four bits on layers that don't need
        // them.
        if (light.GetCullingMask() != 0)
        {
            common &= light.GetCullingMask();
            any = true;
        }
    });
    return any ? ~common : 0u;
}

// Bit 0x80 marks a pre-pass object, 0x40 one without lightmap or probe light, and 0x20 one beyond
// the shadow range. An excluded layer adds its own low bit. An in-range lightmapped object on a
// layer holding bit 3 gets 0x80 | 0x08 = 0x88, and an unlit one out of range on a plain layer gets
// 0xE0. PrePassLightPassStencil masks these same bits, so the two must change together.
int PrePassBaseStencilRef(bool inShadowRange, bool lit, int layer, const LayerStencilMap& map)
{
    int ref = inShadowRange ? (lit ? 0x80 : 0xC0) : (lit ? 0xA0 : 0xE0);
    if (layer >= 0 && layer < 32 && map.bitOfLayer[layer] >= 0)
        ref |= 1 << map.bitOfLayer[layer];
    return ref;
}

// --- Base stage ---

namespace
{
// Draws the pre-pass base passes and gives each pixel its object's stencil code. It also collects
// the leftovers and the bounds of shadow receivers for the later stages. The returned normals
// texture belongs to the loop's temporary list, so callers must not release it.
RenderTexture* RenderPrePassBase(PrePassState& state, RenderTexture* target, const LayerStencilMap& map,
                                 std::vector<RenderQueueEntry>& leftovers, MinMaxAABB& receivers)
{
    GfxDevice& device = *GetGfxDevice();
    RenderLoop& loop = state.loop;
    Camera& camera = loop.GetCamera();
    const CullResults* results = loop.GetCullResults();
    // Without shadow cull data the range is infinite, so the objects are coded as in range.
    const float range = results && results->shadowCullData ? results->shadowCullData->shadowRange
                                                           : std::numeric_limits<float>::infinity();
    device.SetNormalizationBackface(0, false);

    GfxStencilState stencilDesc;
    stencilDesc.stencilEnable = 1;
    stencilDesc.readMask = 0xFF;
    // The write mask leaves out 0x10, the bit the lighting stage uses to mark light volumes. That
    // stage inverts the bit, so it relies on finding it at zero here.
    stencilDesc.writeMask = 0xEF;
    stencilDesc.stencilFuncFront = stencilDesc.stencilFuncBack = kFuncAlways;
    stencilDesc.stencilPassOpFront = stencilDesc.stencilPassOpBack = kStencilOpReplace;
    const DeviceStencilState* stencil = device.CreateStencilState(stencilDesc);

    RenderTexture* normals = TemporaryTexture(0);
    if (normals != nullptr)
    {
        // The normals are read back pixel for pixel, and filtering would blend those of
        // neighbouring surfaces.
        normals->SetFilterMode(kTexFilterPoint);
        const bool dontClear = camera.GetClearFlags() == kCameraClearNothing;
        BindColorWithTargetDepth(*normals, target, normals, dontClear ? 4u : 12u);
        loop.AddTemporaryTexture(normals);
        // A camera that clears nothing keeps the depth already in its target, and only the
        // normals' colour is reset. Otherwise the shared depth and stencil are cleared as well, so
        // pixels that no object covers keep code 0 and fail the lights' test for 0x80.
        device.Clear(dontClear ? kClearColor : kClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    }
    device.SetViewMatrix(loop.GetWorldToCamera());
    // With dual lightmaps a probe-lit object doesn't count as lit and gets the 0x40 bit, so the
    // first pass of a lightmapped light still reaches it.
    const bool probes = LightProbesUsable() && !DualLightmaps();
    leftovers.reserve(state.queue.size() / 16);
    const Matrix4x4f& view = loop.GetWorldToCamera();
    // The absolute values of the view matrix's depth row turn a world box's half-size into its
    // half-depth along the view direction.
    const float a = std::fabs(view.Get(2, 0)), b = std::fabs(view.Get(2, 1)), c = std::fabs(view.Get(2, 2));

    // Holds the state of the entry that began the current run, not of the last one seen. Scale and
    // fade are therefore compared with the run's start, and small differences can't add up along
    // it.
    struct Previous
    {
        int transformType = -1;
        const Material* material = nullptr;
        const Shader* shader = nullptr;
        int subShader = -1;
        float invScale = 0.0f;
        float lodFade = 0.0f;
        uint32_t hash = 0;
    } previous;
    int continued = 0;
    // Neither a pass index nor a stencil code can be -1, so the first pass drawn always sets its
    // state.
    int lastPass = -1;
    int lastRef = -1;
    for (RenderQueueEntry& entry : state.queue)
    {
        VisibleNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        const Vector3f& extent = node.worldAABB.m_Extent;
        const float d = entry.viewDepth;
        // An object is in range when its nearest part is, even if its own depth lies beyond.
        // Looking straight along z, a depth of 51 with a half-size of 2 gives 49, which is inside
        // a range of 50.
        const bool inRange = d <= range || d - (a * extent.x + b * extent.y + c * extent.z) <= range;
        const int sub = PrePassSubShader(entry);
        Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
        // No usable pre-pass sub-shader: the object goes to the leftovers, but it may still
        // receive shadows, so its box has to count before the shadow maps are fitted.
        if (sub < 0 || parsed == nullptr || sub >= parsed->GetSubShaderCount())
        {
            if (inRange && renderer.GetReceiveShadows())
                Grow(receivers, node.worldAABB);
            leftovers.push_back(entry);
            continue;
        }
        // Only static-batch entries can extend a run, and everything that affects device state has
        // to match. Fades may differ by almost 1/16 here, whereas the final stage allows 1e-6.
        const bool continues = entry.staticBatchIndex != 0 && node.transformType == previous.transformType &&
                               entry.material == previous.material && entry.shader == previous.shader &&
                               sub == previous.subShader && Near(node.invScale, previous.invScale, 1e-6f) &&
                               Near(node.lodFade, previous.lodFade, 0.0625f) &&
                               renderer.GetCustomPropertiesHash() == previous.hash;
        if (continues)
            ++continued;
        else
        {
            // Pending geometry must be drawn before the fade, scale and custom properties below
            // change, or it would be drawn with the next object's values.
            state.batch.Flush();
            previous = {node.transformType, entry.material, entry.shader, sub, node.invScale, node.lodFade,
                        renderer.GetCustomPropertiesHash()};
            continued = 0;
        }
        SetNodeLODFadeAndInverseScale(device, node.lodFade, node.invScale);
        ApplyRendererCustomProperties(renderer, *entry.material, *entry.shader, sub);
        const bool lit = renderer.IsLightmapped() || ProbeLitComponent(renderer, probes) != nullptr;

        const Pennaform::SubShader& subShader = parsed->GetSubShader(sub);
        const ChannelBindings* channels = nullptr;
        for (int i = 0; i < subShader.GetPassCount(); ++i)
        {
            if (PassLightMode(*subShader.GetPass(i)) != Pennaform::kLightModePrepassBase)
                continue;
            const int ref = PrePassBaseStencilRef(inRange, lit, renderer.GetLayer(), map);
            bool set = true;
            if (i != lastPass || ref != lastRef)
            {
                // The batch still holds geometry meant for the previous pass and stencil
                // reference, so it has to go out before either is replaced.
                state.batch.Flush();
                continued = 0;
            }
            else
                set = continued <= 1;
            if (set)
            {
                // The reference is given when the state is set, so one stencil state object serves
                // all the codes.
                device.SetStencilState(stencil, ref);
                channels = entry.material->SetPassWithShader(entry.shader, i, sub);
                lastPass = i;
                lastRef = ref;
            }
            Grow(receivers, node.worldAABB);
            if (channels != nullptr)
                state.batch.Add(renderer, entry.subsetIndex, channels, node.worldMatrix, node.transformType);
        }
    }
    state.batch.Flush();
    return normals;
}
}  // namespace

// --- Lighting stage ---

bool PrePassLightAsQuad(const ActiveLight& light)
{
    return (light.intersectsNear && light.intersectsFar) || light.lightType == kLightDirectional;
}

// Picks a volume that encloses the light, finer when the light is large on screen. A point light
// whose rectangle is over a quarter of the viewport high gets the icosphere; at exactly 0.25 it
// still gets the icosahedron. Other types, area lights among them, fall through to the quad.
PrePassLightShape ChoosePrePassLightShape(const ActiveLight& light)
{
    if (!PrePassLightAsQuad(light))
    {
        if (light.lightType == kLightPoint)
            return light.screenRect[3] > 0.25f ? PrePassLightShape::Icosphere : PrePassLightShape::Icosahedron;
        if (light.lightType == kLightSpot)
            return PrePassLightShape::Pyramid;
    }
    return PrePassLightShape::Quad;
}

// Gives 0 for a light that was not really baked, whatever its setting says, so it is drawn as
// fully real-time. Area lights always count as mode 2.
int PrePassLightmapMode(const ActiveLight& active)
{
    if (active.lightType == kLightArea)
        return 2;
    const Light* light = active.light;
    return light != nullptr && light->GetActuallyLightmapped() ? light->GetLightmapping() : 0;
}

// Tells how many times a light is drawn and which code each pass looks for. An extra of 0x40
// selects objects without baked light, and 0 in a second pass selects lit objects within the
// shadow range. Mode 1 without dual lightmaps draws only the first group, since the lit objects
// already hold that light in their lightmaps. When the result is 1, outExtra[1] is left untouched,
// so callers have to initialise it.
int PrePassLightPasses(int lightmapMode, bool dualLightmaps, int outExtra[2])
{
    if (lightmapMode == 0)
    {
        outExtra[0] = 0;
        return 1;
    }
    if (lightmapMode == 1 && !dualLightmaps)
    {
        outExtra[0] = 0x40;
        return 1;
    }
    outExtra[0] = 0x40;
    outExtra[1] = 0;
    return 2;
}

// Translates a light's culling mask into the stencil bits it must avoid. If layer 8 holds bit 3
// and the mask lacks layer 8, the result is 0x08. Layers without a bit add nothing, and a full
// mask skips the loop.
uint32_t PrePassLightExcludedBits(uint32_t cullingMask, const LayerStencilMap& map)
{
    if (cullingMask == 0xFFFFFFFFu)
        return 0;
    uint32_t bits = 0;
    for (int layer = 0; layer < 32; ++layer)
        if ((cullingMask & (1u << layer)) == 0 && map.bitOfLayer[layer] >= 0)
            bits |= 1u << map.bitOfLayer[layer];
    return bits;
}

// Marks the pixels whose surface lies inside a light volume, drawn with both faces. Each face
// behind the scene's surface fails the depth test and inverts bit 0x10. A surface inside the
// volume has only the back face behind it, so the bit ends at 1. A surface in front of the volume
// gets two inversions and one behind it gets none, so both end at 0.
GfxStencilState PrePassLightMarkStencil(uint32_t excluded)
{
    GfxStencilState desc;
    desc.stencilEnable = 1;
    desc.readMask = 0xFF;
    desc.writeMask = 0x10;
    desc.stencilFuncFront = desc.stencilFuncBack = excluded != 0 ? kFuncNotEqual : kFuncAlways;
    desc.stencilPassOpFront = desc.stencilPassOpBack = kStencilOpKeep;
    desc.stencilFailOpFront = desc.stencilFailOpBack = kStencilOpKeep;
    desc.stencilZFailOpFront = desc.stencilZFailOpBack = kStencilOpInvert;
    return desc;
}

// Builds the test that limits a light pass to its pixels. Mode 0 reads only 0x80, so it takes
// every pre-pass object. Otherwise pass 0 reads 0xC0 and matches codes 0xC0 and 0xE0, and pass 1
// reads 0xE0 and matches 0x80 alone.
GfxStencilState PrePassLightPassStencil(int lightmapMode, int pass, int extra, uint32_t excluded, bool volume,
                                        int& outReference)
{
    GfxStencilState desc;
    desc.stencilEnable = 1;
    desc.writeMask = 0xFF;
    desc.stencilFuncFront = desc.stencilFuncBack = kFuncEqual;
    const uint32_t read = lightmapMode == 0 ? 0x80u : (pass == 0 ? 0xC0u : 0xE0u);
    // Excluded bits are read but never put in the reference, so a pixel carrying one fails. With
    // excluded 0x08 in mode 0, code 0xC8 masks to 0x88 and is rejected, while 0xC0 masks to 0x80
    // and passes.
    desc.readMask = uint8_t(read | excluded);
    outReference = 0x80 + extra;
    if (volume)
    {
        // Only marked pixels are lit, and every outcome of the test resets the mark, so the next
        // light finds bit 0x10 at zero again. The write mask protects the object codes from that
        // reset.
        desc.readMask |= 0x10;
        outReference |= 0x10;
        desc.writeMask = 0x10;
        desc.stencilPassOpFront = desc.stencilPassOpBack = kStencilOpZero;
        desc.stencilFailOpFront = desc.stencilFailOpBack = kStencilOpZero;
        desc.stencilZFailOpFront = desc.stencilZFailOpBack = kStencilOpZero;
    }
    return desc;
}

// The colour is converted to linear before scaling, while the intensity and alpha are used as they
// are. The factor is twice the intensity, so an intensity of 0.5 leaves the colour unchanged.
Vector4f PrePassLightColor(const Light& light, bool linear)
{
    ColorRGBAf color = light.GetColor();
    if (linear)
    {
        color.r = GammaToLinearChannel(color.r);
        color.g = GammaToLinearChannel(color.g);
        color.b = GammaToLinearChannel(color.b);
    }
    const float scale = 2.0f * light.GetIntensity();
    return Vector4f(color.r * scale, color.g * scale, color.b * scale, color.a * scale);
}

// Maps world positions into the light's cookie space. Spots always get a projection because they
// fall back to a default cookie; directional and point lights need a cookie of their own, and the
// rest get identity.
Matrix4x4f PrePassLightCookieMatrix(const Light& light)
{
    const Matrix4x4f& worldToLight = light.GetWorldToLightMatrix();
    Matrix4x4f translate, scale, projection, result;
    translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    if (light.GetType() == kLightSpot)
    {
        // Dividing by 360 rather than 180 turns the full spot angle into half of it in radians: 90
        // degrees gives tan 45 = 1 and a cotangent of 1.
        const float cotangent = 1.0f / std::tan(light.GetSpotAngle() * float(M_PI) / 360.0f);
        projection.SetPerspectiveCotan(cotangent, 0.0f, light.GetRange());
        scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        // The shift stands to the left of the projection, so it adds 0.5 times w and becomes a
        // plain 0.5 after the perspective divide.
        MultiplyMatrices4x4(translate, projection, result);
        Matrix4x4f withScale;
        MultiplyMatrices4x4(result, scale, withScale);
        MultiplyMatrices4x4(withScale, worldToLight, result);
        return result;
    }
    if (light.GetType() == kLightDirectional && light.GetCookie() != nullptr)
    {
        // A cookie of size 10 maps light-space -5 to 5 onto 0 to 1 after the half shift. Size 0
        // gives scale 0 rather than a division by zero, so everything samples the middle. The zero
        // z scale drops the distance along the light.
        const float inverse = light.GetCookieSize() != 0.0f ? 1.0f / light.GetCookieSize() : 0.0f;
        scale.SetScale(Vector3f(inverse, inverse, 0.0f));
        Matrix4x4f ts;
        MultiplyMatrices4x4(translate, scale, ts);
        MultiplyMatrices4x4(ts, worldToLight, result);
        return result;
    }
    if (light.GetType() == kLightPoint && light.GetCookie() != nullptr)
        return worldToLight;
    return result.SetIdentity();
}

namespace
{
// What the lights of one lighting stage share. It holds references and pointers to locals of
// RenderPrePassLighting and its callers, so it must not outlive that call.
struct LightingContext
{
    PrePassState& state;
    RenderTexture* target;
    // A reference to the caller's pointer, so the buffer made for the first light is seen by the
    // later lights and by the final stage.
    RenderTexture*& lightBuffer;
    const LayerStencilMap& map;
    Vector4f fade;
    int lightmapMode;  // the lightmap settings' mode
    bool linear;
    Material* lighting;
    // Shadows: what every light's shadow step reads, and the device state it
    // puts back afterwards.
    PrePassShadowSetup shadows;
    // The stencil state and the two matrices are captured before the first light;
    // RenderPrePassShadowStep puts them on the device around its shadow drawing.
    const DeviceStencilState* disabledStencil;
    Matrix4x4f savedView;
    Matrix4x4f savedProjection;
};

// Draws only the light's geometry with whatever state is set. RenderPrePassLight calls it for the
// stencil mark and again for each lighting pass, and the shape has to be the same each time for
// the mark to fit.
void DrawLightGeometry(LightingContext& context, const ActiveLight& active, const Vector3f& position,
                       const Matrix4x4f& lightMatrix)
{
    GfxDevice& device = *GetGfxDevice();
    const Light& light = *active.light;
    const float range = light.GetRange();
    Mesh* mesh = nullptr;
    Matrix4x4f matrix;
    switch (ChoosePrePassLightShape(active))
    {
        case PrePassLightShape::Icosphere:
        case PrePassLightShape::Icosahedron:
            mesh = ChoosePrePassLightShape(active) == PrePassLightShape::Icosphere
                       ? LightMesh(s_Icosphere, "icosphere.fbx")
                       : LightMesh(s_Icosahedron, "icosahedron.fbx");
            matrix.SetTranslate(position);
            matrix.Get(0, 0) = matrix.Get(1, 1) = matrix.Get(2, 2) = range;
            break;
        case PrePassLightShape::Pyramid:
        {
            mesh = LightMesh(s_Pyramid, "pyramid.fbx");
            matrix = lightMatrix;
            // Scales the pyramid to the spot's cone: the half-width at full range is the range
            // times the tangent of the half angle. A 90-degree spot with range 10 gives a side of
            // 10. Only the three axis columns are scaled, so the position column stays as it is.
            const float cotangent = 1.0f / std::tan(light.GetSpotAngle() * float(M_PI) / 360.0f);
            const float side = range / cotangent;
            for (int row = 0; row < 3; ++row)
            {
                matrix.Get(row, 0) *= side;
                matrix.Get(row, 1) *= side;
                matrix.Get(row, 2) *= range;
            }
            break;
        }
        case PrePassLightShape::Quad:
        {
            Camera& camera = context.state.loop.GetCamera();
            // Puts the view and projection back when the case returns, since the quad replaces
            // them with a full-screen orthographic set.
            DeviceViewProjMatricesState saved(device);
            const float* r = active.screenRect;
            // The corner points are taken just beyond the near plane, so they don't land exactly
            // on it.
            const float nearPlane = camera.GetProjectionNear() * 1.001f;
            const float corners[4][2] = {{r[0], r[1]}, {r[0], r[1] + r[3]}, {r[0] + r[2], r[1] + r[3]}, {r[0] + r[2], r[1]}};
            Vector3f inCamera[4];
            for (int k = 0; k < 4; ++k)
                inCamera[k] = camera.ViewportToCameraPoint(Vector3f(corners[k][0], corners[k][1], nearPlane));
            LoadFullScreenOrthoMatrix(device, 0.0f, camera.GetProjectionFar(), true);
            device.ImmediateBegin(kPrimitiveQuads);
            for (int k = 0; k < 4; ++k)
            {
                // The normal channel carries the corner's camera-space position. Interpolated over
                // the quad, it gives each pixel a view ray.
                device.ImmediateNormal(inCamera[k].x, inCamera[k].y, inCamera[k].z);
                device.ImmediateVertex(corners[k][0], corners[k][1], 0.0f);
            }
            device.ImmediateEnd();
            return;
        }
    }
    if (mesh == nullptr)
        return;
    // The light shapes need positions only, so no other channel is bound.
    ChannelBindings positions;
    positions.Bind(kShaderChannelVertex, kVertexCompVertex);
    DrawMeshWithMatrix(positions, *mesh, matrix, 0, 0);
}

/// The light's shadows before its passes (PrePassShadows.h); puts the light
/// buffer and the stage's matrices back when a map was drawn.
RenderTexture* RenderPrePassShadowStep(LightingContext& context, const ActiveLight& active)
{
    const PrePassShadowSetup& setup = context.shadows;
    // A light without shadows still has to reset the keywords, or it would be drawn with those of
    // the previous shadowed light.
    if (active.shadowedEntry == nullptr || setup.receivers.IsEmpty() || setup.qualityShadows == 0)
    {
        SetNoShadowsKeywords();
        return nullptr;
    }
    GfxDevice& device = *GetGfxDevice();
    // The previous light's stencil test is still set on the device and would reject pixels while
    // the shadow map is drawn.
    device.SetStencilState(context.disabledStencil, 0);
    RenderTexture* shadowTexture = RenderPrePassLightShadows(setup, active, context.lighting);
    if (shadowTexture != nullptr)
        BindColorWithTargetDepth(*context.lightBuffer, context.target, context.lightBuffer, 0u);
    // The matrices, frustum planes and normalisation are reset even when no map came back, because
    // the attempt may already have changed them.
    device.SetViewMatrix(context.savedView);
    device.SetProjectionMatrix(context.savedProjection);
    UpdateDeviceFrustumPlanes(device);
    device.SetNormalizationBackface(0, false);
    return shadowTexture;
}

/// Answers the light's shadow texture when it is the main light; a local
/// light's goes back to the pool once its passes are drawn.
RenderTexture* RenderPrePassLight(LightingContext& context, const ActiveLight& active, bool isMain)
{
    GfxDevice& device = *GetGfxDevice();
    const Light& light = *active.light;
    const int mode = PrePassLightmapMode(active);
    const Transform* transform =
        light.GetGameObject() ? const_cast<Vorna::GameObject*>(light.GetGameObject())->GetTransform() : nullptr;
    // A light without a game object is treated as sitting at the origin and facing along +z.
    // Position and direction are columns 3 and 2 of this scale-free matrix.
    const Matrix4x4f lightMatrix = transform ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f().SetIdentity();
    const Vector3f position(lightMatrix.Get(0, 3), lightMatrix.Get(1, 3), lightMatrix.Get(2, 3));
    const Vector3f forward(lightMatrix.Get(0, 2), lightMatrix.Get(1, 2), lightMatrix.Get(2, 2));

    // The buffer is made by the first light that is drawn, so a view without lights never takes a
    // full-size one from the pool.
    if (context.lightBuffer == nullptr)
    {
        const bool hdr = context.state.loop.GetCamera().IsUsingHDR();
        context.lightBuffer = TemporaryTexture(hdr ? int(device.GetDefaultHDRRTFormat()) : 0);
        if (context.lightBuffer == nullptr)
            return nullptr;
        context.lightBuffer->SetFilterMode(kTexFilterPoint);
        BindColorWithTargetDepth(*context.lightBuffer, context.target, context.lightBuffer, 4u);
        // No light is 0 with HDR and 1 without it, the same convention as the black and white
        // fallback textures in RenderPrePassFinal.
        const float clear = hdr ? 0.0f : 1.0f;
        device.Clear(kClearColor, ColorRGBAf(clear, clear, clear, clear), 1.0f, 0);
    }

    light.SetLightKeyword();
    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    static const FastPropertyName kLightPos("_LightPos"), kLightDir("_LightDir"), kLightColor("_LightColor"),
        kLightAsQuad("_LightAsQuad"), kLightTexture0("_LightTexture0"), kLightTextureB0("_LightTextureB0");
    SetBuiltinMatrix(device, "_LightMatrix0", PrePassLightCookieMatrix(light));
    const bool asQuad = PrePassLightAsQuad(active);
    Material* lighting = context.lighting;
    Texture* cookie = light.GetCookie();
    // A spot without its own cookie uses the one from the render settings. Other types may pass
    // null here.
    if (cookie == nullptr && light.GetType() == kLightSpot)
        if (const RenderSettings* settings = GetRenderSettings())
            cookie = settings->GetSpotCookie();
    if (lighting != nullptr)
    {
        lighting->SetTexture(kLightTexture0, cookie);
        lighting->SetTexture(kLightTextureB0, GetAttenuationTexture());
    }
    if (global != nullptr)
    {
        const float range = light.GetRange();
        global->SetVector(kLightAsQuad, Vector4f(asQuad ? 1.0f : 0.0f, 0, 0, 0));
        // The w component holds the inverse squared range: a range of 10 gives 0.01.
        global->SetVector(kLightPos, Vector4f(position.x, position.y, position.z, 1.0f / (range * range)));
        global->SetVector(kLightDir, Vector4f(forward.x, forward.y, forward.z, 0.0f));
        global->SetVector(kLightColor, PrePassLightColor(light, context.linear));
    }
    // Shadow drawing replaces the render target, matrices and stencil state, so it has to happen
    // before the volume is marked and the passes are set up.
    RenderTexture* shadowTexture = RenderPrePassShadowStep(context, active);

    int extra[2] = {0, 0};
    const int passes = PrePassLightPasses(mode, context.lightmapMode == 1, extra);
    // Marking works only if the volume lies between the near and far planes, since a clipped face
    // would upset the count of inversions. It also needs mode 0, which has a single pass: that
    // pass erases the mark, so a second one would find nothing.
    const bool volume = !active.intersectsNear && !active.intersectsFar && mode == 0 &&
                        (active.lightType == kLightSpot || active.lightType == kLightPoint);
    const uint32_t excluded = PrePassLightExcludedBits(light.GetCullingMask(), context.map);

    GfxBlendState blendDesc;
    GfxRasterState rasterDesc;
    GfxDepthState depthDesc;
    if (volume)
    {
        if (Material* plain = Material::GetDefault())
            plain->SetPass(0, plain->GetShader() ? plain->GetShader()->GetActiveSubShaderIndex() : 0);
        // The marking draw must change nothing but the stencil, so colour and depth writes are
        // off. Both faces are needed for the inversion count, hence no culling.
        blendDesc.renderTargetWriteMask = 0;
        device.SetBlendState(device.CreateBlendState(blendDesc), 0.0f);
        rasterDesc.cullMode = kCullOff;
        device.SetRasterState(device.CreateRasterState(rasterDesc));
        depthDesc.depthWrite = 0;
        depthDesc.depthFunc = kFuncLEqual;
        device.SetDepthState(device.CreateDepthState(depthDesc));
        // With excluded 0x08 the reference is 0xC8, so pixels with exactly that code are never
        // marked. Excluded pixels with another code, such as 0x88, may be marked here but are
        // still rejected by the lighting pass's own test.
        device.SetStencilState(device.CreateStencilState(PrePassLightMarkStencil(excluded)), int(excluded | 0xC0));
        DrawLightGeometry(context, active, position, lightMatrix);
        blendDesc.renderTargetWriteMask = kColorWriteAll;
        device.SetBlendState(device.CreateBlendState(blendDesc), 0.0f);
    }

    const Vector4f& v = context.fade;
    // This is the light that remains in full shadow: a shadow strength of 0.8 gives 0.2.
    const float strength = 1.0f - light.GetShadows().m_Strength;
    const bool hdr = context.state.loop.GetCamera().IsUsingHDR();
    for (int i = 0; i < passes; ++i)
    {
        // The distance terms z and w go to just one of the two constants. In a first pass, or for
        // a real-time light, they go with the shadow data. In the second pass of a baked light,
        // which covers lit objects in range, they go with the lightmap fade and the shadow data
        // gets zeros.
        if (i == 0 || mode == 0)
        {
            SetBuiltinVector(device, "vorna_LightmapFade", Vector4f(v.x, v.y, 0, 0));
            SetBuiltinVector(device, "_LightShadowData", Vector4f(strength, v.y, v.z, v.w));
        }
        else
        {
            SetBuiltinVector(device, "vorna_LightmapFade", v);
            SetBuiltinVector(device, "_LightShadowData", Vector4f(strength, v.y, 0, 0));
        }
        if (lighting != nullptr)
        {
            if (Pennaform::PropertySheet* sheet = lighting->GetProperties())
                if (Pennaform::TexEnv* env = sheet->GetTexEnv(kLightTexture0))
                    env->UpdateTexture(-8.0f);
            // The second pass is used for HDR, but only if the shader has one; otherwise pass 0
            // serves both cases.
            lighting->SetPass(lighting->GetPassCount() >= 2 && hdr ? 1 : 0,
                              lighting->GetShader() ? lighting->GetShader()->GetActiveSubShaderIndex() : 0);
        }
        int reference = 0;
        const GfxStencilState passStencil = PrePassLightPassStencil(mode, i, extra[i], excluded, volume, reference);
        device.SetStencilState(device.CreateStencilState(passStencil), reference);
        GfxRasterState raster;
        GfxDepthState depth;
        raster.cullMode = kCullBack;
        depth.depthWrite = 0;
        depth.depthFunc = kFuncLEqual;
        // The camera may be inside this volume, where the front faces are cut away by the near
        // plane. The back faces are drawn instead, and the reversed depth test keeps the pixels
        // whose surface lies in front of them.
        if (active.intersectsNear && !active.intersectsFar &&
            (active.lightType == kLightSpot || active.lightType == kLightPoint))
        {
            raster.cullMode = kCullFront;
            depth.depthFunc = kFuncGreater;
        }
        device.SetRasterState(device.CreateRasterState(raster));
        device.SetDepthState(device.CreateDepthState(depth));
        DrawLightGeometry(context, active, position, lightMatrix);
    }
    // A local light's map is finished once its passes are drawn, and returning it now lets the
    // next light reuse the memory. The main light's map stays alive for the caller.
    if (shadowTexture != nullptr && !isMain)
    {
        GetTempRenderTexturePool().ReleaseTempBuffer(shadowTexture);
        shadowTexture = nullptr;
    }
    return shadowTexture;
}

// Draws every visible light into the light buffer, with the main one last. On return
// outLightBuffer holds a cleared buffer even if no light was drawn, unless the pool gave none. The
// caller has to hand that buffer to the loop, while the main shadow map is already registered
// there.
void RenderPrePassLighting(PrePassState& state, const ActiveLights& lights, RenderTexture* target,
                           RenderTexture* normals, RenderTexture*& outLightBuffer, const Vector4f& fade,
                           const LayerStencilMap& map, MinMaxAABB& receivers, bool linear,
                           RenderTexture*& outMainShadow)
{
    GfxDevice& device = *GetGfxDevice();
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const int lightmapMode = lightmaps ? lightmaps->GetLightmapsMode() : 0;
    // The small margin gives flat receivers some thickness: a ground plane of height 0 becomes
    // 0.02 high. An empty box is left alone so that the shadow step can still recognise it.
    if (!receivers.IsEmpty())
    {
        receivers.m_Min = receivers.m_Min - Vector3f(0.01f, 0.01f, 0.01f);
        receivers.m_Max = receivers.m_Max + Vector3f(0.01f, 0.01f, 0.01f);
    }
    Material* lighting = HiddenMaterial(s_LightingMaterial, "Hidden/Internal-PrePassLighting");

    Pennaform::PropertySheet* global = GetGlobalPropertySheet();
    static const FastPropertyName kNormals("_CameraNormalsTexture");
    if (global != nullptr && normals != nullptr)
        global->SetTexture(kNormals, normals);
    // With depth-stencil textures the target's own depth is the depth the
    // lights read; otherwise the camera drew a depth texture before the loop.
    if (global != nullptr && target != nullptr && GetGraphicsCaps().hasDepthStencilTexture &&
        target->IsDepthTextureAttached())
    {
        const float w = float(target->GetWidth()), h = float(target->GetHeight());
        global->SetTextureID(FastPropertyName("_CameraDepthTexture"), target->GetDepthTextureID(), 1.0f / w,
                             1.0f / h, w, h, 1.0f, 1.0f);
    }

    const bool savedFlag = device.GetRenderStateFlag();
    // The old value is kept and put back at the end, so this setting doesn't leak into the final
    // stage.
    device.SetRenderStateFlag(false);
    device.SetNormalizationBackface(0, false);
    GfxStencilState disabledDesc;
    const DeviceStencilState* disabled = device.CreateStencilState(disabledDesc);
    {
        DeviceMVPMatricesState savedMatrices(device);
        Matrix4x4f identity;
        // The quads are drawn in immediate mode without a matrix of their own, so the world matrix
        // has to be identity.
        device.SetWorldMatrix(identity.SetIdentity());
        LightingContext context{state, target, outLightBuffer, map, fade, lightmapMode, linear, lighting,
                                PrePassShadowSetup(), disabled, device.GetViewMatrix(), device.GetProjectionMatrix()};
        // Every light's map starts from the loop's shadow cull data.
        CullResults* results = state.loop.GetCullResults();
        // The copy and the cascades are shared by pointer through the context, so they are
        // declared in the same block as the light loop and stay valid throughout it.
        ShadowCullData cullCopy;
        ShadowCascadeInfo cascades;
        if (results != nullptr && results->shadowCullData != nullptr)
        {
            cullCopy = *results->shadowCullData;
            const QualitySettings* quality = GetQualitySettings();
            context.shadows.camera = &state.loop.GetCamera();
            context.shadows.cullData = &cullCopy;
            context.shadows.cascades = &cascades;
            context.shadows.receivers = receivers;
            // Without quality settings the default of a fresh QualitySetting decides whether
            // shadows are drawn.
            context.shadows.qualityShadows = quality ? quality->GetCurrent().shadows : QualitySetting().shadows;
            context.shadows.worldToCamera = state.loop.GetWorldToCamera();
        }
        for (size_t k = 0; k < lights.lights.size(); ++k)
        {
            const ActiveLight& active = lights.lights[k];
            // When there is a main light it is always entry 0. It is skipped here and drawn after
            // the loop, without the on-screen check.
            if ((k == 0 && lights.hasMainLight) || !active.visibleOnScreen || active.light == nullptr)
                continue;
            RenderPrePassLight(context, active, false);
        }
        if (lights.hasMainLight && !lights.lights.empty() && lights.lights[0].light != nullptr)
            if (RenderTexture* mainShadow = RenderPrePassLight(context, lights.lights[0], true))
            {
                // The loop takes over the release of the map; outMainShadow only lends it to later
                // drawing.
                state.loop.AddTemporaryTexture(mainShadow);
                outMainShadow = mainShadow;
            }

        // The last light's shadow keywords would otherwise still be on when the final passes pick
        // their variants.
        SetNoShadowsKeywords();
        SetBuiltinVector(device, "vorna_LightmapFade",
                         lightmapMode == 1 ? fade : Vector4f(fade.x, fade.y, 1.0f, 1.0f));
        device.SetStencilState(disabled, 0);
        // No light made a buffer, so a tiny one cleared to the no-light value stands in. Its
        // content is one constant colour, so 16 by 16 is enough for any viewport.
        if (outLightBuffer == nullptr)
        {
            const bool hdr = state.loop.GetCamera().IsUsingHDR();
            outLightBuffer = GetTempRenderTexturePool().GetTempBuffer(16, 16, 0, RenderTextureFormat(0), 0u,
                                                                      kTempBufferLinear, 1);
            if (outLightBuffer != nullptr)
            {
                RenderTexture::SetActive(outLightBuffer, 0, -1);
                const float clear = hdr ? 0.0f : 1.0f;
                device.Clear(kClearColor, ColorRGBAf(clear, clear, clear, clear), 1.0f, 0);
            }
        }
    }
    device.SetRenderStateFlag(savedFlag);
}

// --- Final stage ---

void RenderPrePassFinal(PrePassState& state, RenderTexture* target, RenderTexture* lightBuffer, bool hdr,
                        bool linear)
{
    GfxDevice& device = *GetGfxDevice();
    RenderLoop& loop = state.loop;
    Camera& camera = loop.GetCamera();
    device.SetNormalizationBackface(0, false);
    RenderTexture::SetActive(target, 0, -1);
    // Conversion on write applies only to linear rendering into a non-HDR target that supports it.
    // It is switched off again at the end so that later drawing isn't converted by accident.
    device.SetSRGBWrite(!hdr && linear && (target == nullptr || target->GetSRGBReadWrite()));
    camera.Clear(true);

    static const FastPropertyName kLightBuffer("_LightBuffer");
    if (Pennaform::PropertySheet* global = GetGlobalPropertySheet())
    {
        if (lightBuffer != nullptr)
            lightBuffer->SetGlobalTexelSizeProperty(kLightBuffer);
        else
            global->SetTextureWithPlacement(kLightBuffer, hdr ? static_cast<Texture*>(GetBuiltinBlackTexture())
                                                              : static_cast<Texture*>(GetBuiltinWhiteTexture()),
                                            1.0f, 1.0f, 0.0f, 0.0f);
    }
    if (hdr)
        EnableGlobalShaderKeyword("HDR_LIGHT_PREPASS_ON");
    else
        DisableGlobalShaderKeyword("HDR_LIGHT_PREPASS_ON");
    // Probes count here with dual lightmaps too, whereas the base stage leaves them out of its
    // stencil code in that mode.
    const bool probes = LightProbesUsable();
    const ColorRGBAf ambient = AmbientInActiveSpace();

    // As in the base stage, this is the entry that began the run. The lightmap index and
    // scale-offset are compared as well, because these passes bind lightmaps.
    struct Previous
    {
        int transformType = -1;
        const Material* material = nullptr;
        const Shader* shader = nullptr;
        int subShader = -1;
        int lightmapIndex = -1;
        Vector4f scaleOffset{0, 0, 0, 0};
        float invScale = 0.0f;
        float lodFade = 0.0f;
        uint32_t hash = 0;
    } previous;
    int continued = 0;
    int lastPass = -1;
    for (RenderQueueEntry& entry : state.queue)
    {
        VisibleNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        const int sub = PrePassSubShader(entry);
        Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
        if (sub < 0 || parsed == nullptr || sub >= parsed->GetSubShaderCount())
            continue;
        // Static-batch entries use the identity scale-offset, so renderers with different offsets
        // of their own can still share a run.
        const Vector4f scaleOffset =
            entry.staticBatchIndex != 0 ? Vector4f(1, 1, 0, 0) : renderer.GetLightmapTilingOffset();
        const bool continues = entry.staticBatchIndex != 0 && node.transformType == previous.transformType &&
                               entry.material == previous.material && entry.shader == previous.shader &&
                               sub == previous.subShader && entry.lightmapIndex == previous.lightmapIndex &&
                               scaleOffset == previous.scaleOffset && Near(node.invScale, previous.invScale, 1e-6f) &&
                               Near(node.lodFade, previous.lodFade, 1e-6f) &&
                               renderer.GetCustomPropertiesHash() == previous.hash;
        if (continues)
            ++continued;
        else
        {
            state.batch.Flush();
            previous = {node.transformType, entry.material, entry.shader, sub, entry.lightmapIndex, scaleOffset,
                        node.invScale, node.lodFade, renderer.GetCustomPropertiesHash()};
            continued = 0;
        }
        SetNodeLODFadeAndInverseScale(device, node.lodFade, node.invScale);
        ApplyRendererCustomProperties(renderer, *entry.material, *entry.shader, sub);

        const Pennaform::SubShader& subShader = parsed->GetSubShader(sub);
        const ChannelBindings* channels = nullptr;
        for (int j = 0; j < subShader.GetPassCount(); ++j)
        {
            if (PassLightMode(*subShader.GetPass(j)) != Pennaform::kLightModePrepassFinal)
                continue;
            if (j != lastPass)
            {
                state.batch.Flush();
                continued = 0;
            }
            if (j != lastPass || continued <= 1)
            {
                // This switches lightmap keywords, so it has to come before SetPassWithShader for
                // the pass to be set with the right ones.
                SetupLightmaps(entry.lightmapIndex, scaleOffset, false);
                // Nine coefficients for each of three channels, stored channel by channel within a
                // coefficient, so the first three are the constant terms of red, green and blue.
                // They start at zero for objects without probe light.
                float sh[27] = {};
                if (const Renderer* probeLit = ProbeLitComponent(renderer, probes))
                {
                    Vector3f at;
                    const_cast<Renderer*>(probeLit)->GetLightProbePosition(at, node.worldAABB.m_Center);
                    int tetrahedron = -1;
                    InterpolateLightProbes(at, tetrahedron, sh);
                }
                // Ambient is added after the interpolation has filled the array, so it comes on
                // top of the probe light. An ambient red of 0.2 adds about 0.709.
                sh[0] += ambient.r * kAmbientToSH0;
                sh[1] += ambient.g * kAmbientToSH0;
                sh[2] += ambient.b * kAmbientToSH0;
                SetSHShaderParams(sh);
                channels = entry.material->SetPassWithShader(entry.shader, j, sub);
                lastPass = j;
            }
            if (channels != nullptr)
                state.batch.Add(renderer, entry.subsetIndex, channels, node.worldMatrix, node.transformType);
        }
    }
    state.batch.Flush();
    device.SetSRGBWrite(false);
}
}  // namespace

// --- The pre-pass ---

void RenderLightPrePass(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, PrePassOutputs& out,
                        const ActiveLights& lights, bool linear)
{
    // Resetting first means that the early return without a device leaves empty outputs rather
    // than those of an earlier call.
    out = PrePassOutputs();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    // Batching only joins neighbouring entries, so the queue has to be sorted before either object
    // stage walks it.
    SortPrePassEntries(queue);
    PrePassState state{loop, queue, BatchRenderer()};

    Vector4f fade(0, 0, 0, 0);
    Vector4f center(0, 0, 0, 0);
    CalculateShadowFadeParameters(camera, 1.0f, fade, center);
    SetBuiltinVector(*device, "vorna_LightmapFade", fade);
    SetBuiltinVector(*device, "vorna_ShadowFadeCenterAndType", center);
    const ColorRGBAf ambient = AmbientInActiveSpace();
    SetBuiltinVector(*device, "vorna_Ambient", Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));

    RenderTexture* target = camera.GetCurrentTargetTexture();
    // The base stage borrows the target's depth surface, so the target has to exist by then.
    if (target != nullptr && !target->IsCreated())
        target->Create();

    LayerStencilMap map;
    BuildLayerStencilMap(map, GetLightExcludedLayers());
    // Materials' own stencil settings must not replace the object codes or the light tests, so
    // they stay disabled until the lighting stage is done.
    Pennaform::SetStencilAllowed(false);
    MinMaxAABB receivers;
    out.normalsBuffer = RenderPrePassBase(state, target, map, out.leftovers, receivers);

    // The leftovers' depth goes in before the lights when shadows or the
    // depth texture need it.
    const bool mainShadowed = lights.hasMainLight && !lights.lights.empty() && lights.lights[0].light != nullptr &&
                              lights.lights[0].lightType == kLightDirectional &&
                              lights.lights[0].light->GetShadowType() != 0;
    const bool depthTexture = (camera.GetDepthTextureMode() & 1) != 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* depthShader = mapper ? mapper->FindShader("Hidden/Camera-DepthTexture") : nullptr;
    if (GetGraphicsCaps().hasDepthStencilTexture && (mainShadowed || depthTexture) && !out.leftovers.empty() &&
        depthShader != nullptr && depthShader->IsSupported() && out.normalsBuffer != nullptr)
    {
        std::vector<RenderQueueEntry> toDraw;
        for (const RenderQueueEntry& entry : out.leftovers)
        {
            Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
            // A requested depth texture needs every leftover. For shadows alone, only those that
            // receive them and have a sub-shader in slot 2 are drawn.
            if (depthTexture || (entry.node->renderer->GetReceiveShadows() && parsed != nullptr &&
                                 parsed->GetPathSubShader(2) >= 0))
                toDraw.push_back(entry);
        }
        if (!toDraw.empty())
        {
            // The target's depth is bound again under the normals texture, so the leftovers add to
            // the depth of the base stage.
            BindColorWithTargetDepth(*out.normalsBuffer, target, target, 0u);
            RenderQueueWithReplacement(toDraw, *depthShader, "RenderType");
        }
    }

    // Stays null until the lighting stage makes it, which is how the first light knows to create
    // and clear it.
    RenderTexture* lightBuffer = nullptr;
    RenderPrePassLighting(state, lights, target, out.normalsBuffer, lightBuffer, fade, map, receivers, linear,
                          out.mainShadow);
    Pennaform::SetStencilAllowed(true);
    RenderPrePassFinal(state, target, lightBuffer, camera.IsUsingHDR(), linear);
    // The forward loop turns pass stencils on for its own draws.
    Pennaform::SetStencilAllowed(false);
    // The final stage has finished reading the buffer, so the loop can now take over its release.
    loop.AddTemporaryTexture(lightBuffer);

    // Bit 2 of the mode asks for the combined depth and normals texture, separately from bit 1 for
    // plain depth.
    if (camera.GetDepthTextureMode() & 2)
    {
        Material* combine = HiddenMaterial(s_CombineMaterial, "Hidden/Internal-CombineDepthNormals");
        if (combine != nullptr)
        {
            if (RenderTexture* combined = TemporaryTexture(0))
            {
                RenderTexture::SetActive(combined, 0, -1);
                device->Clear(kClearColor, ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f), 1.0f, 0);
                Blit(nullptr, combined, combine, 0, false);
                loop.AddTemporaryTexture(combined);
                if (Pennaform::PropertySheet* global = GetGlobalPropertySheet())
                    global->SetTexture(FastPropertyName("_CameraDepthNormalsTexture"), combined);
                out.depthNormals = combined;
            }
        }
        // The combine step leaves its own texture active, so the camera's target is bound again
        // even if no combined texture could be made.
        RenderTexture::SetActive(target, 0, -1);
    }
    // Whatever draws next expects the camera's view matrix and plain normalisation, so both are
    // set again whatever the stages left behind.
    device->SetViewMatrix(loop.GetWorldToCamera());
    device->SetNormalizationBackface(0, false);
}
