// Outline simplification: mode 1 removes the cheapest point at a time and
// pushes the neighbours of a point whose removal would cut into the covered
// area outward first, so the outline never uncovers an opaque pixel; other
// modes keep the points recursive farthest-point splitting chooses.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Runtime/Textures/SpriteOutline.h"

namespace
{
constexpr float kSmall = 0.00001f;
constexpr int kUlpTolerance = 10;

int Wrap(int index, int n)
{
    // The second addition brings a negative remainder back into range: Wrap(-1, 6) is 5. n must
    // not be zero.
    return ((index % n) + n) % n;
}

OutlinePoint MakePoint(double x, double y)
{
    OutlinePoint point;
    point.x = float(x);
    point.y = float(y);
    return point;
}

// +0, -0, or at most kUlpTolerance representable floats above +0.
bool IsZeroOrJustAbove(float value)
{
    if (value == 0.0f)
        return true;
    return value > 0.0f && std::bit_cast<uint32_t>(value) <= uint32_t(kUlpTolerance);
}

bool IsNearOne(float value)
{
    const int64_t distance = int64_t(std::bit_cast<int32_t>(value)) - int64_t(std::bit_cast<int32_t>(1.0f));
    return value > 0.0f && std::llabs(distance) <= kUlpTolerance;
}

// FindCheapestVertex passes over the point until a removal nearby puts it back on the work list
// and its cost is computed anew.
void MarkUnusable(OutlinePoint& point)
{
    point.removalCost = -1.0f;
    point.pushDistance = 0.0f;
}
}  // namespace

// Puts c into the equation of the line from p to q. With p (0, 0), q (4, 0) and c (2, 1), a is 0,
// b is 4 and v is 4, so the side is 1; c at (2, -1) gives -4 and side -1.
int ComputeSide(const std::vector<OutlinePoint>& points, int index)
{
    const int n = int(points.size());
    const OutlinePoint& p = points[size_t(Wrap(index - 1, n))];
    const OutlinePoint& c = points[size_t(index)];
    const OutlinePoint& q = points[size_t(Wrap(index + 1, n))];
    const float a = p.y - q.y;
    const float b = q.x - p.x;
    const float lineC = -(p.x * a) - p.y * b;
    const float v = a * c.x + b * c.y + lineC;
    if (v > 0.0f)
        return 1;
    if (v < 0.0f)
        return -1;
    // c lies on the line, so the direction from p to q decides: rising y, or constant y with
    // falling x, gives 1.
    return (a < 0.0f || (a == 0.0f && b < 0.0f)) ? 1 : -1;
}

// The cost is twice the area of the triangle p, c, q, which filling the notch adds: 4 for p (0,
// 0), q (4, 0) and c (2, 1). The neighbours stay where they are.
void ComputeNotchRemovalCost(std::vector<OutlinePoint>& points, int index)
{
    const int n = int(points.size());
    const OutlinePoint& p = points[size_t(Wrap(index - 1, n))];
    OutlinePoint& c = points[size_t(index)];
    const OutlinePoint& q = points[size_t(Wrap(index + 1, n))];
    const float cost = (q.x - p.x) * (c.y - p.y) - (p.x - c.x) * (p.y - q.y);
    c.removalCost = (cost >= 0.0f || IsZeroOrJustAbove(cost)) ? cost : -1.0f;
    c.pushDistance = 0.0f;
}

// Finds the distance E both neighbours must move along their normals until the line through them
// meets c, then prices the added area. The neighbours' normals must be current.
void ComputePushedRemovalCost(std::vector<OutlinePoint>& points, int index)
{
    const int n = int(points.size());
    OutlinePoint& c = points[size_t(index)];
    // With four points pp and qq would be the same point, with three they would be q and p.
    if (n < 5)
    {
        MarkUnusable(c);
        return;
    }
    const OutlinePoint& pp = points[size_t(Wrap(index - 2, n))];
    const OutlinePoint& p = points[size_t(Wrap(index - 1, n))];
    const OutlinePoint& q = points[size_t(Wrap(index + 1, n))];
    const OutlinePoint& qq = points[size_t(Wrap(index + 2, n))];
    const float ax = p.normalX, ay = p.normalY;
    const float bx = q.normalX, by = q.normalY;
    const float dot = ax * bx + ay * by;
    // Parallel or perpendicular neighbour normals give no push that keeps
    // the new edge through c.
    if (dot < 0.0f || IsZeroOrJustAbove(dot) || dot == 1.0f || IsNearOne(dot))
    {
        MarkUnusable(c);
        return;
    }
    // P = p + E * (ax, ay) and Q = q + E * (bx, by) lie on one line with c when A*E*E - B*E + K =
    // 0. With p (-2, 0), q (2, 0), c (0, -1) and normals (-0.6, -0.8) and (0.6, -0.8), A is -0.96,
    // B is 2 and K is 4. The roots are about -3.33 and 1.25, and E = 1.25 puts P at (-2.75, -1)
    // and Q at (2.75, -1), level with c.
    const float A = bx * ay - by * ax;
    const float B = (bx - ax) * (c.y - p.y) - (by - ay) * (c.x - p.x) + (p.x - q.x) * ay - (p.y - q.y) * ax;
    const float K = (c.y - p.y) * (p.x - q.x) - (p.y - q.y) * (c.x - p.x);
    float E = 0.0f;
    // Without a quadratic term B*E = K is left, and the division by A must be avoided.
    if (std::fabs(A) < kSmall)
    {
        if (std::fabs(B) <= kSmall)
        {
            MarkUnusable(c);
            return;
        }
        E = K / B;
    }
    else
    {
        const float D = B * B - 4.0f * A * K;
        if (D < 0.0f)
        {
            MarkUnusable(c);
            return;
        }
        const float root = std::sqrt(D);
        const float G = (B + root) * (0.5f / A);
        const float H = (B - root) * (0.5f / A);
        // Of two positive roots the shorter push wins; a single positive root beats the negative
        // one; two negative roots leave E negative for the rejection below.
        E = (G > 0.0f && H > 0.0f) ? std::min(G, H) : std::max(G, H);
    }
    if (E < 0.0f || std::isnan(E))
    {
        MarkUnusable(c);
        return;
    }
    const float Px = p.x + E * ax, Py = p.y + E * ay;
    const float Qx = q.x + E * bx, Qy = q.y + E * by;
    // Twice the signed areas of the triangles p P c, pp P p, c Q q and q Q qq, the same doubled
    // scale as the notch cost, so both kinds compare directly. In the example above t1 is 2.75.
    const float t1 = (c.x - Px) * (p.y - Py) - (Px - p.x) * (Py - c.y);
    const float t2 = (Px - pp.x) * (p.y - pp.y) - (pp.x - p.x) * (pp.y - Py);
    const float t3 = (Qx - c.x) * (q.y - c.y) - (c.x - q.x) * (c.y - Qy);
    const float t4 = (qq.x - Qx) * (q.y - Qy) - (Qx - q.x) * (Qy - qq.y);
    c.removalCost = t1 + t2 + t3 + t4;
    c.pushDistance = E;
}

int FindCheapestVertex(const std::vector<OutlinePoint>& points)
{
    int best = -1;
    float bestCost = 0.0f;
    for (int i = 0; i < int(points.size()); ++i)
    {
        const OutlinePoint& point = points[size_t(i)];
        // Only the point's own cost is tested, since adding the accumulated part could hide the
        // -1.
        if (point.removalCost < 0.0f)
            continue;
        const float cost = point.removalCost + point.accumulatedCost;
        if (best < 0 || cost < bestCost)
        {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

bool SegmentCrossesOutline(const std::vector<OutlinePoint>& points, Vector2f a, Vector2f b)
{
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const OutlinePoint& e0 = points[i];
        const OutlinePoint& e1 = points[(i + 1) % n];
        auto same = [](const OutlinePoint& e, Vector2f v) { return e.x == v.x && e.y == v.y; };
        // Edges sharing an end with the segment are left out; only identical coordinates count as
        // shared.
        if (same(e0, a) || same(e1, b) || same(e0, b) || same(e1, a))
            continue;
        const float d = (e1.y - e0.y) * (b.x - a.x) - (e1.x - e0.x) * (b.y - a.y);
        const float na = (e1.x - e0.x) * (a.y - e0.y) - (e1.y - e0.y) * (a.x - e0.x);
        const float nb = (b.x - a.x) * (a.y - e0.y) - (b.y - a.y) * (a.x - e0.x);
        const double absD = std::fabs(double(d));
        if (absD < double(kSmall))
            continue;  // parallel, collinear ones included
        // ua is the position of the intersection along a to b, ub along e0 to e1, each from 0 to
        // 1. Both ends count, so a touch is a crossing.
        const double ua = double(na) / double(d);
        const double ub = double(nb) / double(d);
        if (ua >= 0.0 && ua <= 1.0 && ub >= 0.0 && ub <= 1.0)
            return true;
    }
    return false;
}

// Removes the cheapest usable point and leaves on the work list the points to cost again, numbered
// for the shortened outline. A refused point becomes unusable, so the next attempt picks another.
bool RemoveCheapestVertex(OutlinePath& path)
{
    std::vector<OutlinePoint>& points = path.points;
    const int n = int(points.size());
    if (n < 5)
        return false;
    for (int attempt = 0; attempt < n; ++attempt)
    {
        const int b = FindCheapestVertex(points);
        if (b < 0)
            return false;
        const int pi = Wrap(b - 1, n), qi = Wrap(b + 1, n);
        OutlinePoint& removed = points[size_t(b)];
        OutlinePoint& p = points[size_t(pi)];
        OutlinePoint& q = points[size_t(qi)];
        const OutlinePoint& pp = points[size_t(Wrap(b - 2, n))];
        const OutlinePoint& qq = points[size_t(Wrap(b + 2, n))];
        if (removed.side == 1)
        {
            if (SegmentCrossesOutline(points, Vector2f(p.x, p.y), Vector2f(q.x, q.y)))
            {
                removed.removalCost = -1.0f;
                continue;
            }
            // The neighbours inherit the removed point's own cost, which makes further removals at
            // the same spot dearer and so spreads them along the outline.
            p.accumulatedCost += removed.removalCost;
            q.accumulatedCost += removed.removalCost;
            path.workList.push_back(pi);
            path.workList.push_back(qi);
        }
        else
        {
            const float E = removed.pushDistance;
            const Vector2f pushedP(p.x + E * p.normalX, p.y + E * p.normalY);
            const Vector2f pushedQ(q.x + E * q.normalX, q.y + E * q.normalY);
            if (SegmentCrossesOutline(points, Vector2f(pp.x, pp.y), pushedP) ||
                SegmentCrossesOutline(points, pushedP, pushedQ) ||
                SegmentCrossesOutline(points, pushedQ, Vector2f(qq.x, qq.y)))
            {
                removed.removalCost = -1.0f;
                continue;
            }
            p.x = pushedP.x;
            p.y = pushedP.y;
            q.x = pushedQ.x;
            q.y = pushedQ.y;
            p.accumulatedCost += removed.removalCost;
            q.accumulatedCost += removed.removalCost;
            // p and q have moved, which also turns the edges at the points beyond them, so four
            // points need new values where a notch needs two.
            for (int offset : {-2, -1, 1, 2})
                path.workList.push_back(Wrap(b + offset, n));
        }
        points.erase(points.begin() + b);
        // The list was filled with indices from before the erase. With n = 6 and b = 1, the
        // entries 5, 0, 2, 3 become 4, 0, 1, 2.
        for (int& index : path.workList)
            if (index > b)
                --index;
        return true;
    }
    return false;
}

// --- Clipping ---

namespace
{
enum class ClipSide
{
    MinX,
    MaxX,
    MinY,
    MaxY,
};

bool IsInsideSide(const OutlinePoint& point, ClipSide side, float bound)
{
    switch (side)
    {
        case ClipSide::MinX: return point.x >= bound;
        case ClipSide::MaxX: return point.x <= bound;
        case ClipSide::MinY: return point.y >= bound;
        case ClipSide::MaxY: return point.y <= bound;
    }
    return true;
}

// a is the inside point.
OutlinePoint IntersectWithSide(const OutlinePoint& a, const OutlinePoint& b, ClipSide side, float bound)
{
    // The ends lie on opposite sides of the bound, so for an x bound their x differs and the slope
    // is finite. For a y bound a vertical edge has no finite slope and the crossing takes a's x.
    const float m = (b.y - a.y) / (b.x - a.x);
    const double k = double(a.y) - double(a.x) * double(m);
    if (side == ClipSide::MinX || side == ClipSide::MaxX)
        return MakePoint(bound, double(m) * double(bound) + k);
    if (std::isinf(m) || std::isnan(m))
        return MakePoint(a.x, bound);
    return MakePoint((double(bound) - k) / double(m), bound);
}

// One pass of Sutherland-Hodgman clipping: the edge c to q adds its crossing with the bound, if
// any, then q if it is inside. For MinX at 0, the edge (-1, 0) to (1, 2) adds (0, 1) and (1, 2).
void ClipOutlineToSide(std::vector<OutlinePoint>& points, ClipSide side, float bound)
{
    const size_t n = points.size();
    std::vector<OutlinePoint> clipped;
    clipped.reserve(n + 4);
    for (size_t i = 0; i < n; ++i)
    {
        const OutlinePoint& c = points[i];
        const OutlinePoint& q = points[(i + 1) % n];
        if (IsInsideSide(q, side, bound))
        {
            if (!IsInsideSide(c, side, bound))
                clipped.push_back(IntersectWithSide(q, c, side, bound));
            clipped.push_back(q);
        }
        else if (IsInsideSide(c, side, bound))
            clipped.push_back(IntersectWithSide(c, q, side, bound));
    }
    points = std::move(clipped);
}

// --- Farthest-point selection ---

struct ChordSpan
{
    // The run includes start but not end and may wrap past the last point.
    int start = 0;
    int end = 0;
    int farthest = -1;
    int count = 0;
};

float DistanceToSegment(const OutlinePoint& k, const OutlinePoint& s, const OutlinePoint& e)
{
    const float ex = e.x - s.x, ey = e.y - s.y;
    const float kx = k.x - s.x, ky = k.y - s.y;
    const float projection = kx * ex + ky * ey;
    const float lengthSquared = ex * ex + ey * ey;
    // This also catches a segment of zero length before the division below.
    if (projection <= 0.0f)
        return std::sqrt(kx * kx + ky * ky);
    if (projection >= lengthSquared)
        return std::sqrt((k.x - e.x) * (k.x - e.x) + (k.y - e.y) * (k.y - e.y));
    const float t = projection / lengthSquared;
    const float dx = kx - t * ex, dy = ky - t * ey;
    return std::sqrt(dx * dx + dy * dy);
}

ChordSpan MakeChordSpan(const std::vector<OutlinePoint>& points, int s, int e)
{
    ChordSpan span{s, e, -1, 0};
    const int n = int(points.size());
    float largest = -1.0f;
    for (int k = s; k != e; k = (k + 1) % n)
    {
        const float distance = DistanceToSegment(points[size_t(k)], points[size_t(s)], points[size_t(e)]);
        // s itself is measured, at distance 0, and later points win ties, so s is chosen only when
        // it is alone in the run.
        if (distance >= largest)
        {
            largest = distance;
            span.farthest = k;
        }
        ++span.count;
    }
    return span;
}

int FindFarthestPoint(const std::vector<OutlinePoint>& points, int from)
{
    int farthest = from;
    float largest = -1.0f;
    const OutlinePoint& origin = points[size_t(from)];
    for (int i = 0; i < int(points.size()); ++i)
    {
        const float dx = points[size_t(i)].x - origin.x, dy = points[size_t(i)].y - origin.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance >= largest)
        {
            largest = distance;
            farthest = i;
        }
    }
    return farthest;
}

void SelectFarthestPoints(OutlinePath& path, int target)
{
    const std::vector<OutlinePoint>& source = path.refinedCopy;
    const int n = int(source.size());
    std::vector<bool> kept(size_t(n), false);
    // Starts from the point farthest from point 0 and the one farthest from that. If all points
    // coincide, both are the last point and only that one is kept.
    const int i0 = FindFarthestPoint(source, 0);
    const int i1 = FindFarthestPoint(source, i0);
    kept[size_t(i0)] = kept[size_t(i1)] = true;
    std::vector<ChordSpan> heap;
    // The run with the most points is split first, however little it bends; distance only decides
    // where it is split.
    auto less = [](const ChordSpan& a, const ChordSpan& b) { return a.count < b.count; };
    auto push = [&](const ChordSpan& span) {
        if (span.farthest == -1)
            return;
        heap.push_back(span);
        std::push_heap(heap.begin(), heap.end(), less);
    };
    push(MakeChordSpan(source, i0, i1));
    push(MakeChordSpan(source, i1, i0));
    // Two points are kept already: 20 points at t = 0.75 give a target of 5 and so 3 splits. The
    // minimum of 4 makes the countdown start at 2 or more and meet 0 exactly.
    int remaining = std::max(target, 4) - 2;
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), less);
        const ChordSpan span = heap.back();
        heap.pop_back();
        kept[size_t(span.farthest)] = true;
        if (--remaining == 0)
            break;
        // A run of one point comes back here as itself, so it is the countdown that ends the loop
        // once all points are kept.
        push(MakeChordSpan(source, span.start, span.farthest));
        push(MakeChordSpan(source, span.farthest, span.end));
    }
    std::vector<OutlinePoint> selected;
    for (int i = 0; i < n; ++i)
        if (kept[size_t(i)])
            selected.push_back(MakePoint(source[size_t(i)].x, source[size_t(i)].y));
    path.points = std::move(selected);
}
}  // namespace

void ClipOutlineToBounds(OutlinePath& path)
{
    ClipOutlineToSide(path.points, ClipSide::MinX, path.minX);
    ClipOutlineToSide(path.points, ClipSide::MaxX, path.maxX);
    ClipOutlineToSide(path.points, ClipSide::MinY, path.minY);
    ClipOutlineToSide(path.points, ClipSide::MaxY, path.maxY);
}

void SimplifyOutlinePath(OutlinePath& path, float t, int mode)
{
    path.points = path.refinedCopy;
    path.workList.clear();
    const int n = int(path.points.size());
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    const int target = int(float(n) * (1.0f - t));
    if (n >= 5)
    {
        if (mode != 1)
        {
            SelectFarthestPoints(path, target);
            return;
        }
        const int keep = std::max(target, 5);
        for (int i = 0; i < n; ++i)
            path.workList.push_back(i);
        for (;;)
        {
            // Normals and sides are finished for the whole list first, because the pushed cost
            // reads the normals of both neighbours.
            for (int index : path.workList)
            {
                ComputeOutlineNormal(path.points, index);
                path.points[size_t(index)].side = ComputeSide(path.points, index);
            }
            for (int index : path.workList)
            {
                if (path.points[size_t(index)].side == 1)
                    ComputeNotchRemovalCost(path.points, index);
                else
                    ComputePushedRemovalCost(path.points, index);
            }
            path.workList.clear();
            const int countBefore = int(path.points.size());
            if (!RemoveCheapestVertex(path))
                break;
            // The count is from before the removal, so the pass that starts with keep points is
            // the last: from 10 points with keep 7, passes start at 10, 9, 8 and 7, and 6 points
            // are left.
            if (countBefore <= keep)
                break;
        }
        path.workList.clear();
    }
    if (mode == 1 && path.sign == kOutlineOuter)
        ClipOutlineToBounds(path);
}
