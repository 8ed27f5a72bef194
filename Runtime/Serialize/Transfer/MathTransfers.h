#pragma once
// Field walks of the math value types, which are plain structures of floats
// and so may be copied as one block inside arrays.
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

template <>
struct SerializeTraits<Vector2f> : SerializeValueStructTraitsBase<Vector2f, 8>
{
    static const char* TypeName() { return "Vector2f"; }
    template <class TransferFunction>
    static void Transfer(Vector2f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
    }
};

template <>
struct SerializeTraits<Vector3f> : SerializeValueStructTraitsBase<Vector3f, 12>
{
    static const char* TypeName() { return "Vector3f"; }
    template <class TransferFunction>
    static void Transfer(Vector3f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
    }
};

template <>
struct SerializeTraits<Quaternionf> : SerializeValueStructTraitsBase<Quaternionf, 16>
{
    static const char* TypeName() { return "Quaternionf"; }
    template <class TransferFunction>
    static void Transfer(Quaternionf& q, TransferFunction& transfer)
    {
        transfer.Transfer(q.x, "x");
        transfer.Transfer(q.y, "y");
        transfer.Transfer(q.z, "z");
        transfer.Transfer(q.w, "w");
    }
};

template <>
struct SerializeTraits<Rectf> : SerializeValueStructTraitsBase<Rectf, 16>
{
    static const char* TypeName() { return "Rectf"; }
    template <class TransferFunction>
    static void Transfer(Rectf& r, TransferFunction& transfer)
    {
        transfer.Transfer(r.x, "x");
        transfer.Transfer(r.y, "y");
        transfer.Transfer(r.width, "width");
        transfer.Transfer(r.height, "height");
    }
};

/// The float colour shares its type name with the 32-bit one (Color.h).
template <>
struct SerializeTraits<ColorRGBAf> : SerializeValueStructTraitsBase<ColorRGBAf, 16>
{
    static const char* TypeName() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(ColorRGBAf& c, TransferFunction& transfer)
    {
        transfer.Transfer(c.r, "r");
        transfer.Transfer(c.g, "g");
        transfer.Transfer(c.b, "b");
        transfer.Transfer(c.a, "a");
    }
};

/// The meta flag of the vector nodes inside bounds ("Vector3f" of "m_Center"
/// and "m_Extent" and the like): the vector is shown on one line.
inline constexpr uint32_t kMetaVectorOnOneLine = 0x200000;

template <>
struct SerializeTraits<AABB> : SerializeValueStructTraitsBase<AABB, 24>
{
    static const char* TypeName() { return "AABB"; }
    template <class TransferFunction>
    static void Transfer(AABB& box, TransferFunction& transfer)
    {
        transfer.Transfer(box.m_Center, "m_Center", kMetaVectorOnOneLine);
        transfer.Transfer(box.m_Extent, "m_Extent", kMetaVectorOnOneLine);
    }
};

/// Sixteen floats "e00" to "e33", "eRC" the element of row R and column C:
/// the rows one after another, while the matrix keeps its columns. The
/// memory is therefore not the encoding.
template <>
struct SerializeTraits<Matrix4x4f> : SerializeValueStructTraitsBase<Matrix4x4f, 64, false>
{
    static const char* TypeName() { return "Matrix4x4f"; }
    template <class TransferFunction>
    static void Transfer(Matrix4x4f& m, TransferFunction& transfer)
    {
        static constexpr const char* kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                                   "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(m.Get(row, column), kNames[row * 4 + column]);
    }
};
