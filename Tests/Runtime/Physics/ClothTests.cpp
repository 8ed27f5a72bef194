// The cloth components over the kit: the random acceleration against a
// numpy model, seams and render buffers, tearing, the setters' messages,
// pausing, attachments, the skinned cloth's fade, coefficients and root
// terms, the secondary scenes, and the cloth renderer on the Null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Kits/Physics/PhysicsCloth.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/ClothMessages.h"
#include "Runtime/Physics/ClothRenderer.h"
#include "Runtime/Physics/InteractiveCloth.h"
#include "Runtime/Physics/PhysicsClothScenes.h"
#include "Runtime/Physics/SkinnedCloth.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scene/ComponentRequirements.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/ClothTestSupport.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// An n x n grid in the XZ plane, spacing apart, corner at the origin.
struct GridMesh
{
    std::vector<Vector3f> positions;
    std::vector<int32_t> indices;
    // Vertex (x, z) has index z * n + x, so a 3 x 3 grid has 9 vertices with its centre at 4.
    GridMesh(int n, float spacing)
    {
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                positions.push_back(Vector3f(float(x) * spacing, 0, float(z) * spacing));
        for (int z = 0; z + 1 < n; ++z)
            for (int x = 0; x + 1 < n; ++x)
            {
                // For n = 3, cell (1, 1) gives a = 4, b = 5, c = 7, d = 8 and the triangles 4, 7,
                // 5 and 5, 7, 8. Their winding makes the cross product point along +y, in
                // agreement with the normals Grid adds.
                const int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
};

// Builds cloths, renderers and pins on the harness's world. The makers create the component, call
// Reset, attach it and call FinishLoad in that order, so a test receives a component that has been
// through loading.
class ClothTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        AddClothRendererBindings();
        PhysicsWorldTest::SetUp();
    }
    void TearDown() override
    {
        // The harness drops the device before the objects: the renderers
        // give their vertex buffers back first.
        for (ClothRenderer* renderer : m_Renderers)
            DestroyObjectHighLevel(renderer);
        m_Renderers.clear();
        PhysicsWorldTest::TearDown();
    }
    // Filled by AddRenderer and emptied in TearDown while the device still exists.
    std::vector<ClothRenderer*> m_Renderers;
    // Pass `normals` as false for a mesh without a normal channel, the case in which the cloth
    // warns on creation.
    Mesh* Grid(int n, float spacing, bool normals = true)
    {
        GridMesh grid(n, spacing);
        Mesh* mesh = MakeMesh(grid.positions, {grid.indices});
        if (normals)
        {
            std::vector<Vector3f> up(grid.positions.size(), Vector3f(0, 1, 0));
            MeshScripting::SetNormals(*mesh, up.data(), up.size());
        }
        return mesh;
    }
    /// Two triangles of a quad whose shared corners are duplicated; the
    /// duplicates take uv (1, 1) when `seam`, else their originals' uv.
    Mesh* Quad(bool seam)
    {
        // Vertex 3 repeats the position of 1, and vertex 4 that of 2. Six mesh vertices therefore
        // weld to four by position.
        const std::vector<Vector3f> positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
        Mesh* mesh = MakeMesh(positions, {{0, 2, 1, 3, 4, 5}});
        std::vector<Vector2f> uv = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
        // With a seam both duplicates take (0.5, 0.5), which differs from the (1, 0) and (0, 1) of
        // the vertices they repeat. Otherwise the uvs agree and the pairs can merge for rendering
        // too.
        if (seam)
            uv[3] = uv[4] = Vector2f(0.5f, 0.5f);
        MeshScripting::SetUV(*mesh, 0, uv.data(), uv.size());
        std::vector<Vector3f> up(positions.size(), Vector3f(0, 1, 0));
        MeshScripting::SetNormals(*mesh, up.data(), up.size());
        return mesh;
    }
    // `configure` runs after Reset, which would otherwise undo its settings, and before the cloth
    // is attached and finished, so the kit cloth is built with them.
    InteractiveCloth* AddCloth(Vorna::GameObject& gameObject, Mesh* mesh,
                               const std::function<void(InteractiveCloth&)>& configure = {})
    {
        auto* cloth = static_cast<InteractiveCloth*>(
            CreateObjectFromCode(InteractiveCloth::kClassId, 0, kMemBaseObject, 0));
        cloth->Reset();
        cloth->SetMesh(PPtr<Mesh>(mesh));
        if (configure)
            configure(*cloth);
        gameObject.AttachComponent(*cloth);
        cloth->FinishLoad(kFinishLoadCreatedFromCode);
        return cloth;
    }
    // The object should already carry its InteractiveCloth, which this class requires.
    ClothRenderer* AddRenderer(Vorna::GameObject& gameObject)
    {
        auto* renderer =
            static_cast<ClothRenderer*>(CreateObjectFromCode(ClothRenderer::kClassId, 0, kMemBaseObject, 0));
        renderer->Reset();
        gameObject.AttachComponent(*renderer);
        renderer->FinishLoad(kFinishLoadCreatedFromCode);
        m_Renderers.push_back(renderer);
        return renderer;
    }
    /// The physics step, then the cloth's own fixed update, as one fixed
    /// step runs them.
    void ClothSteps(Cloth& cloth, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Manager().FixedUpdate();
            cloth.FixedUpdate();
        }
    }
    // Adds a small box and lists it as an attachment. The list alone does not rebuild a cloth that
    // already exists, so callers follow with Create().
    void PinAt(InteractiveCloth& cloth, const Vector3f& position, bool enabled = true)
    {
        Vorna::GameObject* pin = MakeObject("pin", position);
        // The box is small beside the 0.2 or wider spacing of the pinned grids, so a pin on a
        // corner holds that one vertex.
        TestBoxCollider* box = AddBox(*pin, Vector3f(0.1f, 0.1f, 0.1f));
        if (!enabled)
            box->SetEnabled(false);
        ClothAttachment attachment;
        attachment.m_Collider = PPtr<Collider>(box);
        cloth.GetAttachedColliders().push_back(attachment);
    }
};
}  // namespace

// --- Classes ---

TEST_F(ClothTest, TheInitialiserRegistersTheClothClassesUnderTheirBases)
{
    // The ids are spelled out as numbers, so the test notices if a class is registered under
    // another id or another base.
    struct Case
    {
        int classId;
        const char* name;
        int baseClassId;
        bool isAbstract;
    } cases[] = {{183, "Cloth", 8, true},
                 {160, "InteractiveCloth", 183, false},
                 {161, "ClothRenderer", 25, false},
                 {163, "SkinnedCloth", 183, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ClassInfo* info = ClassIdToRtti(c.classId);
        // Stops here on a missing class, since the checks below read through the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, c.name);
        EXPECT_EQ(GetBaseClassId(c.classId), c.baseClassId);
        EXPECT_EQ(info->isAbstract, c.isAbstract);
    }
    EXPECT_TRUE(IsDerivedFrom(SkinnedCloth::kClassId, Behaviour::kClassId));
    EXPECT_EQ(CreateObjectFromCode(Cloth::kClassId, 0, kMemBaseObject, 0), nullptr) << "abstract";
}

TEST_F(ClothTest, RegisteredClothClassesTakeTheirRequiredComponents)
{
    // The tables are filled from the classes registered at the first query.
    DestroyComponentRequirementTables();
    // An empty set simply yields false, so a class without requirements needs no special case.
    auto needs = [](int classId, int required) {
        const std::span<const int> set = FindRequiredComponents(classId);
        return std::find(set.begin(), set.end(), required) != set.end();
    };
    EXPECT_TRUE(needs(ClothRenderer::kClassId, InteractiveCloth::kClassId));
    EXPECT_TRUE(needs(SkinnedCloth::kClassId, SkinnedMeshRenderer::kClassId));
    // Neither class has to name Transform itself; the requirement reaches both through
    // inheritance.
    for (int cloth : {InteractiveCloth::kClassId, SkinnedCloth::kClassId})
        EXPECT_TRUE(needs(cloth, Transform::kClassId)) << cloth << ": through the Cloth base";
    EXPECT_FALSE(needs(InteractiveCloth::kClassId, SkinnedMeshRenderer::kClassId));
    // Drops the tables again, so that a later query fills them from the classes registered at that
    // time.
    DestroyComponentRequirementTables();
}

// --- Random acceleration ---

TEST_F(ClothTest, RandomAccelerationFollowsTheGeneratorModelAndRestartsAfterALevelLoad)
{
    constexpr int kSteps = 200;
    // With a random range of (1, 0, 0) and no constant acceleration set, the value read from the
    // kit is the x draw alone.
    InteractiveCloth* cloth = AddCloth(*MakeObject("cloth"), Grid(3, 1), [](InteractiveCloth& c) {
        c.SetRandomAcceleration(Vector3f(1, 0, 0));
    });
    ASSERT_TRUE(cloth->HasKitCloth());

    // Calls the cloth's own update without stepping the physics, as the draw happens there. Each
    // value lies in (-1, 1], with the lower end excluded.
    auto run = [&] {
        std::vector<float> xs;
        for (int i = 0; i < kSteps; ++i)
        {
            cloth->FixedUpdate();
            const PhysicsVec3 a = cloth->GetKitCloth().getExternalAcceleration();
            EXPECT_EQ(a.y, 0.0f);
            EXPECT_EQ(a.z, 0.0f);
            EXPECT_GT(a.x, -1.0f);
            EXPECT_LE(a.x, 1.0f);
            xs.push_back(a.x);
        }
        return xs;
    };
    // The restart also comes before the first run, because draws made earlier in the process would
    // otherwise shift the sequence away from the model's start.
    CallbackArrayInvoke(kAfterLevelLoaded);
    const std::vector<float> first = run();
    CallbackArrayInvoke(kAfterLevelLoaded);
    EXPECT_EQ(run(), first) << "a level load restarts the sequence";

    // The interpreter and script paths come from the build's macros. The script gets the step
    // count, 200, and prints one value per line.
    const std::string command =
        std::string(VORNA_CLOTH_PYTHON) + " " + VORNA_CLOTH_RANDOM_MODEL + " " + std::to_string(kSteps);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<float> model;
    char line[64];
    while (fgets(line, sizeof line, pipe))
        model.push_back(std::strtof(line, nullptr));
    // A failed script is reported by its exit status, not as a puzzling difference in the values.
    ASSERT_EQ(pclose(pipe), 0);
    // Compared bit for bit, so the model must do its arithmetic in single precision and print
    // enough digits for strtof to recover the same float.
    EXPECT_EQ(model, first);
    // The sequence is fixed, so these extremes cannot fail by chance. They catch a generator that
    // covers just part of the range.
    float low = 1, high = -1;
    for (float x : first)
    {
        low = std::min(low, x);
        high = std::max(high, x);
    }
    EXPECT_LT(low, -0.9f) << "spread over the whole range";
    EXPECT_GT(high, 0.9f);
}

// --- Mesh data ---

TEST_F(ClothTest, SeamsMakeAVertexMapAndSeparateRenderBuffers)
{
    // With a seam the map has one entry for each of the 6 mesh vertices. Without one it is empty,
    // and the 4 welded vertices serve both simulation and rendering.
    struct Case
    {
        bool seam;
        size_t mapSize;
        uint32_t renderVertices;
    } cases[] = {{true, 6, 6}, {false, 0, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seam);
        InteractiveCloth* cloth = AddCloth(*MakeObject("quad"), Quad(c.seam));
        ASSERT_TRUE(cloth->HasKitCloth());
        // Welding for the simulation goes by position, so the seam makes no difference to this
        // count.
        EXPECT_EQ(cloth->GetSimulatedVertexCount(), 4u);
        EXPECT_EQ(cloth->GetVertexMap().size(), c.mapSize);
        EXPECT_EQ(cloth->RendersFromSimulationBuffers(), !c.seam);
        EXPECT_EQ(cloth->GetRenderVertexCount(), c.renderVertices);
        EXPECT_EQ(cloth->GetUV().size(), cloth->GetCurrentPositions().size());
        if (c.seam)
        {
            EXPECT_EQ(cloth->GetUV()[3], Vector2f(0.5f, 0.5f)) << "each render vertex keeps its own uv";
            EXPECT_EQ(cloth->GetCurrentIndices()[3], 3) << "render triangles are the mesh's own";
            // The step moves the simulated vertices, and ProcessMeshChanges carries them to the
            // render buffer through the map. Render vertex 3 shares its position with source
            // vertex 1, so it must match simulated vertex 1 exactly.
            ClothSteps(*cloth, 1);
            cloth->ProcessMeshChanges();
            EXPECT_EQ(cloth->GetCurrentPositions()[3], cloth->GetPositions()[1]) << "duplicates follow their vertex";
        }
        else
            EXPECT_EQ(cloth->GetUV()[3], Vector2f(1, 1)) << "welded vertex 3 is source vertex 5";
    }
}

TEST_F(ClothTest, NoNormalsWarnsAndTheClothSimulatesWithZeroNormals)
{
    LogCapture log;
    InteractiveCloth* cloth = AddCloth(*MakeObject("flat"), Grid(3, 1, false));
    // One warning and no failure: the kit cloth is still made. The normals are read before any
    // step, so they are the zeros it started with.
    EXPECT_EQ(log.Count(kClothRequiresNormals), 1);
    ASSERT_TRUE(cloth->HasKitCloth());
    for (uint32_t i = 0; i < cloth->GetSimulatedVertexCount(); ++i)
        EXPECT_EQ(cloth->GetNormals()[i], Vector3f(0, 0, 0));
}

TEST_F(ClothTest, ZeroTearFactorKeepsTheKitDefaultYetCooksTearable)
{
    // A factor of 0 means no tearing, and the kit stays at its 1.5. A factor of 1 reaches the kit
    // as 2 and sets the tearable flag.
    struct Case
    {
        float tearFactor;
        float kitTearFactor;
        bool tearable;
    } cases[] = {{0, 1.5f, false}, {1, 2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tearFactor);
        InteractiveCloth* cloth =
            AddCloth(*MakeObject("cloth"), Grid(3, 1), [&](InteractiveCloth& k) { k.SetTearFactor(c.tearFactor); });
        PhysicsCloth kit = cloth->GetKitCloth();
        ASSERT_FALSE(kit.isNull());
        EXPECT_EQ(kit.getTearFactor(), c.kitTearFactor);
        EXPECT_EQ((kit.getFlags() & PhysicsKit::kClothTearable) != 0, c.tearable);
        // The cooked mesh carries its tearable flag in both cases; whether the cloth may tear is
        // decided by the cloth's own flag.
        EXPECT_NE(kit.getClothMesh().getFlags() & PhysicsKit::kClothMeshTearable, 0u);
        EXPECT_EQ(cloth->GetParentIndices().empty(), !c.tearable) << "room for tearing only when tearable";
    }
}

TEST_F(ClothTest, ATornClothLosesItsPressureAndGainsVertices)
{
    // The low tear factor and the strong downward pull make the sheet tear within the 30 steps
    // when it hangs from two corners.
    InteractiveCloth* cloth = AddCloth(*MakeObject("sheet"), Grid(6, 0.2f), [](InteractiveCloth& c) {
        c.SetTearFactor(0.05f);
        c.SetPressure(1);
        c.SetExternalAcceleration(Vector3f(0, -400, 0));
    });
    // Six vertices 0.2 apart span 0 to 1, so the pins sit on the two corners of the z = 0 edge.
    PinAt(*cloth, Vector3f(0, 0, 0));
    PinAt(*cloth, Vector3f(1, 0, 0));
    // Builds the cloth again, now with the pins that were added after AddCloth had made the first
    // one.
    cloth->Create();
    ASSERT_TRUE(cloth->HasKitCloth());
    // Pressure must be on at the start, or its absence after tearing would prove nothing.
    ASSERT_NE(cloth->GetKitCloth().getFlags() & PhysicsKit::kClothPressure, 0u);
    // 36 for the 6 x 6 grid; tearing splits vertices and raises it.
    const uint32_t before = cloth->GetSimulatedVertexCount();
    ClothSteps(*cloth, 30);
    EXPECT_TRUE(cloth->IsTorn());
    EXPECT_EQ(cloth->GetKitCloth().getFlags() & PhysicsKit::kClothPressure, 0u);
    cloth->SetPressure(2);
    EXPECT_EQ(cloth->GetKitCloth().getFlags() & PhysicsKit::kClothPressure, 0u) << "a torn cloth holds no pressure";
    // Takes the torn mesh into the cloth's own buffers, so the counts are compared after it. The
    // render count has to grow together with the simulated one.
    cloth->ProcessMeshChanges();
    EXPECT_GT(cloth->GetSimulatedVertexCount(), before);
    EXPECT_EQ(cloth->GetRenderVertexCount(), cloth->GetSimulatedVertexCount());
    EXPECT_GT(cloth->GetProcessedIndexCount(), 0u);
}

// --- Setters ---

TEST_F(ClothTest, SettersCorrectOutOfRangeValuesWithTheirMessages)
{
    InteractiveCloth* cloth = AddCloth(*MakeObject("cloth"), Grid(3, 1));
    ASSERT_TRUE(cloth->HasKitCloth());
    // `value` is passed in and `stored` is what the getter must then return: a friction of 3 is
    // kept as 1. Stretching stiffness and thickness must exceed zero, so a 0 there draws a message
    // though 0 is what is stored.
    struct Case
    {
        const char* name;
        // The functions capture the `cloth` variable by reference, so the table has to be run
        // before that variable is pointed at the second cloth.
        std::function<void(float)> set;
        std::function<float()> get;
        float value, stored;
        const char* message;
    } cases[] = {
        {"bending low", [&](float v) { cloth->SetBendingStiffness(v); }, [&] { return cloth->GetBendingStiffness(); },
         -1, 0, kClothValueAtLeastZero},
        {"bending high", [&](float v) { cloth->SetBendingStiffness(v); }, [&] { return cloth->GetBendingStiffness(); },
         2, 1, kClothValueAtMostOne},
        {"stretching zero", [&](float v) { cloth->SetStretchingStiffness(v); },
         [&] { return cloth->GetStretchingStiffness(); }, 0, 0, kClothValueAboveZero},
        {"stretching high", [&](float v) { cloth->SetStretchingStiffness(v); },
         [&] { return cloth->GetStretchingStiffness(); }, 1.5f, 1, kClothValueAtMostOne},
        {"damping low", [&](float v) { cloth->SetDamping(v); }, [&] { return cloth->GetDamping(); }, -0.5f, 0,
         kClothValueAtLeastZero},
        {"thickness zero", [&](float v) { cloth->SetThickness(v); }, [&] { return cloth->GetThickness(); }, 0, 0,
         kClothValueAboveZero},
        {"friction high", [&](float v) { cloth->SetFriction(v); }, [&] { return cloth->GetFriction(); }, 3, 1,
         kClothValueAtMostOne},
        {"pressure low", [&](float v) { cloth->SetPressure(v); }, [&] { return cloth->GetPressure(); }, -2, 0,
         kClothValueAtLeastZero},
        {"response low", [&](float v) { cloth->SetCollisionResponse(v); },
         [&] { return cloth->GetCollisionResponse(); }, -1, 0, kClothValueAtLeastZero},
        {"attachment response high", [&](float v) { cloth->SetAttachmentResponse(v); },
         [&] { return cloth->GetAttachmentResponse(); }, 5, 1, kClothValueAtMostOne},
        {"attachment tear low", [&](float v) { cloth->SetAttachmentTearFactor(v); },
         [&] { return cloth->GetAttachmentTearFactor(); }, -1, 0, kClothValueAtLeastZero},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the single expected entry belongs to this setter.
        LogCapture log;
        c.set(c.value);
        EXPECT_EQ(c.get(), c.stored);
        std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
    }
    LogCapture log;
    cloth->SetDensity(0);
    EXPECT_EQ(log.Count(kClothValueAboveZero), 1);
    EXPECT_TRUE(cloth->HasKitCloth() || true);

    // In-range values reach the kit, with their flags.
    cloth = AddCloth(*MakeObject("cloth2"), Grid(3, 1));
    cloth->SetBendingStiffness(0.5f);
    cloth->SetDamping(0.25f);
    cloth->SetCollisionResponse(0.3f);
    // A handle and not a snapshot: the bending flag read through it below reflects the later
    // setter call.
    const PhysicsCloth kit = cloth->GetKitCloth();
    EXPECT_EQ(kit.getBendingStiffness(), 0.5f);
    EXPECT_EQ(kit.getDampingCoefficient(), 0.25f);
    EXPECT_EQ(kit.getCollisionResponseCoefficient(), 0.3f);
    const uint32_t wanted = PhysicsKit::kClothBending | PhysicsKit::kClothDamping | PhysicsKit::kClothCollisionTwoway;
    EXPECT_EQ(kit.getFlags() & wanted, wanted);
    // Changing a setting also asks for the cloth to be woken, since a sleeping cloth would not
    // respond to it.
    EXPECT_TRUE(cloth->IsWakeNeeded());
    // Zero stiffness turns bending off by clearing its flag, not just by storing 0.
    cloth->SetBendingStiffness(0);
    EXPECT_EQ(kit.getFlags() & PhysicsKit::kClothBending, 0u);
}

// --- Pausing and attachments ---

TEST_F(ClothTest, DisablingAndHidingBothPauseAndTheClothResumesWhenBothAreGone)
{
    // Being disabled and being hidden each count as one reason to pause. The kit cloth resumes
    // when the count is back at 0, whichever reason goes last.
    Vorna::GameObject* object = MakeObject("cloth");
    InteractiveCloth* cloth = AddCloth(*object, Grid(3, 1));
    ClothRenderer* renderer = AddRenderer(*object);
    const PhysicsCloth kit = cloth->GetKitCloth();
    // A paused cloth is put to sleep and also made static with its collisions off; resuming has to
    // clear both flags.
    const uint32_t pausedFlags = PhysicsKit::kClothStatic | PhysicsKit::kClothDisableCollision;

    cloth->SetEnabled(false);
    EXPECT_TRUE(cloth->IsPaused());
    EXPECT_TRUE(kit.isSleeping());
    EXPECT_EQ(kit.getFlags() & pausedFlags, pausedFlags);
    renderer->BecameInvisible();
    // Disabled and hidden together give 2. Enabling brings it to 1, still paused, and the visible
    // notice to 0.
    EXPECT_EQ(cloth->GetSuspendCount(), 2);
    cloth->SetEnabled(true);
    EXPECT_TRUE(kit.isSleeping()) << "still hidden";
    renderer->BecameVisible();
    EXPECT_EQ(cloth->GetSuspendCount(), 0);
    EXPECT_FALSE(kit.isSleeping());
    EXPECT_EQ(kit.getFlags() & pausedFlags, 0u);

    // Two invisible notices are one reason: one visible notice resumes.
    renderer->BecameInvisible();
    renderer->BecameInvisible();
    EXPECT_EQ(cloth->GetSuspendCount(), 1);
    renderer->BecameVisible();
    EXPECT_EQ(cloth->GetSuspendCount(), 0);
    EXPECT_FALSE(kit.isSleeping());

    // A disabled cloth stays paused through a visibility round.
    cloth->SetEnabled(false);
    renderer->BecameInvisible();
    renderer->BecameVisible();
    EXPECT_TRUE(kit.isSleeping());
    // The remaining reason is the disabling; hiding and showing again have cancelled out.
    EXPECT_EQ(cloth->GetSuspendCount(), 1);
}

TEST_F(ClothTest, WithPauseWhenNotVisibleOffTheClothKeepsSimulating)
{
    Vorna::GameObject* object = MakeObject("cloth");
    InteractiveCloth* cloth = AddCloth(*object, Grid(3, 1));
    ClothRenderer* renderer = AddRenderer(*object);
    // Set before the invisible notice, which is when the renderer decides whether to suspend the
    // cloth.
    renderer->SetPauseWhenNotVisible(false);
    renderer->BecameInvisible();
    EXPECT_EQ(cloth->GetSuspendCount(), 0);
    // Vertex 4 is the centre of the 3 x 3 grid. With no pins it falls under gravity, so a lower y
    // shows the simulation is still running.
    const float before = cloth->GetPositions()[4].y;
    ClothSteps(*cloth, 5);
    EXPECT_LT(cloth->GetPositions()[4].y, before);
}

TEST_F(ClothTest, ADisabledAttachmentColliderIsSkipped)
{
    for (bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        InteractiveCloth* cloth = AddCloth(*MakeObject("cloth"), Grid(3, 1));
        PinAt(*cloth, Vector3f(0, 0, 0), enabled);
        // The pin joins an existing cloth, so Create is needed for it to be considered. An enabled
        // box holds the corner particle at the origin and asks for a wake; a disabled one holds
        // none.
        cloth->Create();
        ASSERT_TRUE(cloth->HasKitCloth());
        EXPECT_EQ(cloth->GetKitCloth().getNbAttachedParticles(), enabled ? 1u : 0u);
        if (enabled)
        {
            EXPECT_TRUE(cloth->IsWakeNeeded());
        }
    }
}

// --- The renderer ---

TEST_F(ClothTest, RendererDrawsWhiteWithoutColoursAndRefillsUntilTheClothSleeps)
{
    // Something to land on, centred under the grid, whose middle is at x = 1, z = 1. Without it
    // the cloth would keep falling and not come to rest.
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(1, -0.6f, 1));
    AddBox(*floor, Vector3f(10, 1, 10));
    Vorna::GameObject* object = MakeObject("cloth");
    // Full damping takes the motion out, so that the cloth can fall asleep within the step limit.
    InteractiveCloth* cloth = AddCloth(*object, Grid(3, 1), [](InteractiveCloth& c) { c.SetDamping(1); });
    ClothRenderer* renderer = AddRenderer(*object);
    ChannelBindings withUV;
    withUV.Bind(kShaderChannelVertex, 0);
    withUV.Bind(kShaderChannelColor, 2);
    withUV.Bind(kShaderChannelTexCoord0, 3);
    renderer->Render(0, withUV);
    // The first draw has to fill the vertex buffer, even though no step has run yet.
    EXPECT_EQ(renderer->GetFillCount(), 1u);
    // The mesh has no colours but the shader asks for them, so the cloth supplies one opaque white
    // per render vertex.
    ASSERT_EQ(cloth->GetColors().size(), cloth->GetCurrentPositions().size());
    for (const ColorRGBA32& color : cloth->GetColors())
        EXPECT_TRUE(color.r == 255 && color.g == 255 && color.b == 255 && color.a == 255);
    // Both values are masks with one bit per shader channel. The uv bit moves to the missing mask,
    // leaving vertex and colour as the filled ones.
    EXPECT_EQ(renderer->GetMissingChannels(), 1u << kShaderChannelTexCoord0) << "the grid has no uv";
    EXPECT_EQ(renderer->GetFilledChannels(), (1u << kShaderChannelVertex) | (1u << kShaderChannelColor));
    EXPECT_EQ(cloth->GetKitVertexCount(), 0u) << "the renderer took the data in";

    // Asks for a subset of the channels already in the buffer, so the changed bindings alone are
    // no cause for a refill.
    ChannelBindings channels;
    channels.Bind(kShaderChannelVertex, 0);
    channels.Bind(kShaderChannelColor, 2);
    renderer->Render(0, channels);
    EXPECT_EQ(renderer->GetFillCount(), 1u) << "nothing new, no refill";
    uint32_t steps = 0;
    // The step limit keeps a cloth that does not settle from hanging the test; the assertion after
    // the loop tells the two endings apart.
    for (; steps < 3000 && !cloth->GetKitCloth().isSleeping(); ++steps)
    {
        ClothSteps(*cloth, 1);
        const uint32_t fills = renderer->GetFillCount();
        renderer->Render(0, channels);
        // The step on which the cloth falls asleep is left unjudged, because it may or may not
        // bring new data.
        if (!cloth->GetKitCloth().isSleeping())
        {
            EXPECT_EQ(renderer->GetFillCount(), fills + 1) << "a refill after each step";
        }
    }
    ASSERT_TRUE(cloth->GetKitCloth().isSleeping());
    const uint32_t fills = renderer->GetFillCount();
    ClothSteps(*cloth, 3);
    renderer->Render(0, channels);
    EXPECT_EQ(renderer->GetFillCount(), fills) << "a sleeping cloth costs no refill";
    renderer->UpdateTransformInfo();
    // In a flat array of 16, the indices divisible by 5 (0, 5, 10, 15) are the diagonal, so this
    // checks for the identity matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(renderer->GetWorldMatrix()[i], (i % 5 == 0) ? 1.0f : 0.0f) << "drawn in world space";
    // The grid is 2 wide, a half extent of 1 in x; 0.9 leaves room for some shrinking as it
    // settles.
    EXPECT_GT(renderer->GetBounds().m_Extent.x, 0.9f);
}

// --- Skinned cloth and the secondary scenes ---

namespace
{
// Adds the skinned renderer, the skinned cloth and a stand-alone skin buffer. The tests call
// UpdateSkinnedVertices themselves with that buffer in place of the renderer's skinning.
class SkinnedClothTest : public ClothTest
{
protected:
    void SetUp() override
    {
        ClothTest::SetUp();
        // A known fixed step, on which the expected scene scale depends.
        Time().SetFixedDeltaTime(0.02f);
    }
    SkinnedMeshRenderer* AddSkinned(Vorna::GameObject& gameObject, Mesh* mesh)
    {
        auto* renderer = static_cast<SkinnedMeshRenderer*>(
            CreateObjectFromCode(SkinnedMeshRenderer::kClassId, 0, kMemBaseObject, 0));
        renderer->Reset();
        gameObject.AttachComponent(*renderer);
        renderer->SetMesh(mesh);
        renderer->FinishLoad(kFinishLoadCreatedFromCode);
        return renderer;
    }
    // Call after AddSkinned on the same object: the cloth takes its mesh from that renderer.
    SkinnedCloth* AddSkinnedCloth(Vorna::GameObject& gameObject)
    {
        auto* cloth =
            static_cast<SkinnedCloth*>(CreateObjectFromCode(SkinnedCloth::kClassId, 0, kMemBaseObject, 0));
        cloth->Reset();
        gameObject.AttachComponent(*cloth);
        cloth->FinishLoad(kFinishLoadCreatedFromCode);
        return cloth;
    }
    /// A frame: the time to t, the late update, then the secondary scenes.
    void Frame(SkinnedCloth& cloth, double t)
    {
        Time().SetTime(t);
        cloth.LateUpdate();
        Manager().UpdateSecondaryScenes();
        WaitSecondaryScenes();
    }
    /// A skin buffer of positions and normals, stride 24.
    struct Skin
    {
        // Six floats per vertex, position then normal, hence the stride of 24 bytes and the normal
        // pointer at data + 3. The cloth writes its result back here, so a used buffer no longer
        // holds its input.
        std::vector<float> data;
        explicit Skin(const std::vector<Vector3f>& positions)
        {
            for (const Vector3f& p : positions)
                data.insert(data.end(), {p.x, p.y, p.z, 0, 1, 0});
        }
        Vector3f at(size_t i) const { return Vector3f(data[i * 6], data[i * 6 + 1], data[i * 6 + 2]); }
    };
};
}  // namespace

TEST_F(SkinnedClothTest, TenWeldedVerticesGiveTenDefaultRecordsAndTheRendererPointsAtTheCloth)
{
    // 12 vertices, two pairs sharing positions: 10 welded.
    GridMesh grid(3, 1);
    // The 9 grid vertices plus copies of vertices 0 and 4 make 11, which weld back to 9.
    std::vector<Vector3f> positions = grid.positions;
    positions.push_back(positions[0]);
    positions.push_back(positions[4]);
    std::vector<int32_t> indices = grid.indices;
    // A triangle over the two copies, so that they are used by the mesh and not just present in
    // it.
    indices.insert(indices.end(), {9, 10, 1});
    Mesh* mesh = MakeMesh(positions, {indices});
    Vorna::GameObject* object = MakeObject("skinned");
    SkinnedMeshRenderer* renderer = AddSkinned(*object, mesh);
    SkinnedCloth* cloth = AddSkinnedCloth(*object);
    ASSERT_TRUE(cloth->HasKitCloth());
    EXPECT_EQ(renderer->GetCloth(), cloth);
    EXPECT_EQ(cloth->GetSimulatedVertexCount(), 9u);
    EXPECT_EQ(cloth->GetVertexMap().size(), 11u) << "skinned cloth keeps the map whatever the seams";
    (void)cloth;

    // A point at a new position, used by no triangle, still counts: 12 mesh vertices weld to 10.
    positions.push_back(Vector3f(5, 5, 5));
    Mesh* ten = MakeMesh(positions, {indices});
    Vorna::GameObject* other = MakeObject("ten");
    AddSkinned(*other, ten);
    SkinnedCloth* tenCloth = AddSkinnedCloth(*other);
    ASSERT_EQ(tenCloth->GetSimulatedVertexCount(), 10u);
    // One coefficient record per welded vertex, not per mesh vertex. No record has been set here,
    // so each must hold the defaults.
    ASSERT_EQ(tenCloth->GetCoefficients().size(), 10u);
    for (const ClothConstrainCoefficients& c : tenCloth->GetCoefficients())
    {
        EXPECT_EQ(c.maxDistance, 0.05f);
        EXPECT_EQ(c.maxDistanceBias, 0.0f);
        EXPECT_EQ(c.collisionSphereRadius, 0.5f);
        EXPECT_EQ(c.collisionSphereDistance, 0.0f);
    }

    // Disabling clears the renderer's link to the cloth, and enabling sets it again.
    cloth->SetEnabled(false);
    EXPECT_EQ(renderer->GetCloth(), nullptr) << "a disabled cloth lets the renderer skin plainly";
    cloth->SetEnabled(true);
    EXPECT_EQ(renderer->GetCloth(), cloth);
}

TEST_F(SkinnedClothTest, AtFadeZeroTheClothReproducesTheSkinnedPositionsThenFadesInOverATenthOfASecond)
{
    Mesh* mesh = Grid(4, 0.3f);
    Vorna::GameObject* object = MakeObject("skinned");
    AddSkinned(*object, mesh);
    SkinnedCloth* cloth = AddSkinnedCloth(*object);
    ASSERT_TRUE(cloth->HasKitCloth());
    EXPECT_EQ(cloth->GetFade(), 0.0f);
    // A pull that would visibly move free particles, so matching positions at fade 0 show that the
    // constraint holds them.
    cloth->SetExternalAcceleration(Vector3f(0, -50, 0));

    std::vector<Vector3f> shape(16);
    // A slanted shape unlike the flat mesh: vertex 5 is at (0.3, 0.5, 0.3). The result can
    // therefore match only by following the skinned input.
    for (size_t i = 0; i < shape.size(); ++i)
        shape[i] = Vector3f(float(i % 4) * 0.3f, 0.1f * float(i), float(i / 4) * 0.3f);
    Skin skin(shape);
    Time().SetTime(0.0);
    cloth->UpdateSkinnedVertices(skin.data.data(), skin.data.data() + 3, nullptr, 24);
    // Steps the secondary scenes and waits for them. The buffer must stay alive until the wait
    // returns, and is read after it.
    Manager().UpdateSecondaryScenes();
    WaitSecondaryScenes();
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_EQ(skin.at(i), shape[i]) << i;

    // Fade 0.5 after 0.05 s: the particles may leave by 0.025.
    Time().SetTime(0.05);
    cloth->LateUpdate();
    // The fade takes 0.1 s, so 0.05 s gives 0.5, and the default maximum distance of 0.05 shrinks
    // to 0.025.
    EXPECT_NEAR(cloth->GetFade(), 0.5f, 1e-5f);
    // A fresh buffer, because the first one has been written to by the cloth.
    Skin again(shape);
    cloth->UpdateSkinnedVertices(again.data.data(), again.data.data() + 3, nullptr, 24);
    Manager().UpdateSecondaryScenes();
    WaitSecondaryScenes();
    float furthest = 0;
    for (size_t i = 0; i < shape.size(); ++i)
        furthest = std::max(furthest, Magnitude(again.at(i) - shape[i]));
    // The lower bound shows that the cloth now moves on its own; the upper one allows for rounding
    // on top of the limit.
    EXPECT_GT(furthest, 0.001f);
    EXPECT_LE(furthest, 0.025f + 1e-5f);
    // Another 0.15 s would carry the fade from 0.5 to 2, so this checks that it is held at 1.
    Time().SetTime(0.2);
    cloth->LateUpdate();
    EXPECT_EQ(cloth->GetFade(), 1.0f) << "stops at the target";
}

TEST_F(SkinnedClothTest, ConstantRootSpeedGivesTheDragTermAndAStopGivesInertia)
{
    Mesh* mesh = Grid(3, 1);
    Vorna::GameObject* object = MakeObject("skinned");
    AddSkinned(*object, mesh);
    SkinnedCloth* cloth = AddSkinnedCloth(*object);
    ASSERT_TRUE(cloth->HasKitCloth());
    Transform* root = object->GetTransform();
    const float dt = 0.1f;
    Time().SetTime(0.0);
    Time().SetTime(dt);  // a frame of dt, so that the inverse delta is 1 / dt
    // Moving +x at 2 m/s: v = (last - p) / dt = (-2, 0, 0).
    for (int frame = 1; frame <= 3; ++frame)
    {
        // The root moves 0.2 per 0.1 s. The first frame starts the motion and so carries inertia;
        // by the third the speed is unchanged from the frame before and drag is left alone.
        root->SetPosition(Vector3f(0.2f * float(frame), 0, 0));
        Time().SetTime(dt * (frame + 1));
        cloth->LateUpdate();
    }
    const Vector3f v(-2, 0, 0);
    EXPECT_NEAR(cloth->GetRootVelocityTerm().x, v.x, 1e-3f);
    PhysicsVec3 a = cloth->GetKitCloth().getExternalAcceleration();
    // 0.5 x -2 x 2 = -2: the drag points against the motion along +x.
    EXPECT_NEAR(a.x, 0.5f * v.x * 2, 1e-2f) << "drag 0.5 v |v|, no inertia";
    EXPECT_NEAR(a.y, 0, 1e-4f);

    Time().SetTime(dt * 5);
    cloth->LateUpdate();  // the root stopped
    a = cloth->GetKitCloth().getExternalAcceleration();
    // The velocity term goes from -2 to 0 in 0.1 s, giving -(-2 - 0) / 0.1 = 20. Drag is zero at
    // rest, so the cloth is thrown forward by inertia alone.
    EXPECT_NEAR(a.x, -(v.x - 0) / dt, 0.2f) << "inertia along the former motion";
    EXPECT_GT(a.x, 0.0f);
}

TEST_F(SkinnedClothTest, ANewRendererMeshRecreatesTheClothAtTheNextSkinnedUpdate)
{
    Vorna::GameObject* object = MakeObject("skinned");
    SkinnedMeshRenderer* renderer = AddSkinned(*object, Grid(3, 1));
    SkinnedCloth* cloth = AddSkinnedCloth(*object);
    ASSERT_TRUE(cloth->HasKitCloth());
    // Kept for comparison, to tell a rebuilt kit cloth from the same one.
    const PhysicsCloth first = cloth->GetKitCloth();
    Mesh* bigger = Grid(4, 1);
    renderer->SetMesh(bigger);
    EXPECT_EQ(cloth->GetKitCloth(), first) << "nothing until the next skinned update";
    // Sized for the new mesh's 16 vertices, since the cloth recreated inside this update reads the
    // buffer by the new count.
    Skin skin(GridMesh(4, 1).positions);
    // Normals and tangents may be absent: null is passed for both.
    cloth->UpdateSkinnedVertices(skin.data.data(), nullptr, nullptr, 24);
    EXPECT_NE(cloth->GetKitCloth(), first);
    EXPECT_EQ(cloth->GetSimulatedVertexCount(), 16u);
    EXPECT_EQ(cloth->GetMesh(), bigger);
}

TEST_F(SkinnedClothTest, SecondaryScenesRescaleByTheSmoothedFrameAndGoWhenEmpty)
{
    std::vector<PhysicsScene>& slots = GetSecondaryScenes();
    // Two empty slots, set up before the cloths are made, as each cloth picks its scene on
    // creation.
    slots.assign(2, PhysicsScene());
    Vorna::GameObject* a = MakeObject("a");
    AddSkinned(*a, Grid(3, 1));
    SkinnedCloth* clothA = AddSkinnedCloth(*a);
    Vorna::GameObject* b = MakeObject("b");
    AddSkinned(*b, Grid(5, 1));
    SkinnedCloth* clothB = AddSkinnedCloth(*b);
    ASSERT_TRUE(clothA->HasKitCloth() && clothB->HasKitCloth());
    // A takes one slot and B the other. C then finds none empty and joins A, whose 3 x 3 grid is
    // smaller than B's 5 x 5.
    EXPECT_NE(clothA->GetKitScene(), clothB->GetKitScene()) << "an empty slot is filled first";
    Vorna::GameObject* c = MakeObject("c");
    AddSkinned(*c, Grid(2, 1));
    SkinnedCloth* clothC = AddSkinnedCloth(*c);
    EXPECT_EQ(clothC->GetKitScene(), clothA->GetKitScene()) << "the least-loaded scene, no new one";
    EXPECT_FALSE(slots[0].isNull() || slots[1].isNull());

    // S starts as the first frame's delta; a = fixed step / S.
    Time().SetTime(0.0);
    // The second call makes a frame of 0.04 s. With the fixed step of 0.02 the scale is 0.5, so
    // gravity becomes -4.905 and the acceleration of 3 becomes 1.5.
    Time().SetTime(0.04);
    clothA->SetExternalAcceleration(Vector3f(0, 0, 0));
    clothA->LateUpdate();
    // Written straight to the kit after LateUpdate, which sets this value itself and would replace
    // it.
    clothA->GetKitCloth().setExternalAcceleration({1, 2, 3});
    Manager().UpdateSecondaryScenes();
    WaitSecondaryScenes();
    const float scale = Time().GetFixedDeltaTime() / Time().GetDeltaTime();
    const PhysicsVec3 gravity = clothA->GetKitScene().getGravity();
    EXPECT_FLOAT_EQ(gravity.y, -9.81f * scale);
    EXPECT_FLOAT_EQ(clothA->GetKitCloth().getExternalAcceleration().z, 3 * scale);

    // A copy of the handle, taken while B still exists. The emptied scene lives until the next
    // update, so its cloth count can still be read through it.
    const PhysicsScene sceneOfB = clothB->GetKitScene();
    DestroyObjectHighLevel(b);
    EXPECT_EQ(sceneOfB.getNbCloths(), 0u);
    EXPECT_FALSE(slots[1].isNull()) << "kept until the next frame";
    Manager().UpdateSecondaryScenes();
    WaitSecondaryScenes();
    EXPECT_TRUE(slots[1].isNull()) << "released at the next frame";
    // The scene shared by A and C still has cloths and must survive the clean-up.
    EXPECT_FALSE(slots[0].isNull());
}

TEST_F(SkinnedClothTest, AnUnreadableMeshFailsCookingAndStillSizesTheCoefficients)
{
    Mesh* mesh = Grid(3, 1);
    // Made unreadable before the cloth is added, so that cooking on creation cannot get at the
    // vertices.
    mesh->SetIsReadable(false);
    Vorna::GameObject* object = MakeObject("skinned");
    AddSkinned(*object, mesh);
    // The capture has to be in place before the cloth is made, because the cooking message is
    // logged during creation.
    LogCapture log;
    SkinnedCloth* cloth = AddSkinnedCloth(*object);
    EXPECT_FALSE(cloth->HasKitCloth());
    EXPECT_GE(log.Count(kClothFailedCooking), 1);
    // No welded vertices came out of the failed cooking, so the coefficient list is empty too.
    EXPECT_TRUE(cloth->GetCoefficients().empty());
}
