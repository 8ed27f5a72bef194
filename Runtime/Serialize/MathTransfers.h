/*
 * Tells every transfer how to walk a vector as x, y, z and a quaternion as x, y, z, w, handing
 * each component on by name.
 */
#pragma once
// Field walks of the math value types, which are plain structures of floats
// and so may be copied as one block inside arrays.
#include "Runtime/Scene/Math/Quaternion.h"
#include "Runtime/Scene/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

template <>
struct SerializeTraits<Vector3f>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "Vector3f"; }
    template <class TransferFunction>
    static void Transfer(Vector3f& v, TransferFunction& transfer)
    {
        // The order of these calls is the order of the stored data; changing it would misread
        // existing files.
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
    }
    // Three floats of 4 bytes each.
    static constexpr size_t kMinBytes = 12;
    // One block copy equals the field walk only when the type has no padding and the host's byte
    // order is little-endian.
    static constexpr bool kIsPlainBlock = sizeof(Vector3f) == 12 && byte_order::kHostIsLittleEndian;
    static constexpr bool kMayHoldReferences = false;
};

template <>
struct SerializeTraits<Quaternionf>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "Quaternionf"; }
    template <class TransferFunction>
    static void Transfer(Quaternionf& q, TransferFunction& transfer)
    {
        transfer.Transfer(q.x, "x");
        transfer.Transfer(q.y, "y");
        transfer.Transfer(q.z, "z");
        transfer.Transfer(q.w, "w");
    }
    static constexpr size_t kMinBytes = 16;
    static constexpr bool kIsPlainBlock = sizeof(Quaternionf) == 16 && byte_order::kHostIsLittleEndian;
    // With no references inside, the remap pass skips these values at compile time.
    static constexpr bool kMayHoldReferences = false;
};
