#pragma once
// TrailRenderer: a ribbon behind a moving game object. It remembers the
// object's world positions as it moves, forgets each one m_Time seconds
// later, and draws the remembered path as a camera-facing triangle strip
// whose width and colour run from the head (the object's current position)
// to the tail (the oldest point). There is no mesh: the strip is rebuilt
// straight into the device's dynamic chunk each time it is drawn.
//
// The trail keeps itself in the renderer pending list, so its update runs
// once per frame for as long as its game object is active. Main thread
// only.
#include <deque>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Renderer.h"

/// What BuildTrailStrip reads and writes.
struct TrailStripParams
{
    TrailStripParams() { worldToCamera.SetIdentity(); }

    void* outVertices = nullptr;       // 2 x point count vertices of 24 bytes
    MinMaxAABB* outBounds = nullptr;   // widened by every point (world space)
    const ColorRGBA32* colors = nullptr;  // five keys, head to tail
    Matrix4x4f worldToCamera;  // identity until first drawn
    float startWidth = 1.0f;  // at the head
    float endWidth = 1.0f;    // at the tail
};

/// Writes the strip of points (P[0] the head) in camera space: two
/// vertices (position, colour, texture coordinate) per point.
void BuildTrailStrip(TrailStripParams& params, const Vector3f* points, int count);

class TrailRenderer : public Renderer
{
    VORNA_OBJECT_CLASS(TrailRenderer, 96)
public:
    static constexpr int kColorKeyCount = 5;

    explicit TrailRenderer(int memoryLabel);
    ~TrailRenderer() override;

    /// Opaque white keys fading to transparent at the tail, 5 seconds, 0.1
    /// minimum distance; the trail is emptied.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Expires old points, adds the object's position after it moved,
    /// handles autodestruction and links the trail in again for the next
    /// frame.
    void UpdateSceneRegistration() override;
    void UpdateTransformInfo() override;
    /// Builds and draws the strip; the sub-mesh index is ignored.
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void HandleTransformChanged(int changeMask);

    // --- Settings ---
    float GetTime() const { return m_Time; }
    void SetTime(float seconds) { m_Time = seconds; }
    float GetStartWidth() const { return m_Strip.startWidth; }
    void SetStartWidth(float width) { m_Strip.startWidth = width; }
    float GetEndWidth() const { return m_Strip.endWidth; }
    void SetEndWidth(float width) { m_Strip.endWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    bool GetAutodestruct() const { return m_Autodestruct; }
    void SetAutodestruct(bool value) { m_Autodestruct = value; }
    const ColorRGBA32& GetColor(int key) const { return m_Colors[key]; }
    void SetColor(int key, ColorRGBA32 color) { m_Colors[key] = color; }

    // --- State ---
    /// Newest first, with the frame times they were added at.
    const std::deque<Vector3f>& GetPositions() const { return m_Positions; }
    const std::deque<float>& GetTimes() const { return m_Times; }
    const MinMaxAABB& GetBounds() const { return m_Bounds; }
    bool HasStarted() const { return m_Started; }
    bool HasMoved() const { return m_Moved; }

    static void InitializeClass();

private:
    bool m_Moved = false;
    bool m_Started = false;
    std::deque<Vector3f> m_Positions;
    std::deque<float> m_Times;
    MinMaxAABB m_Bounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};
    ColorRGBA32 m_Colors[kColorKeyCount];
    TrailStripParams m_Strip;
    float m_Time = 0.0f;
    float m_MinVertexDistance = 0.0f;
    bool m_Autodestruct = false;
};
