#pragma once
// EdgeCollider2D (class 68): an open chain of edges through "m_Points", and
// the polygon colliders: PolygonColliderBase2D (class 69, abstract) splits
// the odd-rule region of its outline's paths into convex pieces of at most
// eight vertices with the tessellation kit, one fixture each;
// PolygonCollider2D (class 60) keeps the outline in "m_Poly".
//
// Points come from files: a path (or the edge's point list) with a
// non-finite point, or one farther than 1,000,000 from the origin once
// transformed, makes no shape, so Box2D and the tessellator only ever see
// finite coordinates.
//
// Main thread only.
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Textures/PolygonPaths.h"

class EdgeCollider2D : public Collider2D
{
    VORNA_OBJECT_CLASS(EdgeCollider2D, 68)
public:
    /// Points closer to the last kept one than this (squared) are dropped.
    static constexpr float kMinPointDistanceSquared = 0.000050249997f;  // 0x3852C386

    explicit EdgeCollider2D(int memoryLabel);
    void Reset() override;
    void Create(Rigidbody2D* excluded) override;
    void FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Fewer than 2 points: false, nothing changes. Otherwise replaces the
    /// points and rebuilds.
    bool SetPoints(const Vector2f* points, size_t count);
    const std::vector<Vector2f>& GetPoints() const { return m_Points; }

    std::vector<Vector2f> m_Points;  // "m_Points"
};

class PolygonColliderBase2D : public Collider2D
{
    VORNA_OBJECT_CLASS(PolygonColliderBase2D, 69)
public:
    /// Consecutive points closer than this (squared) are merged.
    static constexpr float kMinVertexDistanceSquared = 0.000025f;  // 0x37D1B717

    explicit PolygonColliderBase2D(int memoryLabel) : Collider2D(memoryLabel) {}
    void Create(Rigidbody2D* excluded) override;
    virtual const PolygonPaths& GetPolygon() const = 0;
};

class PolygonCollider2D : public PolygonColliderBase2D
{
    VORNA_OBJECT_CLASS(PolygonCollider2D, 60)
public:
    explicit PolygonCollider2D(int memoryLabel);
    void Reset() override;
    void FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const PolygonPaths& GetPolygon() const override { return m_Poly; }
    PolygonPaths& GetPolygon() { return m_Poly; }
    /// One path of sides points: point i = offset + (scale.x sin a_i,
    /// scale.y cos a_i), a_0 = 0, a_{i+1} = a_i + 2 pi / sides in float.
    void CreatePrimitive(int sides, const Vector2f& scale, const Vector2f& offset);

private:
    PolygonPaths m_Poly;  // "m_Poly"
};

/// Whether Box2D can make a polygon of these vertices: 3 to 8 of them whose
/// convex hull has at least 3 vertices, no edge of squared length 1.4210855e-14
/// or less, and a finite area above 1.1920929e-7 (summed from the origin,
/// and as Box2D sums it, from the hull's first vertex).
bool IsValidPolygon2D(const b2Vec2* vertices, int count);

/// The convex pieces of the odd-rule region of the polygon's paths, each
/// point p taken to m (p.x scale.x, p.y scale.y, 0): Box2D polygons of 3 to
/// 8 vertices that pass IsValidPolygon2D. Nothing when the first path has
/// fewer than 3 points; a path with a non-finite or far point is left out.
void BuildPolygonPieces2D(const PolygonPaths& polygon, const Matrix4x4f& m, const Vector3f& scale,
                          std::vector<b2PolygonShape>& out);

ClassBinding GetEdgeCollider2DClassBinding();
ClassBinding GetPolygonColliderBase2DClassBinding();
ClassBinding GetPolygonCollider2DClassBinding();
