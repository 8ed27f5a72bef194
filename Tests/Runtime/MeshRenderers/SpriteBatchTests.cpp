// Sprite batches, the object bounds helper and the trail renderer over the
// recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"
#include "Tests/Runtime/MeshRenderers/SpriteRendererTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"

namespace
{
// Fixture for sprite, bounds and trail tests. It registers the sprite classes on top of the base
// fixture's object model, builds small game objects and turns the recording device's log into text
// that a test can compare. Sprites handed to Keep live until TearDown, which also resets the
// process-wide state a test may have changed: the colour space override, play mode and two manager
// slots.
class SpriteRendererTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // No sprite renderer is in the player's class list: the tests
        // register their own under its id.
        RegisterClass(TestSpriteRenderer::kClassId, Renderer::kClassId, "SpriteRenderer",
                      int(sizeof(TestSpriteRenderer)), &ProduceObject<TestSpriteRenderer>, false);
        // Nor a sprite class: references resolve only to registered classes.
        RegisterClass(Sprite::kClassId, NamedObject::kClassId, Sprite::kClassName, int(sizeof(Sprite)),
                      &ProduceObject<Sprite>, false);
        // Comes after both registrations, so that the new classes are initialised with the rest.
        InitializeAllClasses();
    }
    void AddClassBindings(std::vector<ClassBinding>& bindings) override
    {
        // The base fixture collects these bindings; with them the tests can create the two
        // managers by New.
        bindings.push_back(GetTimeManagerClassBinding());
        bindings.push_back(GetDelayedCallManagerClassBinding());
    }
    void TearDown() override
    {
        // Sprites are destroyed while the object model still stands, that is, before the base
        // fixture's TearDown.
        for (Sprite* sprite : m_Sprites)
            DestroySingleObject(sprite);
        OverrideActiveColorSpace(kNoColorSpaceOverride);
        SetPlayModeActive(false);
        // The slots hold plain pointers to managers made by a test, so they are emptied before the
        // base fixture takes the objects down.
        SetManagerByIndex(kTimeManagerSlot, nullptr);
        SetManagerByIndex(kDelayedCallManagerSlot, nullptr);
        RendererTest::TearDown();
    }

    // Hands the sprite over to the fixture and returns it, so that a call can wrap the creation in
    // place. Pass each sprite once: TearDown destroys every entry, and a second entry would
    // destroy the same sprite twice.
    Sprite* Keep(Sprite* sprite)
    {
        m_Sprites.push_back(sprite);
        return sprite;
    }

    // Builds an active object with a transform and a sprite renderer. Both components are attached
    // before Activate, and the sprite is set last. A null sprite leaves the renderer's reference
    // empty, which is how the batch test gets its unresolved sprites.
    TestSpriteRenderer* MakeSpriteRenderer(Sprite* sprite, Vector3f position = Vector3f(0, 0, 0))
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("sprite");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* renderer = New<TestSpriteRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        if (sprite)
            renderer->SetSprite(PPtr<Sprite>(sprite));
        return renderer;
    }

    // Wraps a renderer as one entry of a batch run. The matrix is the identity, so the entry
    // doesn't carry the position of the renderer's transform.
    BatchInstance Item(TestSpriteRenderer* renderer)
    {
        BatchInstance item;
        item.renderer = renderer;
        item.matrix.SetIdentity();
        return item;
    }

    // The index counts of the groups drawn, from the device's log.
    std::vector<std::string> Groups() const
    {
        // A group shows up as one BeginStaticBatching with its totals, followed by one
        // DynamicBatchSprite for each sprite in it. Other calls are left out, so a change of state
        // between groups doesn't upset the comparison.
        std::vector<std::string> groups;
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "BeginStaticBatching" || call.name == "DynamicBatchSprite")
                groups.push_back(call.ToString());
        return groups;
    }

    // Sprites to destroy in TearDown, in the order they were kept.
    std::vector<Sprite*> m_Sprites;
};
}  // namespace

// --- Sprite batches ---------------------------------------------------------------------------

TEST_F(SpriteRendererTest, RunsSplitIntoGroupsOfAtMost2048Indices)
{
    // Each sprite is a quad of 4 vertices with as many indices as the case asks for. In the first
    // case 1500 + 600 = 2100 passes 2048, so the second sprite opens a new group; there 600 + 600
    // = 1200 fits, and the group starts with 8 vertices and 1200 indices. The limit is inclusive:
    // 1000 + 1048 = 2048 stays together. A sprite over the limit by itself is still drawn, in a
    // group of its own.
    const struct
    {
        const char* name;
        std::vector<uint32_t> indices;  // 0: no sprite
        std::vector<std::string> expected;
    } cases[] = {
        {"1500, 600, 600",
         {1500, 600, 600},
         {"BeginStaticBatching(13, 4, 1500, 0)", "DynamicBatchSprite(4, 1500)", "BeginStaticBatching(13, 8, 1200, 0)",
          "DynamicBatchSprite(4, 600)", "DynamicBatchSprite(4, 600)"}},
        {"a first sprite of 3000 draws alone",
         {3000, 600, 600},
         {"BeginStaticBatching(13, 4, 3000, 0)", "DynamicBatchSprite(4, 3000)", "BeginStaticBatching(13, 8, 1200, 0)",
          "DynamicBatchSprite(4, 600)", "DynamicBatchSprite(4, 600)"}},
        {"unresolved sprites add nothing",
         {0, 1000, 0, 1048, 0},
         {"BeginStaticBatching(13, 8, 2048, 0)", "DynamicBatchSprite(4, 1000)", "DynamicBatchSprite(4, 1048)"}},
        {"two unresolved draw nothing", {0, 0}, {}},
        {"exactly 2048 then one more", {2048, 6},
         {"BeginStaticBatching(13, 4, 2048, 0)", "DynamicBatchSprite(4, 2048)", "BeginStaticBatching(13, 4, 6, 0)",
          "DynamicBatchSprite(4, 6)"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<BatchInstance> items;
        for (uint32_t count : c.indices)
            items.push_back(Item(MakeSpriteRenderer(count ? Keep(NewQuadSprite(count)) : nullptr)));
        // Cleared after the renderers are built, so that the log holds the draw alone.
        m_Device->ClearLog();
        // Through the batch renderer's flush, as the render loops draw.
        InstallSpriteBatching();
        DrawSpriteBatches(items.data(), items.size(), ChannelBindings());
        EXPECT_EQ(Groups(), c.expected);
    }
    // m_Sprites holds the sprites of all the cases, including the one of 3000 indices that was
    // drawn alone; each must have been marked by its draw.
    for (Sprite* sprite : m_Sprites)
        EXPECT_TRUE(sprite->IsInUseByBatch());
    // The hook is process-wide and TearDown doesn't reset it, so the test takes it out again
    // itself.
    GetBatchRendererHooks().renderSpriteRun = nullptr;
}

TEST_F(SpriteRendererTest, ColoursAreSentLinearInLinearSpace)
{
    // In linear space red 0.5 becomes about 0.214, times 255 is 54.6, stored as 55; green 0.04
    // lies on the straight part of the sRGB curve, 0.04 / 12.92 x 255 = 0.79, stored as 1. Alpha
    // isn't converted: 0.25 x 255 = 63.75 gives 64 in both spaces.
    const ColorRGBAf color(0.5f, 0.04f, 1.0f, 0.25f);
    OverrideActiveColorSpace(1);
    EXPECT_EQ(SpriteColorToDevice(color), ColorRGBA32(55, 1, 255, 64));
    OverrideActiveColorSpace(0);
    EXPECT_EQ(SpriteColorToDevice(color), ColorRGBA32(128, 10, 255, 64));
    // Out-of-range channels clamp to 0 and 255, and a NaN must come out as 0 rather than reach the
    // integer conversion.
    EXPECT_EQ(SpriteColorToDevice(ColorRGBAf(-1.0f, 2.0f, std::nanf(""), 1.0f)), ColorRGBA32(0, 255, 0, 255));
}

// --- Object bounds ----------------------------------------------------------------------------

namespace
{
// Compares centre and extent within 1e-5. The checks are non-fatal, so one wrong box reports all
// its wrong components and the test goes on.
void ExpectBox(const AABB& box, Vector3f centre, Vector3f extent)
{
    EXPECT_NEAR(box.m_Center.x, centre.x, 1e-5f);
    EXPECT_NEAR(box.m_Center.y, centre.y, 1e-5f);
    EXPECT_NEAR(box.m_Center.z, centre.z, 1e-5f);
    EXPECT_NEAR(box.m_Extent.x, extent.x, 1e-5f);
    EXPECT_NEAR(box.m_Extent.y, extent.y, 1e-5f);
    EXPECT_NEAR(box.m_Extent.z, extent.z, 1e-5f);
}
}  // namespace

TEST_F(SpriteRendererTest, BoundsComeFromTheRendererThenTheFilterThenTheSprite)
{
    // A sprite renderer (the renderer) beside a mesh filter whose mesh has
    // other bounds.
    Sprite* sprite = Keep(NewQuadSprite(6, 1.0f));  // rect 100 x 100 at 100 pixels per unit
    TestSpriteRenderer* renderer = MakeSpriteRenderer(sprite, Vector3f(5, 0, 0));
    Vorna::GameObject& gameObject = *renderer->GetGameObject();
    auto* filter = New<MeshFilter>();
    gameObject.AttachComponent(*filter);
    Mesh* mesh = MakeMesh(4);  // x 0..3, y 0..1
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    // The sprite is 100 / 100 = 1 unit wide, so its half size is 0.5, with a fixed 0.1 in depth.
    // The mesh spans x 0 to 3, centre 1.5, which the object's position moves to 6.5. The two boxes
    // differ in centre and extent, so a result tells which source was used.
    const Vector3f spriteCentre(5, 0, 0), spriteExtent(0.5f, 0.5f, 0.1f);
    const Vector3f meshCentre(6.5f, 0.5f, 0), meshExtent(1.5f, 0.5f, 0);

    AABB box;
    ASSERT_TRUE(CalculateGameObjectWorldBounds(gameObject, box));
    ExpectBox(box, spriteCentre, spriteExtent);
    renderer->SetEnabled(false);
    ASSERT_TRUE(CalculateGameObjectWorldBounds(gameObject, box));
    ExpectBox(box, spriteCentre, spriteExtent);  // "m_Enabled" is not asked
    ASSERT_TRUE(GetGameObjectLocalBounds(gameObject, box));
    ExpectBox(box, Vector3f(0, 0, 0), spriteExtent);

    // An inactive object no longer answers through its renderer, and the filter's mesh is next in
    // line. The local box is then the mesh's own, without the object's position.
    gameObject.Deactivate(0);
    ASSERT_TRUE(CalculateGameObjectWorldBounds(gameObject, box));
    ExpectBox(box, meshCentre, meshExtent);
    ASSERT_TRUE(GetGameObjectLocalBounds(gameObject, box));
    ExpectBox(box, Vector3f(1.5f, 0.5f, 0), meshExtent);

    // Without the filter's mesh: the sprite renderer's branch.
    filter->SetSharedMesh(PPtr<Mesh>());
    ASSERT_TRUE(CalculateGameObjectWorldBounds(gameObject, box));
    ExpectBox(box, spriteCentre, spriteExtent);
    // The two helpers part here: the world box still falls back to the sprite, while the local one
    // has no such branch and reports failure.
    EXPECT_FALSE(GetGameObjectLocalBounds(gameObject, box));

    // Nothing at all: a zero box and false.
    Vorna::GameObject* bare = Vorna::CreateGameObjectFromCode("bare");
    auto* transform = New<Transform>();
    bare->AttachComponent(*transform);
    // Filled with ones first, so that a zero box afterwards shows the helper wrote it even though
    // it returned false.
    box = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_FALSE(CalculateGameObjectWorldBounds(*bare, box));
    ExpectBox(box, Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    box = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_FALSE(GetGameObjectLocalBounds(*bare, box));
    ExpectBox(box, Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    // This form returns the box alone, so a caller can't tell an object without bounds from one
    // with an empty box at the origin.
    ExpectBox(GetGameObjectWorldBounds(*bare), Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

TEST_F(SpriteRendererTest, LocalBoundsOfANonUniformlyScaledRendererAreTheMeshBox)
{
    Mesh* mesh = MakeMesh(4);
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(3, -2, 1));
    Transform& transform = TransformOf(*renderer);
    transform.SetLocalScale(Vector3f(2.0f, 1.0f, 3.0f));
    // A turn of 0.6 radians about z, as the quaternion holds the half angle. Together with the
    // uneven scale it makes the world box a poor source for the local one: the test fails if the
    // local box is derived from it.
    transform.SetLocalRotation(Quaternionf(0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f)));
    AABB box;
    ASSERT_TRUE(GetGameObjectLocalBounds(*renderer->GetGameObject(), box));
    // The scaled local box, brought back without its scale: the mesh's own.
    ExpectBox(box, mesh->GetLocalAABB().m_Center, mesh->GetLocalAABB().m_Extent);
    // Asking for the local box must leave the renderer's cached transform and bounds up to date.
    // Checked before the world query below, which could refresh them as well.
    EXPECT_FALSE(renderer->IsTransformDirty());
    EXPECT_FALSE(renderer->IsBoundsDirty());
    AABB world;
    ASSERT_TRUE(CalculateGameObjectWorldBounds(*renderer->GetGameObject(), world));
    // The half width is 1.5 x 2 x cos 0.6 + 0.5 x sin 0.6, about 2.76. Without the scale it would
    // be about 1.52, so 2 separates the two.
    EXPECT_GT(world.m_Extent.x, 2.0f) << "the world box carries the scale";
}

// --- Trails -----------------------------------------------------------------------------------

namespace
{
// The memory layout BuildTrailStrip writes through its raw output pointer: position, packed
// colour, texture coordinates. The order and types of the fields must match what the builder
// writes.
struct TrailVertex
{
    float x, y, z;
    ColorRGBA32 color;
    float u, v;
};
// 12 + 4 + 8 bytes: padding here would shift every vertex after the first.
static_assert(sizeof(TrailVertex) == 24);
}  // namespace

// Adds a trail on an active object and a time manager whose clock the tests set by hand. A test
// steps the trail through Frame or MoveTo, then inspects its points, bounds or drawn strip.
class TrailRendererTest : public SpriteRendererTest
{
protected:
    void SetUp() override
    {
        SpriteRendererTest::SetUp();
        m_Time = New<TimeManager>();
        // The manager is in its slot before the trail exists, so there is a clock from the trail's
        // first update on. The base TearDown empties the slot.
        SetManagerByIndex(kTimeManagerSlot, m_Time);
        m_Trail = New<TrailRenderer>();
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("trail");
        m_Transform = New<Transform>();
        gameObject->AttachComponent(*m_Transform);
        gameObject->AttachComponent(*m_Trail);
        gameObject->Activate();
    }

    // One frame at time t, the object moved to p first when given.
    void Frame(double t, const Vector3f* p = nullptr)
    {
        // Time and position are set before the update, because the trail stamps a new point with
        // the time and place it finds then.
        m_Time->SetTime(t);
        if (p != nullptr)
            m_Transform->SetPosition(*p);
        // Runs the trail's per-frame work, which adds a point and drops expired ones. A position
        // set without this call isn't recorded.
        Renderer::UpdatePendingSceneRegistrations();
    }
    void MoveTo(double t, Vector3f p) { Frame(t, &p); }

    TimeManager* m_Time = nullptr;
    TrailRenderer* m_Trail = nullptr;
    Transform* m_Transform = nullptr;
};

TEST_F(TrailRendererTest, ResetGivesTheDefaultsAndAnEmptyTrail)
{
    EXPECT_EQ(m_Trail->GetTime(), 5.0f);
    EXPECT_FLOAT_EQ(m_Trail->GetMinVertexDistance(), 0.1f);
    EXPECT_EQ(m_Trail->GetStartWidth(), 1.0f);
    EXPECT_EQ(m_Trail->GetEndWidth(), 1.0f);
    // The first four keys are opaque white; only the last differs, in its alpha.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_Trail->GetColor(i), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(m_Trail->GetColor(4), ColorRGBA32(255, 255, 255, 0)) << "the tail fades out";
    EXPECT_TRUE(m_Trail->GetPositions().empty());
    EXPECT_EQ(m_Trail->GetRendererType(), kRendererTrail);
}

TEST_F(TrailRendererTest, AnUnmovedTrailStaysEmptyAndDrawsNothing)
{
    // Reset marks it moved: the first update records where it stands.
    Frame(1.0);
    ASSERT_EQ(m_Trail->GetPositions().size(), 1u);
    // Three more frames end at time 4. The point of time 1 lives for 5 seconds, so it can't have
    // expired, and a count of one means that nothing was added either.
    for (double t = 2.0; t < 5.0; t += 1.0)
        Frame(t);
    EXPECT_EQ(m_Trail->GetPositions().size(), 1u);
    m_Device->ClearLog();
    // One point makes no segment, so the device must not be called at all.
    m_Trail->Render(0, ChannelBindings());
    EXPECT_TRUE(m_Device->GetLog().empty()) << m_Device->GetLogTexts().front();
    EXPECT_TRUE(m_Trail->IsInPendingList()) << "it updates again next frame";
}

TEST_F(TrailRendererTest, PointsNeedMoreThanTheMinimumDistanceAndExpireAfterTheirTime)
{
    Frame(10.0);
    ASSERT_EQ(m_Trail->GetPositions().size(), 1u);
    MoveTo(10.5, Vector3f(0.1f, 0, 0));
    EXPECT_EQ(m_Trail->GetPositions().size(), 1u) << "exactly the minimum distance adds nothing";
    // The distance is measured from the last recorded point, not from the last frame's position:
    // 0.1001 from the origin is enough, though the object moved only 0.0001 since the frame
    // before.
    MoveTo(11.0, Vector3f(0.1001f, 0, 0));
    ASSERT_EQ(m_Trail->GetPositions().size(), 2u);
    // New points go in at the front, so the oldest is at the back, where expiry takes it away.
    EXPECT_FLOAT_EQ(m_Trail->GetPositions().front().x, 0.1001f);
    EXPECT_EQ(m_Trail->GetTimes().front(), 11.0f);
    EXPECT_TRUE(m_Trail->HasStarted());

    // The point of time 10 lives through 15 and goes at the first update
    // after it.
    Frame(15.0);
    // An age of exactly 15 - 10 = 5 equals the trail's time and still counts as alive.
    EXPECT_EQ(m_Trail->GetPositions().size(), 2u);
    Frame(15.01);
    ASSERT_EQ(m_Trail->GetPositions().size(), 1u);
    EXPECT_EQ(m_Trail->GetTimes().back(), 11.0f);
    // The bounds only grew: both points and half the width around them.
    EXPECT_FLOAT_EQ(m_Trail->GetBounds().m_Min.x, -0.5f);
    EXPECT_FLOAT_EQ(m_Trail->GetBounds().m_Max.x, 0.6001f);
}

TEST_F(TrailRendererTest, ThreePointsGiveTheirHandComputedStrip)
{
    m_Trail->SetStartWidth(2.0f);
    m_Trail->SetEndWidth(1.0f);
    m_Trail->SetColor(0, ColorRGBA32(0, 0, 0, 255));
    m_Trail->SetColor(1, ColorRGBA32(100, 0, 0, 255));
    m_Trail->SetColor(2, ColorRGBA32(200, 0, 0, 255));
    m_Trail->SetColor(3, ColorRGBA32(255, 100, 0, 255));
    m_Trail->SetColor(4, ColorRGBA32(255, 200, 0, 0));
    // Points along -y, seen from the origin looking down -z (identity view):
    // the eye at the origin, the trail at z = -10.
    MoveTo(1.0, Vector3f(0, 0, -10));
    // Each step of 2 units is well over the minimum distance, so each call records one point.
    MoveTo(1.1, Vector3f(0, 2, -10));
    MoveTo(1.2, Vector3f(0, 4, -10));
    // The object moved on a little, less than the minimum distance.
    m_Transform->SetPosition(Vector3f(0, 4.05f, -10));
    // Still three: the last position was set without an update, so it only matters as the head
    // when the strip is drawn.
    ASSERT_EQ(m_Trail->GetPositions().size(), 3u);

    // Two vertices for each point, one on either side of the line. The caller provides the room.
    std::vector<TrailVertex> vertices(6);
    MinMaxAABB bounds;
    TrailStripParams params;
    params.outVertices = vertices.data();
    params.outBounds = &bounds;
    ColorRGBA32 colors[5];
    for (int i = 0; i < 5; ++i)
        colors[i] = m_Trail->GetColor(i);
    params.colors = colors;
    params.startWidth = 2.0f;
    params.endWidth = 1.0f;
    // Newest first, as the trail keeps them, but with the object's present position in place of
    // the newest recorded point.
    const Vector3f points[3] = {Vector3f(0, 4.05f, -10), Vector3f(0, 2, -10), Vector3f(0, 0, -10)};
    BuildTrailStrip(params, points, 3);
    // c x d for d along +y and c at z = -10: across is (a, b) = (10 dy, 0)
    // normalised, so the ribbon spreads along x by half the width.
    const struct
    {
        // The width runs from 2 at the head to 1 at the tail, so x is 1, 0.75 and 0.5 to either
        // side. The coordinate u is the point's index divided by 2, and v is 1 on the -x side and
        // 0 on the +x side.
        float x, y, u, v;
        ColorRGBA32 color;
    } expected[6] = {
        {-1.0f, 4.05f, 0.0f, 1.0f, ColorRGBA32(0, 0, 0, 255)},
        {1.0f, 4.05f, 0.0f, 0.0f, ColorRGBA32(0, 0, 0, 255)},
        // t = 0.5: v = 131071, key 1, fraction 255: 100 + floor(100 x 255 / 256) = 199.
        {-0.75f, 2.0f, 0.5f, 1.0f, ColorRGBA32(199, 0, 0, 255)},
        {0.75f, 2.0f, 0.5f, 0.0f, ColorRGBA32(199, 0, 0, 255)},
        // t = 1: key 3 moved 255/256 towards key 4; the alpha floors to 0.
        {-0.5f, 0.0f, 1.0f, 1.0f, ColorRGBA32(255, 199, 0, 0)},
        {0.5f, 0.0f, 1.0f, 0.0f, ColorRGBA32(255, 199, 0, 0)},
    };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vertices[size_t(i)].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(vertices[size_t(i)].y, expected[i].y, 1e-5f);
        EXPECT_EQ(vertices[size_t(i)].z, -10.0f);
        EXPECT_EQ(vertices[size_t(i)].u, expected[i].u);
        EXPECT_EQ(vertices[size_t(i)].v, expected[i].v);
        EXPECT_EQ(vertices[size_t(i)].color, expected[i].color);
    }
    // The builder's box covers the points alone: x stays 0 although the ribbon reaches from -1 to
    // 1. The width is added later, when the trail is drawn.
    EXPECT_EQ(bounds.m_Min, Vector3f(0, 0, -10));
    EXPECT_EQ(bounds.m_Max, Vector3f(0, 4.05f, -10));

    // Drawn: one strip of six vertices, the head at the object, and the
    // bounds the points' box widened by half the larger width.
    m_Device->ClearLog();
    m_Trail->Render(0, ChannelBindings());
    // Half the larger width is 1 and is added on every axis: y ends at 4.05 + 1 = 5.05 and z
    // begins at -10 - 1 = -11. The 4.05 also shows that the unrecorded head is inside the bounds.
    EXPECT_FLOAT_EQ(m_Trail->GetBounds().m_Min.x, -1.0f);
    EXPECT_FLOAT_EQ(m_Trail->GetBounds().m_Max.y, 5.05f);
    EXPECT_FLOAT_EQ(m_Trail->GetBounds().m_Min.z, -11.0f);
    // Brings the cached world box into line with the bounds from the draw: y runs from -1 to 5.05,
    // so its centre is 2.025.
    m_Trail->UpdateTransformInfo();
    EXPECT_NEAR(m_Trail->GetCachedWorldAABB().m_Center.y, 2.025f, 1e-5f);
    EXPECT_NEAR(m_Trail->GetCachedWorldAABB().m_Extent.x, 1.0f, 1e-5f);
}

TEST_F(TrailRendererTest, AZeroLengthSegmentHasZeroWidth)
{
    std::vector<TrailVertex> vertices(4);
    ColorRGBA32 colors[5];
    TrailStripParams params;
    params.outVertices = vertices.data();
    params.colors = colors;
    // Two equal points give no direction, so their cross product has no length to normalise. Both
    // side vertices must fall back on the point itself instead of turning into NaN.
    const Vector3f points[2] = {Vector3f(1, 1, -5), Vector3f(1, 1, -5)};
    BuildTrailStrip(params, points, 2);
    for (const TrailVertex& v : vertices)
    {
        EXPECT_EQ(v.x, 1.0f);
        EXPECT_EQ(v.y, 1.0f);
    }
}

TEST_F(TrailRendererTest, AutodestructDestroysThroughADelayedCallInPlayModeOnly)
{
    auto* delayed = New<DelayedCallManager>();
    SetManagerByIndex(kDelayedCallManagerSlot, delayed);
    // A process starts in play mode; this test begins outside it.
    SetPlayModeActive(false);
    m_Trail->SetAutodestruct(true);
    // The lifetime of a point, not the clock: by time 3 the two points are 2 and 1.5 seconds old,
    // both past 1.
    m_Trail->SetTime(1.0f);
    Frame(1.0);
    MoveTo(1.5, Vector3f(1, 0, 0));
    ASSERT_TRUE(m_Trail->HasStarted());
    Frame(3.0);  // both points expired: nothing left, but not playing
    EXPECT_TRUE(m_Trail->GetPositions().empty());
    EXPECT_EQ(delayed->GetQueuedCallCount(), 0u);
    SetPlayModeActive(true);
    // The trail is already empty, yet the update in play mode still queues the call. The
    // destruction is only queued and nothing here runs the queue, so m_Trail can still be used
    // below.
    Frame(3.5);
    EXPECT_EQ(delayed->GetQueuedCallCount(), 1u);

    SetPlayModeActive(false);

    // Data read with autodestruct off clears "started"; with it on, keeps it.
    m_Trail->SetAutodestruct(false);
    const std::vector<uint8_t> off = WriteObject(*m_Trail);
    m_Trail->SetAutodestruct(true);
    const std::vector<uint8_t> on = WriteObject(*m_Trail);
    // The order of the two reads matters. The data with autodestruct on is read while "started" is
    // still set from the movement above; the other read then clears it.
    ASSERT_EQ(ReadObject(*m_Trail, on), on.size());
    EXPECT_TRUE(m_Trail->HasStarted());
    ASSERT_EQ(ReadObject(*m_Trail, off), off.size());
    EXPECT_FALSE(m_Trail->HasStarted());
    EXPECT_FALSE(m_Trail->GetAutodestruct());
}

TEST_F(TrailRendererTest, TheSerializedFormEndsWithTheTrailFields)
{
    m_Trail->SetTime(2.5f);
    m_Trail->SetStartWidth(3.0f);
    m_Trail->SetEndWidth(0.5f);
    m_Trail->SetColor(1, ColorRGBA32(1, 2, 3, 4));
    m_Trail->SetMinVertexDistance(0.25f);
    m_Trail->SetAutodestruct(true);
    const std::vector<uint8_t> bytes = WriteObject(*m_Trail);
    // 4 x 4 bytes of floats, 5 x 4 of colours and 1 byte make 37. Counting from the end keeps the
    // test independent of how much the base classes write in front.
    ASSERT_GE(bytes.size(), 37u);
    // 4 floats, five colour words (red lowest), a byte, no alignment after.
    const uint8_t* tail = bytes.data() + bytes.size() - 37;
    float time = 0, start = 0, end = 0, distance = 0;
    // Copied out rather than read through a float pointer, as the tail may begin at any address.
    std::memcpy(&time, tail, 4);
    std::memcpy(&start, tail + 4, 4);
    std::memcpy(&end, tail + 8, 4);
    // The minimum distance follows the colours: 12 + 5 x 4 = 32.
    std::memcpy(&distance, tail + 32, 4);
    EXPECT_EQ(time, 2.5f);
    EXPECT_EQ(start, 3.0f);
    EXPECT_EQ(end, 0.5f);
    EXPECT_EQ(distance, 0.25f);
    // Keys 0 and 1: the untouched white, then the colour set above with red in the first byte. The
    // bytes from 28 are key 4 with its default zero alpha.
    EXPECT_EQ(std::vector<uint8_t>(tail + 12, tail + 20), (std::vector<uint8_t>{255, 255, 255, 255, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(tail + 28, tail + 32), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(tail[36], 1);

    TypeTree tree;
    GenerateTypeTree(*m_Trail, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "TrailRenderer");
    const TypeTree* colors = FindTypeTreeByPath(tree, "m_Colors");
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(std::string(colors->m_Type.c_str()), "Gradient");
    EXPECT_EQ(colors->m_MetaFlag & 0x800u, 0x800u);
    // The keys are five separate named children, not an array with a size, in line with the data,
    // which has no count before the colours.
    ASSERT_EQ(colors->m_Children.size(), 5u);
    int i = 0;
    for (const TypeTree& key : colors->m_Children)
    {
        EXPECT_EQ(std::string(key.m_Name.c_str()), "m_Color[" + std::to_string(i++) + "]");
        EXPECT_EQ(std::string(key.m_Type.c_str()), "ColorRGBA");
        EXPECT_EQ(key.m_Version, 2);
        ASSERT_EQ(key.m_Children.size(), 1u);
        const TypeTree& word = key.m_Children.front();
        EXPECT_EQ(std::string(word.m_Name.c_str()), "rgba");
        EXPECT_EQ(std::string(word.m_Type.c_str()), "unsigned int");
        EXPECT_EQ(word.m_MetaFlag & 1u, 1u);
    }
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // Guards the iterator arithmetic below. Only the last six names are compared, since the fields
    // of the base classes come before them.
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              (std::vector<std::string>{"m_Time", "m_StartWidth", "m_EndWidth", "m_Colors", "m_MinVertexDistance",
                                        "m_Autodestruct"}));
}
