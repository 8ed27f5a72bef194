#pragma once
// What the script-field tests share: behaviours of the fixture classes in
// Tests/Fixtures/Managed/GameScripts/FieldScripts.cs, managed field access
// by name, and an oracle that decodes bytes along a type tree.
#include <cstdint>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"

class MonoBehaviour;
class MonoScript;
class TypeTree;

namespace field_test
{
MonoClass* FieldClass(const char* name);
/// A behaviour without a game object whose instance was made for the
/// fixture class (its constructor ran), woken as a loaded one.
MonoBehaviour* MakeBehaviour(const char* className);
MonoBehaviour* MakeBehaviourForScript(MonoScript* script);
/// A behaviour with no script at all.
MonoBehaviour* MakeBehaviourWithoutScript();

MonoClassField* FindField(MonoObject* object, const char* name);
template <class T>
T GetField(MonoObject* object, const char* name)
{
    T value{};
    mono_field_get_value(object, FindField(object, name), &value);
    return value;
}
template <class T>
void SetField(MonoObject* object, const char* name, T value)
{
    mono_field_set_value(object, FindField(object, name), &value);
}
inline MonoObject* GetObjectField(MonoObject* object, const char* name)
{
    return GetField<MonoObject*>(object, name);
}
/// Stores a reference (the runtime takes the object itself, not its address).
void SetObjectField(MonoObject* object, const char* name, MonoObject* value);

/// The bytes the behaviour's own four fields take with an empty name.
inline constexpr size_t kComponentBytes = 24;

/// The bytes of a write pass beyond the four component fields.
std::vector<uint8_t> ScriptBytes(MonoBehaviour& behaviour);
/// The names of the root's children past the four component fields.
std::vector<std::string> ScriptFieldNames(const TypeTree& root);
/// The child at index (the children are a list).
const TypeTree& At(const TypeTree& node, size_t index);
/// The child of that name; null when absent.
const TypeTree* Child(const TypeTree& node, const char* name);
/// The node's meta flags without the alignment marks.
uint32_t FieldFlags(const TypeTree& node);

/// Walks bytes along the tree as a reader of the stored form would (array
/// counts from the data, leaf sizes, aligns after marked nodes). The
/// position after the root; SIZE_MAX when the tree runs past the bytes.
size_t DecodeAlongTree(const TypeTree& root, const std::vector<uint8_t>& bytes);

/// Records every reference a remap pass hands over and can replace ids.
class RecordingIds : public GenerateIDFunctor
{
public:
    struct Visit
    {
        int32_t id;
        uint32_t flags;
    };
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override;
    std::vector<Visit> visits;
    std::vector<std::pair<int32_t, int32_t>> replacements;
};
void Remap(MonoBehaviour& behaviour, RecordingIds& ids, bool writeBack, uint32_t options = 0);

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words);
std::vector<uint8_t> Floats(std::initializer_list<float> values);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);
}  // namespace field_test
