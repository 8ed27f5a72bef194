/*
 * Turns outlines kept in local coordinates into Box2D fixtures on the body a collider is attached
 * to. Both Create methods run the same way: drop the old fixtures, give up if there is nothing to
 * build, find the body and matrix, transform and thin the points, then hand an array of shape
 * pointers to CreateFixtures. Polygons go through BuildPolygonPieces2D, which tessellates the
 * paths and lets through just the pieces IsValidPolygon2D accepts, because Box2D asserts on bad
 * ones. FitToBounds and CreatePrimitive change the stored outline only, so the fixtures follow at
 * the next Create; SetPoints calls it itself.
 */
#include "Runtime/Physics2D/EdgeCollider2D.h"

#include <algorithm>
#include <cmath>

#include "Kits/Tess/Tessellator.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/SpriteBatching.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Textures/Sprite.h"

namespace
{
// Transformed points this far from the origin (squared) drop their path:
// Box2D's precision is gone long before.
constexpr float kMaxPointLengthSquared = 1e12f;
// The square of FLT_EPSILON, the bound Box2D asserts for a polygon's hull edges; it is compared
// with squared lengths, so no root is taken.
constexpr float kMinEdgeLengthSquared = 1.4210855e-14f;  // 0x28800000
constexpr float kMinPolygonArea = 1.1920929e-7f;
// Sizes the local arrays and is also the tessellator's limit per piece, so it may not exceed
// Box2D's b2_maxPolygonVertices.
constexpr int kMaxPolygonVertices = 8;
// With a slop of 0.005 this is 0.0025 squared, or 6.25e-6, a quarter of the 2.5e-5 at which
// polygon neighbours are merged here.
constexpr float kBox2DWeldDistanceSquared = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);

bool GameObjectActive(Vorna::Component& component)
{
    // A component without a game object counts as inactive, so the Create methods build nothing
    // for it.
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject);
}

// Scale goes in before the matrix, so m must not hold the same scale or it would count twice. With
// scale (2, 3) the point (1, 2) enters m as (2, 6, 0); the resulting z is dropped.
b2Vec2 ShapePoint(const Matrix4x4f& m, const Vector3f& scale, const Vector2f& p)
{
    const Vector3f out = m.MultiplyPoint3(Vector3f(p.x * scale.x, p.y * scale.y, 0.0f));
    return b2Vec2(out.x, out.y);
}

// The limit is on the distance, not on the single coordinate: (600000, 900000) gives 1.17e12 and
// is refused though both are under a million.
bool UsablePoint(const b2Vec2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && p.x * p.x + p.y * p.y <= kMaxPointLengthSquared;
}

float DistanceSquared(const b2Vec2& a, const b2Vec2& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Starting values for both Create methods. Mask 0xFFFF accepts all sixteen categories, and group 0
// leaves the decision to the category and mask bits.
b2FixtureDef BaseFixtureDef()
{
    b2FixtureDef def;
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    return def;
}

/// The outline as stored: a count of paths, then each path.
struct Polygon2DRecord
{
    std::vector<std::vector<Vector2f>> m_Paths;

    static const char* GetTypeString() { return "Polygon2D"; }
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 4;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Paths, "m_Paths");
    }
};
}  // namespace

// Gift-wraps the vertices as b2PolygonShape::Set does, then measures the hull. Inner points are
// ignored, so a concave input can pass and stands for its hull. For the unit square (0,0), (1,0),
// (1,1), (0,1) the wrap starts at (1,0), runs counterclockwise through indices 1, 2, 3, 0 and
// finds area 1.
bool IsValidPolygon2D(const b2Vec2* vertices, int count)
{
    if (count < 3 || count > kMaxPolygonVertices)
        return false;
    // The rightmost vertex, the lowest among ties, is sure to be a hull corner.
    int start = 0;
    for (int i = 1; i < count; ++i)
        if (vertices[i].x > vertices[start].x ||
            (vertices[i].x == vertices[start].x && vertices[i].y < vertices[start].y))
            start = i;
    int hull[kMaxPolygonVertices];
    int hullCount = 0;
    int current = start;
    for (;;)
    {
        // A hull longer than the input means the wrap went astray (NaN).
        if (hullCount == count)
            return false;
        hull[hullCount] = current;
        int next = 0;
        for (int j = 1; j < count; ++j)
        {
            // Happens when the wrap stands on vertex 0: r would be zero and so would its cross
            // products, so the next vertex becomes the candidate untested.
            if (next == current)
            {
                next = j;
                continue;
            }
            const b2Vec2 r = vertices[next] - vertices[hull[hullCount]];
            const b2Vec2 v = vertices[j] - vertices[hull[hullCount]];
            // Negative means vertices[j] lies to the right of the line to the candidate, so the
            // candidate is not the outermost. Among collinear points the farther one wins, which
            // keeps midpoints out of the hull.
            const float c = b2Cross(r, v);
            if (c < 0.0f)
                next = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared())
                next = j;
        }
        ++hullCount;
        current = next;
        if (next == start)
            break;
    }
    if (hullCount < 3)
        return false;
    float area = 0.0f;
    for (int i = 0; i < hullCount; ++i)
    {
        const b2Vec2& a = vertices[hull[i]];
        const b2Vec2& b = vertices[hull[(i + 1) % hullCount]];
        // Negating the greater-than also refuses a NaN length.
        if (!(DistanceSquared(a, b) > kMinEdgeLengthSquared))
            return false;
        area += b2Cross(a, b);
    }
    area *= 0.5f;
    if (!(std::isfinite(area) && area > kMinPolygonArea))
        return false;
    // Box2D asserts on its own sum, a fan from the first hull vertex, which
    // rounds differently far from the origin: it must hold too.
    float fanArea = 0.0f;
    // The first and last terms of the fan are zero, since e1 or e2 is then first minus itself; the
    // ones between are its triangles.
    const b2Vec2 first = vertices[hull[0]];
    for (int i = 0; i < hullCount; ++i)
    {
        const b2Vec2 e1 = vertices[hull[i]] - first;
        const b2Vec2 e2 = (i + 1 < hullCount ? vertices[hull[i + 1]] : first) - first;
        fanArea += 0.5f * b2Cross(e1, e2);
    }
    return fanArea > kMinPolygonArea;
}

// --- EdgeCollider2D ---

EdgeCollider2D::EdgeCollider2D(int memoryLabel) : Collider2D(memoryLabel)
{
    m_Points = {Vector2f(-0.5f, 0.0f), Vector2f(0.5f, 0.0f)};
}

template <class TransferFunction>
void EdgeCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_Points, "m_Points");
}

VORNA_INSTANTIATE_TRANSFER(EdgeCollider2D);

void EdgeCollider2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void EdgeCollider2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void EdgeCollider2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void EdgeCollider2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

void EdgeCollider2D::Reset()
{
    Collider2D::Reset();
    m_Points = {Vector2f(-0.5f, 0.0f), Vector2f(0.5f, 0.0f)};
}

// Lays a level edge of two points through the centre. extent.x is half the width: centre (2, 1)
// with extent.x 3 gives (-1, 1) and (5, 1). Without bounds the points stay as they are.
void EdgeCollider2D::FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent)
{
    if (!hasBounds)
        return;
    if (extent.x < kMinPointDistanceSquared)
        m_Points = {Vector2f(-0.5f, 0.0f), Vector2f(0.5f, 0.0f)};
    else
        m_Points = {Vector2f(center.x - extent.x, center.y), Vector2f(center.x + extent.x, center.y)};
}

// True means the points were stored, not that fixtures exist: Create may still build none, for
// instance on an inactive object. points must not point into m_Points, which assign overwrites.
bool EdgeCollider2D::SetPoints(const Vector2f* points, size_t count)
{
    if (count < 2 || points == nullptr)
        return false;
    m_Points.assign(points, points + count);
    Create(nullptr);
    return true;
}

// The old fixtures go before any test, so each early return leaves the collider without a shape
// instead of with a stale one.
void EdgeCollider2D::Create(Rigidbody2D* excluded)
{
    DestroyFixtures();
    if (!GameObjectActive(*this) || !GetPhysics2DWorld() || m_Points.size() < 2)
        return;
    b2Body* body = nullptr;
    Matrix4x4f m;
    FindAttachedBody(excluded, body, m);
    const Vector3f s = GetScale();
    std::vector<b2Vec2> kept;
    kept.reserve(m_Points.size());
    for (const Vector2f& point : m_Points)
    {
        const b2Vec2 p = ShapePoint(m, s, point);
        if (!UsablePoint(p))
            return;
        // Distance is measured after scaling and from the last kept point, so short steps add up:
        // x = 0, 0.004, 0.008 keeps 0 and 0.008, as 1.6e-5 is below the limit and 6.4e-5 above it.
        if (kept.empty() || DistanceSquared(p, kept.back()) > kMinPointDistanceSquared)
            kept.push_back(p);
    }
    if (kept.size() < 2)
        return;
    // Box2D's chains are one-sided; an open chain that collides from both
    // sides is one two-sided edge per segment, in point order.
    std::vector<b2EdgeShape> edges(kept.size() - 1);
    // Holds pointers into edges, which has its final size already; growing it later would leave
    // them dangling.
    std::vector<const b2Shape*> shapes(edges.size());
    for (size_t i = 0; i + 1 < kept.size(); ++i)
    {
        edges[i].SetTwoSided(kept[i], kept[i + 1]);
        shapes[i] = &edges[i];
    }
    b2FixtureDef def = BaseFixtureDef();
    CreateFixtures(def, body, shapes.data(), int(shapes.size()));
}

void BuildPolygonPieces2D(const PolygonPaths& polygon, const Matrix4x4f& m, const Vector3f& s,
                          std::vector<b2PolygonShape>& pieces)
{
    pieces.clear();
    if (polygon.GetPathCount() == 0 || polygon.GetPath(0).size() < 3)
        return;
    TessKit::Tessellator tess;
    bool added = false;
    std::vector<b2Vec2> kept;
    for (int pathIndex = 0; pathIndex < polygon.GetPathCount(); ++pathIndex)
    {
        const SpritePath& path = polygon.GetPath(pathIndex);
        if (path.size() < 3)
            continue;
        // The buffer is reused by the next path while tessellation runs after the loop, so this
        // relies on AddContour taking a copy of the points.
        kept.clear();
        bool usable = true;
        for (const Vector2f& point : path)
        {
            const b2Vec2 p = ShapePoint(m, s, point);
            if (!UsablePoint(p))
            {
                // One bad point costs its whole path, but the other paths go on. If the lost path
                // was a hole, the hole is filled.
                usable = false;
                break;
            }
            if (kept.empty() || DistanceSquared(p, kept.back()) > PolygonColliderBase2D::kMinVertexDistanceSquared)
                kept.push_back(p);
        }
        if (!usable || kept.empty())
            continue;
        static_assert(sizeof(b2Vec2) == 2 * sizeof(float), "contours are read as float pairs");
        tess.AddContour(2, kept.data(), int(sizeof(b2Vec2)), int(kept.size()));
        added = true;
    }
    if (!added)
        return;
    // Under the odd rule a path inside another cuts a hole whichever way either winds. A failed
    // tessellation leaves pieces empty.
    if (tess.Tessellate(TessKit::WindingRule::Odd, TessKit::ElementType::Polygons, kMaxPolygonVertices, 2,
                        nullptr) != TessKit::TessResult::Ok)
        return;
    const int elementCount = tess.GetElementCount();
    if (elementCount == 0)
        return;
    const float* vertices = tess.GetVertices();
    const int* elements = tess.GetElements();
    // An upper bound, since elements that fail the tests below are skipped.
    pieces.reserve(size_t(elementCount));
    for (int e = 0; e < elementCount; ++e)
    {
        b2Vec2 collected[kMaxPolygonVertices];
        int count = 0;
        for (int k = 0; k < kMaxPolygonVertices; ++k)
        {
            // Each element owns eight index slots, so element 2 starts at slot 16; a negative
            // index ends an element with fewer vertices.
            const int index = elements[e * kMaxPolygonVertices + k];
            if (index < 0)
                break;
            const b2Vec2 p(vertices[index * 2], vertices[index * 2 + 1]);
            if (count == 0 || DistanceSquared(p, collected[count - 1]) > PolygonColliderBase2D::kMinVertexDistanceSquared)
                collected[count++] = p;
        }
        // A refused piece leaves a small gap in the collider; passing it on would stop in a Box2D
        // assert.
        if (count < 3 || !IsValidPolygon2D(collected, count))
            continue;
        // Box2D welds any two vertices closer than half a linear slop, not
        // only neighbours, and asserts when fewer than 3 remain: the test
        // must see what Box2D will keep.
        b2Vec2 welded[kMaxPolygonVertices];
        int weldedCount = 0;
        for (int i = 0; i < count; ++i)
        {
            bool unique = true;
            for (int j = 0; j < weldedCount && unique; ++j)
                unique = DistanceSquared(collected[i], welded[j]) >= kBox2DWeldDistanceSquared;
            if (unique)
                welded[weldedCount++] = collected[i];
        }
        if (weldedCount < 3 || !IsValidPolygon2D(welded, weldedCount))
            continue;
        // Set gets the unwelded vertices and welds them again itself; welded served only the test.
        pieces.emplace_back().Set(collected, count);
    }
}

// --- PolygonColliderBase2D ---

void PolygonColliderBase2D::Create(Rigidbody2D* excluded)
{
    DestroyFixtures();
    if (!GameObjectActive(*this) || !GetPhysics2DWorld())
        return;
    const PolygonPaths& polygon = GetPolygon();
    // The same test opens BuildPolygonPieces2D; made here too, it ends the work before a body is
    // looked up.
    if (polygon.GetPathCount() == 0 || polygon.GetPath(0).size() < 3)
        return;
    b2Body* body = nullptr;
    Matrix4x4f m;
    FindAttachedBody(excluded, body, m);
    const Vector3f s = GetScale();

    std::vector<b2PolygonShape> pieces;
    BuildPolygonPieces2D(polygon, m, s, pieces);
    if (pieces.empty())
        return;
    // pieces must not change from here on, because shapes points into it.
    std::vector<const b2Shape*> shapes(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        shapes[i] = &pieces[i];
    b2FixtureDef def = BaseFixtureDef();
    CreateFixtures(def, body, shapes.data(), int(shapes.size()));
}

// --- PolygonCollider2D ---

PolygonCollider2D::PolygonCollider2D(int memoryLabel) : PolygonColliderBase2D(memoryLabel)
{
    CreatePrimitive(5, Vector2f(1, 1), Vector2f(0, 0));
}

template <class TransferFunction>
void PolygonCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    Polygon2DRecord record;
    // The record stands between m_Poly and the stream: passes that don't read fill it first, and a
    // reading pass copies it back afterwards.
    if constexpr (!TransferFunction::kIsReading)
        for (const SpritePath& path : m_Poly.GetPaths())
            record.m_Paths.emplace_back(path.begin(), path.end());
    transfer.Transfer(record, "m_Poly");
    if constexpr (TransferFunction::kIsReading)
    {
        // The count is set before the paths because SetPath addresses them by index. A stored
        // count of zero leaves no paths, and Create then builds nothing.
        m_Poly.SetPathCount(int(record.m_Paths.size()));
        for (size_t i = 0; i < record.m_Paths.size(); ++i)
            m_Poly.SetPath(int(i), record.m_Paths[i].data(), record.m_Paths[i].size());
    }
}

VORNA_INSTANTIATE_TRANSFER(PolygonCollider2D);

void PolygonCollider2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void PolygonCollider2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void PolygonCollider2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void PolygonCollider2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

void PolygonCollider2D::Reset()
{
    Collider2D::Reset();
    CreatePrimitive(5, Vector2f(1, 1), Vector2f(0, 0));
}

// Zero or negative sides leave the outline alone; 1 or 2 are stored, but too few to yield a
// fixture. Otherwise all former paths are replaced by one.
void PolygonCollider2D::CreatePrimitive(int sides, const Vector2f& scale, const Vector2f& offset)
{
    if (sides <= 0)
        return;
    std::vector<Vector2f> points;
    points.resize(size_t(sides));
    const float step = 6.2831855f / float(sides);
    float angle = 0.0f;
    for (int i = 0; i < sides; ++i)
    {
        // Sine on x and cosine on y start at the top and go clockwise: with five sides and unit
        // scale the points begin (0, 1), (0.951, 0.309).
        points[size_t(i)] = Vector2f(offset.x + scale.x * std::sin(angle), offset.y + scale.y * std::cos(angle));
        angle += step;
    }
    m_Poly.SetPathCount(1);
    m_Poly.SetPath(0, points.data(), points.size());
}

void PolygonCollider2D::FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent)
{
    // A sprite's own outline has priority. With no renderer, no sprite or no generated path,
    // control falls through to the bounds.
    if (Vorna::GameObject* gameObject = GetGameObject())
        if (auto* renderer = dynamic_cast<SpriteRendererBase*>(
                Vorna::QueryComponentImplementation(*gameObject, kSpriteRendererClassId)))
            if (const Sprite* sprite = renderer->GetSprite().Dereference())
            {
                m_Poly.GenerateFromSprite(*sprite, Vector2f(0, 0), 0.25f, 200, 1);
                if (m_Poly.GetPathCount() > 0)
                    return;
            }
    if (hasBounds)
    {
        // The larger half extent becomes the radius, so extents (2, 1) give a pentagon of radius
        // 2. The negated test also turns a NaN radius into 1.
        float r = std::max(extent.x, extent.y);
        if (!(r > 0.0f))
            r = 1.0f;
        CreatePrimitive(5, Vector2f(r, r), Vector2f(center.x, center.y));
        return;
    }
    CreatePrimitive(5, Vector2f(1, 1), Vector2f(0, 0));
}

ClassBinding GetEdgeCollider2DClassBinding()
{
    return BindClass<EdgeCollider2D>();
}

ClassBinding GetPolygonColliderBase2DClassBinding()
{
    // The class is abstract, so no object of it can be made; the binding is written by hand with
    // null in its last four slots.
    return ClassBinding{PolygonColliderBase2D::kClassId, PolygonColliderBase2D::kClassName,
                        int(sizeof(PolygonColliderBase2D)), nullptr, nullptr, nullptr, nullptr};
}

ClassBinding GetPolygonCollider2DClassBinding()
{
    return BindClass<PolygonCollider2D>();
}
