#pragma once
// Field walks of the math value types, which are plain structures of floats
// and so may be copied as one block inside arrays.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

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
