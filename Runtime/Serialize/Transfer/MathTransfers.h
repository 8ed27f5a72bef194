#pragma once
// Field walks of the math value types, which are plain structures of floats
// and so may be copied as one block inside arrays.
#include "Runtime/Math/Color.h"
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
