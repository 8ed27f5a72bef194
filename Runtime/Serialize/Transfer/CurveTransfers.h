#pragma once
// Field walks of animation curves (float, Vector3f and Quaternionf keys), keyframes, 32-bit colours and gradients,
// for classes that hold them as fields. Include only from files that
// implement field walks.
//
// Reading goes through the value types' loader entries (AssignFromStream,
// SetFromStream), so that caches are invalidated and stored key counts are
// clamped and repaired. Writing and type-tree building walk the members in
// place, so that the type tree records their offsets in the object.
#include <cstdint>
#include <type_traits>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

namespace curve_transfer_detail
{
/// "Quaternionf" values are small value types in type trees.
template <class T>
inline constexpr uint32_t kValueMetaFlags = std::is_same_v<T, Quaternionf> ? 0x200000u : 0u;
}  // namespace curve_transfer_detail

/// Keys of the three curve forms: "time", then "value", "inSlope" and
/// "outSlope" of the curve's value type.
template <class T>
struct SerializeTraits<KeyframeTpl<T>> : SerializeValueStructTraitsBase<KeyframeTpl<T>, 4 + 3 * sizeof(T)>
{
    static const char* TypeName() { return "Keyframe"; }
    template <class TransferFunction>
    static void Transfer(KeyframeTpl<T>& key, TransferFunction& transfer)
    {
        constexpr uint32_t kFlags = curve_transfer_detail::kValueMetaFlags<T>;
        transfer.Transfer(key.time, "time");
        transfer.Transfer(key.value, "value", kFlags);
        transfer.Transfer(key.inSlope, "inSlope", kFlags);
        transfer.Transfer(key.outSlope, "outSlope", kFlags);
    }
};

/// Keys as a curve needs them: strictly increasing, finite times. A damaged
/// file can store anything; evaluation searches the keys by time, so they are
/// put in order (stable) and keys with a repeated or non-finite time dropped.
AnimationCurve::KeyArray SortedKeysForCurve(AnimationCurve::KeyArray keys);
AnimationCurveVector3::KeyArray SortedKeysForCurve(AnimationCurveVector3::KeyArray keys);
AnimationCurveQuaternion::KeyArray SortedKeysForCurve(AnimationCurveQuaternion::KeyArray keys);

/// The float, Vector3f and Quaternionf curves: "m_Curve", "m_PreInfinity",
/// "m_PostInfinity". A read sorts the keys and resets the caches.
template <class T>
struct SerializeTraits<AnimationCurveTpl<T>> : SerializeValueStructTraitsBase<AnimationCurveTpl<T>, 12, false>
{
    static const char* TypeName() { return "AnimationCurve"; }
    template <class TransferFunction>
    static void Transfer(AnimationCurveTpl<T>& curve, TransferFunction& transfer)
    {
        transfer.SetVersion(AnimationCurveTpl<T>::kSerializedVersion);
        if constexpr (TransferFunction::kIsReading)
        {
            typename AnimationCurveTpl<T>::KeyArray keys;
            int32_t preInfinity = 0;
            int32_t postInfinity = 0;
            transfer.Transfer(keys, "m_Curve");
            transfer.Transfer(preInfinity, "m_PreInfinity");
            transfer.Transfer(postInfinity, "m_PostInfinity");
            curve.AssignFromStream(SortedKeysForCurve(std::move(keys)), preInfinity, postInfinity);
        }
        else
        {
            // Not changed by writing or by building the type tree.
            auto& keys = const_cast<typename AnimationCurveTpl<T>::KeyArray&>(curve.GetKeys());
            int32_t preInfinity = curve.GetPreInfinityInternal();
            int32_t postInfinity = curve.GetPostInfinityInternal();
            transfer.Transfer(keys, "m_Curve");
            transfer.Transfer(preInfinity, "m_PreInfinity");
            transfer.Transfer(postInfinity, "m_PostInfinity");
        }
    }
};

/// A 32-bit colour is one word, r in the lowest byte.
template <>
struct SerializeTraits<ColorRGBA32> : SerializeValueStructTraitsBase<ColorRGBA32, 4>
{
    static const char* TypeName() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(ColorRGBA32& color, TransferFunction& transfer)
    {
        uint32_t word = color.GetUInt32();
        transfer.Transfer(word, "rgba");
        if constexpr (TransferFunction::kIsReading)
            color = ColorRGBA32(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
    }
};

template <>
struct SerializeTraits<GradientNEW> : SerializeValueStructTraitsBase<GradientNEW, 68, false>
{
    static const char* TypeName() { return "GradientNEW"; }
    template <class TransferFunction>
    static void Transfer(GradientNEW& gradient, TransferFunction& transfer)
    {
        constexpr int kKeys = GradientNEW::kMaxKeys;
        static const char* const kKeyNames[kKeys] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimeNames[kKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                           "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimeNames[kKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                           "atime4", "atime5", "atime6", "atime7"};
        if constexpr (TransferFunction::kIsReading)
        {
            ColorRGBA32 keys[kKeys];
            uint16_t colorTimes[kKeys] = {};
            uint16_t alphaTimes[kKeys] = {};
            uint8_t numColorKeys = 0;
            uint8_t numAlphaKeys = 0;
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(keys[i], kKeyNames[i]);
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(colorTimes[i], kColorTimeNames[i]);
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(alphaTimes[i], kAlphaTimeNames[i]);
            transfer.Transfer(numColorKeys, "m_NumColorKeys");
            transfer.Transfer(numAlphaKeys, "m_NumAlphaKeys");
            transfer.Align();
            gradient.SetFromStream(keys, colorTimes, alphaTimes, numColorKeys, numAlphaKeys);
        }
        else
        {
            // Members are walked in place (unchanged) so the tree has their offsets.
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(const_cast<ColorRGBA32&>(gradient.GetKey(i)), kKeyNames[i]);
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(const_cast<uint16_t&>(gradient.GetColorTimeRef(i)), kColorTimeNames[i]);
            for (int i = 0; i < kKeys; ++i)
                transfer.Transfer(const_cast<uint16_t&>(gradient.GetAlphaTimeRef(i)), kAlphaTimeNames[i]);
            transfer.Transfer(const_cast<uint8_t&>(gradient.GetNumColorKeysRef()), "m_NumColorKeys");
            transfer.Transfer(const_cast<uint8_t&>(gradient.GetNumAlphaKeysRef()), "m_NumAlphaKeys");
            transfer.Align();
        }
    }
};
