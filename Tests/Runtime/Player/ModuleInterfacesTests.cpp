// The module slots, the active colour space and the ray-cast batch helpers.
#include "Runtime/Player/ModuleInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// Every override bumps the same counter, so a count of zero shows that no call of any kind reached
// the module.
class CountingAudio : public IAudio
{
public:
    void SetPause(bool) override { ++calls; }
    void FixedUpdate() override { ++calls; }
    void Update() override { ++calls; }
    void StopVideoTextures() override { ++calls; }
    void UpdateVideoTextures() override { ++calls; }
    void PauseVideoTextures() override { ++calls; }
    int calls = 0;
};
// The slot test uses this object only for its address, so the answers are null and the releases do
// nothing.
class StubPhysics : public IPhysics
{
public:
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override { return nullptr; }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}
};
class StubRaycast : public IRaycast
{
public:
    int IntersectSegments(const RaycastSegment*, int, RaycastSegmentHit*, int, bool) override { return 0; }
    bool Raycast(const Vector3f&, const Vector3f&, float, int, RaycastModuleHit&) override { return false; }
};
class StubTerrain : public ITerrainManager
{
public:
    void CullAllTerrains(uint32_t) override {}
    void CollectTreeRenderers(dynamic_array<SceneNode>&, dynamic_array<AABB>&) override {}
};
class StubAnimation : public IAnimation {};

// The slots are global state shared by the whole process. The null checks at the start hold only
// while no earlier test leaves a module behind, and for that reason this test empties every slot
// again at its end.
TEST(ModuleInterfaces, EachSlotHoldsWhatWasSetAndIsEmptyAtStart)
{
    EXPECT_EQ(GetPhysicsModule(), nullptr);
    EXPECT_EQ(GetRaycastModule(), nullptr);
    EXPECT_EQ(GetTerrainManager(), nullptr);
    EXPECT_EQ(GetAudioModule(), nullptr);
    EXPECT_EQ(GetAnimationModule(), nullptr);

    StubPhysics physics;
    StubRaycast raycast;
    StubTerrain terrain;
    CountingAudio audio;
    StubAnimation animation;
    SetPhysicsModule(&physics);
    SetRaycastModule(&raycast);
    SetTerrainManager(&terrain);
    SetAudioModule(&audio);
    SetAnimationModule(&animation);
    // Each slot is its own: none answers another's module.
    EXPECT_EQ(GetPhysicsModule(), &physics);
    EXPECT_EQ(GetRaycastModule(), &raycast);
    EXPECT_EQ(GetTerrainManager(), &terrain);
    EXPECT_EQ(GetAudioModule(), &audio);
    EXPECT_EQ(GetAnimationModule(), &animation);

    // Replacing takes no ownership and calls nothing on the old module.
    CountingAudio other;
    SetAudioModule(&other);
    EXPECT_EQ(GetAudioModule(), &other);
    // The count belongs to the module that was replaced. It covers both its own installation and
    // its replacement, so neither step may pause or update it.
    EXPECT_EQ(audio.calls, 0);

    // The modules are locals of this test. A slot still set when the function returns would point
    // at a dead object.
    SetPhysicsModule(nullptr);
    SetRaycastModule(nullptr);
    SetTerrainManager(nullptr);
    SetAudioModule(nullptr);
    SetAnimationModule(nullptr);
    EXPECT_EQ(GetPhysicsModule(), nullptr);
    EXPECT_EQ(GetRaycastModule(), nullptr);
    EXPECT_EQ(GetTerrainManager(), nullptr);
    EXPECT_EQ(GetAudioModule(), nullptr);
    EXPECT_EQ(GetAnimationModule(), nullptr);
}

// The stubs declare no copy members of their own, so the refusal comes from the interfaces they
// derive from. A change that made one of these interfaces copyable would stop the build here.
static_assert(!std::is_copy_constructible_v<StubPhysics> && !std::is_copy_assignable_v<StubPhysics>);
static_assert(!std::is_copy_constructible_v<StubRaycast> && !std::is_copy_constructible_v<StubAnimation>);

// --- Active colour space ---

class SRGBAnswer : public GraphicsDeviceQueries
{
public:
    explicit SRGBAnswer(bool srgb) : m_SRGB(srgb) {}
    bool HasSRGBTextureSupport() const override { return m_SRGB; }

private:
    bool m_SRGB;
};

class ActiveColorSpaceTest : public PlayerSettingsFileTest
{
protected:
    void TearDown() override
    {
        // TearDown also runs when a failed ASSERT leaves the test body early, so no installed
        // answer outlasts the test.
        InstallGraphicsDeviceQueries(nullptr);
        PlayerSettingsFileTest::TearDown();
    }
};

// A stored 1 is reported only when an installed device says it supports sRGB textures. Without a
// device, or without that support, the answer falls to 0, and without settings it is -1.
TEST_F(ActiveColorSpaceTest, MinusOneWithoutSettingsAndGammaWithoutSRGB)
{
    EXPECT_EQ(GetActiveColorSpace(), -1) << "before the global settings are loaded";

    auto* settings = static_cast<PlayerSettings*>(NewObject(PlayerSettings::kClassId));
    ASSERT_NE(settings, nullptr);
    // Linear asked for, as a settings file gives it.
    settings->m_ActiveColorSpace = 1;
    SetManagerByIndex(kPlayerSettingsSlot, settings);

    const struct
    {
        const char* device;
        bool installed;
        bool srgb;
        int expected;
    } kCases[] = {
        {"no device", false, false, 0},
        {"device without sRGB", true, false, 0},
        {"device with sRGB", true, true, 1},
    };
    for (const auto& c : kCases)
    {
        // The table loop shares its EXPECT line between the rows, so the trace puts the row's name
        // into a failure message.
        SCOPED_TRACE(c.device);
        SRGBAnswer answer(c.srgb);
        // The answer object lives for one pass of the loop. It is uninstalled at the end of the
        // pass, before its destructor runs, so the global pointer never dangles.
        InstallGraphicsDeviceQueries(c.installed ? &answer : nullptr);
        EXPECT_EQ(GetActiveColorSpace(), c.expected);
        InstallGraphicsDeviceQueries(nullptr);
    }
    SetManagerByIndex(kPlayerSettingsSlot, nullptr);
    // Back to -1 after answers of 0 and 1: the result follows the slot and is not remembered from
    // an earlier call.
    EXPECT_EQ(GetActiveColorSpace(), -1);
}

// --- Segment bounds and the box test ---

TEST(RaycastBatch, SegmentBoundsHoldBothEndsOfEverySegment)
{
    // No segments is valid input, even with a null pointer. The result is the inverted box,
    // minimum at plus infinity and maximum at minus infinity, which any first point would replace
    // on both sides.
    const MinMaxAABB empty = ComputeSegmentsBounds(nullptr, 0);
    EXPECT_EQ(empty.m_Min, kInfinityVector3f);
    EXPECT_EQ(empty.m_Max, -kInfinityVector3f);
    EXPECT_TRUE(empty.IsEmpty());

    const std::vector<RaycastSegment> segments = {
        {7, Vector3f(1, 2, 3), Vector3f(-4, 5, 0)},
        {9, Vector3f(0, -6, 8), Vector3f(2, 0, -1)},
    };
    // Each axis is sorted by itself, so the start point need not be the lower corner: x runs from
    // 1 to -4 and gives -4..1, while y runs from 2 to 5 and gives 2..5. The leading 7 plays no
    // part.
    const MinMaxAABB one = ComputeSegmentsBounds(segments.data(), 1);
    EXPECT_EQ(one.m_Min, Vector3f(-4, 2, 0));
    EXPECT_EQ(one.m_Max, Vector3f(1, 5, 3));
    // The second segment lowers y to -6 and z to -1 and raises x to 2 and z to 8. The x minimum of
    // -4 and the y maximum of 5 still come from the first.
    const MinMaxAABB both = ComputeSegmentsBounds(segments.data(), segments.size());
    EXPECT_EQ(both.m_Min, Vector3f(-4, -6, -1));
    EXPECT_EQ(both.m_Max, Vector3f(2, 5, 8));
}

// Boxes are given as centre and extent. Two of them overlap when, on each axis, the distance
// between the centres is no more than the sum of the extents, with equality counted as a hit.
TEST(RaycastBatch, AnyBoxOverlapsTouchingIncluded)
{
    // The bounds span 0..2 on every axis: centre 1, extent 1.
    const MinMaxAABB bounds(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
    const AABB kApart(Vector3f(5, 1, 1), Vector3f(1, 1, 1));          // 4..6 on x
    // The centres are 2 apart on x and the extents add up to 1 + 1 = 2, the exact limit. The next
    // box is 2.001 away and must miss.
    const AABB kSharesFace(Vector3f(3, 1, 1), Vector3f(1, 1, 1));     // 2..4 on x
    const AABB kJustOff(Vector3f(3.001f, 1, 1), Vector3f(1, 1, 1));
    // Spans 0.9..1.1, so it crosses no face of the bounds. Containment has to count as overlap
    // too.
    const AABB kInside(Vector3f(1, 1, 1), Vector3f(0.1f, 0.1f, 0.1f));
    const AABB kCornerTouch(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));  // meets at the origin

    const struct
    {
        const char* name;
        std::vector<AABB> boxes;
        // Kept apart from the vector's size so that a row can hold more boxes than it passes,
        // which shows that boxes past the count are not looked at.
        size_t count;
        bool expected;
    } kCases[] = {
        {"count 0", {kSharesFace}, 0, false},
        {"one shared face", {kSharesFace}, 1, true},
        {"apart", {kApart}, 1, false},
        {"just off", {kJustOff}, 1, false},
        {"inside", {kInside}, 1, true},
        {"corner", {kCornerTouch}, 1, true},
        {"the later of several", {kApart, kJustOff, kSharesFace}, 3, true},
        {"only the first counted", {kApart, kSharesFace}, 1, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(IntersectAnyBox(bounds, c.boxes.data(), c.count), c.expected) << c.name;

    // Bounds given with min and max swapped still mean the same box.
    const MinMaxAABB swapped(Vector3f(2, 2, 2), Vector3f(0, 0, 0));
    // Swapped corners keep the centre at 1 but turn the half size into -1. Used with its sign it
    // would give a limit of -1 + 1 = 0 against a distance of 2, and the shared face would be
    // missed.
    EXPECT_TRUE(IntersectAnyBox(swapped, &kSharesFace, 1));
    EXPECT_FALSE(IntersectAnyBox(swapped, &kApart, 1));
}
}  // namespace
