/*
 * Builds script behaviours for the managed field tests and takes their serialized form apart. A
 * behaviour gets its script and is then finished loading; its written bytes can be cut down to the
 * script's part, compared with hand-built little-endian words and floats, or walked along a type
 * tree to see whether tree and data agree. Failed lookups are reported as non-fatal test failures,
 * so the helper still returns and the caller goes on.
 */
#include "Tests/Runtime/Mono/ManagedFieldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace field_test
{
MonoClass* FieldClass(const char* name)
{
    MonoClass* klass = mono_test::GameClass("FieldScripts", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

MonoBehaviour* MakeBehaviourForScript(MonoScript* script)
{
    auto* behaviour = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    // The script must be set before FinishLoad, because that call creates the managed instance
    // from it. With a null script the reference is left as created.
    if (script)
        behaviour->SetScript(PPtr<MonoScript>(script));
    behaviour->FinishLoad(kFinishLoadLoaded);
    return behaviour;
}

MonoBehaviour* MakeBehaviour(const char* className)
{
    MonoBehaviour* behaviour = MakeBehaviourForScript(behaviour_test::MakeScript(FieldClass(className)));
    EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
    return behaviour;
}

MonoBehaviour* MakeBehaviourWithoutScript()
{
    return MakeBehaviourForScript(nullptr);
}

MonoClassField* FindField(MonoObject* object, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}

void SetObjectField(MonoObject* object, const char* name, MonoObject* value)
{
    // For a reference field Mono takes the object pointer itself, not the address of a variable
    // holding it, so a null value clears the field.
    mono_field_set_value(object, FindField(object, name), value);
}

std::vector<uint8_t> ScriptBytes(MonoBehaviour& behaviour)
{
    const std::vector<uint8_t> bytes = WriteObject(behaviour);
    EXPECT_GE(bytes.size(), kComponentBytes);
    // The check above does not stop the function; without this return a short write would build a
    // range that starts past the end.
    if (bytes.size() < kComponentBytes)
        return {};
    return std::vector<uint8_t>(bytes.begin() + kComponentBytes, bytes.end());
}

std::vector<std::string> ScriptFieldNames(const TypeTree& root)
{
    std::vector<std::string> names;
    // The first four children belong to the behaviour itself, so the script's fields start at
    // index 4. A tree without script fields gives an empty list.
    for (size_t i = 4; i < root.m_Children.size(); ++i)
        names.push_back(At(root, i).m_Name.c_str());
    return names;
}

const TypeTree& At(const TypeTree& node, size_t index)
{
    auto child = node.m_Children.begin();
    // An index past the end yields the last child. The node must have at least one child.
    std::advance(child, std::min(index, node.m_Children.size() - 1));
    return *child;
}

const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

uint32_t FieldFlags(const TypeTree& node)
{
    // Alignment bits are masked out so that a comparison sees only the remaining flags.
    return node.m_MetaFlag & ~uint32_t(kMetaAlignBytes | kMetaAnyChildAligns);
}

namespace
{
// Advances position by what the tree says, reading nothing from the data but array counts. An
// array node needs two children, the second describing the element, which is decoded count times.
bool Decode(const TypeTree& node, const std::vector<uint8_t>& bytes, size_t& position)
{
    if (node.m_IsArray)
    {
        if (position + 4 > bytes.size() || node.m_Children.size() != 2)
            return false;
        uint32_t count;
        std::memcpy(&count, bytes.data() + position, 4);
        position += 4;
        for (uint32_t i = 0; i < count; ++i)
            if (!Decode(node.m_Children.back(), bytes, position))
                return false;
    }
    else if (node.m_Children.empty())
    {
        // A leaf without a positive size cannot be stepped over, so the walk fails instead of
        // guessing.
        if (node.m_ByteSize <= 0)
            return false;
        position += size_t(node.m_ByteSize);
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            if (!Decode(child, bytes, position))
                return false;
    }
    // Padding comes after the node's whole content: a count of 2 and two one-byte elements end at
    // 6, which rounds up to 8. Padding that runs past the data fails too.
    if (node.m_MetaFlag & kMetaAlignBytes)
        position = (position + 3) & ~size_t(3);
    return position <= bytes.size();
}
}  // namespace

size_t DecodeAlongTree(const TypeTree& root, const std::vector<uint8_t>& bytes)
{
    size_t position = 0;
    // SIZE_MAX marks a failed walk. A result below bytes.size() means the tree left trailing bytes
    // uncovered.
    return Decode(root, bytes, position) ? position : SIZE_MAX;
}

int32_t RecordingIds::GenerateID(int32_t instanceId, uint32_t metaFlags)
{
    // The visit is recorded before any replacement, so visits holds the original ids in call
    // order. The first matching pair wins, and an id without a pair is returned unchanged.
    visits.push_back({instanceId, metaFlags});
    for (const auto& [from, to] : replacements)
        if (from == instanceId)
            return to;
    return instanceId;
}

void Remap(MonoBehaviour& behaviour, RecordingIds& ids, bool writeBack, uint32_t options)
{
    PPtrRemapTransfer transfer(options, writeBack);
    transfer.SetGenerateIDFunctor(&ids);
    behaviour.TransferRemap(transfer);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float value : values)
    {
        uint32_t word;
        // Copies the bit pattern rather than converting the number: 1.0f is 0x3f800000 and is
        // stored as 00 00 80 3f.
        std::memcpy(&word, &value, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    }
    return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
}  // namespace field_test
