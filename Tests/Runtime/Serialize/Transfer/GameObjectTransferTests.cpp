/*
 * Checks how game objects, components and transforms are serialized, by running one small scene
 * through writing, reading, reference remapping and type-tree building. The fixture builds a fresh
 * scene for each test. Tests then write an object to bytes, compare them with bytes built by hand
 * or read them into a new stack object, and look at the links that come out. Links travel as
 * instance ids, so a copy finds its targets through the object registry, and those targets must be
 * registered and alive while the copy is used. The option flags passed to a walk decide which
 * links take part, and reading must use the same flags as writing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
/// A component class without a walk of its own: it runs Component's.
class TestMeshFilter : public Component
{
    // The class name given here reappears as the type of the root node, "Base MeshFilter", in the
    // type-tree outlines below.
    VORNA_OBJECT_CLASS(MeshFilter, 33)
public:
    explicit TestMeshFilter(int label) : Component(label) {}
};

/// Little-endian bytes, built field by field.
struct Bytes
{
    // Filled strictly in call order, so a chain of calls reads like the layout it describes; the
    // tables take the finished vector through this member.
    std::vector<uint8_t> v;
    Bytes& I32(int32_t value)
    {
        // The value is made unsigned before shifting, so negative ids give their two's complement
        // bytes. For example 5 becomes 05 00 00 00 and -1 becomes four FF bytes.
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t value)
    {
        v.push_back(uint8_t(value));
        v.push_back(uint8_t(value >> 8));
        return *this;
    }
    Bytes& U8(uint8_t value)
    {
        v.push_back(value);
        return *this;
    }
    Bytes& F32(float value)
    {
        uint32_t bits;
        // Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and lands as
        // 00 00 80 3F. The comparison with the written data is therefore bit-exact, with no
        // rounding tolerance.
        std::memcpy(&bits, &value, 4);
        return I32(int32_t(bits));
    }
    // The layout of a link when no file conversion is in force: the instance id, then a zero word.
    // A null object gives eight zero bytes, which is also how an empty link is written.
    Bytes& Ref(const Object* object) { return I32(object ? object->GetInstanceId() : 0).I32(0); }
    /// Count and bytes; the padding is the caller's.
    Bytes& Str(const char* text)
    {
        // The length excludes the terminator, and no terminator is stored. "Car" gives 03 00 00 00
        // 43 61 72, seven bytes, which is why callers follow it with Pad(1).
        I32(int32_t(std::strlen(text)));
        v.insert(v.end(), text, text + std::strlen(text));
        return *this;
    }
    Bytes& Pad(int count)
    {
        v.insert(v.end(), size_t(count), 0);
        return *this;
    }
    // Rotation, position and scale in walk order, 16 + 12 + 12 = 40 bytes. The quaternion's w
    // comes last.
    Bytes& Pose(const Quaternionf& q, const Vector3f& p, const Vector3f& s)
    {
        F32(q.x).F32(q.y).F32(q.z).F32(q.w);
        F32(p.x).F32(p.y).F32(p.z);
        return F32(s.x).F32(s.y).F32(s.z);
    }
};

/// Files name run-time objects by (file 1, path -id); ids it does not hold
/// are (0, 0).
class SceneFileLoader : public ObjectLoader
{
public:
    // Handles negative ids as the ones the file holds: -10 becomes file 1, path 10. Zero and
    // positive ids fall through to the default identifier, so an empty link stays empty in the
    // file.
    SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t id) override
    {
        SerializedIdentifier identifier;
        if (id < 0)
        {
            identifier.fileIndex = 1;
            identifier.localId = -id;
        }
        return identifier;
    }
    int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier) override
    {
        // The inverse of the mapping above: (1, 10) gives back -10. An identifier with another
        // file index yields id 0, an empty link.
        return identifier.fileIndex == 1 ? -identifier.localId : 0;
    }
};

/// A car with a transform and a mesh filter; two child game objects
/// ("Door" with a posed transform, "Hood"); a bare game object without
/// components; a detached mesh filter.
class GameObjectTransfer : public SerializeObjectTest
{
protected:
    // Builds the scene anew for each test, so a test may change links or names without affecting
    // the next. The message system is reset and set up again before the first game object exists.
    void SetUp() override
    {
        SerializeObjectTest::SetUp();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();

        car = MakeGameObject("Car");
        // Layer and tag get different non-zero values, so a walk that swapped or skipped one of
        // them would show up in the expected bytes.
        car->SetLayer(5);
        car->SetTag(3);
        meshFilter = Register(NewObject<TestMeshFilter>(kMemBaseObject));
        car->AttachComponent(*meshFilter);
        door = MakeGameObject("Door");
        hood = MakeGameObject("Hood");
        // The order of these two calls fixes the order of the car's children: Door is child 0 and
        // Hood child 1, which the byte, remap and round-trip tests all rely on.
        ASSERT_TRUE(door->GetTransform()->SetParent(car->GetTransform()));
        ASSERT_TRUE(hood->GetTransform()->SetParent(car->GetTransform()));
        Transform& doorTransform = *door->GetTransform();
        // These numbers are exact in binary floating point, so the tests can compare them with ==.
        // The quaternion has unit length: four squares of 0.25 add up to 1.
        doorTransform.LocalRotationField() = Quaternionf(0.5f, -0.5f, 0.5f, 0.5f);
        doorTransform.LocalPositionField() = Vector3f(1.0f, -2.5f, 3.0f);
        doorTransform.LocalScaleField() = Vector3f(2.0f, 2.0f, 0.5f);

        // Made without MakeGameObject, so it has no transform and was never activated. That is why
        // its expected bytes hold a zero component count and a zero active switch.
        bare = Vorna::CreateGameObjectFromCode("Hull");
        // Registered, so it has an instance id and can be the target of a link, but attached to
        // nothing, so its own game object link is empty.
        detached = Register(NewObject<TestMeshFilter>(kMemBaseObject));
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the base fixture is torn down while the message handler is
        // still there, and the handler goes last.
        SerializeObjectTest::TearDown();
        ReleaseMessageHandler();
    }

    template <class T>
    static T* Register(T* object)
    {
        // Gives the object its instance id. This has to happen before the object is used as a link
        // target, since a link is written as that id and found again through it.
        AllocateInstanceIdAndInsert(*object);
        return object;
    }
    // Returns a registered, active game object whose component 0 is its transform. Components
    // attached later follow it, so the car's mesh filter is component 1.
    static GameObject* MakeGameObject(const char* name)
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        gameObject->AttachComponent(*Register(NewObject<Transform>(kMemBaseObject)));
        gameObject->Activate();
        return gameObject;
    }

    GameObject* car = nullptr;
    GameObject* door = nullptr;
    GameObject* hood = nullptr;
    GameObject* bare = nullptr;
    TestMeshFilter* meshFilter = nullptr;
    TestMeshFilter* detached = nullptr;
};

// Compares each walk with bytes laid out by hand, since a round trip alone would miss a mistake
// made alike in writing and reading. The car takes 44 bytes: 4 for the count, 2 x 12 for the pairs
// of class id and link, 4 for the layer, 8 for the padded name, and 4 for tag, switch and padding.
TEST_F(GameObjectTransfer, WalksWriteTheirExactBytes)
{
    Transform* carTransform = car->GetTransform();
    Transform* doorTransform = door->GetTransform();
    // The car's transform is never posed by the fixture, so its expected bytes use the default
    // rotation and position with a scale of one.
    const Quaternionf identity;
    const Vector3f zero, one(1.0f, 1.0f, 1.0f);
    struct Case
    {
        const char* name;
        Object* object;
        uint32_t options;
        std::vector<uint8_t> bytes;
    };
    // The two options drop different links. A whole-object copy leaves out the component's link to
    // its game object and the game object's component list, yet a transform still writes its
    // children and father. Skipping hierarchy links does the opposite: the game object link stays,
    // while children and father go, including the child count.
    const Case cases[] = {
        {"component", meshFilter, 0, Bytes().Ref(car).v},
        {"detached component", detached, 0, Bytes().Ref(nullptr).v},
        {"component, whole-object copy", meshFilter, kPerformWholeObjectCopy, {}},
        {"game object",
         car,
         0,
         Bytes()
             .I32(2)
             .I32(Transform::kClassId)
             .Ref(carTransform)
             .I32(TestMeshFilter::kClassId)
             .Ref(meshFilter)
             .I32(5)
             .Str("Car")
             .Pad(1)
             .U16(3)
             .U8(1)
             .Pad(1)
             .v},
        {"game object, whole-object copy", car, kPerformWholeObjectCopy,
         Bytes().I32(5).Str("Car").Pad(1).U16(3).U8(1).Pad(1).v},
        // A 4-byte name needs no padding; tag and switch still take 4 bytes.
        {"bare game object", bare, 0, Bytes().I32(0).I32(0).Str("Hull").U16(0).U8(0).Pad(1).v},
        {"root transform", carTransform, 0,
         Bytes().Ref(car).Pose(identity, zero, one).I32(2).Ref(doorTransform).Ref(hood->GetTransform()).Ref(nullptr).v},
        {"posed child transform", doorTransform, 0,
         Bytes()
             .Ref(door)
             .Pose(Quaternionf(0.5f, -0.5f, 0.5f, 0.5f), Vector3f(1.0f, -2.5f, 3.0f), Vector3f(2.0f, 2.0f, 0.5f))
             .I32(0)
             .Ref(carTransform)
             .v},
        {"transform without hierarchy links", doorTransform, kTransferSkipHierarchyLinks,
         Bytes()
             .Ref(door)
             .Pose(Quaternionf(0.5f, -0.5f, 0.5f, 0.5f), Vector3f(1.0f, -2.5f, 3.0f), Vector3f(2.0f, 2.0f, 0.5f))
             .v},
        {"transform, whole-object copy", carTransform, kPerformWholeObjectCopy,
         Bytes().Pose(identity, zero, one).I32(2).Ref(doorTransform).Ref(hood->GetTransform()).Ref(nullptr).v},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteObject(*c.object, c.options), c.bytes);
    }
}

TEST_F(GameObjectTransfer, FileReferencesAreConvertedThroughTheObjectModel)
{
    SceneFileLoader loader;
    SetObjectLoader(&loader);
    Transform* carTransform = car->GetTransform();
    // Expected form of a converted link: file index 1, then the negated id, as SceneFileLoader
    // maps it. It returns the builder so that the next field can be chained on.
    const auto fileRef = [](Bytes& b, const Object* o) -> Bytes& { return b.I32(1).I32(-o->GetInstanceId()); };

    Bytes expected;
    expected.I32(2).I32(Transform::kClassId);
    fileRef(expected, carTransform).I32(TestMeshFilter::kClassId);
    fileRef(expected, meshFilter).I32(5).Str("Car").Pad(1).U16(3).U8(1).Pad(1);
    // With this option the links differ from the plain layout while every other field, the
    // component class ids included, keeps its bytes.
    const std::vector<uint8_t> bytes = WriteObject(*car, kReadWriteFromSerializedFile);
    EXPECT_EQ(bytes, expected.v);

    GameObject copy(kMemBaseObject);
    // Reading must use up all bytes and turn (1, path) back into the run-time id. The lookups that
    // follow compare object addresses, so they prove the links lead to the original components and
    // not to copies.
    EXPECT_EQ(ReadObject(copy, bytes, kReadWriteFromSerializedFile), bytes.size());
    EXPECT_EQ(copy.GetComponentAt(0), carTransform);
    EXPECT_EQ(copy.GetComponentAt(1), meshFilter);

    Transform doorCopy(kMemBaseObject);
    const std::vector<uint8_t> doorBytes = WriteObject(*door->GetTransform(), kReadWriteFromSerializedFile);
    ReadObject(doorCopy, doorBytes, kReadWriteFromSerializedFile);
    EXPECT_EQ(doorCopy.GetParent(), carTransform);
    EXPECT_EQ(doorCopy.GetGameObject(), door);
    // The loader is a local variable, so the object model must let go of it before this function
    // ends. The checks above are EXPECTs, which do not return early, so this line is reached even
    // when one fails.
    SetObjectLoader(nullptr);
}

// Write, read into a fresh object, and the copy holds the same fields and
// links that resolve to the same objects; writing the copy gives the same
// bytes again.
TEST_F(GameObjectTransfer, RoundTripsThroughEveryWalk)
{
    Transform* carTransform = car->GetTransform();
    Transform* doorTransform = door->GetTransform();
    Transform* hoodTransform = hood->GetTransform();

    {
        const std::vector<uint8_t> bytes = WriteObject(*car);
        GameObject copy(kMemBaseObject);
        // A leftover name proves that the read replaces the name rather than finding the right one
        // already there.
        copy.SetName("stale");
        EXPECT_EQ(ReadObject(copy, bytes), bytes.size());
        EXPECT_STREQ(copy.GetName(), "Car");
        EXPECT_EQ(copy.GetLayer(), 5u);
        EXPECT_EQ(copy.GetTag(), 3);
        EXPECT_TRUE(copy.IsSelfActive());
        // An ASSERT, because the lines below index into the list and would be meaningless with
        // fewer than two components.
        ASSERT_EQ(copy.GetComponentCount(), 2);
        EXPECT_EQ(copy.GetComponentClassIdAt(0), Transform::kClassId);
        EXPECT_EQ(copy.GetComponentClassIdAt(1), TestMeshFilter::kClassId);
        // Read links are ids until first use.
        EXPECT_FALSE(copy.GetComponentPairs()[0].component.IsResolved());
        EXPECT_EQ(copy.GetComponentAt(0), carTransform);
        EXPECT_EQ(copy.GetComponentAt(1), meshFilter);
        // GetComponentAt has used both links by now, and they still write the same ids: resolving
        // a link does not change its stored form.
        EXPECT_EQ(WriteObject(copy), bytes);
    }
    {
        const std::vector<uint8_t> bytes = WriteObject(*meshFilter);
        TestMeshFilter copy(kMemBaseObject);
        EXPECT_EQ(ReadObject(copy, bytes), bytes.size());
        // Has to come before GetGameObject, which follows the link and so would resolve it.
        EXPECT_FALSE(copy.GetGameObjectReference().IsResolved());
        EXPECT_EQ(copy.GetGameObject(), car);
        // The copy was never given a name; a component answers with the name of the game object it
        // is linked to.
        EXPECT_STREQ(copy.GetName(), "Car");
    }
    {
        const std::vector<uint8_t> bytes = WriteObject(*carTransform);
        Transform copy(kMemBaseObject);
        EXPECT_EQ(ReadObject(copy, bytes), bytes.size());
        EXPECT_EQ(copy.GetGameObject(), car);
        ASSERT_EQ(copy.GetChildCount(), 2);
        EXPECT_EQ(copy.GetChild(0), doorTransform);
        EXPECT_EQ(copy.GetChild(1), hoodTransform);
        // The car has no parent, so the eight zero bytes at the end of its data must come back as
        // an empty link rather than fail to resolve.
        EXPECT_EQ(copy.GetParent(), nullptr);
        EXPECT_EQ(WriteObject(copy), bytes);
    }
    {
        const std::vector<uint8_t> bytes = WriteObject(*doorTransform);
        Transform copy(kMemBaseObject);
        EXPECT_EQ(ReadObject(copy, bytes), bytes.size());
        EXPECT_EQ(copy.GetParent(), carTransform);
        EXPECT_EQ(copy.GetChildCount(), 0);
        // One value from each of rotation, position and scale is checked by name; comparing the
        // rewritten bytes below covers the rest.
        EXPECT_EQ(copy.LocalRotationField().y, -0.5f);
        EXPECT_EQ(copy.LocalPositionField().y, -2.5f);
        EXPECT_EQ(copy.LocalScaleField().z, 0.5f);
        EXPECT_EQ(WriteObject(copy), bytes);
    }
}

// The gated fields are left out of a read as of a write: the destination
// keeps its own.
TEST_F(GameObjectTransfer, GatedFieldsOfTheDestinationAreLeftAlone)
{
    {
        TestMeshFilter copy(kMemBaseObject);
        // Starts with a link to a different game object than the source's. If the read touched the
        // field, the copy would point at the car or at nothing.
        copy.GetGameObjectReference().SetObject(door);
        const std::vector<uint8_t> bytes = WriteObject(*meshFilter, kPerformWholeObjectCopy);
        // The gated component has no fields left, so the data is empty and zero bytes are
        // consumed.
        EXPECT_EQ(ReadObject(copy, bytes, kPerformWholeObjectCopy), 0u);
        EXPECT_EQ(copy.GetGameObject(), door);
    }
    {
        GameObject copy(kMemBaseObject);
        // The source has two components and this list has one, so a count of 1 after the read
        // shows that the list was neither replaced nor appended to.
        copy.GetComponentPairs().PushBack({TestMeshFilter::kClassId, TaggedReference(detached)});
        const std::vector<uint8_t> bytes = WriteObject(*car, kPerformWholeObjectCopy);
        EXPECT_EQ(ReadObject(copy, bytes, kPerformWholeObjectCopy), bytes.size());
        EXPECT_STREQ(copy.GetName(), "Car");
        ASSERT_EQ(copy.GetComponentCount(), 1);
        EXPECT_EQ(copy.GetComponentAt(0), detached);
    }
    {
        Transform copy(kMemBaseObject);
        copy.GetChildrenReferences().PushBack(TaggedReference(hood->GetTransform()));
        const std::vector<uint8_t> bytes = WriteObject(*door->GetTransform(), kTransferSkipHierarchyLinks);
        EXPECT_EQ(ReadObject(copy, bytes, kTransferSkipHierarchyLinks), bytes.size());
        EXPECT_EQ(copy.LocalPositionField().x, 1.0f);
        // The game object link is not gated by this option and is therefore read, whereas the
        // father stays empty although the door does have a parent.
        EXPECT_EQ(copy.GetGameObject(), door);
        EXPECT_EQ(copy.GetParent(), nullptr);
        ASSERT_EQ(copy.GetChildCount(), 1);
        EXPECT_EQ(copy.GetChild(0), hood->GetTransform());
    }
}

/// Records (instance id, meta flags) of every reference and answers id + 1000.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override
    {
        seen.push_back({instanceId, metaFlags});
        // Id 0 stays 0, so an empty link remains empty after a write-back instead of becoming a
        // link to the made-up id 1000.
        return instanceId == 0 ? 0 : instanceId + 1000;
    }
    struct Visit
    {
        int32_t id;
        uint32_t flags;
        // Lets EXPECT_EQ compare whole vectors of visits, which checks ids, flags and visiting
        // order at once.
        bool operator==(const Visit&) const = default;
    };
    // In visiting order, empty links included with id 0.
    std::vector<Visit> seen;
};

// Runs the reference pass over one object and returns what the functor was asked. With writeBack
// the answers replace the object's links; without it the object is left as it was. The options
// gate links in the same way as for writing.
std::vector<RecordingFunctor::Visit> Remap(Object& object, uint32_t options, bool writeBack)
{
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(options, writeBack);
    transfer.SetGenerateIDFunctor(&functor);
    object.TransferRemap(transfer);
    return functor.seen;
}

// Checks that the reference pass sees the same links, in the same order, as the byte walk writes
// them. The flags matter because they tell the functor which references belong to the closure.
TEST_F(GameObjectTransfer, ReferencePassVisitsTheLinksWithTheirFlags)
{
    Transform* carTransform = car->GetTransform();
    const int32_t doorId = door->GetTransform()->GetInstanceId();
    const int32_t hoodId = hood->GetTransform()->GetInstanceId();
    using Visit = RecordingFunctor::Visit;
    struct Case
    {
        const char* name;
        Object* object;
        uint32_t options;
        std::vector<Visit> visits;
    };
    const Case cases[] = {
        {"game object", car, 0,
         {{carTransform->GetInstanceId(), kMetaClosureReference},
          {meshFilter->GetInstanceId(), kMetaClosureReference}}},
        {"game object, whole-object copy", car, kPerformWholeObjectCopy, {}},
        {"component", meshFilter, 0, {{car->GetInstanceId(), kMetaClosureReference}}},
        {"component, whole-object copy", meshFilter, kPerformWholeObjectCopy, {}},
        // Children first, then the father, which the closure does not follow.
        {"transform", carTransform, 0,
         {{car->GetInstanceId(), kMetaClosureReference},
          {doorId, kMetaClosureReference},
          {hoodId, kMetaClosureReference},
          {0, 0x10001}}},
        {"transform without hierarchy links", carTransform, kTransferSkipHierarchyLinks,
         {{car->GetInstanceId(), kMetaClosureReference}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Remap(*c.object, c.options, false), c.visits);
    }
    // The passes above ran without write-back, so the functor's answers must have been dropped.
    EXPECT_EQ(car->GetComponentAt(0), carTransform) << "no write-back: links unchanged";

    // With write-back every link holds the functor's id, unresolved.
    Remap(*carTransform, 0, true);
    // No object has to exist under the new id: the check reads the id held by the link and does
    // not follow it.
    EXPECT_EQ(carTransform->GetGameObjectReference().GetInstanceId(), car->GetInstanceId() + 1000);
    EXPECT_FALSE(carTransform->GetChildrenReferences()[1].IsResolved());
    EXPECT_EQ(carTransform->GetChildrenReferences()[1].GetInstanceId(), hoodId + 1000);
    // The father was empty, the functor answered 0 for it, and so the slot stays 0.
    EXPECT_EQ(carTransform->GetFatherReference().GetSlot(), 0u);
    Remap(*car, 0, true);
    EXPECT_EQ(car->GetComponentPairs()[1].component.GetInstanceId(), meshFilter->GetInstanceId() + 1000);
    // The class id stored beside each link is plain data, so remapping the link must leave it
    // alone.
    EXPECT_EQ(car->GetComponentClassIdAt(1), TestMeshFilter::kClassId);
    // Put the links back so that tear-down finds a consistent scene.
    carTransform->GetGameObjectReference().SetObject(car);
    // The father link needs no repair, since it was empty before the pass and still is.
    carTransform->GetChildrenReferences()[0].SetObject(door->GetTransform());
    carTransform->GetChildrenReferences()[1].SetObject(hood->GetTransform());
    car->GetComponentPairs()[0].component.SetObject(carTransform);
    car->GetComponentPairs()[1].component.SetObject(meshFilter);
}

/// One line per node: name, type, byte size, meta flags, version when not
/// 1, "[]" for array nodes; children indented by one space per level.
std::string Outline(const TypeTree& node, int depth = 0)
{
    // Large enough for any 32-bit value: "0xffffffff" and its terminator take 11 characters.
    char flags[16];
    std::snprintf(flags, sizeof(flags), "%#x", node.m_MetaFlag);
    std::string line = std::string(size_t(depth), ' ') + node.m_Name.c_str() + " " + node.m_Type.c_str() + " " +
                       std::to_string(node.m_ByteSize) + " " + (node.m_MetaFlag ? flags : "0");
    if (node.m_Version != 1)
        line += " v" + std::to_string(node.m_Version);
    if (node.m_IsArray)
        line += " []";
    line += "\n";
    // Children follow their parent in stored order, so the outline lists fields in the order the
    // walk visits them. A line such as "   size int 4 0x10041" is a node three levels down, four
    // bytes long.
    for (const TypeTree& child : node.m_Children)
        line += Outline(child, depth + 1);
    return line;
}

// Pins down the whole tree for each class and option. The options must remove the same fields here
// as they do from the bytes, or a reader guided by the tree would lose its place.
TEST_F(GameObjectTransfer, TypeTreeShapes)
{
    struct Case
    {
        const char* name;
        Object* object;
        uint32_t options;
        const char* outline;
    };
    // A node of variable length has size -1, and so have the nodes above it; a fixed one is the
    // sum of its parts, as the pair's 4 + 8 = 12. The flags of a link or a vector field pass down
    // to its members. 0x4000 marks a node followed by alignment, and 0x8000 a node with such a
    // node below it. The father's 0x10001 lacks the 0x40 that the other links carry.
    const Case cases[] = {
        {"game object", car, 0,
         "Base GameObject -1 0x8000 v4\n"
         " m_Component vector -1 0x10041\n"
         "  Array Array -1 0x10041 []\n"
         "   size int 4 0x10041\n"
         "   data pair 12 0x10041\n"
         "    first int 4 0x10041\n"
         "    second PPtr<Component> 8 0x10041\n"
         "     m_FileID int 4 0x10041\n"
         "     m_PathID int 4 0x10041\n"
         " m_Layer unsigned int 4 0\n"
         " m_Name string -1 0xc000\n"
         "  Array Array -1 0x4001 []\n"
         "   size int 4 0x1\n"
         "   data char 1 0x1\n"
         " m_Tag UInt16 2 0\n"
         " m_IsActive bool 1 0x4000\n"},
        {"game object, whole-object copy", car, kPerformWholeObjectCopy,
         "Base GameObject -1 0x8000 v4\n"
         " m_Layer unsigned int 4 0\n"
         " m_Name string -1 0xc000\n"
         "  Array Array -1 0x4001 []\n"
         "   size int 4 0x1\n"
         "   data char 1 0x1\n"
         " m_Tag UInt16 2 0\n"
         " m_IsActive bool 1 0x4000\n"},
        {"component", meshFilter, 0,
         "Base MeshFilter 8 0\n"
         " m_GameObject PPtr<GameObject> 8 0x10041\n"
         "  m_FileID int 4 0x10041\n"
         "  m_PathID int 4 0x10041\n"},
        {"component, whole-object copy", meshFilter, kPerformWholeObjectCopy, "Base MeshFilter 0 0\n"},
        {"transform", car->GetTransform(), 0,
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
         "  Array Array -1 0x10041 []\n"
         "   size int 4 0x10041\n"
         "   data PPtr<Transform> 8 0x10041\n"
         "    m_FileID int 4 0x10041\n"
         "    m_PathID int 4 0x10041\n"
         " m_Father PPtr<Transform> 8 0x10001\n"
         "  m_FileID int 4 0x10001\n"
         "  m_PathID int 4 0x10001\n"},
        {"transform without hierarchy links", car->GetTransform(), kTransferSkipHierarchyLinks,
         "Base Transform 48 0\n"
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
         "  z float 4 0x200800\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TypeTree tree;
        GenerateTypeTree(*c.object, tree, c.options);
        EXPECT_EQ(Outline(tree), c.outline);
        // A fixed-size layout is exactly as long as what the walk writes.
        if (tree.m_ByteSize >= 0)
        {
            // Reached by three rows: the component with 8 bytes, its whole-object copy with 0, and
            // the transform without hierarchy links with 8 + 16 + 12 + 12 = 48.
            EXPECT_EQ(size_t(tree.m_ByteSize), WriteObject(*c.object, c.options).size());
        }
    }
}

// Fields given through a link view are recorded at the link inside the
// object, not at the view.
TEST_F(GameObjectTransfer, TypeTreeNodesPointAtTheObjectsOwnFields)
{
    Transform& transform = *door->GetTransform();
    TypeTree tree;
    GenerateTypeTree(transform, tree, 0);
    // Offsets are counted in bytes from the start of the object, so the address is taken as a byte
    // pointer.
    const auto base = reinterpret_cast<const uint8_t*>(&transform);
    struct Case
    {
        const char* path;
        const void* field;
    };
    // The expected addresses come from accessors that return references to the fields themselves.
    // A path goes down one level at each dot, so "m_LocalPosition.y" is a float within the vector.
    const Case cases[] = {
        {"m_GameObject", &transform.GetGameObjectReference()},
        {"m_LocalPosition", &transform.LocalPositionField()},
        {"m_LocalPosition.y", &transform.LocalPositionField().y},
        {"m_Children", &transform.GetChildrenReferences()},
        {"m_Father", &transform.GetFatherReference()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const TypeTree* node = FindTypeTreeByPath(tree, c.path);
        // The lookup gives null for a path that does not exist, so this is asserted before the
        // node is read.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_DirectPointer, c.field);
        EXPECT_EQ(node->m_ByteOffset, int32_t(static_cast<const uint8_t*>(c.field) - base));
    }
    // Array elements lie outside the object.
    const TypeTree* element = FindTypeTreeByPath(tree, "m_Children.Array.data");
    ASSERT_NE(element, nullptr);
    // Null and -1 mark a node without a fixed place in the object: the list's elements are
    // described once, however many there are.
    EXPECT_EQ(element->m_DirectPointer, nullptr);
    EXPECT_EQ(element->m_ByteOffset, -1);

    // Fills the same tree again for another object, so nodes found in it earlier must not be used
    // after this line.
    GenerateTypeTree(*car, tree, 0);
    const TypeTree* components = FindTypeTreeByPath(tree, "m_Component");
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->m_DirectPointer, &car->GetComponentPairs());
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Layer")->m_DirectPointer, &car->LayerField());
}

// True when no link of the object could be followed as a pointer: each is
// empty or an id that resolves on use.
bool LinksAreIdsOrEmpty(Object& object)
{
    // Looks at the state of the link without following it, because using a link resolves it and
    // would spoil the check.
    const auto ok = [](const TaggedReference& link) { return link.GetSlot() == 0 || !link.IsResolved(); };
    if (auto* gameObject = dynamic_cast<GameObject*>(&object))
    {
        for (const Vorna::ComponentPair& pair : gameObject->GetComponentPairs())
            if (!ok(pair.component))
                return false;
        return true;
    }
    // The reference form of the cast throws for an object that is neither a game object nor a
    // component, so a wrong argument fails loudly.
    auto& component = dynamic_cast<Component&>(object);
    if (!ok(component.GetGameObjectReference()))
        return false;
    // A transform is a component too, so its game object link was checked above; children and
    // father come on top.
    if (auto* transform = dynamic_cast<Transform*>(&object))
    {
        for (const TaggedReference& child : transform->GetChildrenReferences())
            if (!ok(child))
                return false;
        return ok(transform->GetFatherReference());
    }
    return true;
}

// Every cut of each walk's bytes reads with one corruption report, stays
// inside the data (ASan) and leaves lists either complete or empty.
TEST_F(GameObjectTransfer, EveryTruncationReportsOnceAndLeavesSoundObjects)
{
    struct Case
    {
        const char* name;
        Object* source;
    };
    const Case cases[] = {
        {"component", meshFilter},
        {"game object", car},
        {"root transform", car->GetTransform()},
        {"child transform", door->GetTransform()},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = WriteObject(*c.source);
        // The full length is left out, so each pass lacks at least one byte. The four objects are
        // 8, 44, 76 and 60 bytes long, which makes 188 cuts.
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(length));
            // A separate vector holding just the kept bytes, so that a read past the cut leaves
            // the allocation and ASan can see it. Passing a shorter length over the full buffer
            // would hide that.
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            // Created anew for each cut, so the count checked at the end belongs to this read
            // alone.
            LogCapture log;
            if (auto* source = dynamic_cast<GameObject*>(c.source))
            {
                GameObject copy(kMemBaseObject);
                ReadObject(copy, cut);
                EXPECT_TRUE(LinksAreIdsOrEmpty(copy));
                // A list cut in the middle must be dropped, not kept in part. With the car cut at
                // 20 bytes, the count of 2 and the first pair (bytes 4 to 15) are there but the
                // second pair is not, so one component would be wrong.
                const int count = copy.GetComponentCount();
                EXPECT_TRUE(count == 0 || count == source->GetComponentCount()) << count;
                // A name is whole or missing.
                EXPECT_TRUE(std::strcmp(copy.GetName(), "") == 0 || std::strcmp(copy.GetName(), "Car") == 0);
            }
            else if (auto* source = dynamic_cast<Transform*>(c.source))
            {
                Transform copy(kMemBaseObject);
                ReadObject(copy, cut);
                EXPECT_TRUE(LinksAreIdsOrEmpty(copy));
                const int count = copy.GetChildCount();
                EXPECT_TRUE(count == 0 || count == source->GetChildCount()) << count;
            }
            else
            {
                TestMeshFilter copy(kMemBaseObject);
                ReadObject(copy, cut);
                EXPECT_TRUE(LinksAreIdsOrEmpty(copy));
            }
            // Exactly one report, however many fields lie behind the cut: once the data has run
            // out, later fields fail silently.
            EXPECT_EQ(log.Count("is corrupted!"), 1);
        }
    }
}
}  // namespace
