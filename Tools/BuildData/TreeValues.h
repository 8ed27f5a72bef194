#pragma once
// An object's serialized bytes as a JSON value and back, along the type tree
// of its own field walk: a struct is an object keyed by field name, an array
// a JSON array, a "string" a JSON string, a reference {"m_FileID", "m_PathID"}
// (the shape vorna-inspect --json prints). The builder decodes a fresh
// object's default bytes, lays the description's values over them and
// encodes the result, so every class keeps its own layout and defaults.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class TypeTree;

using TreeValue = nlohmann::ordered_json;

/// The value the bytes hold along tree; nullopt when the tree does not
/// describe them exactly (every read is bounds-checked).
std::optional<TreeValue> DecodeTreeValue(const TypeTree& tree, const uint8_t* bytes, size_t size);

/// The bytes of value along tree; false when value does not have the
/// tree's shape (DecodeTreeValue's output and anything PatchTreeValue made
/// always do).
bool EncodeTreeValue(const TypeTree& tree, const TreeValue& value, std::vector<uint8_t>& outBytes);

/// What a reference given in a description names, for a field whose type
/// names targetClass ("Transform", "$WeaponRail" for a script class). Fills
/// outInstanceId (0 for no object) and outClassId, or returns the reason it
/// cannot. The class check below still applies to what it returns.
using ReferenceResolver = std::function<std::optional<std::string>(
    const nlohmann::json& given, std::string_view targetClass, int32_t& outInstanceId, int& outClassId)>;

/// Lays given over value, which has tree's shape. Fields given are checked
/// against the tree (name, kind, range, the class a reference may point
/// at); fields not given keep their value, and new array elements start
/// from zeros. On failure, value may be half patched and the error names
/// the field: {path, reason}.
struct PatchError
{
    std::string fieldPath;  // "m_LocalPosition.x", "m_Component[1].component"; empty for the whole object
    std::string reason;
    bool unknownField = false;
};
std::optional<PatchError> PatchTreeValue(const TypeTree& tree, TreeValue& value, const nlohmann::json& given,
                                         const ReferenceResolver& resolve);

/// value as JSON text, indented by two spaces as nlohmann's dump(2) does,
/// with strings written by the inspectors' rule: bytes that are not UTF-8
/// stay recoverable instead of failing the dump.
std::string TreeValueText(const TreeValue& value);

/// The first leaf where a and b differ, as a field path; nullopt when equal.
std::optional<std::string> FirstDifference(const TreeValue& a, const TreeValue& b);
