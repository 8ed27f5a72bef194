/*
 * Records where an object has been and draws that path as a strip. A transform change only sets
 * m_Moved; UpdateSceneRegistration later expires old points, adds a new one if the object went far
 * enough, and widens m_Bounds. Render copies the points, lets BuildTrailStrip write camera-space
 * vertices into a device chunk, and replaces m_Bounds with the box of what it drew.
 * UpdateTransformInfo derives the world and local boxes from m_Bounds. Points and their times sit
 * in two parallel deques, newest at the front.
 */
#include "Runtime/Meshes/TrailRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
constexpr uint32_t kTrailChannelMask = 0xD;  // Vertex, Color, UV0
// 12 bytes of position, 4 of colour and 8 of texture coordinate; BuildTrailStrip writes at these
// offsets.
constexpr uint32_t kTrailVertexBytes = 24;
constexpr uint32_t kMetaTrailSetting = 0x800;
constexpr uint32_t kMetaColorWord = 0x1;
constexpr int kColorKeyVersion = 2;
// A delay this far in the past runs at the next delayed-call pass.
constexpr float kDestroyAtNextPass = -100.0f;
// Copies of up to this many points stay on the stack.
constexpr int kStackPointLimit = 165;

// The five colour keys as stored: a "Gradient" of "ColorRGBA" words.
struct TrailColorKey
{
    ColorRGBA32 color;
};
struct TrailColorKeys
{
    TrailColorKey keys[TrailRenderer::kColorKeyCount];
};

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    // The cast relies on InitializeClass registering this handler under TrailRenderer's own class
    // id.
    static_cast<TrailRenderer&>(receiver).HandleTransformChanged(data.GetInt());
}

// Falls back to the world origin when there is no game object or transform.
Vector3f ObjectPosition(TrailRenderer& trail)
{
    Vorna::GameObject* gameObject = trail.GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    return transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Moves from one channel value towards the other by fraction / 256. Because of floor, falling
// values round down: 255 to 0 at 128 gives a step of -128, so 127. Rising values stop short of the
// target: 0 to 255 at 255 gives 254. The result stays between the two ends, so the cast cannot
// wrap.
uint8_t BlendChannel(uint8_t from, uint8_t to, uint32_t fraction)
{
    const double step = std::floor(double(int(to) - int(from)) * double(fraction) / 256.0);
    return uint8_t(int(from) + int(step));
}
}  // namespace

template <>
struct SerializeTraits<TrailColorKey> : SerializeValueStructTraitsBase<TrailColorKey, 4>
{
    static const char* TypeName() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(TrailColorKey& key, TransferFunction& transfer)
    {
        transfer.SetVersion(kColorKeyVersion);
        // The colour travels as one packed word through a local, which is copied back only when
        // reading.
        uint32_t word = key.color.GetUInt32();
        transfer.Transfer(word, "rgba", kMetaColorWord);
        if constexpr (TransferFunction::kIsReading)
            key.color = ColorRGBA32::FromUInt32(word);
    }
};

template <>
struct SerializeTraits<TrailColorKeys> : SerializeValueStructTraitsBase<TrailColorKeys, 20>
{
    static const char* TypeName() { return "Gradient"; }
    template <class TransferFunction>
    static void Transfer(TrailColorKeys& keys, TransferFunction& transfer)
    {
        static const char* const kNames[TrailRenderer::kColorKeyCount] = {"m_Color[0]", "m_Color[1]", "m_Color[2]",
                                                                         "m_Color[3]", "m_Color[4]"};
        for (int i = 0; i < TrailRenderer::kColorKeyCount; ++i)
            transfer.Transfer(keys.keys[i], kNames[i]);
    }
};

// --- Strip geometry ---

void BuildTrailStrip(TrailStripParams& params, const Vector3f* points, int count)
{
    if (count <= 0)
        return;
    const Matrix4x4f& C = params.worldToCamera;
    auto* out = static_cast<uint8_t*>(params.outVertices);
    Vector3f direction(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        const Vector3f c = C.MultiplyPoint3(points[i]);
        // Points from the next, older point to this one. The last point has no successor and keeps
        // the previous direction, so the tail is cut parallel to the segment before it.
        if (i < count - 1)
            direction = c - C.MultiplyPoint3(points[i + 1]);
        // a and b are the x and y of the cross product of c, the view ray to the point, and the
        // direction. They give the sideways offset that turns the ribbon to the camera; z is left
        // out.
        float a = c.y * direction.z - c.z * direction.y;
        float b = c.z * direction.x - c.x * direction.z;
        const float lengthSquared = a * a + b * b;
        // The length is zero for a lone point, coincident points or a segment along the view ray.
        // Both vertices then fall on the point itself instead of dividing by zero.
        if (lengthSquared != 0.0f)
        {
            const float length = std::sqrt(lengthSquared);
            a /= length;
            b /= length;
        }
        else
            a = b = 0.0f;
        const float t = count > 1 ? float(i) / float(count - 1) : 0.0f;
        const float width = params.startWidth * (1.0f - t) + params.endWidth * t;
        a *= width / 2.0f;
        b *= width / 2.0f;

        // Scales t to 18 bits: the top two pick the key, the next eight the fraction. For t = 0.6,
        // v is 157285, giving key 2 and fraction 102. At t = 1 the key is 3 and the fraction 255,
        // so key + 1 never passes the fifth colour.
        const uint32_t v = uint32_t(double(t) * 262143.0);
        const uint32_t key = std::min(v >> 16, 3u);
        const uint32_t fraction = (v >> 8) & 255u;
        const ColorRGBA32& from = params.colors[key];
        const ColorRGBA32& to = params.colors[key + 1];
        const ColorRGBA32 color(BlendChannel(from.r, to.r, fraction), BlendChannel(from.g, to.g, fraction),
                                BlendChannel(from.b, to.b, fraction), BlendChannel(from.a, to.a, fraction));

        // x, y, z, then the texture coordinate: t along the trail, and 1 or 0 across it. Writing
        // left before right at every point gives the zigzag order a triangle strip needs.
        const float left[5] = {c.x - a, c.y - b, c.z, t, 1.0f};
        const float right[5] = {c.x + a, c.y + b, c.z, t, 0.0f};
        for (const float* vertex : {left, right})
        {
            std::memcpy(out, vertex, 12);
            std::memcpy(out + 12, &color, 4);
            std::memcpy(out + 16, vertex + 3, 8);
            out += kTrailVertexBytes;
        }
        // Takes the bare world-space points; the ribbon's width is not included, so Render adds it
        // afterwards.
        if (params.outBounds != nullptr)
            params.outBounds->Encapsulate(points[i]);
    }
}

// --- TrailRenderer ---

TrailRenderer::TrailRenderer(int memoryLabel) : Renderer(memoryLabel, kRendererTrail) {}

TrailRenderer::~TrailRenderer() = default;

void TrailRenderer::Reset()
{
    Renderer::Reset();
    for (int i = 0; i < kColorKeyCount - 1; ++i)
        m_Colors[i] = ColorRGBA32(255, 255, 255, 255);
    m_Colors[kColorKeyCount - 1] = ColorRGBA32(255, 255, 255, 0);
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    // Makes the next update record the current position even if the object stays still.
    m_Moved = true;
    m_Positions.clear();
    m_Times.clear();
}

template <class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", kMetaTrailSetting);
    transfer.Transfer(m_Strip.startWidth, "m_StartWidth", kMetaTrailSetting);
    transfer.Transfer(m_Strip.endWidth, "m_EndWidth", kMetaTrailSetting);
    // The keys pass through a local wrapper so that they are stored as one "Gradient" value. The
    // recorded points and times are not transferred.
    TrailColorKeys keys;
    for (int i = 0; i < kColorKeyCount; ++i)
        keys.keys[i].color = m_Colors[i];
    transfer.Transfer(keys, "m_Colors", kMetaTrailSetting);
    if constexpr (TransferFunction::kIsReading)
        for (int i = 0; i < kColorKeyCount; ++i)
            m_Colors[i] = keys.keys[i].color;
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    transfer.Transfer(m_Autodestruct, "m_Autodestruct");
}

void TrailRenderer::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TrailRenderer::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
    // With autodestruction on, m_Started survives the read, so a trail that already had two points
    // can still destroy its object when it runs out.
    if (!m_Autodestruct)
        m_Started = false;
}
void TrailRenderer::TransferRemap(PPtrRemapTransfer& transfer)
{
    // The trail's own fields hold no reference.
    Renderer::TransferRemap(transfer);
}
void TrailRenderer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void TrailRenderer::HandleTransformChanged(int)
{
    MarkTransformDirty();
    // Any kind of change sets this; the distance test in UpdateSceneRegistration decides whether a
    // point is added.
    m_Moved = true;
}

void TrailRenderer::UpdateSceneRegistration()
{
    Renderer::UpdateSceneRegistration();
    const TimeManager* time = GetTimeManager();
    const float now = time != nullptr ? float(time->GetCurTime()) : 0.0f;

    // A point lives exactly m_Time seconds and one more update.
    while (!m_Times.empty() && now > m_Time + m_Times.back())
    {
        m_Positions.pop_back();
        m_Times.pop_back();
    }

    if (m_Moved)
    {
        const Vector3f p = ObjectPosition(*this);
        if (m_Positions.empty())
        {
            m_Positions.push_front(p);
            m_Times.push_front(now);
        }
        else
        {
            const Vector3f d = p - m_Positions.front();
            // Measured from the last stored point, not from the last frame, so slow movement adds
            // up. With a distance of 0.1, a straight step of 0.06 adds nothing, and a second one
            // reaches 0.12 and adds a point. Comparing squares avoids the root.
            if (d.x * d.x + d.y * d.y + d.z * d.z > m_MinVertexDistance * m_MinVertexDistance)
            {
                m_Positions.push_front(p);
                m_Times.push_front(now);
            }
        }
        const Vector3f& q = m_Positions.front();
        // Half the larger width bounds the ribbon's reach on either side of a point. The box only
        // grows here; Render is what shrinks it again.
        const float h = std::max(m_Strip.startWidth, m_Strip.endWidth) / 2.0f;
        m_Bounds.Encapsulate(q - Vector3f(h, h, h));
        m_Bounds.Encapsulate(q + Vector3f(h, h, h));
        SetBoundsDirty();
    }

    // A new trail has fewer than two points as well, so m_Started is needed to tell it from one
    // that has run out. The whole game object is destroyed, not just this component.
    if (m_Positions.size() > 1)
        m_Started = true;
    else if (m_Autodestruct && m_Started && IsPlayModeActive())
        DestroyObjectDelayed(GetGameObject(), kDestroyAtNextPass);

    LinkPending();
    // Cleared last, once the move has been used; the next transform change sets it again.
    m_Moved = false;
}

void TrailRenderer::UpdateTransformInfo()
{
    TransformInfo& info = m_TransformInfo;
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    info.invScale = 1.0f;
    if (transform != nullptr)
        info.transformType = transform->CalculateTransformMatrix(info.worldMatrix);
    else
    {
        info.transformType = 0;
        info.worldMatrix.SetIdentity();
    }
    // The points are already in world space, so m_Bounds is the world box as it stands, and the
    // local box is worked back from it using position and rotation.
    info.worldAABB = AABB(m_Bounds);
    if (transform != nullptr)
        InverseTransformAABB(info.worldAABB, transform->GetPosition(), transform->GetRotation(), info.localAABB);
    else
        info.localAABB = info.worldAABB;
}

void TrailRenderer::Render(int, const ChannelBindings& channels)
{
    const int n = int(m_Positions.size());
    if (n < 2)
        return;
    GfxDevice* device = GetGfxDevice();
    DynamicVBO* vbo = device ? device->GetDynamicVBO() : nullptr;
    if (vbo == nullptr)
        return;

    Vector3f stackPoints[kStackPointLimit];
    std::vector<Vector3f> heapPoints;
    Vector3f* points = stackPoints;
    if (n > kStackPointLimit)
    {
        heapPoints.resize(size_t(n));
        points = heapPoints.data();
    }
    // The deque is not contiguous and BuildTrailStrip needs an array. Working on a copy also lets
    // the head be replaced without changing the stored point that the distance test uses.
    std::copy(m_Positions.begin(), m_Positions.end(), points);
    // The head follows the object exactly, even between added points.
    points[0] = ObjectPosition(*this);

    void* vertices = nullptr;
    if (!vbo->GetChunk(kTrailChannelMask, uint32_t(2 * n), 0, kDynamicTriangleStrip, &vertices, nullptr) ||
        vertices == nullptr)
        return;
    MinMaxAABB drawn;
    m_Strip.outVertices = vertices;
    m_Strip.outBounds = &drawn;
    m_Strip.colors = m_Colors;
    Pennaform::GrabPassServices* camera = Pennaform::GetGrabPassServices();
    // Without a current camera the matrix of the last draw stays in use, or identity if there was
    // none.
    if (camera != nullptr && camera->HasCurrentCamera())
        camera->GetCameraWorldToCamera(m_Strip.worldToCamera);
    BuildTrailStrip(m_Strip, points, n);
    // m_Strip outlives this call, while the chunk memory and the local box do not, so neither
    // pointer may be left behind.
    m_Strip.outVertices = nullptr;
    m_Strip.outBounds = nullptr;
    vbo->ReleaseChunk(uint32_t(2 * n), 0);

    const float h = std::max(m_Strip.startWidth, m_Strip.endWidth) / 2.0f;
    drawn.m_Min -= Vector3f(h, h, h);
    drawn.m_Max += Vector3f(h, h, h);
    // Replaces the box rather than widening it, so it shrinks as old points expire. Bounds are
    // marked dirty only when a corner really changed.
    if (!(drawn.m_Min == m_Bounds.m_Min) || !(drawn.m_Max == m_Bounds.m_Max))
    {
        m_Bounds = drawn;
        SetBoundsDirty();
    }

    // The vertices are in camera space, so the camera-to-world matrix serves as the world matrix
    // and takes them back to where the points lie.
    Matrix4x4f cameraToWorld;
    if (!InvertMatrix4x4Full(m_Strip.worldToCamera, cameraToWorld))
        cameraToWorld.SetIdentity();
    device->SetWorldMatrix(cameraToWorld);
    if (const RendererPropertyBlock* block = GetCustomProperties())
    {
        std::vector<MaterialPropertyRecord> records;
        device->SetMaterialProperties(block->MakeDeviceView(records));
    }
    vbo->DrawChunk(channels);
}

void TrailRenderer::InitializeClass()
{
    // Through this handler a moving object reaches HandleTransformChanged; without it m_Moved
    // would not follow the transform and the trail would not grow.
    RegisterMessageHandler(kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}

VORNA_INSTANTIATE_TRANSFER(TrailRenderer);
