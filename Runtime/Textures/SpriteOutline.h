#pragma once
// Sprite outlines: the opaque pixels of a sprite's texture region become
// closed polygons (outer outlines and holes) in the coordinates of the
// region's pixel corners. The generator marks which corners opaque pixels
// cover, traces every boundary of the covered area, straightens each traced
// boundary into sections, pushes it one unit outward, simplifies it
// (SpriteOutlineSimplify.cpp) and rounds it to whole units. The outlines can
// then be triangulated together through the tessellation kit.
//
// A generator is a temporary of its caller; nothing here is shared.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

/// A grid of bits, row 0 first. Reads outside the grid answer clear; writes
/// outside it do nothing.
class OutlineGrid
{
public:
    void Resize(int width, int height);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    bool Get(int x, int y) const;
    void Set(int x, int y);
    void Clear(int x, int y);
    void Toggle(int x, int y);

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_Width && y < m_Height; }
    std::vector<uint64_t> m_Bits;
    int m_Width = 0;
    int m_Height = 0;
};

/// One outline point; 32 bytes, the stride the tessellator reads contours at.
struct OutlinePoint
{
    float x = 0.0f;  // grid units (pixel corners of the region)
    float y = 0.0f;
    float normalX = 0.0f;  // outward direction (ComputeOutlineNormal)
    float normalY = 0.0f;
    int side = 0;                 // +1 a notch, -1 a point whose removal would uncover area
    float accumulatedCost = 0.0f;  // costs of removed neighbours
    float removalCost = 0.0f;      // -1: unusable
    float pushDistance = 0.0f;     // how far the neighbours move when this point goes
};
static_assert(sizeof(OutlinePoint) == 32, "the tessellator reads outline points 32 bytes apart");

inline constexpr int kOutlineOuter = 43;  // '+'
inline constexpr int kOutlineHole = 45;   // '-'

struct OutlinePath
{
    /// Stores the fields, refines the traced points with the outward
    /// offset, computes the bounds and keeps the refined copy.
    OutlinePath(std::vector<OutlinePoint> traced, int width, int height, int sign, float area, float offset);
    /// Min and max of the points, clamped to [0, width] and [0, height].
    void UpdateBounds();

    std::vector<OutlinePoint> points;  // closed: the last connects to the first
    int width = 0;
    int height = 0;
    int sign = kOutlineOuter;
    float area = 0.0f;  // absolute shoelace sum of the traced points (twice the area)
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    std::vector<OutlinePoint> refinedCopy;  // simplification always restarts from it
    std::vector<int> workList;              // indices awaiting new costs
};

class SpriteOutlineGenerator
{
public:
    /// pixels: width x height 32-bit RGBA pixels (alpha in the fourth byte),
    /// row 0 first. detail < 0 asks for the automatic detail; holes are kept
    /// only for holesFlag 1; alpha equal to the threshold is transparent.
    void Generate(const uint8_t* pixels, int width, int height, float detail, int alphaThreshold, int holesFlag,
                  int extrude, float outwardOffset, int mode);

    const std::vector<OutlinePath>& GetPaths() const { return m_Paths; }
    std::vector<OutlinePath>& GetPaths() { return m_Paths; }

    /// The next boundary of the work grid, consumed from it; false when
    /// nothing is left. Traces enclosing less than 2 square units are
    /// dropped on the way.
    bool FindNextPath(std::vector<OutlinePoint>& outPoints, int& outSign, float& outArea);
    void RemovePathFromGrid(const std::vector<OutlinePoint>& points);

    const OutlineGrid& GetReferenceGrid() const { return m_Reference; }

private:
    std::vector<OutlinePath> m_Paths;
    OutlineGrid m_Reference;
    OutlineGrid m_Work;
};

// --- Steps, exposed for their tests ---

/// The step code of a - b (0 to 7), -1 for no step.
int GetStepCode(float ax, float ay, float bx, float by);
/// The corner grid ((width + 1) x (height + 1)) of the pixels above the
/// threshold, dilated by extrude pixels of city-block distance first.
void BuildCoverageGrid(const uint8_t* pixels, int width, int height, int alphaThreshold, int extrude,
                       OutlineGrid& outGrid);
/// Distances from the set pixels of a width x height grid; width + height
/// stands for infinitely far.
std::vector<uint32_t> ComputeCityBlockDistances(const OutlineGrid& pixels);
void RefineOutlinePath(std::vector<OutlinePoint>& points, float offset);
void ComputeOutlineNormal(std::vector<OutlinePoint>& points, int index);
/// sum: the outer areas less the hole areas of the kept paths.
float ComputeAutomaticDetail(const std::vector<OutlinePath>& paths, float sum);

/// All outlines as triangles (non-zero rule), vertices rounded to whole
/// units and shared by position. No paths: both lists stay as they were.
/// A tessellator failure gives no triangles.
void TriangulateOutlines(const SpriteOutlineGenerator& generator, std::vector<Vector2f>& outVertices,
                         std::vector<int>& outIndices);
/// The union of the paths' bounds as (min x, min y, width, height); false
/// when there are no paths.
bool GetOutlinesBounds(const SpriteOutlineGenerator& generator, Rectf& outBounds);

// --- Simplification (SpriteOutlineSimplify.cpp) ---

/// Restarts from the refined copy and keeps about (1 - t) of the points.
/// Mode 1 removes the cheapest points one at a time without uncovering
/// area and clips outer outlines to their bounds; other modes keep the
/// points farthest-point splitting selects.
void SimplifyOutlinePath(OutlinePath& path, float t, int mode);
int ComputeSide(const std::vector<OutlinePoint>& points, int index);
void ComputeNotchRemovalCost(std::vector<OutlinePoint>& points, int index);
void ComputePushedRemovalCost(std::vector<OutlinePoint>& points, int index);
/// -1 when no point is usable.
int FindCheapestVertex(const std::vector<OutlinePoint>& points);
/// At most n attempts; false when nothing could be removed.
bool RemoveCheapestVertex(OutlinePath& path);
/// True when (a, b) crosses an edge of the points that it does not share an
/// end with.
bool SegmentCrossesOutline(const std::vector<OutlinePoint>& points, Vector2f a, Vector2f b);
void ClipOutlineToBounds(OutlinePath& path);
