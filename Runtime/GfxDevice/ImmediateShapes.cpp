// The two solid shapes every device draws through its immediate mode.
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

namespace
{
// A regular dodecahedron of circumradius 1 (to the table's rounding); scaled
// by 1.258408 its faces touch the unit sphere, which is what callers size.
constexpr float kDodecahedronVertices[20][3] = {
    {0.607f, 0.0f, 0.795f},    {0.188f, 0.577f, 0.795f},   {0.188f, -0.577f, 0.795f},  {-0.491f, 0.357f, 0.795f},
    {-0.491f, -0.357f, 0.795f}, {0.982f, 0.0f, 0.188f},     {0.304f, 0.934f, 0.188f},   {0.304f, -0.934f, 0.188f},
    {-0.795f, 0.577f, 0.188f}, {-0.795f, -0.577f, 0.188f}, {0.795f, 0.577f, -0.188f},  {0.795f, -0.577f, -0.188f},
    {-0.304f, 0.934f, -0.188f}, {-0.304f, -0.934f, -0.188f}, {-0.982f, 0.0f, -0.188f}, {0.491f, 0.357f, -0.795f},
    {0.491f, -0.357f, -0.795f}, {-0.188f, 0.577f, -0.795f}, {-0.188f, -0.577f, -0.795f}, {-0.607f, 0.0f, -0.795f},
};
// Each pentagon counter-clockwise seen from outside.
constexpr int kDodecahedronFaces[12][5] = {
    {4, 2, 0, 1, 3},      {6, 1, 0, 5, 10},     {11, 5, 0, 2, 7},     {8, 3, 1, 6, 12},
    {13, 7, 2, 4, 9},     {9, 4, 3, 8, 14},     {15, 10, 5, 11, 16},  {17, 12, 6, 10, 15},
    {16, 11, 7, 13, 18},  {19, 14, 8, 12, 17},  {18, 13, 9, 14, 19},  {19, 17, 15, 16, 18},
};
constexpr float kDodecahedronScale = 1.258408f;

// Cube faces as corner signs (x, y, z), four corners counter-clockwise seen
// from outside.
constexpr float kCubeFaces[6][4][3] = {
    {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},      // +x
    {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},  // -x
    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},      // +y
    {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},  // -y
    {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      // +z
    {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},  // -z
};
}  // namespace

void GfxDevice::ImmediateShape(float x, float y, float z, float size, int shape)
{
    switch (shape)
    {
        case kImmediateShapeCube:
            ImmediateBegin(kPrimitiveQuads);
            ImmediateNormal(0.0f, 0.0f, 0.0f);
            for (const auto& face : kCubeFaces)
                for (const auto& corner : face)
                    ImmediateVertex(x + corner[0] * size, y + corner[1] * size, z + corner[2] * size);
            ImmediateEnd();
            return;
        case kImmediateShapeIcosahedron:
        {
            ImmediateBegin(kPrimitiveTriangles);
            ImmediateNormal(0.0f, 0.0f, 0.0f);
            const float scale = size * kDodecahedronScale;
            const auto emit = [&](int vertex) {
                const float* p = kDodecahedronVertices[vertex];
                ImmediateVertex(x + p[0] * scale, y + p[1] * scale, z + p[2] * scale);
            };
            for (const auto& face : kDodecahedronFaces)
                for (int triangle = 0; triangle < 3; ++triangle)
                {
                    emit(face[0]);
                    emit(face[triangle + 1]);
                    emit(face[triangle + 2]);
                }
            ImmediateEnd();
            return;
        }
        default:
            LogError(kGfxUnknownImmediateShape);
            return;
    }
}
