// The serialized layouts of Transform and Behaviour: bytes, type trees and
// the reference pass, through the transfers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Scene/TransformTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
/// Little-endian fields, in order.
struct Bytes
{
    // Each call appends and returns the object itself, so an expected layout reads as one chain in
    // field order.
    std::vector<uint8_t> v;
    Bytes& I32(int32_t value)
    {
        // Shifting the unsigned value makes the result independent of the host's byte order: 258
        // (0x102) becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    // Keeps the exact bits: 1.0f is 0x3f800000 and is appended as 00 00 80 3f.
    Bytes& F32(float value) { return I32(std::bit_cast<int32_t>(value)); }
    Bytes& U8(uint8_t value)
    {
        v.push_back(value);
        return *this;
    }
    /// Without kReadWriteFromSerializedFile a reference is (instance id, 0).
    Bytes& Ref(const Object* object) { return I32(object ? object->GetInstanceId() : 0).I32(0); }
};

/// One line per node: name, type, byte size, meta flags; children indented.
std::string Outline(const TypeTree& node, int depth = 0)
{
    // The longest 32-bit value, "0xffffffff", takes ten characters and the terminator, so 16 bytes
    // are enough.
    char flags[16];
    std::snprintf(flags, sizeof(flags), "%#x", node.m_MetaFlag);
    std::string line = std::string(size_t(depth), ' ') + node.m_Name.c_str() + " " + node.m_Type.c_str() + " " +
                       std::to_string(node.m_ByteSize) + " " + (node.m_MetaFlag ? flags : "0") + "\n";
    // A parent comes before its children and siblings keep their order, so a field that moves in
    // the layout changes the text.
    for (const TypeTree& child : node.m_Children)
        line += Outline(child, depth + 1);
    return line;
}

// A behaviour under a listed concrete class id; it takes part nowhere.
class PlainBehaviour : public Behaviour
{
public:
    // The type tree shows the name registered for this id, "MonoBehaviour". The test makes the
    // object with NewObject and not by id, since it needs this very type.
    static constexpr int kClassId = 114;
    explicit PlainBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

protected:
    // Left empty so that switching the behaviour on or off touches no update manager.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

class RecordingFunctor : public GenerateIDFunctor
{
public:
    // Handing the id back unchanged keeps the objects' references as they were while their order
    // and flags are recorded.
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override
    {
        calls.push_back({instanceId, metaFlags});
        return instanceId;
    }
    std::vector<std::pair<int32_t, uint32_t>> calls;
};

class SceneTransferTest : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
    }
};
}  // namespace

// Father "Car" with the children "Door" and "Hood"; Door has a pose.
TEST_F(SceneTransferTest, TransformWritesAndReadsFatherAndChildren)
{
    Transform& car = MakeTransform("Car");
    Transform& door = MakeTransform("Door", &car);
    Transform& hood = MakeTransform("Hood", &car);
    // The squares add up to 4 * 0.25 = 1, so this is a unit quaternion, and each part is exact in
    // binary. The comparisons below can therefore ask for equality without a tolerance.
    const Quaternionf rotation(0.5f, -0.5f, 0.5f, 0.5f);
    SetPose(door, {1, -2.5f, 3}, rotation, {2, 2, 2});

    const std::vector<uint8_t> carBytes = WriteObject(car);
    // Game object 8 bytes, pose 40, child count 4, two children 16 and father 8: 76 bytes in all.
    // Car has no father, which is written as eight zero bytes, not left out.
    EXPECT_EQ(carBytes, Bytes()
                            .Ref(car.GetGameObject())
                            .F32(0).F32(0).F32(0).F32(1)
                            .F32(0).F32(0).F32(0)
                            .F32(1).F32(1).F32(1)
                            .I32(2).Ref(&door).Ref(&hood)
                            .Ref(nullptr)
                            .v);
    const std::vector<uint8_t> doorBytes = WriteObject(door);
    // The count is written even when it is 0, and the father follows it directly: 8 + 40 + 4 + 8 =
    // 60 bytes.
    EXPECT_EQ(doorBytes, Bytes()
                             .Ref(door.GetGameObject())
                             .F32(rotation.x).F32(rotation.y).F32(rotation.z).F32(rotation.w)
                             .F32(1).F32(-2.5f).F32(3)
                             .F32(2).F32(2).F32(2)
                             .I32(0)
                             .Ref(&car)
                             .v);

    // Read into fresh transforms: the links come back as ids and resolve to
    // the same objects; the scale kind is recomputed by the read.
    Transform carCopy(kMemBaseObject);
    // The returned count has to match the size, which shows that the reader stopped exactly at the
    // end of what the writer produced.
    EXPECT_EQ(ReadObject(carCopy, carBytes), carBytes.size());
    // An ASSERT, because the two GetChild calls below need both children to be there.
    ASSERT_EQ(carCopy.GetChildCount(), 2);
    EXPECT_EQ(carCopy.GetChild(0), &door);
    EXPECT_EQ(carCopy.GetChild(1), &hood);
    EXPECT_EQ(carCopy.GetParent(), nullptr);
    EXPECT_EQ(carCopy.GetGameObject(), car.GetGameObject());

    Transform doorCopy(kMemBaseObject);
    EXPECT_EQ(ReadObject(doorCopy, doorBytes), doorBytes.size());
    EXPECT_EQ(doorCopy.GetParent(), &car);
    EXPECT_EQ(doorCopy.GetChildCount(), 0);
    EXPECT_EQ(doorCopy.GetLocalRotation(), rotation);
    EXPECT_EQ(doorCopy.GetLocalPosition(), Vector3f(1, -2.5f, 3));
    EXPECT_EQ(doorCopy.GetLocalScale(), Vector3f(2, 2, 2));
    EXPECT_EQ(doorCopy.GetLocalScaleKind(), 1);

    // Without the hierarchy links only the pose travels.
    const std::vector<uint8_t> poseOnly = WriteObject(door, kTransferSkipHierarchyLinks);
    // The game object reference is still written, then ten floats: four for the rotation, three
    // for the position and three for the scale. Child count and father, 12 bytes for Door, are
    // gone.
    EXPECT_EQ(poseOnly.size(), 8u + 40u);
    Transform poseCopy(kMemBaseObject);
    // Reader and writer must get the same flag; without it the read would look for a child count
    // after the 48 bytes.
    EXPECT_EQ(ReadObject(poseCopy, poseOnly, kTransferSkipHierarchyLinks), poseOnly.size());
    EXPECT_EQ(poseCopy.GetParent(), nullptr);
    // The scale kind is not among the stored fields, so it has to be worked out on this shorter
    // path too.
    EXPECT_EQ(poseCopy.GetLocalScaleKind(), 1);
}

TEST_F(SceneTransferTest, TransformTypeTreeHasTheFieldsOfTheLayout)
{
    Transform& car = MakeTransform("Car");
    TypeTree tree;
    GenerateTypeTree(car, tree, 0);
    // The tree describes the layout, not the values: Car has no children here, yet the element
    // type "data" is listed once. Nodes whose length depends on the number of children have size
    // -1. Subnodes carry the flags of their field, and m_Father differs from m_Children by 0x40.
    EXPECT_EQ(Outline(tree),
              "Base Transform -1 0\n"
              " m_GameObject PPtr<GameObject> 8 0x10041\n"
              "  m_FileID int 4 0x10041\n"
              "  m_PathID int 4 0x10041\n"
              " m_LocalRotation Quaternionf 16 0x200800\n"
              "  x float 4 0x200800\n"
              "  y float 4 0x200800\n"
              "  z float 4 0x200800\n"
              "  w float 4 0x200800\n"
              " m_LocalPosition Vector3f 12 0x200800\n"
              "  x float 4 0x200800\n"
              "  y float 4 0x200800\n"
              "  z float 4 0x200800\n"
              " m_LocalScale Vector3f 12 0x200800\n"
              "  x float 4 0x200800\n"
              "  y float 4 0x200800\n"
              "  z float 4 0x200800\n"
              " m_Children vector -1 0x10041\n"
              "  Array Array -1 0x10041\n"
              "   size int 4 0x10041\n"
              "   data PPtr<Transform> 8 0x10041\n"
              "    m_FileID int 4 0x10041\n"
              "    m_PathID int 4 0x10041\n"
              " m_Father PPtr<Transform> 8 0x10001\n"
              "  m_FileID int 4 0x10001\n"
              "  m_PathID int 4 0x10001\n");
}

TEST_F(SceneTransferTest, TransformReferencePassVisitsChildrenThenFather)
{
    Transform& car = MakeTransform("Car");
    Transform& door = MakeTransform("Door", &car);
    Transform& hood = MakeTransform("Hood", &car);
    // Gives Door a child as well as a father, so that one pass over Door shows both kinds of link.
    Transform& handle = MakeTransform("Handle", &door);
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    door.TransferRemap(transfer);
    // Just the references Door itself holds: its sibling Hood is missing, and the pass does not go
    // on into Handle or Car. The flags are those of the same fields in the type tree.
    const std::vector<std::pair<int32_t, uint32_t>> expected = {
        {door.GetGameObject()->GetInstanceId(), 0x10041},
        {handle.GetInstanceId(), 0x10041},
        {car.GetInstanceId(), 0x10001},
    };
    EXPECT_EQ(functor.calls, expected);
    (void)hood;
}

TEST_F(SceneTransferTest, BehaviourLayout)
{
    Vorna::GameObject& gameObject = *MakeGameObject("Holder");
    auto* behaviour = NewObject<PlainBehaviour>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*behaviour);
    gameObject.AttachComponent(*behaviour);

    TypeTree tree;
    GenerateTypeTree(*behaviour, tree, 0);
    // Size 9 is the 8-byte reference plus the one-byte flag. The padding is not counted here,
    // although the written object takes 12 bytes.
    EXPECT_EQ(Outline(tree),
              "Base MonoBehaviour 9 0x8000\n"
              " m_GameObject PPtr<GameObject> 8 0x10041\n"
              "  m_FileID int 4 0x10041\n"
              "  m_PathID int 4 0x10041\n"
              " m_Enabled UInt8 1 0x4101\n");

    // The flag and three zero bytes of padding; the reader skips them.
    behaviour->SetEnabled(false);
    const std::vector<uint8_t> bytes = WriteObject(*behaviour);
    EXPECT_EQ(bytes, Bytes().Ref(&gameObject).U8(0).U8(0).U8(0).U8(0).v);
    struct Case
    {
        uint8_t stored;
        bool enabled;
    };
    // 7 stands for a stored byte that is neither 0 nor 1: it reads as enabled, and the field then
    // holds 1.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{7, true}})
    {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.stored));
        PlainBehaviour copy(kMemBaseObject);
        // The padding is filled with 0xee to show that its content is ignored. If the flag were
        // read wider than one byte, the stored 0 would come out as enabled.
        std::vector<uint8_t> data = Bytes().Ref(&gameObject).U8(c.stored).U8(0xee).U8(0xee).U8(0xee).v;
        // All 12 bytes must be consumed, so the three after the flag count as read.
        EXPECT_EQ(ReadObject(copy, data), data.size());
        EXPECT_EQ(copy.GetEnabled(), c.enabled);
        EXPECT_EQ(copy.EnabledField(), c.enabled ? 1 : 0) << "the flag stays 0 or 1";
        EXPECT_EQ(copy.GetGameObject(), &gameObject);
    }

    // The reference pass sees only the game object.
    RecordingFunctor functor;
    // A new transfer and functor, so the list holds the calls of this pass alone.
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    behaviour->TransferRemap(remap);
    EXPECT_EQ(functor.calls, (std::vector<std::pair<int32_t, uint32_t>>{{gameObject.GetInstanceId(), 0x10041}}));
}
