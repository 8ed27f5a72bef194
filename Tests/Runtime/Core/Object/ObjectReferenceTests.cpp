/*
 * Checks two ways of referring to an object by instance id. PPtr looks the object up at each
 * dereference, so it turns null once the target is destroyed and can trigger a load.
 * TaggedReference keeps either a tagged id or a plain pointer in its slot, and the first Resolve
 * replaces the id with the pointer, or with zero when nothing is found. The tests use the
 * fixture's live registry and, where loading matters, a fake loader.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Core/Object/TaggedReference.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
using ObjectReferenceTest = ObjectModelTest;

class TestAsset : public NamedObject
{
public:
    explicit TestAsset(int label) : NamedObject(label) {}
};
}  // namespace

TEST_F(ObjectReferenceTest, PPtrResolvesOnEveryUseAndYieldsNullOnceTheTargetIsGone)
{
    EditorExtension* target = NewRegistered();
    const PPtr<EditorExtension> reference(target);
    EXPECT_EQ(reference.GetInstanceId(), target->GetInstanceId());
    EXPECT_EQ(reference.Dereference(), target);
    EXPECT_EQ(static_cast<EditorExtension*>(reference), target);
    DestroySingleObject(target);
    EXPECT_EQ(reference.Dereference(), nullptr);
    EXPECT_EQ(PPtr<EditorExtension>().Dereference(), nullptr);
    EXPECT_EQ(PPtr<EditorExtension>(nullptr).GetInstanceId(), 0);
}

TEST_F(ObjectReferenceTest, PPtrToAnObjectNotLoadedYetLoadsIt)
{
    FakeLoader loader;
    loader.availableId = 12;
    SetObjectLoader(&loader);
    const auto reference = PPtr<EditorExtension>::FromInstanceId(12);
    EXPECT_TRUE(loader.loads.empty());  // nothing happens until it is used
    EditorExtension* loaded = reference.Dereference();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceId(), 12);
    EXPECT_EQ(reference.Dereference(), loaded);
    // The loader registered the object under 12, so the second dereference finds it live and does
    // not load again.
    EXPECT_EQ(loader.loads.size(), 1u);
}

TEST_F(ObjectReferenceTest, PPtrOfTheWrongClassYieldsNull)
{
    // An id read from a file may name an object of another class.
    EditorExtension* plain = NewRegistered();
    TestAsset* asset = NewObject<TestAsset>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*asset);
    EXPECT_EQ(PPtr<NamedObject>::FromInstanceId(plain->GetInstanceId()).Dereference(), nullptr);
    EXPECT_EQ(PPtr<NamedObject>(asset).Dereference(), asset);
    // A derived object passes for a reference to its base class, whereas the plain base object
    // above was refused as a NamedObject.
    EXPECT_EQ(PPtr<EditorExtension>(asset).Dereference(), asset);
    EXPECT_EQ(PPtr<Object>(plain).Dereference(), plain);
}

TEST_F(ObjectReferenceTest, TaggedReferenceResolvesOnceAndKeepsThePointer)
{
    EditorExtension* target = NewRegistered();
    const int32_t id = target->GetInstanceId();
    TaggedReference slot = TaggedReference::FromInstanceId(id);
    EXPECT_FALSE(slot.IsResolved());
    // The ids used here are even, which leaves the low bit free for the tag: with 64-bit pointers,
    // -12 becomes 0xfffffffffffffff4 and is stored as 0xfffffffffffffff5.
    EXPECT_EQ(slot.GetSlot(), uintptr_t(intptr_t(id)) | 1u);  // the id, sign-extended, tagged
    EXPECT_EQ(slot.GetInstanceId(), id);

    EXPECT_EQ(slot.Resolve(), target);
    EXPECT_TRUE(slot.IsResolved());
    EXPECT_EQ(slot.GetSlot(), reinterpret_cast<uintptr_t>(target));
    EXPECT_EQ(slot.GetInstanceId(), id);
    EXPECT_EQ(slot.ResolveAs<EditorExtension>(), target);
    EXPECT_EQ(slot.ResolveAs<NamedObject>(), nullptr);
}

TEST_F(ObjectReferenceTest, TaggedReferenceToATargetDestroyedBeforeUseResolvesToNull)
{
    EditorExtension* target = NewRegistered();
    TaggedReference slot = TaggedReference::FromInstanceId(target->GetInstanceId());
    DestroySingleObject(target);
    EXPECT_EQ(slot.Resolve(), nullptr);
    EXPECT_TRUE(slot.IsResolved());
    // A failed resolve overwrites the tagged id with zero, so the slot can no longer tell which
    // object it once named.
    EXPECT_EQ(slot.GetSlot(), 0u);
    EXPECT_EQ(slot.GetInstanceId(), 0);
}

TEST_F(ObjectReferenceTest, TaggedReferenceSlotForms)
{
    FakeLoader loader;
    loader.availableId = 0x7ffffffe;
    SetObjectLoader(&loader);
    struct Case
    {
        int32_t id;
        bool resolves;
    };
    // Extreme ids survive the round trip through the pointer-wide slot.
    const Case kCases[] = {{0, false}, {-0x7ffffffe, false}, {0x7ffffffe, true}, {-12, false}};
    // The loop must run before NewRegistered below, because that call takes -12 as the first
    // run-time id and the last case expects -12 to name nothing.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.id);
        TaggedReference slot = TaggedReference::FromInstanceId(c.id);
        EXPECT_EQ(slot.GetInstanceId(), c.id);
        // Id 0 is the null reference and counts as resolved from the start; the other ids begin in
        // tagged form.
        EXPECT_EQ(slot.IsResolved(), c.id == 0);
        Object* object = slot.Resolve();
        EXPECT_EQ(object != nullptr, c.resolves);
        EXPECT_EQ(slot.GetInstanceId(), c.resolves ? c.id : 0);
    }
    EditorExtension* target = NewRegistered();
    TaggedReference direct(target);
    EXPECT_TRUE(direct.IsResolved());
    EXPECT_EQ(direct.GetInstanceId(), target->GetInstanceId());
    EXPECT_EQ(direct.Resolve(), target);
}
