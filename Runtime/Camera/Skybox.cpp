/*
 * Draws a camera's sky and passes the component's material reference through the serializers.
 * Camera::RenderSkybox picks the material, preferring an enabled Skybox on the camera's own object
 * to the render settings, and hands it to Skybox::RenderSkybox, which replaces the device's world
 * and projection matrices and draws from kSkyboxFaces. Materials with six passes go through
 * DrawFace and the dynamic vertex buffer, others through immediate mode. The view matrix is not
 * set here, so the device must already hold the camera's.
 */
#include "Runtime/Camera/Skybox.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
/// The meta flag the stored form puts on the fields an editor animates.
constexpr uint32_t kMetaAnimatable = 0x800;
/// -0.999999 and -1.999999 as the float bits the far-at-infinity projection
/// uses, so the sky passes the depth test at any distance.
constexpr uint32_t kInfiniteFarZScaleBits = 0xBF7FFFEFu;
constexpr float kInfiniteFarZOffset = -1.999999f;
constexpr uint32_t kSkyChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);

constexpr ClassBinding kSkyboxBinding = BindClass<Skybox>();

// Copies the bits with memcpy because reading a uint32_t through a float pointer would break the
// aliasing rules.
float FloatFromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// One face as a chunk of the dynamic vertex buffer: position and first
/// texture coordinate, four vertices, no indices.
bool DrawFace(GfxDevice& device, Vorna::Material& material, int face, int subShader)
{
    DynamicVBO* buffer = device.GetDynamicVBO();
    if (buffer == nullptr)
        return false;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kSkyChannels, 4, 0, kDynamicQuads, &vertices, &indices))
        return false;
    // The memcpy below needs vertices packed exactly like the table: five floats, 20 bytes, no
    // padding. On any other stride the chunk is given back with zero vertices and nothing is
    // drawn.
    if (buffer->GetChunkStride() != sizeof(kSkyboxFaces[face][0]))
    {
        buffer->ReleaseChunk(0, 0);
        return false;
    }
    std::memcpy(vertices, kSkyboxFaces[face], sizeof(kSkyboxFaces[face]));
    buffer->ReleaseChunk(4, 0);
    // The face number doubles as the pass index, so the material's passes must follow the face
    // order of kSkyboxFaces.
    if (const ChannelBindings* channels = material.SetPass(face, subShader))
        buffer->DrawChunk(*channels);
    return true;
}
}  // namespace

// Each face's corners run (0,1), (1,1), (1,0), (0,0) in texture space, going round the quad.
// DrawFace copies a face's 20 floats as they stand, so position must stay ahead of u, v.
const float kSkyboxFaces[6][4][5] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},          // +z
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},      // -z
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},          // +x
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},      // -x
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},          // +y
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},      // -y
};

const ClassBinding& GetSkyboxClassBinding()
{
    return kSkyboxBinding;
}

Skybox::~Skybox() = default;

// One body serves the four overrides below, so writing, reading, remapping and the type tree visit
// the same fields in the same order. Moving the Behaviour part after the material would change the
// stored layout.
template <class TransferFunction>
void Skybox::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kMetaAnimatable);
}

void Skybox::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Skybox::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Skybox::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Skybox::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

Vorna::Material* Skybox::GetMaterial() const
{
    return m_CustomSkybox.Dereference();
}

void Skybox::SetMaterial(Vorna::Material* material)
{
    m_CustomSkybox = PPtr<Vorna::Material>(material);
}

void Skybox::RenderSkybox(Vorna::Material* material, Camera& camera)
{
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr)
        return;
    Shader* shader = material->GetShader();
    if (shader == nullptr)
        return;
    DeviceMVPMatricesState savedMatrices(*device);

    // With near 0.3 and far 1000, the near plane comes in to 0.003 and the cube's faces lie 10000
    // away.
    const float nearPlane = camera.GetNear() * 0.01f;
    const float scale = camera.GetFar() * 10.0f;
    Matrix4x4f projection;
    // An orthographic camera starts from identity; the entries written below still make w grow
    // with depth, so its sky is drawn in perspective.
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        projection = camera.GetImplicitProjectionMatrix(nearPlane);
    // For a perspective camera and a point at distance d, these entries give z = 0.999999 d -
    // 1.999999 near and w = d. The ratio z/w is -1 at the near plane and climbs towards 0.999999
    // without reaching 1, so the far plane cuts nothing off, however large the scale.
    projection.m_Data[10] = FloatFromBits(kInfiniteFarZScaleBits);
    projection.m_Data[11] = -1.0f;
    projection.m_Data[14] = nearPlane * kInfiniteFarZOffset;

    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    const Vector3f position = camera.GetPosition();
    // Centring the cube on the camera cancels the view's translation: the sky turns with the
    // camera but does not shift when it moves.
    world.m_Data[12] = position.x;
    world.m_Data[13] = position.y;
    world.m_Data[14] = position.z;
    device->SetWorldMatrix(world);
    device->SetProjectionMatrix(projection);

    const int subShader = shader->GetActiveSubShaderIndex();
    const int passCount = shader->GetPassCount(subShader);
    if (passCount == 6)
    {
        for (int face = 0; face < 6; ++face)
            DrawFace(*device, *material, face, subShader);
        return;
    }
    for (int pass = 0; pass < passCount; ++pass)
    {
        // The pass must be set before ImmediateBegin. One that yields null is left out and the
        // remaining passes still draw.
        if (material->SetPass(pass, subShader) == nullptr)
            continue;
        device->ImmediateBegin(kPrimitiveQuads);
        for (const auto& face : kSkyboxFaces)
            for (const float* v : {face[0], face[1], face[2], face[3]})
            {
                // The position is the cube-map direction.
                device->ImmediateTexCoordAll(v[0], v[1], v[2]);
                device->ImmediateVertex(v[0], v[1], v[2]);
            }
        device->ImmediateEnd();
    }
}

// --- The camera's sky ---

Vorna::Material* Camera::GetSkyboxMaterial()
{
    // A missing or disabled Skybox, or one whose material does not resolve, falls through to the
    // render settings.
    if (Vorna::GameObject* gameObject = GetGameObject())
    {
        auto* skybox = static_cast<Skybox*>(QueryComponentImplementation(*gameObject, Skybox::kClassId));
        if (skybox != nullptr && skybox->GetEnabled())
            if (Vorna::Material* material = skybox->GetMaterial())
                return material;
    }
    const RenderSettings* settings = GetRenderSettings();
    return settings ? PPtr<Vorna::Material>::FromInstanceId(settings->GetSkyboxMaterialId()).Dereference() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    if (Vorna::Material* material = GetSkyboxMaterial())
        Skybox::RenderSkybox(material, *this);
}
