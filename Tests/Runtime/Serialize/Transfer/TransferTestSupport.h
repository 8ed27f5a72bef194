#pragma once
// Small classes with field walks for the transfer and type-tree tests, and
// helpers that run a walk into bytes and back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

/// A reference to a mesh, by instance id.
struct TestMeshRef
{
    int32_t instanceId = 0;
    bool operator==(const TestMeshRef&) const = default;
};
template <>
struct SerializeTraits<TestMeshRef> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Mesh>"; }
    static int32_t GetInstanceId(const TestMeshRef& r) { return r.instanceId; }
    static void SetInstanceId(TestMeshRef& r, int32_t id) { r.instanceId = id; }
};

/// A structure with a byte-sized field and a reference inside.
struct TestInner
{
    bool enabled = false;
    TestMeshRef mesh;
    static const char* GetTypeString() { return "TestInner"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    bool operator==(const TestInner&) const = default;
};

class TestBaseObject
{
public:
    static const char* GetTypeString() { return "TestBaseObject"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t m_Int = 0;
};

/// One field of every category; walks in TransferTestSupport.cpp.
class TestSample : public TestBaseObject
{
public:
    static const char* GetTypeString() { return "TestSample"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_Flag = false;
    std::string m_Name;
    uint16_t m_Short = 0;
    uint8_t m_Byte = 0;
    float m_Float = 0;
    double m_Double = 0;
    uint64_t m_Big = 0;
    dynamic_array<float> m_Floats;
    std::vector<std::string> m_Names;
    TestMeshRef m_Mesh;
    std::vector<std::pair<int32_t, TestMeshRef>> m_Pairs;
    Vector3f m_Position;
    Quaternionf m_Rotation;
    std::vector<Vector3f> m_Points;
    TestInner m_Inner;
    std::vector<uint8_t> m_Blob;  // typeless
};

bool operator==(const TestSample& a, const TestSample& b);
/// A sample with every field set to something other than its default.
TestSample MakeFilledSample();

/// Maps instance ids to (file id, path id) pairs from a table.
class TableConverter : public PersistentReferenceConverter
{
public:
    void Add(int32_t instanceId, SerializedReference reference) { m_Table[instanceId] = reference; }
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override;
    int32_t SerializedToInstanceId(SerializedReference reference) override;
    int calls = 0;

private:
    std::map<int32_t, SerializedReference> m_Table;
};

/// Runs TestSample's walk in the binary kinds over memory.
std::vector<uint8_t> WriteSample(TestSample& sample, uint32_t options = 0, PersistentReferenceConverter* converter = nullptr);
/// Reads bytes back; outConsumed is the position after the walk.
TestSample ReadSample(const std::vector<uint8_t>& bytes, size_t& outConsumed, uint32_t options = 0,
                      PersistentReferenceConverter* converter = nullptr);
