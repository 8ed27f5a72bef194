/*
 * Turns an RGBA pixel region into closed outlines, and those into triangles and bounds. Generate
 * marks opaque pixels as corner cells in two equal grids: m_Work is used up by the tracing, while
 * m_Reference stays intact to tell solids from holes. FindNextPath traces one boundary at a time
 * and flips its interior in m_Work, so holes, and islands inside them, surface as later shapes.
 * Each trace is straightened and pushed outward, then simplified to the wanted detail and rounded
 * to whole pixels. TriangulateOutlines and GetOutlinesBounds read the finished paths, so they need
 * Generate to have run first.
 */
#include "Runtime/Textures/SpriteOutline.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Kits/Tess/Tessellator.h"

// --- OutlineGrid ---

void OutlineGrid::Resize(int width, int height)
{
    m_Width = std::max(width, 0);
    m_Height = std::max(height, 0);
    // Rounds up to whole 64-bit words and clears every cell: a 9 x 9 grid has 81 bits and takes 2
    // words. The factors are widened before multiplying so the product cannot overflow an int.
    m_Bits.assign((size_t(m_Width) * size_t(m_Height) + 63) / 64, 0);
}

bool OutlineGrid::Get(int x, int y) const
{
    // Outside cells read as clear, which lets the tracer probe all eight neighbours of an edge
    // cell without checks of its own.
    if (!Inside(x, y))
        return false;
    const size_t bit = size_t(y) * size_t(m_Width) + size_t(x);
    // The high part of the bit number picks the word, the low six bits the place in it: at width
    // 9, cell (5, 7) is bit 68, so word 1, bit 4.
    return (m_Bits[bit >> 6] >> (bit & 63)) & 1u;
}

void OutlineGrid::Set(int x, int y)
{
    if (!Inside(x, y))
        return;
    const size_t bit = size_t(y) * size_t(m_Width) + size_t(x);
    m_Bits[bit >> 6] |= uint64_t(1) << (bit & 63);
}

void OutlineGrid::Clear(int x, int y)
{
    if (!Inside(x, y))
        return;
    const size_t bit = size_t(y) * size_t(m_Width) + size_t(x);
    m_Bits[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}

void OutlineGrid::Toggle(int x, int y)
{
    if (!Inside(x, y))
        return;
    const size_t bit = size_t(y) * size_t(m_Width) + size_t(x);
    m_Bits[bit >> 6] ^= uint64_t(1) << (bit & 63);
}

// --- Steps ---

namespace
{
// Indexed by i - j from GetStepCode. Codes run round the compass: 0 is (+1, -1), 1 is (+1, 0), 2
// is (+1, +1), 3 is (0, +1), 4 is (-1, +1), 5 is (-1, 0), 6 is (-1, -1), 7 is (0, -1). Index 4
// means no movement and gives -1.
constexpr int kStepTable[9] = {0, 1, 2, 7, -1, 3, 6, 5, 4};
// Ordered to pair with the step codes: entry c is the neighbour that follows, in turning order,
// the cell a step of code c came from. Changing either table alone breaks the tracing.
constexpr int kNeighbourOffsets[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
constexpr float kNormalEpsilon = 0.00001f;

int SignIndex(float d, int negative, int zero, int positive)
{
    return d < 0.0f ? negative : d > 0.0f ? positive : zero;
}

// Exact comparison is enough here, since traced points hold whole numbers.
bool SamePosition(const OutlinePoint& a, const OutlinePoint& b)
{
    return a.x == b.x && a.y == b.y;
}

OutlinePoint MakePoint(float x, float y)
{
    OutlinePoint point;
    point.x = x;
    point.y = y;
    return point;
}
}  // namespace

// Only the signs of the differences count, so the points need not be adjacent. From (0, 0) to (5,
// 0), i is 1 and j is 0, which gives code 1.
int GetStepCode(float ax, float ay, float bx, float by)
{
    const int i = SignIndex(ax - bx, 1, 4, 7);
    const int j = SignIndex(ay - by, -1, 0, 1);
    return kStepTable[i - j];
}

std::vector<uint32_t> ComputeCityBlockDistances(const OutlineGrid& pixels)
{
    const int width = pixels.GetWidth();
    const int height = pixels.GetHeight();
    // Larger than any real distance in the grid, which is at most width + height - 2.
    const uint32_t far = uint32_t(width) + uint32_t(height);
    std::vector<uint32_t> distance(size_t(width) * size_t(height), far);
    auto at = [&](int x, int y) -> uint32_t& { return distance[size_t(y) * size_t(width) + size_t(x)]; };
    // Two sweeps suffice for city-block distance: this one carries distances towards larger x and
    // y, the next one back. A row of four with only x = 2 set becomes 5, 5, 0, 1 here and 2, 1, 0,
    // 1 after the second sweep.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (pixels.Get(x, y))
            {
                at(x, y) = 0;
                continue;
            }
            uint32_t best = far;
            if (y > 0)
                best = std::min(best, at(x, y - 1) + 1);
            if (x > 0)
                best = std::min(best, at(x - 1, y) + 1);
            at(x, y) = best;
        }
    for (int y = height - 1; y >= 0; --y)
        for (int x = width - 1; x >= 0; --x)
        {
            uint32_t best = at(x, y);
            if (y + 1 < height)
                best = std::min(best, at(x, y + 1) + 1);
            if (x + 1 < width)
                best = std::min(best, at(x + 1, y) + 1);
            at(x, y) = best;
        }
    return distance;
}

void BuildCoverageGrid(const uint8_t* pixels, int width, int height, int alphaThreshold, int extrude,
                       OutlineGrid& outGrid)
{
    OutlineGrid coverage;
    coverage.Resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int alpha = pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3];
            if (alpha > alphaThreshold)
                coverage.Set(x, y);
        }
    if (extrude != 0)
    {
        const std::vector<uint32_t> distance = ComputeCityBlockDistances(coverage);
        // Growth stops at the region's edge. The signed 64-bit comparison keeps a negative extrude
        // from turning into a huge unsigned one, so it adds nothing.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (int64_t(distance[size_t(y) * size_t(width) + size_t(x)]) <= int64_t(extrude))
                    coverage.Set(x, y);
    }
    // Cells of the output are pixel corners, hence one more each way. A single pixel sets four
    // cells, so its outline encloses an area instead of collapsing to a point.
    outGrid.Resize(width + 1, height + 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (coverage.Get(x, y))
            {
                outGrid.Set(x, y);
                outGrid.Set(x + 1, y + 1);
                outGrid.Set(x, y + 1);
                outGrid.Set(x + 1, y);
            }
}

// --- Tracing ---

namespace
{
bool TraceNextPoint(const OutlineGrid& work, const OutlinePoint& previous, const OutlinePoint& current,
                    OutlinePoint& outNext)
{
    const int code = GetStepCode(previous.x, previous.y, current.x, current.y);
    if (code < 0)
        return false;
    // The sweep begins just past the cell the trace came from and reaches that cell last, so the
    // trace hugs one side of the shape and turns back only at a dead end.
    for (int k = 0; k < 8; ++k)
    {
        const int* offset = kNeighbourOffsets[(code + k) % 8];
        const int x = int(current.x) + offset[0];
        const int y = int(current.y) + offset[1];
        if (work.Get(x, y))
        {
            outNext = MakePoint(float(x), float(y));
            return true;
        }
    }
    return false;
}
}  // namespace

bool SpriteOutlineGenerator::FindNextPath(std::vector<OutlinePoint>& outPoints, int& outSign, float& outArea)
{
    const int width = m_Work.GetWidth();
    const int height = m_Work.GetHeight();
    // A boundary passes each corner at most a few times; anything longer is
    // not a closed trace and is cut off there.
    const size_t maxTraceLength = 4 * size_t(width) * size_t(height) + 4;
    for (;;)
    {
        int startX = -1, startY = -1;
        for (int cell = 0; cell < width * height && startX < 0; ++cell)
            if (m_Work.Get(cell % width, cell / width))
            {
                startX = cell % width;
                startY = cell / width;
            }
        if (startX < 0)
            return false;

        // A cell that is set in the work grid but clear in the reference was flipped on by
        // removing an enclosing path, so it lies in a hole.
        const int sign = m_Reference.Get(startX, startY) ? kOutlineOuter : kOutlineHole;
        std::vector<OutlinePoint> points;
        const OutlinePoint start = MakePoint(float(startX), float(startY));
        OutlinePoint current = start;
        // The scan found no set cell before the start, so the cell to its left is clear and can
        // stand in as the previous point.
        OutlinePoint previous = MakePoint(float(startX - 1), float(startY));
        float shoelace = 0.0f;
        for (;;)
        {
            points.push_back(current);
            OutlinePoint next;
            if (!TraceNextPoint(m_Work, previous, current, next))
                break;
            // Adds up to twice the enclosed area. The closing edge is counted before the loop
            // ends, and the start is not stored a second time.
            shoelace += current.x * next.y - current.y * next.x;
            if (SamePosition(next, start) || points.size() >= maxTraceLength)
                break;
            previous = current;
            current = next;
        }
        // Must happen even for paths dropped below, or the next scan would find the same start
        // again.
        RemovePathFromGrid(points);
        // With the doubled area, a lone pixel scores 2 and is dropped, while two adjacent pixels
        // score 4 and stay.
        if (std::fabs(shoelace) < 4.0f)
            continue;
        // Solids end up with positive area and holes with negative. The outward normals and the
        // nonzero winding fill both depend on this.
        if ((sign == kOutlineHole && shoelace > 0.0f) || (sign == kOutlineOuter && shoelace < 0.0f))
            std::reverse(points.begin(), points.end());
        outPoints = std::move(points);
        outSign = sign;
        outArea = std::fabs(shoelace);
        return true;
    }
}

// Flips the path's interior by parity: each run of points on one row toggles the cells between a
// fixed column and the run. Cells outside the path are toggled an even number of times and keep
// their value, interior ones an odd number. Solid interiors become clear and holes inside them
// become set.
void SpriteOutlineGenerator::RemovePathFromGrid(const std::vector<OutlinePoint>& points)
{
    const size_t n = points.size();
    if (n == 0)
        return;
    const int x0 = int(points[0].x);
    // The path is closed, so the row before the first run is that of the last point.
    int yp = int(points[n - 1].y);
    size_t i = 0;
    while (i < n)
    {
        size_t runStart = i;
        int xr = int(points[i].x);
        const int y = int(points[i].y);
        size_t j = i + 1;
        for (; j < n && int(points[j].y) == y; ++j)
        {
            const int code = GetStepCode(points[runStart].x, points[runStart].y, points[j].x, points[j].y);
            // Code 1 heads towards larger x and code 5 towards smaller x. A run entered from a
            // lower row and heading right, or from a higher row and heading left, is measured at
            // its far end, other runs at their first point.
            if ((code == 1 && yp < y) || (code == 5 && yp > y))
            {
                runStart = j;
                xr = int(points[j].x);
            }
        }
        const int lo = std::min(x0, xr);
        const int hi = std::max(x0, xr);
        for (int x = lo; x < hi; ++x)
            m_Work.Toggle(x, y);
        // A run that leaves towards the row it came from touches this row without crossing it, so
        // the second toggle undoes the first. On a 4 x 4 block of corners traced from (0, 0), this
        // cancels the toggles in row 3.
        if (j < n && yp != y && int(points[j].y) == yp && lo < hi)
            for (int x = lo; x < hi; ++x)
                m_Work.Toggle(x, y);
        yp = y;
        i = j;
    }
    // Toggling may leave boundary cells in either state, so they are cleared last.
    for (const OutlinePoint& point : points)
        m_Work.Clear(int(point.x), int(point.y));
}

// --- Refinement ---

namespace
{
// Recursively splits a stretch at its farthest point until a straight edge fits. Only the end
// index is stored, because the start was stored as the end of the stretch before it. Indices wrap
// round the closed path.
void SimplifySection(const std::vector<OutlinePoint>& points, int start, int end, std::vector<int>& kept)
{
    const int n = int(points.size());
    if (end == (start + 1) % n || end == start)
    {
        kept.push_back(end);
        return;
    }
    const OutlinePoint& p = points[size_t(start)];
    const OutlinePoint& e = points[size_t(end)];
    const float dy = p.y - e.y;
    const float dx = e.x - p.x;
    float largest = -1.0f;
    int farthest = start;
    for (int k = start;; k = (k + 1) % n)
    {
        const OutlinePoint& q = points[size_t(k)];
        const float deviation = std::fabs(dy * (q.x - p.x) + dx * (q.y - p.y));
        if (deviation > largest)
        {
            largest = deviation;
            farthest = k;
        }
        if (k == end)
            break;
    }
    // The deviation is scaled by the chord's length, so this allows half a pixel along the chord's
    // minor axis. For a chord from (0, 0) to (10, 1), the point (5, 0) scores 5 against a limit of
    // 5 and the step is smoothed away. Both ends score 0, so a split point lies strictly between
    // them and the recursion ends.
    if (largest > 0.5f * std::max(std::fabs(dy), std::fabs(dx)))
    {
        SimplifySection(points, start, farthest, kept);
        SimplifySection(points, farthest, end, kept);
    }
    else
        kept.push_back(end);
}
}  // namespace

// Averages the unit normals of the two edges meeting at the point, each on the right of its
// direction of travel: out of a solid, and into the opening of a hole. The corner (0, 0) of a
// square gets about (-0.707, -0.707). Edges that cancel out give a zero normal, so the point stays
// put.
void ComputeOutlineNormal(std::vector<OutlinePoint>& points, int index)
{
    const int n = int(points.size());
    OutlinePoint& c = points[size_t(index)];
    const OutlinePoint& p = points[size_t((index + n - 1) % n)];
    const OutlinePoint& q = points[size_t((index + 1) % n)];
    auto edgeNormal = [](float ex, float ey, float& outX, float& outY) {
        const float length = std::sqrt(ex * ex + ey * ey);
        if (length > kNormalEpsilon)
        {
            outX = ey / length;
            outY = -ex / length;
        }
        else
            outX = outY = 0.0f;
    };
    float ax, ay, bx, by;
    edgeNormal(c.x - p.x, c.y - p.y, ax, ay);
    edgeNormal(q.x - c.x, q.y - c.y, bx, by);
    const float sx = ax + bx;
    const float sy = ay + by;
    const float length = std::sqrt(sx * sx + sy * sy);
    if (length > kNormalEpsilon)
    {
        c.normalX = sx / length;
        c.normalY = sy / length;
    }
    else
        c.normalX = c.normalY = 0.0f;
}

void RefineOutlinePath(std::vector<OutlinePoint>& points, float offset)
{
    const int n = int(points.size());
    if (n < 3)
        return;
    // Sections begin at index 0 and wherever the steps can no longer belong to one straight line.
    // Index 0 is therefore kept even when it lies mid-edge.
    std::vector<int> starts{0};
    std::set<int> seen;
    int section = -1;
    for (int i = 0; i < n; ++i)
    {
        const OutlinePoint& a = points[size_t(i)];
        const OutlinePoint& b = points[size_t((i + 1) % n)];
        const int d = GetStepCode(a.x, a.y, b.x, b.y);
        if (d < 0)
            continue;
        seen.insert(d);
        if (section < 0)
        {
            section = d;
            continue;
        }
        // A straight pixel line uses at most two step codes, and they are adjacent, with 7 and 0
        // counting as neighbours. Anything else marks a corner at point i.
        const bool neighbour = d == section || d == (section + 1) % 8 || d == (section + 7) % 8;
        if (!neighbour || seen.size() >= 3)
        {
            starts.push_back(i);
            seen.clear();
            section = -1;
        }
    }
    std::vector<int> kept;
    for (size_t s = 0; s + 1 < starts.size(); ++s)
        SimplifySection(points, starts[s], starts[s + 1], kept);
    SimplifySection(points, starts.back(), starts.front(), kept);

    std::vector<OutlinePoint> rebuilt;
    rebuilt.reserve(kept.size());
    for (int index : kept)
        rebuilt.push_back(points[size_t(index)]);
    points = std::move(rebuilt);
    if (points.size() < 3)
        return;
    // All normals are computed before any point moves; otherwise a point's normal would depend on
    // a neighbour already shifted.
    for (int i = 0; i < int(points.size()); ++i)
        ComputeOutlineNormal(points, i);
    for (OutlinePoint& point : points)
    {
        point.x += offset * point.normalX;
        point.y += offset * point.normalY;
    }
}

// --- Paths ---

OutlinePath::OutlinePath(std::vector<OutlinePoint> traced, int inWidth, int inHeight, int inSign, float inArea,
                         float offset)
    : points(std::move(traced)), width(inWidth), height(inHeight), sign(inSign), area(inArea)
{
    RefineOutlinePath(points, offset);
    UpdateBounds();
    // Taken after the offset and before Generate simplifies and rounds the points.
    refinedCopy = points;
}

void OutlinePath::UpdateBounds()
{
    if (points.empty())
    {
        minX = minY = maxX = maxY = 0.0f;
        return;
    }
    minX = maxX = points[0].x;
    minY = maxY = points[0].y;
    for (const OutlinePoint& point : points)
    {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    // The outward offset can push points past the region, for example to -0.707. The box is
    // limited to the region, while the points keep their values.
    auto clamp = [](float v, float top) { return v < 0.0f ? 0.0f : v > top ? top : v; };
    minX = clamp(minX, float(width));
    maxX = clamp(maxX, float(width));
    minY = clamp(minY, float(height));
    maxY = clamp(maxY, float(height));
}

float ComputeAutomaticDetail(const std::vector<OutlinePath>& paths, float sum)
{
    float count = 0.0f;
    // A simple outline of n points makes n - 2 triangles; a hole counts as a flat 2. The
    // subtraction is signed, so a path of fewer than two points cannot wrap round. A four-point
    // solid with a sum of 2048 gives 1 - 0.8333 / 2, about 0.58.
    for (const OutlinePath& path : paths)
        count += path.sign == kOutlineOuter ? float(int(path.points.size()) - 2) : 2.0f;
    const float value = 1.0f - 0.00040690103f * sum / count;
    // No usable point count gives no detail to keep.
    if (std::isnan(value) || value < 0.0f)
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

void SpriteOutlineGenerator::Generate(const uint8_t* pixels, int width, int height, float detail,
                                      int alphaThreshold, int holesFlag, int extrude, float outwardOffset, int mode)
{
    m_Paths.clear();
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    BuildCoverageGrid(pixels, width, height, alphaThreshold, extrude, m_Reference);
    BuildCoverageGrid(pixels, width, height, alphaThreshold, extrude, m_Work);

    float sum = 0.0f;
    std::vector<OutlinePoint> traced;
    int sign = 0;
    float area = 0.0f;
    while (FindNextPath(traced, sign, area))
    {
        // Skipped holes have already been removed from the work grid, so islands inside them are
        // still found.
        if (sign == kOutlineHole && holesFlag != 1)
            continue;
        // The area is doubled, so automatic detail drops holes under an eighth of the region: in
        // 64 x 64 pixels, those enclosing less than 512.
        if (detail < 0.0f && sign == kOutlineHole && area < 0.25f * float(width) * float(height))
            continue;
        m_Paths.emplace_back(std::move(traced), width, height, sign, area, outwardOffset);
        sum += sign == kOutlineOuter ? area : -area;
    }
    // Waits until every path is collected, since the value rests on their total area and point
    // count; the hole test above also needs the negative value intact.
    if (detail < 0.0f)
        detail = ComputeAutomaticDetail(m_Paths, sum);
    for (OutlinePath& path : m_Paths)
        SimplifyOutlinePath(path, detail, mode);
    for (OutlinePath& path : m_Paths)
        for (OutlinePoint& point : path.points)
        {
            // Halves round up, also below zero: 2.5 becomes 3 and -0.5 becomes 0.
            point.x = std::floor(point.x + 0.5f);
            point.y = std::floor(point.y + 0.5f);
        }
}

// --- Triangles and bounds ---

void TriangulateOutlines(const SpriteOutlineGenerator& generator, std::vector<Vector2f>& outVertices,
                         std::vector<int>& outIndices)
{
    const std::vector<OutlinePath>& paths = generator.GetPaths();
    if (paths.empty())
        return;
    // With no paths the outputs are left alone; if tessellation fails they come back empty.
    outVertices.clear();
    outIndices.clear();
    TessKit::Tessellator tessellator;
    for (const OutlinePath& path : paths)
        if (!path.points.empty())
            tessellator.AddContour(2, path.points.data(), int(sizeof(OutlinePoint)), int(path.points.size()));
    // Holes wind against the solid around them, so their winding adds up to zero and they stay
    // unfilled. Overlapping solids still fill.
    if (tessellator.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr) !=
        TessKit::TessResult::Ok)
        return;
    const float* vertices = tessellator.GetVertices();
    const int* elements = tessellator.GetElements();
    const int vertexCount = tessellator.GetVertexCount();
    const int triangleCount = tessellator.GetElementCount();
    for (int t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
        {
            const int element = elements[t * 3 + k];
            if (element < 0 || element >= vertexCount)
                continue;
            // Rounding comes before the search so that vertices landing on the same pixel share
            // one index: (4.6, 2) and (5.2, 2) both become (5, 2). The search is linear, so its
            // cost grows with the square of the vertex count.
            const Vector2f v(std::floor(vertices[element * 2] + 0.5f), std::floor(vertices[element * 2 + 1] + 0.5f));
            int found = -1;
            for (size_t i = 0; i < outVertices.size() && found < 0; ++i)
                if (std::fabs(outVertices[i].x - v.x) <= kNormalEpsilon &&
                    std::fabs(outVertices[i].y - v.y) <= kNormalEpsilon)
                    found = int(i);
            if (found < 0)
            {
                found = int(outVertices.size());
                outVertices.push_back(v);
            }
            outIndices.push_back(found);
        }
}

bool GetOutlinesBounds(const SpriteOutlineGenerator& generator, Rectf& outBounds)
{
    // Joins the boxes the paths stored. Without paths the output is untouched, and
    // GenerateSpriteGeometry falls back to the whole region.
    const std::vector<OutlinePath>& paths = generator.GetPaths();
    if (paths.empty())
        return false;
    float minX = paths[0].minX, minY = paths[0].minY, maxX = paths[0].maxX, maxY = paths[0].maxY;
    for (const OutlinePath& path : paths)
    {
        minX = std::min(minX, path.minX);
        minY = std::min(minY, path.minY);
        maxX = std::max(maxX, path.maxX);
        maxY = std::max(maxY, path.maxY);
    }
    outBounds = Rectf(minX, minY, maxX - minX, maxY - minY);
    return true;
}
