#pragma once
// What the four transfer kinds need to know about a field's type: its
// category, its type name in type trees, the fewest bytes one value can take
// in the binary encoding (the readers check counts against it), whether an
// array of it may go as one block copy, and whether it can hold references.
//
// Categories and their encodings:
//   Basic      bool, char, 8/16/32/64-bit integers, float, double: 1-8 bytes
//   String     std::string: 32-bit byte count, the bytes
//   Array      std::vector, dynamic_array: 32-bit element count, the elements
//   Pair       std::pair: first, then second
//   Reference  an object reference: two 32-bit values
//   Structure  its own walk, no header
//
// A structure type either has `static const char* GetTypeString()` and
// `template <class TransferFunction> void Transfer(TransferFunction&)`, or a
// specialization of SerializeTraits (types we cannot change, such as the
// math types). A reference type specializes SerializeTraits with
// kCategory = Reference, TypeName(), GetInstanceId() and SetInstanceId().
//
// Include this only from files that implement field walks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"

enum class SerializeCategory
{
    Basic,
    String,
    Array,
    Pair,
    Reference,
    Structure,
};

/// Structures: forwards to the type's own walk.
template <class T, class Enable = void>
struct SerializeTraits
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return T::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
    static constexpr size_t kMinBytes = [] {
        if constexpr (requires { T::kMinSerializedBytes; })
            return size_t(T::kMinSerializedBytes);
        else
            return size_t(1);
    }();
    /// A structure whose encoding is its memory (declared by the type).
    static constexpr bool kIsPlainBlock = [] {
        if constexpr (requires { T::kIsPlainSerializedBlock; })
            return bool(T::kIsPlainSerializedBlock) && byte_order::kHostIsLittleEndian;
        else
            return false;
    }();
    static constexpr bool kMayHoldReferences = [] {
        if constexpr (requires { T::kHoldsNoReferences; })
            return !T::kHoldsNoReferences;
        else
            return true;
    }();
};

// --- Basic values ---

namespace serialize_detail
{
template <class T>
struct BasicTypeName;
#define VORNA_SERIALIZE_BASIC_TYPE(Type, Name) \
    template <>                                \
    struct BasicTypeName<Type>                 \
    {                                          \
        static const char* Get() { return Name; } \
    };
VORNA_SERIALIZE_BASIC_TYPE(bool, "bool")
VORNA_SERIALIZE_BASIC_TYPE(char, "char")
VORNA_SERIALIZE_BASIC_TYPE(int8_t, "SInt8")
VORNA_SERIALIZE_BASIC_TYPE(uint8_t, "UInt8")
VORNA_SERIALIZE_BASIC_TYPE(int16_t, "SInt16")
VORNA_SERIALIZE_BASIC_TYPE(uint16_t, "UInt16")
VORNA_SERIALIZE_BASIC_TYPE(int32_t, "int")
VORNA_SERIALIZE_BASIC_TYPE(uint32_t, "unsigned int")
VORNA_SERIALIZE_BASIC_TYPE(int64_t, "SInt64")
VORNA_SERIALIZE_BASIC_TYPE(uint64_t, "UInt64")
VORNA_SERIALIZE_BASIC_TYPE(float, "float")
VORNA_SERIALIZE_BASIC_TYPE(double, "double")
#undef VORNA_SERIALIZE_BASIC_TYPE

template <class T>
concept BasicValue = requires { BasicTypeName<T>::Get(); };
}  // namespace serialize_detail

template <serialize_detail::BasicValue T>
struct SerializeTraits<T>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Basic;
    static const char* TypeName() { return serialize_detail::BasicTypeName<T>::Get(); }
    static constexpr size_t kMinBytes = sizeof(T);
    // bool is read byte by byte: a stored 2 must still become a valid bool.
    static constexpr bool kIsPlainBlock = !std::is_same_v<T, bool> && byte_order::kHostIsLittleEndian;
    static constexpr bool kMayHoldReferences = false;
};

// --- Strings ---

template <>
struct SerializeTraits<std::string>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::String;
    static const char* TypeName() { return "string"; }
    static constexpr size_t kMinBytes = 4;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = false;
};

// --- Arrays ---

namespace serialize_detail
{
template <class Container, class Element>
struct ArrayTraits
{
    using ElementType = Element;
    static constexpr SerializeCategory kCategory = SerializeCategory::Array;
    static const char* TypeName() { return "vector"; }
    static constexpr size_t kMinBytes = 4;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = SerializeTraits<Element>::kMayHoldReferences;
    /// dynamic_array can grow without value-initialising what the read will
    /// overwrite anyway.
    static void ResizeForRead(Container& c, size_t count, bool plain)
    {
        if constexpr (requires { c.ResizeUninitialized(count); })
        {
            if (plain)
                c.ResizeUninitialized(count);
            else
                c.resize(count);
        }
        else
            c.resize(count);
    }
};
}  // namespace serialize_detail

template <class T, class Allocator>
struct SerializeTraits<std::vector<T, Allocator>> : serialize_detail::ArrayTraits<std::vector<T, Allocator>, T>
{
};
template <class T>
struct SerializeTraits<dynamic_array<T>> : serialize_detail::ArrayTraits<dynamic_array<T>, T>
{
};

// --- Pairs ---

template <class First, class Second>
struct SerializeTraits<std::pair<First, Second>>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Pair;
    static const char* TypeName() { return "pair"; }
    static constexpr size_t kMinBytes = SerializeTraits<First>::kMinBytes + SerializeTraits<Second>::kMinBytes;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences =
        SerializeTraits<First>::kMayHoldReferences || SerializeTraits<Second>::kMayHoldReferences;
};

/// The base of the traits of a value structure we cannot give its own walk
/// (the math types, curves, colours): it holds no references, takes at least
/// MinBytes, and, when its memory is exactly its encoding (Bytes equals the
/// type's size on a little-endian host), arrays of it go as one block copy.
/// A specialization adds TypeName() and Transfer(T&, TransferFunction&).
template <class T, size_t MinBytes, bool PlainWhenSized = true>
struct SerializeValueStructTraitsBase
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static constexpr size_t kMinBytes = MinBytes;
    static constexpr bool kIsPlainBlock = PlainWhenSized && sizeof(T) == MinBytes && byte_order::kHostIsLittleEndian;
    static constexpr bool kMayHoldReferences = false;
};

/// The base of reference traits: a specialization adds TypeName(),
/// GetInstanceId(const T&) and SetInstanceId(T&, int32_t).
struct SerializeReferenceTraitsBase
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Reference;
    static constexpr size_t kMinBytes = 8;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
};
