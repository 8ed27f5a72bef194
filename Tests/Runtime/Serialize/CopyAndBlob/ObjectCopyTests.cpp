/*
 * Checks copying one object onto another, passing an object through a memory buffer, and
 * collecting the ids that an object refers to. The test classes send their transfer overrides into
 * one templated Transfer, so writing, reading, remapping and type tree building meet the same
 * fields in the same order. Some of them also record what ran over them. Failure cases capture the
 * log and then look at the objects or the return value. The reference tests register their
 * objects, because references are set by instance id, while the copy tests mostly use unregistered
 * objects on the stack.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/CopyAndBlob/CopyAndBlobMessages.h"
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
/// An asset with a name, a number, a text and a reference; it records the
/// options of the transfers that ran over it and its FinishLoad modes.
class CopyAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit CopyAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Runs once per walk, so the length of seenOptions counts the walks over this object.
        // CopiesTheWholeStateAndFinishesTheDestination relies on that: one entry on each side
        // means one walk over the source and one over the destination.
        seenOptions.push_back(transfer.GetOptions());
        TransferNamedObject(*this, transfer);
        transfer.Transfer(count, "m_Count");
        transfer.Transfer(text, "m_Text");
        // The reference comes last, and ReadingPastTheBufferIsReported depends on it: its cuts at
        // full - 9 and full - 1 are placed around these final 8 bytes.
        transfer.Transfer(link, "m_Link");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }
    void FinishLoad(int mode) override
    {
        NamedObject::FinishLoad(mode);
        // A list rather than a flag, so a second call would show up as an extra entry.
        finishLoadModes.push_back(mode);
    }

    int32_t count = 0;
    std::string text;
    PPtr<NamedObject> link;
    std::vector<uint32_t> seenOptions;
    std::vector<int> finishLoadModes;
};

/// Another asset class with the same fields.
class OtherAsset : public CopyAsset
{
public:
    explicit OtherAsset(int label) : CopyAsset(label) {}
    // Only the id differs from CopyAsset. Fields and walks are inherited, so when a copy between
    // the two is refused, the class is the reason and not the layout.
    int GetClassIdVirtual() const override { return 21; }
};

/// A script behaviour: which fields it serializes depends on its script
/// (fieldSet), not on its class.
class ScriptedBehaviour : public EditorExtension
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit ScriptedBehaviour(int label) : EditorExtension(label) {}
    // Says that the class id does not settle the field list. Two instances of class 114 can
    // differ: fieldSet 1 yields speed, fieldSet 2 yields speed and lives. A copy therefore has to
    // look further than equal class ids.
    bool HasInstanceLayout() const override { return true; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(speed, "speed");
        // The same condition steers writing and reading. With different fieldSet values on the two
        // sides, a reader would expect a lives value that was not written, or leave one unread.
        if (fieldSet == 2)
            transfer.Transfer(lives, "lives");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }
    void FinishLoad(int mode) override { finishLoadModes.push_back(mode); }

    // Not transferred, so a copy does not carry it over. Tests must set it on both sides before
    // copying.
    int fieldSet = 1;
    float speed = 0.0f;
    int32_t lives = 0;
    std::vector<int> finishLoadModes;
};

// Refuses every allocation, so a buffer whose label is routed here cannot get storage. Deallocate
// does nothing and Contains denies ownership, because no block ever comes from this allocator.
class FailingAllocator : public BaseAllocator
{
public:
    FailingAllocator() : BaseAllocator("failing") {}
    void* Allocate(size_t, int) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) override { return false; }
};

// Gives the object an instance id, enters it in the registry and hands the same pointer back, so
// that it can wrap a NewObject call in one expression.
template <class T>
T* Register(T* object)
{
    AllocateInstanceIdAndInsert(*object);
    return object;
}

class ObjectCopy : public SerializeObjectTest
{
};

TEST_F(ObjectCopy, CopiesTheWholeStateAndFinishesTheDestination)
{
    // Gives the link a real id to carry. The check below compares ids, so the copied reference
    // must name this same object and not a duplicate of it.
    CopyAsset* target = Register(NewObject<CopyAsset>(kMemBaseObject));
    CopyAsset source(kMemBaseObject);
    source.SetName("Crate");
    source.count = -7;
    source.text = "wooden, 2 m";
    source.link.SetInstanceId(target->GetInstanceId());

    CopyAsset destination(kMemBaseObject);
    // The destination starts with other contents, and its text is longer than the source's (26
    // characters against 11). Appending to the old text or leaving its tail behind would therefore
    // show.
    destination.SetName("stale");
    destination.text = "a longer text that must go";
    CopySerializedObject(source, destination);

    EXPECT_STREQ(destination.GetName(), "Crate");
    EXPECT_EQ(destination.count, -7);
    EXPECT_EQ(destination.text, "wooden, 2 m");
    EXPECT_EQ(destination.link.GetInstanceId(), target->GetInstanceId());
    EXPECT_EQ(source.seenOptions, std::vector<uint32_t>({kPerformWholeObjectCopy}));
    EXPECT_EQ(destination.seenOptions, std::vector<uint32_t>({kPerformWholeObjectCopy}));
    EXPECT_EQ(destination.finishLoadModes, std::vector<int>({kFinishLoadMadeAtRunTime}));
    EXPECT_TRUE(source.finishLoadModes.empty());
}

TEST_F(ObjectCopy, MismatchedLayoutsLeaveTheDestinationUntouched)
{
    struct Case
    {
        const char* name;
        Object* source;
        Object* destination;
    };
    CopyAsset asset(kMemBaseObject);
    asset.SetName("Crate");
    asset.count = 3;
    OtherAsset otherClass(kMemBaseObject);
    otherClass.SetName("kept");
    ScriptedBehaviour oneField(kMemBaseObject);
    oneField.speed = 2.5f;
    ScriptedBehaviour twoFields(kMemBaseObject);
    twoFields.fieldSet = 2;
    twoFields.speed = 9.0f;
    twoFields.lives = 3;
    // The last case swaps the objects of the second, so the source has once fewer and once more
    // fields than the destination. The speeds 2.5 and 9 differ, so a partial copy in either
    // direction would show in the checks after the loop.
    const Case cases[] = {
        {"classes differ", &asset, &otherClass},
        {"scripts serialize other fields", &oneField, &twoFields},
        {"the other way round", &twoFields, &oneField},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so one entry means exactly one message from this copy.
        LogCapture log;
        CopySerializedObject(*c.source, *c.destination);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, kCopySourceDestinationMismatch);
        EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    }
    EXPECT_STREQ(otherClass.GetName(), "kept");
    EXPECT_EQ(otherClass.count, 0);
    EXPECT_TRUE(otherClass.finishLoadModes.empty());
    EXPECT_EQ(twoFields.speed, 9.0f);
    EXPECT_EQ(twoFields.lives, 3);
    EXPECT_EQ(oneField.speed, 2.5f);
    EXPECT_TRUE(twoFields.finishLoadModes.empty());
    EXPECT_TRUE(oneField.finishLoadModes.empty());
}

TEST_F(ObjectCopy, BehavioursOfTheSameScriptCopy)
{
    ScriptedBehaviour source(kMemBaseObject);
    source.fieldSet = 2;
    source.speed = 4.0f;
    source.lives = 7;
    ScriptedBehaviour destination(kMemBaseObject);
    // Must match the source by hand. With the default of 1 the layouts would differ and the copy
    // would be refused, as in the mismatch test.
    destination.fieldSet = 2;
    LogCapture log;
    CopySerializedObject(source, destination);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(destination.speed, 4.0f);
    EXPECT_EQ(destination.lives, 7);
    EXPECT_EQ(destination.finishLoadModes, std::vector<int>({kFinishLoadMadeAtRunTime}));
}

TEST_F(ObjectCopy, WriteRoundTripsThroughABufferItEmptiesFirst)
{
    CopyAsset source(kMemBaseObject);
    source.SetName("Mesh");
    source.count = 1;
    dynamic_array<uint8_t> buffer;
    buffer.Resize(1000);  // leftovers must not survive
    ASSERT_TRUE(WriteObjectToMemory(source, buffer, 0));
    // "Mesh" (4 + 4), the count, the empty text (4), the reference (8).
    EXPECT_EQ(buffer.size(), 24u);
    // The size alone would not reveal wrong contents, so the bytes are also compared with those
    // the test helper produces for the same object.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), WriteObject(source));

    CopyAsset back(kMemBaseObject);
    EXPECT_TRUE(ReadObjectFromMemory(back, buffer, 0));
    EXPECT_STREQ(back.GetName(), "Mesh");
    EXPECT_EQ(back.count, 1);
}

TEST_F(ObjectCopy, ReadingPastTheBufferIsReported)
{
    CopyAsset source(kMemBaseObject);
    source.SetName("Crate");
    source.count = 12;
    source.text = "lid";
    dynamic_array<uint8_t> buffer;
    ASSERT_TRUE(WriteObjectToMemory(source, buffer, 0));
    const size_t full = buffer.size();
    // Cut 0 leaves nothing to read, and 5 ends one character into the name, after its 4-byte
    // length. The cut at full - 9 stops one byte short of the 8-byte reference, and full - 1 loses
    // only its last byte, so even a single missing byte must fail the read.
    for (size_t cut : {size_t(0), size_t(5), full - 9, full - 1})
    {
        SCOPED_TRACE(cut);
        dynamic_array<uint8_t> truncated;
        truncated.assign(buffer.begin(), buffer.begin() + cut);
        CopyAsset back(kMemBaseObject);
        LogCapture log;
        EXPECT_FALSE(ReadObjectFromMemory(back, truncated, 0));
        ASSERT_GE(log.Entries().size(), 2u);
        EXPECT_NE(log.Entries().front().message.find("MemoryStream"), std::string::npos)
            << "the block reader's corruption report comes first";
        EXPECT_EQ(log.Entries().back().message, kCopyErrorReadingSerializedData);
    }
}

TEST_F(ObjectCopy, AWriteThatCannotKeepItsBytesIsReported)
{
    constexpr int kLabel = kMemTerrain;
    FailingAllocator failing;
    // Only this label is rerouted. The source is made under kMemBaseObject, and the buffer below
    // is the one object given the failing label. The previous allocator is kept so that it can be
    // put back.
    BaseAllocator* previous = GetMemoryManager().SetAllocatorForLabel(kLabel, &failing);
    CopyAsset source(kMemBaseObject);
    source.SetName("Crate");
    dynamic_array<uint8_t> buffer(kLabel);
    bool written;
    std::vector<LogCapture::Entry> entries;
    {
        LogCapture log;
        written = WriteObjectToMemory(source, buffer, 0);
        // Copied out so that the checks can wait until the capture has ended and the allocator is
        // restored.
        entries = log.Entries();
    }
    // Comes before the assertions: a failing ASSERT returns from the test at once, which would
    // leave the memory manager pointing at a local allocator that no longer exists.
    GetMemoryManager().SetAllocatorForLabel(kLabel, previous);
    EXPECT_FALSE(written);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, kCopyErrorWritingSerializedData);
}

// --- Reference collection ---

/// A link of a chain: a strong reference onwards and a weak one aside.
class ChainLink : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit ChainLink(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The flag is what makes the collector follow this field. The field after it passes no
        // flag, so the id it holds is skipped.
        transfer.Transfer(next, "m_Next", kMetaStrongReference);
        transfer.Transfer(aside, "m_Aside");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    PPtr<ChainLink> next;
    PPtr<ChainLink> aside;
};

ChainLink* NewLink()
{
    return Register(NewObject<ChainLink>(kMemBaseObject));
}

// Builds the expected sets from any mix of game objects, components and links. The objects must
// still be alive, since the id is read from each of them.
std::set<int32_t> Ids(std::initializer_list<const Object*> objects)
{
    std::set<int32_t> ids;
    for (const Object* object : objects)
        ids.insert(object->GetInstanceId());
    return ids;
}

/// The message dispatch and the core walks that game objects need.
class GameObjectScene : public SerializeObjectTest
{
protected:
    // Sets up message dispatch afresh for each test: an existing handler is dropped, the
    // identifiers are initialized, then the table is built. TearDown runs the base teardown first
    // and releases the handler last, so the table still exists while the base cleans up.
    void SetUp() override
    {
        SerializeObjectTest::SetUp();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
    }
    void TearDown() override
    {
        SerializeObjectTest::TearDown();
        ReleaseMessageHandler();
    }
    // The result has one component, a registered Transform attached before Activate runs. The
    // hierarchy tests need it, because SetParent links transforms and not game objects.
    static GameObject* MakeGameObject(const char* name)
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        gameObject->AttachComponent(*Register(NewObject<Transform>(kMemBaseObject)));
        gameObject->Activate();
        return gameObject;
    }
};

using ReferenceCollection = GameObjectScene;

TEST_F(GameObjectScene, CopyingAGameObjectKeepsTheDestinationsComponents)
{
    GameObject* source = MakeGameObject("Source");
    source->SetLayer(9);
    source->SetTag(5);
    // Made without MakeGameObject, so it has no Transform. Its component count starts at 0, and a
    // copied component list would raise it.
    GameObject* destination = Vorna::CreateGameObjectFromCode("Destination");

    CopySerializedObject(*source, *destination);
    EXPECT_STREQ(destination->GetName(), "Source");
    EXPECT_EQ(destination->GetLayer(), 9u);
    EXPECT_EQ(destination->GetTag(), 5);
    EXPECT_EQ(destination->GetComponentCount(), 0) << "a whole-object copy leaves the component list out";
    EXPECT_EQ(source->GetComponentCount(), 1);
}

/// A component class that runs Component's walk.
class TestRenderer : public Component
{
    VORNA_OBJECT_CLASS(MeshFilter, 33)
public:
    explicit TestRenderer(int label) : Component(label) {}
};

TEST_F(ReferenceCollection, FollowsTheHierarchyDownwardsOnly)
{
    GameObject* car = MakeGameObject("Car");
    TestRenderer* renderer = Register(NewObject<TestRenderer>(kMemBaseObject));
    car->AttachComponent(*renderer);
    GameObject* door = MakeGameObject("Door");
    GameObject* handle = MakeGameObject("Handle");
    ASSERT_TRUE(door->GetTransform()->SetParent(car->GetTransform()));
    ASSERT_TRUE(handle->GetTransform()->SetParent(door->GetTransform()));
    MakeGameObject("Elsewhere");

    const std::set<int32_t> everything = Ids({car, car->GetTransform(), renderer, door, door->GetTransform(), handle,
                                              handle->GetTransform()});
    // Each part of the car must reach the same seven ids: the renderer leads to its game object,
    // that to its components, and the transform on to the children. Nothing links "Elsewhere" to
    // the car, so its ids must stay out.
    for (Object* start : std::initializer_list<Object*>{car, renderer, car->GetTransform()})
    {
        SCOPED_TRACE(start->GetClassName());
        std::set<int32_t> ids;
        CollectReferencedInstanceIDs(*start, ids);
        EXPECT_EQ(ids, everything);
    }

    // The father link leads upwards and is not followed.
    std::set<int32_t> ids;
    CollectReferencedInstanceIDs(*door, ids);
    EXPECT_EQ(ids, Ids({door, door->GetTransform(), handle, handle->GetTransform()}));
}

TEST_F(ReferenceCollection, SkipsWeakAndDeadReferencesAndStopsAtCycles)
{
    ChainLink* a = NewLink();
    ChainLink* b = NewLink();
    ChainLink* c = NewLink();
    ChainLink* weaklyHeld = NewLink();
    ChainLink* dead = NewLink();
    a->next.SetInstanceId(b->GetInstanceId());
    a->aside.SetInstanceId(weaklyHeld->GetInstanceId());
    b->next.SetInstanceId(c->GetInstanceId());
    c->next.SetInstanceId(a->GetInstanceId());  // back to the start
    weaklyHeld->next.SetInstanceId(dead->GetInstanceId());
    // The strong references form the ring a, b, c, a, and the walk ends when c leads back to a.
    // Only a's weak field names weaklyHeld, and dead is reachable only through weaklyHeld, so
    // neither is collected.
    std::set<int32_t> ids;
    CollectReferencedInstanceIDs(*a, ids);
    EXPECT_EQ(ids, Ids({a, b, c}));

    // Read before the destruction, because the pointer must not be used afterwards. The next field
    // of weaklyHeld still holds this id.
    const int32_t deadId = dead->GetInstanceId();
    DestroySingleObject(dead);
    ids.clear();
    CollectReferencedInstanceIDs(*weaklyHeld, ids);
    EXPECT_EQ(ids, Ids({weaklyHeld})) << "a destroyed object is neither collected nor followed";
    EXPECT_EQ(ids.count(deadId), 0u);

    // Ids already in the set are not walked again: b's chain stays out.
    ids = Ids({b});
    CollectReferencedInstanceIDs(*a, ids);
    EXPECT_EQ(ids, Ids({a, b}));
}

TEST_F(ReferenceCollection, FunctorReturnsIdsUnchangedAndFollowsOnlyStrongFlags)
{
    ChainLink* a = NewLink();
    ChainLink* b = NewLink();
    a->next.SetInstanceId(b->GetInstanceId());
    std::set<int32_t> ids;
    // Calls the functor directly, without a walk around it. Flag 0x1 is not a strong one, so
    // nothing is collected; the strong flag with an id that has no live object collects nothing
    // either. The closure flag counts as strong and brings in a together with b behind it.
    IDCollectorFunctor collector(ids);
    EXPECT_EQ(collector.GenerateID(a->GetInstanceId(), 0x1), a->GetInstanceId());
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(collector.GenerateID(-123456, kMetaStrongReference), -123456);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(collector.GenerateID(a->GetInstanceId(), kMetaClosureReference), a->GetInstanceId());
    EXPECT_EQ(ids, Ids({a, b}));
    EXPECT_EQ(a->next.GetInstanceId(), b->GetInstanceId()) << "the pass never writes back";
}

/// Links in one block of memory, registered under run-time ids: a long
/// chain without a million trips through the allocators.
class LinkArena
{
public:
    // Allocates raw storage once and constructs the links in place. They are registered in index
    // order, which the checks on the smallest and largest id rely on.
    explicit LinkArena(size_t count) : m_Memory(new Storage[count]), m_Count(count)
    {
        for (size_t i = 0; i < count; ++i)
            AllocateInstanceIdAndInsert(*new (&m_Memory[i]) ChainLink(kMemBaseObject));
    }
    // Each link leaves the registry before its lifetime ends, so the registry does not keep a
    // pointer to a destroyed link. The block itself is freed afterwards by m_Memory.
    ~LinkArena()
    {
        for (size_t i = 0; i < m_Count; ++i)
        {
            UnregisterObject(Link(i));
            Link(i).~ChainLink();
        }
    }
    // The storage is declared as bytes, so std::launder is needed to reach the ChainLink
    // constructed there. The index is not checked and must be below the count given to the
    // constructor.
    ChainLink& Link(size_t i) { return *std::launder(reinterpret_cast<ChainLink*>(&m_Memory[i])); }

private:
    struct Storage
    {
        // Sized and aligned for one ChainLink. All links share one block, so none of them may be
        // deleted on its own.
        alignas(ChainLink) unsigned char bytes[sizeof(ChainLink)];
    };
    std::unique_ptr<Storage[]> m_Memory;
    size_t m_Count;
};

// A chain as deep as this overflowed the call stack when each reference was
// followed from inside the walk that met it.
TEST_F(ReferenceCollection, AMillionLinkChainCollectsWithoutDeepRecursion)
{
    constexpr size_t kLinks = 1000000;
    LinkArena chain(kLinks);
    // Stops one short of the end: i runs from 0 to 999998, and the last link keeps an unset next,
    // which ends the chain.
    for (size_t i = 0; i + 1 < kLinks; ++i)
        chain.Link(i).next.SetInstanceId(chain.Link(i + 1).GetInstanceId());
    std::set<int32_t> ids;
    CollectReferencedInstanceIDs(chain.Link(0), ids);
    EXPECT_EQ(ids.size(), kLinks);
    // Run-time ids count down: the first link has the largest.
    EXPECT_EQ(*ids.rbegin(), chain.Link(0).GetInstanceId());
    EXPECT_EQ(*ids.begin(), chain.Link(kLinks - 1).GetInstanceId());
}
}  // namespace
