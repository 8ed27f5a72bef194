#pragma once
// PolygonPaths: the closed 2D paths of a 2D polygon collider. Starts as the
// unit square around the origin; paths can be counted, replaced one at a
// time (bounds-tested) or generated from a sprite's outline.
//
// Main thread only.
#include <vector>

#include "Runtime/Textures/Sprite.h"

class PolygonPaths
{
public:
    PolygonPaths();

    /// Exactly one path: (-1, -1), (-1, 1), (1, 1), (1, -1).
    void SetDefault();
    /// Paths beyond count are released; new ones are empty.
    void SetPathCount(int count);
    /// Index 0 on an empty list makes the path; other indices outside the
    /// list log and change nothing.
    void SetPath(int index, const Vector2f* points, size_t count);
    /// Replaces every path by the sprite's outlines (extrude 0), each point
    /// moved by offset.
    void GenerateFromSprite(const Sprite& sprite, const Vector2f& offset, float detail, int alphaThreshold,
                            int holesFlag);

    int GetPathCount() const { return int(m_Paths.size()); }
    const SpritePath& GetPath(int index) const { return m_Paths[size_t(index)]; }
    const std::vector<SpritePath>& GetPaths() const { return m_Paths; }

private:
    std::vector<SpritePath> m_Paths;
};
