/*
 * Converts an object's serialized bytes to an ordered JSON value and back by walking its type
 * tree. Decoder and Encoder are mirror images: both recurse node by node, test for strings first,
 * then arrays, basic values and structs, and pad to four bytes where a node's flags ask for it.
 * Patcher walks the same tree to lay given fields over a decoded value, checking kinds and ranges
 * that Encoder then relies on. The usual order is therefore decode, patch, encode. Difference and
 * the text writer need no tree and work on the values alone.
 */
#include "Tools/BuildData/TreeValues.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <string_view>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/Inspect/JsonText.h"

namespace
{
// --- What a node is ---

bool IsStringNode(const TypeTree& node)
{
    // Both the type name and the shape must match, because the code that handles strings reads the
    // flags of the single array child.
    return node.m_Type == "string" && node.m_Children.size() == 1 && node.m_Children.front().m_IsArray;
}

// Recognises a reference by type prefix and by its two field names in order. Only Patcher treats
// it specially; Decoder and Encoder handle it as an ordinary struct with two integers.
bool IsReferenceNode(const TypeTree& node)
{
    return std::string_view(node.m_Type.c_str()).starts_with("PPtr<") && node.m_Children.size() == 2 &&
           node.m_Children.front().m_Name == "m_FileID" && node.m_Children.back().m_Name == "m_PathID";
}

/// A "vector", "map" and the like: a struct around one array.
bool IsArrayWrapper(const TypeTree& node)
{
    // A string has the same shape, one array child, so it has to be excluded here or its text
    // would be taken for a list.
    return node.m_Children.size() == 1 && node.m_Children.front().m_IsArray && !IsStringNode(node);
}

// The element description is the last of an array node's two children. Decoder and Encoder check
// for exactly two before calling this, and handle the count themselves as a 32-bit number.
const TypeTree& ArrayElement(const TypeTree& arrayNode)
{
    return arrayNode.m_Children.back();
}

// How a childless node is stored. Decoder, Encoder, ZeroValue and Patcher all take it from KindOf,
// so they agree on width and sign; Unknown makes decoding, encoding and patching fail.
struct BasicKind
{
    enum Kind
    {
        Bool,
        Float,
        Double,
        Integer,
        Unknown
    } kind = Unknown;
    int byteSize = 0;
    bool isSigned = false;
};

/// Signedness by type name, size by the node, as the inspector reads them.
BasicKind KindOf(const TypeTree& node)
{
    const std::string_view type(node.m_Type.c_str());
    if (type == "bool")
        return {BasicKind::Bool, 1, false};
    if (type == "float")
        return {BasicKind::Float, 4, true};
    if (type == "double")
        return {BasicKind::Double, 8, true};
    // Any other name is an integer of the node's size. One- and two-byte types are unsigned unless
    // named here, four- and eight-byte types signed unless named here, so an unlisted four-byte
    // type reads as signed. Sizes other than 1, 2, 4 and 8 give Unknown.
    switch (node.m_ByteSize)
    {
    case 1: return {BasicKind::Integer, 1, type == "SInt8" || type == "char"};
    case 2: return {BasicKind::Integer, 2, type == "SInt16"};
    case 4: return {BasicKind::Integer, 4, !(type == "unsigned int" || type == "UInt32")};
    case 8: return {BasicKind::Integer, 8, type != "UInt64"};
    default: return {};
    }
}

/// The double with the fewest digits that reads back as v: 0.3, not
/// 0.30000001192092896, so that fields print as a person would write them.
double ShortestDouble(float v)
{
    // Infinities and NaN have no digits to shorten, and NaN would never pass the equality test
    // below.
    if (!std::isfinite(v))
        return double(v);
    char text[32];
    // Tries 6, 7 and 8 significant digits and keeps the first text that converts back to the same
    // float. For 0.3f, six digits print "0.3", which reads back equal, so 0.3 is returned. When
    // none does, the exact widened value is used, so no precision is lost either way.
    for (int precision = 6; precision < 9; ++precision)
    {
        std::snprintf(text, sizeof text, "%.*g", precision, double(v));
        const double shortest = std::strtod(text, nullptr);
        if (float(shortest) == v)
            return shortest;
    }
    return double(v);
}

// Rounds up to the next multiple of four: 5 gives (5 + 3) & ~3 = 8, while 8 gives 11 & ~3 = 8 and
// stays put.
size_t Aligned(size_t position)
{
    return (position + 3) & ~size_t(3);
}

// --- Bytes to values ---

class Decoder
{
public:
    // Borrows the bytes without copying them, so they must outlive the decoder. Alignment is
    // counted from data, which therefore has to be the start of the object.
    Decoder(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    // Decodes one node and then skips its padding. Children and array elements come back through
    // here rather than through DecodeNode, so that their own alignment flags are honoured.
    bool Decode(const TypeTree& node, TreeValue& out)
    {
        if (!DecodeNode(node, out))
            return false;
        if (node.m_MetaFlag & kMetaAlignBytes)
            m_Position = Aligned(m_Position);
        // Padding can move the position past the end: with 5 bytes, all read, it goes to 8 and the
        // decode fails. Missing padding thus counts as a mismatch.
        return m_Position <= m_Size;
    }
    size_t Position() const { return m_Position; }

private:
    template <class T>
    bool Take(T& value)
    {
        // The position is compared first because the subtraction is unsigned: after padding has
        // run past the end it would wrap to a huge number and let the read through.
        if (m_Position > m_Size || sizeof(T) > m_Size - m_Position)
            return false;
        value = byte_order::LoadLittleEndian<T>(m_Data + m_Position);
        m_Position += sizeof(T);
        return true;
    }

    bool DecodeNode(const TypeTree& node, TreeValue& out)
    {
        // Strings must be caught before the general cases, since by shape they are a struct around
        // an array and would decode as an object holding a list of characters.
        if (IsStringNode(node))
        {
            uint32_t count = 0;
            if (!Take(count) || count > m_Size - m_Position)
                return false;
            // The bytes are copied as they are, with no check that they are UTF-8, which is why
            // TreeValueText does not leave strings to the library's own dump.
            out = std::string(reinterpret_cast<const char*>(m_Data + m_Position), count);
            m_Position += count;
            // The padding flag of a string sits on its inner array, which Decode never visits for
            // strings, so it is applied here. Decode may still align for the outer node; a second
            // rounding changes nothing.
            if (node.m_Children.front().m_MetaFlag & kMetaAlignBytes)
                m_Position = Aligned(m_Position);
            return true;
        }
        if (node.m_IsArray)
        {
            if (node.m_Children.size() != 2)
                return false;
            uint32_t count = 0;
            // Each element takes at least one byte: a hostile count fails here.
            if (!Take(count) || count > m_Size - m_Position)
                return false;
            out = TreeValue::array();
            for (uint32_t i = 0; i < count; ++i)
            {
                TreeValue element;
                if (!Decode(ArrayElement(node), element))
                    return false;
                out.push_back(std::move(element));
            }
            return true;
        }
        if (node.m_Children.empty())
            return DecodeBasic(node, out);
        // Fields are stored in the tree's order, which is also the byte order, and ordered_json
        // keeps it for printing and comparing.
        out = TreeValue::object();
        for (const TypeTree& child : node.m_Children)
        {
            TreeValue value;
            if (!Decode(child, value))
                return false;
            out[child.m_Name.c_str()] = std::move(value);
        }
        return true;
    }

    // Reads the stored width and widens it to 64 bits, keeping the sign: the byte 0xFF becomes -1
    // through int8_t and 255 through uint8_t.
    template <class Stored, class Shown>
    bool TakeAs(TreeValue& out)
    {
        Stored value;
        if (!Take(value))
            return false;
        out = Shown(value);
        return true;
    }

    bool DecodeBasic(const TypeTree& node, TreeValue& out)
    {
        const BasicKind kind = KindOf(node);
        switch (kind.kind)
        {
        case BasicKind::Bool:
        {
            uint8_t v;
            if (!Take(v))
                return false;
            // Any non-zero byte reads as true, and Encoder writes true as 1, so a stored 2 would
            // come back as 1.
            out = v != 0;
            return true;
        }
        case BasicKind::Float:
        {
            float v;
            if (!Take(v))
                return false;
            out = ShortestDouble(v);
            return true;
        }
        case BasicKind::Double: return TakeAs<double, double>(out);
        case BasicKind::Integer:
            switch (kind.byteSize)
            {
            case 1: return kind.isSigned ? TakeAs<int8_t, int64_t>(out) : TakeAs<uint8_t, uint64_t>(out);
            case 2: return kind.isSigned ? TakeAs<int16_t, int64_t>(out) : TakeAs<uint16_t, uint64_t>(out);
            case 4: return kind.isSigned ? TakeAs<int32_t, int64_t>(out) : TakeAs<uint32_t, uint64_t>(out);
            default: return kind.isSigned ? TakeAs<int64_t, int64_t>(out) : TakeAs<uint64_t, uint64_t>(out);
            }
        case BasicKind::Unknown: break;
        }
        return false;
    }

    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

// --- Values to bytes ---

class Encoder
{
public:
    // Appends to the caller's vector and pads by its total size, so the vector must be empty at
    // the start for offsets to match those Decoder counts.
    explicit Encoder(std::vector<uint8_t>& out) : m_Out(out) {}

    // Writes one node and then zero bytes up to the next multiple of four if flagged, the
    // counterpart of Decode. After a failure the bytes written so far remain in the vector.
    bool Encode(const TypeTree& node, const TreeValue& value)
    {
        if (!EncodeNode(node, value))
            return false;
        if (node.m_MetaFlag & kMetaAlignBytes)
            m_Out.resize(Aligned(m_Out.size()), 0);
        return true;
    }

private:
    template <class T>
    void Put(T value)
    {
        uint8_t bytes[sizeof(T)];
        byte_order::StoreLittleEndian(bytes, value);
        m_Out.insert(m_Out.end(), bytes, bytes + sizeof(T));
    }

    bool EncodeNode(const TypeTree& node, const TreeValue& value)
    {
        if (IsStringNode(node))
        {
            if (!value.is_string())
                return false;
            const std::string& text = value.get_ref<const std::string&>();
            // The length is stored in 32 bits, so a longer text would have its count cut short and
            // everything after it misread.
            if (text.size() > std::numeric_limits<uint32_t>::max())
                return false;
            Put(uint32_t(text.size()));
            m_Out.insert(m_Out.end(), text.begin(), text.end());
            if (node.m_Children.front().m_MetaFlag & kMetaAlignBytes)
                m_Out.resize(Aligned(m_Out.size()), 0);
            return true;
        }
        if (node.m_IsArray)
        {
            if (node.m_Children.size() != 2 || !value.is_array() || value.size() > std::numeric_limits<uint32_t>::max())
                return false;
            Put(uint32_t(value.size()));
            for (const TreeValue& element : value)
                if (!Encode(ArrayElement(node), element))
                    return false;
            return true;
        }
        if (node.m_Children.empty())
            return EncodeBasic(node, value);
        if (!value.is_object())
            return false;
        // Fields are looked up by name and written in tree order, so the order of keys in value
        // does not matter. A missing field fails; a key the tree does not know is not noticed
        // here, as PatchTreeValue reports those.
        for (const TypeTree& child : node.m_Children)
        {
            const auto found = value.find(child.m_Name.c_str());
            if (found == value.end() || !Encode(child, *found))
                return false;
        }
        return true;
    }

    bool EncodeBasic(const TypeTree& node, const TreeValue& value)
    {
        const BasicKind kind = KindOf(node);
        switch (kind.kind)
        {
        case BasicKind::Bool:
            if (!value.is_boolean())
                return false;
            Put(uint8_t(value.get<bool>() ? 1 : 0));
            return true;
        case BasicKind::Float:
            if (!value.is_number())
                return false;
            // Narrowing undoes ShortestDouble exactly, because that function only returns doubles
            // that convert back to the original float.
            Put(float(value.get<double>()));
            return true;
        case BasicKind::Double:
            if (!value.is_number())
                return false;
            Put(value.get<double>());
            return true;
        case BasicKind::Integer:
        {
            if (!value.is_number_integer())
                return false;
            // Two's complement: the low bytes of either reading are the stored ones.
            const uint64_t bits = value.is_number_unsigned() ? value.get<uint64_t>() : uint64_t(value.get<int64_t>());
            // Only the low bytes are kept and no range is checked; PatchBasic has done that for
            // patched values. For example, -1 in a two-byte field becomes FF FF.
            switch (kind.byteSize)
            {
            case 1: Put(uint8_t(bits)); break;
            case 2: Put(uint16_t(bits)); break;
            case 4: Put(uint32_t(bits)); break;
            default: Put(bits); break;
            }
            return true;
        }
        case BasicKind::Unknown: break;
        }
        return false;
    }

    std::vector<uint8_t>& m_Out;
};

// --- Descriptions over values ---

TreeValue ZeroValue(const TypeTree& node)
{
    if (IsStringNode(node))
        return "";
    if (node.m_IsArray)
        return TreeValue::array();
    if (node.m_Children.empty())
    {
        switch (KindOf(node).kind)
        {
        case BasicKind::Bool: return false;
        case BasicKind::Float:
        case BasicKind::Double: return 0.0;
        case BasicKind::Integer: return KindOf(node).isSigned ? TreeValue(int64_t(0)) : TreeValue(uint64_t(0));
        case BasicKind::Unknown: return nullptr;
        }
    }
    TreeValue value = TreeValue::object();
    for (const TypeTree& child : node.m_Children)
        value[child.m_Name.c_str()] = ZeroValue(child);
    return value;
}

// Leaves out the dot at the top level: an empty path and "m_X" give "m_X", while "a" and "b" give
// "a.b".
std::string JoinField(const std::string& path, std::string_view name)
{
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

// Lays given JSON over a value that already has the tree's shape. It changes the value in place as
// it goes, so fields patched before an error stay changed.
class Patcher
{
public:
    // Keeps a reference to the resolver, which must outlive the patcher.
    explicit Patcher(const ReferenceResolver& resolve) : m_Resolve(resolve) {}

    std::optional<PatchError> Patch(const TypeTree& node, TreeValue& value, const nlohmann::json& given,
                                    const std::string& path)
    {
        // References come first because they are structs by shape, yet may be given in whatever
        // form the resolver accepts, such as a name.
        if (IsReferenceNode(node))
            return PatchReference(node, value, given, path);
        if (IsStringNode(node))
        {
            if (!given.is_string())
                return Error(path, kExpectedText);
            value = given.get<std::string>();
            return std::nullopt;
        }
        if (node.m_IsArray)
            return PatchArray(node, value, given, path);
        if (node.m_Children.empty())
            return PatchBasic(node, value, given, path);
        // A bare array stands for the one array a vector or map wraps.
        if (IsArrayWrapper(node) && given.is_array())
            return Patch(node.m_Children.front(), value[node.m_Children.front().m_Name.c_str()], given, path);
        // An object is still allowed for a wrapper: it names the inner array by its field and goes
        // through the loop below. The bare form above keeps the path unchanged, so errors read
        // "m_Component[1]" without the inner array's name.
        if (IsArrayWrapper(node) && !given.is_object())
            return Error(path, kExpectedArray);
        if (!given.is_object())
            return Error(path, kExpectedObject);
        for (const auto& [key, field] : given.items())
        {
            const TypeTree* child = nullptr;
            for (const TypeTree& candidate : node.m_Children)
                if (candidate.m_Name == key.c_str())
                {
                    child = &candidate;
                    break;
                }
            // An unknown name is marked by the flag and carries no reason, so callers must test
            // unknownField before using the text.
            if (!child)
                return PatchError{JoinField(path, key), "", true};
            if (auto error = Patch(*child, value[key], field, JoinField(path, key)))
                return error;
        }
        return std::nullopt;
    }

private:
    static std::optional<PatchError> Error(const std::string& path, std::string reason)
    {
        return PatchError{path, std::move(reason), false};
    }

    std::optional<PatchError> PatchArray(const TypeTree& node, TreeValue& value, const nlohmann::json& given,
                                         const std::string& path)
    {
        if (!given.is_array())
            return Error(path, kExpectedArray);
        // Element i is laid over the element it replaces, so a changed field
        // of a default list needs no repeat of the rest; new ones start at 0.
        TreeValue result = TreeValue::array();
        for (size_t i = 0; i < given.size(); ++i)
        {
            // The result has as many elements as were given. Over a default list A, B, C, the
            // input [{}, {"x": 1}] keeps A, changes x in B and drops C.
            TreeValue element = value.is_array() && i < value.size() ? value[i] : ZeroValue(ArrayElement(node));
            if (auto error = Patch(ArrayElement(node), element, given[i], path + "[" + std::to_string(i) + "]"))
                return error;
            result.push_back(std::move(element));
        }
        // Replaced only once each element has passed, so a failing list leaves the old one whole.
        value = std::move(result);
        return std::nullopt;
    }

    std::optional<PatchError> PatchBasic(const TypeTree& node, TreeValue& value, const nlohmann::json& given,
                                         const std::string& path)
    {
        const BasicKind kind = KindOf(node);
        switch (kind.kind)
        {
        case BasicKind::Bool:
            if (!given.is_boolean())
                return Error(path, kExpectedBool);
            value = given.get<bool>();
            return std::nullopt;
        case BasicKind::Float:
        case BasicKind::Double:
        {
            if (!given.is_number())
                return Error(path, kExpectedNumber);
            const double number = given.get<double>();
            // A finite number beyond this limit has no float to match it when Encoder narrows the
            // value. Doubles need no such test.
            if (kind.kind == BasicKind::Float && std::fabs(number) > double(FLT_MAX))
                return Error(path, FormatLogText(kOutOfRange, given.dump().c_str(), node.m_Type.c_str()));
            value = number;
            return std::nullopt;
        }
        case BasicKind::Integer:
        {
            if (!given.is_number_integer())
                return Error(path, kExpectedInteger);
            // Integer kinds have 1, 2, 4 or 8 bytes, so bits is 8 to 64. Shifting a 64-bit value
            // by 64 is undefined, hence the separate 64-bit cases below.
            const int bits = kind.byteSize * 8;
            bool inRange;
            // The parser stores non-negative integers as unsigned, so this is the usual branch for
            // them. For a signed byte the limit is (1 << 7) - 1 = 127, for an unsigned one (1 <<
            // 8) - 1 = 255.
            if (given.is_number_unsigned())
            {
                const uint64_t v = given.get<uint64_t>();
                const uint64_t max = kind.isSigned ? (uint64_t(1) << (bits - 1)) - 1
                                                   : (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1);
                inRange = v <= max;
                if (inRange)
                    value = kind.isSigned ? TreeValue(int64_t(v)) : TreeValue(v);
            }
            else
            {
                // Negative numbers, and non-negative ones that code stored as signed, arrive here.
                // A signed two-byte field takes -32768 to 32767; an unsigned field has a minimum
                // of 0 and so refuses any negative number.
                const int64_t v = given.get<int64_t>();
                const int64_t min = kind.isSigned ? (bits == 64 ? std::numeric_limits<int64_t>::min()
                                                                : -(int64_t(1) << (bits - 1)))
                                                  : 0;
                const int64_t max = kind.isSigned ? (bits == 64 ? std::numeric_limits<int64_t>::max()
                                                                : (int64_t(1) << (bits - 1)) - 1)
                                                  : (bits >= 64 ? std::numeric_limits<int64_t>::max()
                                                                : (int64_t(1) << bits) - 1);
                inRange = v >= min && v <= max;
                // Stored with the field's own signedness, as Decoder would have produced it,
                // whichever way the number was given.
                if (inRange)
                    value = kind.isSigned ? TreeValue(v) : TreeValue(uint64_t(v));
            }
            if (!inRange)
                return Error(path, FormatLogText(kOutOfRange, given.dump().c_str(), node.m_Type.c_str()));
            return std::nullopt;
        }
        case BasicKind::Unknown: break;
        }
        return Error(path, FormatLogText(kOutOfRange, given.dump().c_str(), node.m_Type.c_str()));
    }

    std::optional<PatchError> PatchReference(const TypeTree& node, TreeValue& value, const nlohmann::json& given,
                                             const std::string& path)
    {
        int32_t instanceId = 0;
        int classId = -1;
        const std::string_view type(node.m_Type.c_str());
        // "PPtr<Transform>" has 15 characters, so 15 - 6 = 9 are taken from index 5, giving
        // "Transform".
        const std::string target(type.substr(5, type.size() - 6));  // between "PPtr<" and ">"
        if (auto reason = m_Resolve(given, target, instanceId, classId))
            return Error(path, *reason);
        const int targetClassId = StringToClassId(target.c_str());
        // No object (id 0) fits any field. The test also needs a target with a class id; when the
        // lookup gives a negative one, only the resolver can refuse the object.
        if (instanceId != 0 && targetClassId >= 0 && !IsDerivedFrom(classId, targetClassId))
        {
            const std::string name = given.is_string() ? given.get<std::string>() : given.dump();
            return Error(path, FormatLogText(kWrongReferenceClass, name.c_str(), ClassIdToName(classId), target.c_str()));
        }
        // The old reference is replaced whole, so nothing of the default's file or path id
        // survives.
        value = TreeValue::object();
        value["m_FileID"] = int64_t(0);
        value["m_PathID"] = int64_t(instanceId);
        return std::nullopt;
    }

    const ReferenceResolver& m_Resolve;
};

// Mixed or floating numbers compare as doubles, with NaN equal to NaN so that an unchanged NaN
// field is no difference. Two integers compare exactly, without the rounding doubles bring above
// 2^53.
bool SameNumber(const TreeValue& a, const TreeValue& b)
{
    if (a.is_number_float() || b.is_number_float())
    {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

// Walks both values together and returns the path of the first mismatch. An empty path is still a
// result and means the roots themselves differ; only nullopt means equal.
std::optional<std::string> Difference(const TreeValue& a, const TreeValue& b, const std::string& path)
{
    if (a.is_object() && b.is_object())
    {
        for (auto it = a.begin(); it != a.end(); ++it)
        {
            const auto other = b.find(it.key());
            if (other == b.end())
                return JoinField(path, it.key());
            if (auto found = Difference(*it, *other, JoinField(path, it.key())))
                return found;
        }
        // Every key of a was found in b, so unequal sizes mean b has extra fields, and the
        // object's own path is reported.
        return a.size() == b.size() ? std::nullopt : std::optional<std::string>(path);
    }
    if (a.is_array() && b.is_array())
    {
        // The shared elements are compared before the lengths: [1, 2] against [1, 3, 4] reports
        // "[1]", while [1, 2] against [1, 2, 3] reports the array itself.
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (auto found = Difference(a[i], b[i], path + "[" + std::to_string(i) + "]"))
                return found;
        return a.size() == b.size() ? std::nullopt : std::optional<std::string>(path);
    }
    if (a.is_number() && b.is_number())
        return SameNumber(a, b) ? std::nullopt : std::optional<std::string>(path);
    return a == b ? std::nullopt : std::optional<std::string>(path);
}
}  // namespace

std::optional<TreeValue> DecodeTreeValue(const TypeTree& tree, const uint8_t* bytes, size_t size)
{
    // A class without fields writes nothing; its childless root is no basic value.
    if (tree.m_Children.empty())
        return size == 0 ? std::optional<TreeValue>(TreeValue::object()) : std::nullopt;
    Decoder decoder(bytes, size);
    TreeValue value;
    // All bytes must be used up: leftovers mean the tree describes another layout, even if each
    // read succeeded.
    if (!decoder.Decode(tree, value) || decoder.Position() != size)
        return std::nullopt;
    return value;
}

bool EncodeTreeValue(const TypeTree& tree, const TreeValue& value, std::vector<uint8_t>& outBytes)
{
    // Besides dropping old contents, this makes offset 0 the start of the object, on which
    // Encoder's padding depends.
    outBytes.clear();
    if (tree.m_Children.empty())
        return value.is_object() && value.empty();
    Encoder encoder(outBytes);
    return encoder.Encode(tree, value);
}

std::optional<PatchError> PatchTreeValue(const TypeTree& tree, TreeValue& value, const nlohmann::json& given,
                                         const ReferenceResolver& resolve)
{
    if (!given.is_object())
        return PatchError{"", kExpectedObject, false};
    Patcher patcher(resolve);
    // A childless root would otherwise be patched as a basic value. With no fields to match, the
    // first key given is reported as unknown.
    if (tree.m_Children.empty())
    {
        if (!given.empty())
            return PatchError{given.begin().key(), "", true};
        return std::nullopt;
    }
    return patcher.Patch(tree, value, given, "");
}

std::optional<std::string> FirstDifference(const TreeValue& a, const TreeValue& b)
{
    return Difference(a, b, "");
}

namespace
{
// Writes value recursively, where depth is the level of the line it starts on: members go one
// level deeper and the closing bracket returns to depth. In {"a": [1]} the 1 is indented by four
// spaces, its closing bracket by two. Numbers, booleans and null use the library's dump, which
// prints NaN and infinities as null.
void AppendTreeValueText(std::string& out, const TreeValue& value, int depth)
{
    const auto newLine = [&](int level) {
        out += '\n';
        out.append(size_t(level) * 2, ' ');
    };
    if (value.is_string())
        AppendJsonString(out, value.get_ref<const std::string&>());
    else if (value.is_object())
    {
        if (value.empty())
        {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items())
        {
            if (!first)
                out += ',';
            first = false;
            newLine(depth + 1);
            // Keys take the same route as string values, so odd bytes in a field name cannot fail
            // the output either.
            AppendJsonString(out, key);
            out += ": ";
            AppendTreeValueText(out, member, depth + 1);
        }
        newLine(depth);
        out += '}';
    }
    else if (value.is_array())
    {
        if (value.empty())
        {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const TreeValue& element : value)
        {
            if (!first)
                out += ',';
            first = false;
            newLine(depth + 1);
            AppendTreeValueText(out, element, depth + 1);
        }
        newLine(depth);
        out += ']';
    }
    else
        out += value.dump();
}
}  // namespace

std::string TreeValueText(const TreeValue& value)
{
    std::string out;
    AppendTreeValueText(out, value, 0);
    return out;
}
