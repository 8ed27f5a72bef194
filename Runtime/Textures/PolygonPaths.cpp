/*
 * Keeps a list of point paths that can be reset to a square, resized, replaced singly or generated
 * from a sprite; new paths get the dynamic-array memory label.
 */
#include "Runtime/Textures/PolygonPaths.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Textures/TexturesMessages.h"

PolygonPaths::PolygonPaths()
{
    SetDefault();
}

void PolygonPaths::SetDefault()
{
    // Drops surplus paths but keeps an existing first one, which is why it is cleared before the
    // corners are added.
    m_Paths.resize(1, SpritePath(kMemDynamicArray));
    SpritePath& path = m_Paths[0];
    path.Clear();
    path.reserve(4);
    path.push_back(Vector2f(-1.0f, -1.0f));
    path.push_back(Vector2f(-1.0f, 1.0f));
    path.push_back(Vector2f(1.0f, 1.0f));
    path.push_back(Vector2f(1.0f, -1.0f));
}

void PolygonPaths::SetPathCount(int count)
{
    // A negative count is taken as 0, since the cast to size_t would turn it into a huge one.
    m_Paths.resize(size_t(count < 0 ? 0 : count), SpritePath(kMemDynamicArray));
}

void PolygonPaths::SetPath(int index, const Vector2f* points, size_t count)
{
    if (index == 0 && m_Paths.empty())
        m_Paths.resize(1, SpritePath(kMemDynamicArray));
    else if (index < 0 || size_t(index) >= m_Paths.size())
    {
        LogError(kPolygonPathIndexOutOfBounds);
        return;
    }
    SpritePath& path = m_Paths[size_t(index)];
    path.clear();
    // Null points leave the path empty, whatever count says.
    if (points != nullptr)
        path.assign(points, points + count);
}

void PolygonPaths::GenerateFromSprite(const Sprite& sprite, const Vector2f& offset, float detail,
                                      int alphaThreshold, int holesFlag)
{
    m_Paths.clear();
    GenerateSpritePhysicsShape(sprite, detail, alphaThreshold, holesFlag, m_Paths, 0);
    // A zero offset would change no point, so the walk over them is skipped.
    if (offset.x == 0.0f && offset.y == 0.0f)
        return;
    for (SpritePath& path : m_Paths)
        for (Vector2f& point : path)
        {
            point.x += offset.x;
            point.y += offset.y;
        }
}
