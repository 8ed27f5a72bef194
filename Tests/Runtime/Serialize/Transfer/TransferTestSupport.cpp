/*
 * Runs TestSample's field walk through the binary write and read transfers over memory, so that a
 * test can turn a filled sample into bytes, read it back and compare. Each Transfer template fixes
 * the field order for both directions, so reordering calls changes the byte layout. A field added
 * to the walk also belongs in MakeFilledSample and operator==, or a round trip proves nothing
 * about it.
 */
#include "Tests/Runtime/Serialize/Transfer/TransferTestSupport.h"

#include <cstring>

#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void TestInner::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(enabled, "enabled");
    // Marks the field just walked, not the structure: the type-tree test expects 0x4040 on
    // enabled, and size 9 (1 + 8, no padding counted) for the whole.
    transfer.Align();
    transfer.Transfer(mesh, "mesh", kMetaHideInEditor);
}

template <class TransferFunction>
void TestBaseObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Int, "m_Int");
}

template <class TransferFunction>
void TestSample::Transfer(TransferFunction& transfer)
{
    // The base walk adds to the same node, so m_Int is a direct child of the root and the version
    // set next applies to the whole sample.
    TestBaseObject::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Align();
    transfer.Transfer(m_Name, "m_Name", kMetaHideInEditor);
    transfer.Align();
    transfer.Transfer(m_Short, "m_Short");
    transfer.Transfer(m_Byte, "m_Byte");
    transfer.Align();
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Big, "m_Big");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Mesh, "m_Mesh", 0x800);
    transfer.Transfer(m_Pairs, "m_Pairs", kMetaClosureReference);
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Points, "m_Points");
    transfer.Transfer(m_Inner, "m_Inner", kMetaStrongReference);
    // A read overwrites this local with the stored size, 3 for the filled sample. The resize must
    // come before data() is taken, because it can move the buffer.
    uint32_t blobSize = uint32_t(m_Blob.size());
    transfer.TransferTypelessSize(blobSize, "m_Blob");
    if constexpr (TransferFunction::kIsReading)
        m_Blob.resize(blobSize);
    transfer.TransferTypelessData(blobSize, m_Blob.data());
}

// The Transfer bodies are visible only in this .cpp, so a new class with its walk here needs its
// own line for other files to link.
VORNA_INSTANTIATE_TRANSFER(TestInner);
VORNA_INSTANTIATE_TRANSFER(TestBaseObject);
VORNA_INSTANTIATE_TRANSFER(TestSample);

bool operator==(const TestSample& a, const TestSample& b)
{
    // Compares bits, unlike the == used for m_Float: 0.0f and -0.0f differ here, and equal NaN
    // bits match. The empty check keeps a null data pointer away from memcmp.
    auto sameFloats = [](const dynamic_array<float>& x, const dynamic_array<float>& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
    };
    auto sameVector = [](const Vector3f& x, const Vector3f& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    bool pointsEqual = a.m_Points.size() == b.m_Points.size();
    for (size_t i = 0; pointsEqual && i < a.m_Points.size(); ++i)
        pointsEqual = sameVector(a.m_Points[i], b.m_Points[i]);
    return a.m_Int == b.m_Int && a.m_Flag == b.m_Flag && a.m_Name == b.m_Name && a.m_Short == b.m_Short &&
           a.m_Byte == b.m_Byte && a.m_Float == b.m_Float && a.m_Double == b.m_Double && a.m_Big == b.m_Big &&
           sameFloats(a.m_Floats, b.m_Floats) && a.m_Names == b.m_Names && a.m_Mesh == b.m_Mesh &&
           a.m_Pairs == b.m_Pairs && sameVector(a.m_Position, b.m_Position) && a.m_Rotation.x == b.m_Rotation.x &&
           a.m_Rotation.y == b.m_Rotation.y && a.m_Rotation.z == b.m_Rotation.z && a.m_Rotation.w == b.m_Rotation.w &&
           pointsEqual && a.m_Inner == b.m_Inner && a.m_Blob == b.m_Blob;
}

TestSample MakeFilledSample()
{
    TestSample s;
    s.m_Int = -123456;
    s.m_Flag = true;
    s.m_Name = "Crate";
    s.m_Short = 0xBEEF;
    s.m_Byte = 0x7F;
    s.m_Float = 1.5f;
    s.m_Double = -2.25;
    // All eight bytes differ, so a swapped or lost byte changes the value.
    s.m_Big = 0x0102030405060708ull;
    for (int i = 0; i < 70; ++i)  // 280 bytes: longer than a memory-stream block
        s.m_Floats.PushBack(float(i) * 0.5f);
    s.m_Names = {"a", "", "three", "four"};
    s.m_Mesh.instanceId = 42;
    s.m_Pairs = {{4, {44}}, {114, {46}}};
    s.m_Position = Vector3f(1, 2, 3);
    s.m_Rotation = Quaternionf(0, 0.5f, 0, 0.75f);
    s.m_Points = {Vector3f(4, 5, 6), Vector3f(-1, -2, -3)};
    s.m_Inner.enabled = true;
    s.m_Inner.mesh.instanceId = 48;
    s.m_Blob = {0xAA, 0xBB, 0xCC};
    return s;
}

SerializedReference TableConverter::InstanceIdToSerialized(int32_t instanceId)
{
    ++calls;
    auto found = m_Table.find(instanceId);
    return found == m_Table.end() ? SerializedReference() : found->second;
}

int32_t TableConverter::SerializedToInstanceId(SerializedReference reference)
{
    ++calls;
    // Ids are visited in ascending order, so the lowest one wins when several share a reference. A
    // miss returns 0.
    for (const auto& [id, stored] : m_Table)
    {
        if (stored == reference)
            return id;
    }
    return 0;
}

std::vector<uint8_t> WriteSample(TestSample& sample, uint32_t options, PersistentReferenceConverter* converter)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(options, BinaryWriteTransfer::kNoBuildTarget, converter);
    // InitWrite must precede the walk, and CompleteWriting must end it before the bytes are copied
    // out.
    transfer.GetCachedWriter().InitWrite(cacher);
    sample.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TestSample ReadSample(const std::vector<uint8_t>& bytes, size_t& outConsumed, uint32_t options,
                      PersistentReferenceConverter* converter)
{
    dynamic_array<uint8_t> source;
    source.Reserve(bytes.size());
    for (uint8_t b : bytes)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(options, converter);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    TestSample sample;
    sample.Transfer(transfer);
    // Taken after the walk, so a caller can compare it with bytes.size() to detect unread data.
    outConsumed = transfer.GetCachedReader().End();
    return sample;
}
