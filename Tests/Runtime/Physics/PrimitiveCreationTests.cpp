// The engine's primitive maker behind GameObject.CreatePrimitive: each of
// the six shapes with its name, components in order, collider set-up and
// the one default diffuse material; other types make nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Bindings/PrimitiveFactory.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/PrimitiveCreation.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
// Checks the engine's primitive maker, both through the installed factory and by calling it
// directly, by examining the game objects it returns. The fixture adds renderer and shader classes
// to the physics world and can write a small resource file from which the primitives' meshes are
// loaded by name. A test that needs meshes calls WriteBuiltinMeshes before making a primitive; the
// others run without them. The factory, the resource table, the persistent manager and the
// module-classes switch are shared by the whole process, so TearDown puts them back in a fixed
// order.
class PrimitiveCreationTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        // The bindings stay for the life of the process while SetUp runs for every test, so they
        // are added once only. They go in ahead of the base SetUp, which builds the world with its
        // classes.
        static bool added = false;
        if (!added)
        {
            AddEngineClassBindings(GetRendererClassBindings());
            AddEngineClassBindings(GetShaderClassBindings());
            added = true;
        }
        PhysicsWorldTest::SetUp();
        InitializeShaderRuntime();  // the default material's shader
    }
    void TearDown() override
    {
        // Clears the process-wide factory, so a later test does not start with this one installed.
        InstallPrimitiveFactory(nullptr);
        // The loaded meshes hold device buffers: they go while the device
        // is still there.
        if (GetBuiltinResourceTable() != nullptr)
            for (const BuiltinResourceEntry& entry : GetBuiltinResourceTable()->GetEntries())
                if (Object* loaded = FindLoadedObject(entry.instanceId))
                    DestroySingleObject(loaded);
        // The table goes after the loop above, which walks its entries to find the loaded meshes.
        DestroyBuiltinResourceTable();
        PhysicsWorldTest::TearDown();
        // A persistent manager that was there before the test is left for its owner.
        if (m_OwnsPersistentManager)
            CleanupPersistentManager();
        CleanupShaderRuntime();
        // The switch outlives the fixture. Resetting it here undoes what the derived fixture below
        // sets, and does no harm to the tests that never touched it.
        GetPhysicsTestExtras().withModuleClasses = true;
    }

    /// A resource file with one box mesh per shape (the shapes' sizes tell
    /// them apart) and a table naming them as the built-in table does;
    /// skip leaves that row's mesh out of the table.
    void WriteBuiltinMeshes(const char* skip = nullptr)
    {
        SerializedFileWriter writer;
        // Counts every row, including a skipped one, so a mesh keeps the same id whichever row is
        // left out.
        int32_t localId = 1;
        if (GetPersistentManagerPtr() == nullptr)
        {
            CreatePersistentManager();
            m_OwnsPersistentManager = true;
        }
        CreateBuiltinResourceTable();
        GetBuiltinResourceTable()->SetResourceFilePath(m_Folder.Join("builtin"));
        std::vector<std::pair<int32_t, const char*>> rows;
        for (const MeshRow& row : kMeshRows)
        {
            const Vector3f h = row.halfExtent;
            std::vector<Vector3f> corners;
            // The three low bits of i choose the sign on X, Y and Z. For i = 5, binary 101, the
            // corner is (h.x, -h.y, h.z).
            for (int i = 0; i < 8; ++i)
                corners.emplace_back(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
            for (Vector3f& corner : corners)
                corner += row.offset;
            // Six triangles cover just three faces of the box, but between them they use all eight
            // corners, so the bounds are those of the full box.
            Mesh* mesh = MakeMesh(corners, {{0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5}});
            writer.AddObject(*mesh, localId);
            // The skipped mesh is still written to the file. It only lacks its table entry, so the
            // lookup by name finds nothing.
            if (skip == nullptr || std::string(skip) != row.name)
                rows.emplace_back(localId, row.name);
            ++localId;
        }
        // Entries are added only once the file exists. If writing fails, the assertion leaves this
        // helper and the table gets no rows.
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join("builtin"), SerializedFileWriteOptions{}));
        for (const auto& [id, name] : rows)
            GetBuiltinResourceTable()->AddEntry(id, name, "Mesh");
    }

    struct MeshRow
    {
        const char* name;
        Vector3f halfExtent;
        // Shifts the mesh's bounds off the origin. The capsule and the cylinder have equal half
        // extents and differ by this alone.
        Vector3f offset;
    };
    // The cube is given an uneven size and an off-centre position, so a box collider left at its
    // defaults cannot pass for a fitted one.
    static constexpr MeshRow kMeshRows[] = {
        {"New-Sphere.fbx", {0.5f, 0.5f, 0.5f}, {0, 0, 0}},  {"New-Capsule.fbx", {0.5f, 1.0f, 0.5f}, {0, 0, 0}},
        {"New-Cylinder.fbx", {0.5f, 1.0f, 0.5f}, {0, 0.1f, 0}}, {"Cube.fbx", {0.5f, 0.25f, 1.5f}, {1, 2, 3}},
        {"New-Plane.fbx", {5, 0, 5}, {0, 0, 0}},            {"Quad.fbx", {0.5f, 0.5f, 0}, {0, 0, 0}},
    };

    ScratchFolder m_Folder;
    // True only when WriteBuiltinMeshes created the manager, which makes TearDown responsible for
    // it.
    bool m_OwnsPersistentManager = false;
};

// Lists class names by component index, so comparing the result also checks the order in which
// components were added.
std::vector<std::string> ComponentNames(Vorna::GameObject& gameObject)
{
    std::vector<std::string> names;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        names.push_back(ClassIdToName(gameObject.GetComponentClassIdAt(i)));
    return names;
}
}  // namespace

// Goes through the installed factory and writes no built-in meshes, so it covers names, component
// order, the collider's kind and the material, but not the mesh.
TEST_F(PrimitiveCreationTest, EachTypeMakesItsShapeAndOthersMakeNothing)
{
    InstallEnginePrimitiveFactory();
    ASSERT_NE(GetPrimitiveFactory(), nullptr);
    struct Row
    {
        PrimitiveType type;
        const char* name;
        const char* collider;
        float capsuleHeight;  // 0: not a capsule
    };
    // The cylinder has no collider of its own kind and gets a capsule of height 2, the same as the
    // capsule primitive.
    const Row rows[] = {
        {kPrimitiveSphere, "Sphere", "SphereCollider", 0}, {kPrimitiveCapsule, "Capsule", "CapsuleCollider", 2},
        {kPrimitiveCylinder, "Cylinder", "CapsuleCollider", 2}, {kPrimitiveCube, "Cube", "BoxCollider", 0},
        {kPrimitivePlane, "Plane", "MeshCollider", 0}, {kPrimitiveQuad, "Quad", "MeshCollider", 0},
    };
    Material* shared = nullptr;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Vorna::GameObject* made = GetPrimitiveFactory()->CreatePrimitive(row.type);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetName(), row.name);
        EXPECT_TRUE(made->IsActive());
        // The collider stands between the filter and the renderer. It has to come after the
        // filter, because its Reset reads the mesh from there.
        EXPECT_EQ(ComponentNames(*made),
                  (std::vector<std::string>{"Transform", "MeshFilter", row.collider, "MeshRenderer"}));
        if (row.capsuleHeight > 0)
        {
            auto* capsule = Vorna::QueryComponent<CapsuleCollider>(*made);
            ASSERT_NE(capsule, nullptr);
            EXPECT_EQ(capsule->GetHeight(), row.capsuleHeight);
        }
        Renderer* renderer = Vorna::QueryComponent<Renderer>(*made);
        ASSERT_NE(renderer, nullptr);
        ASSERT_GE(renderer->GetMaterialCount(), 1);
        Material* material = renderer->GetMaterial(0).Dereference();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material, Material::GetDefaultDiffuseMaterial());
        if (shared)
            EXPECT_EQ(material, shared) << "one default material for every primitive";
        // Carried to the next row, so each primitive's material is compared with the one before
        // it; the first row has nothing to compare.
        shared = material;
    }
    // Counting game objects before and after would reveal one that was created and then abandoned,
    // which the null result alone would not.
    const int gameObjectsBefore = FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false);
    for (int type : {-1, 6, 1000})
        EXPECT_EQ(GetPrimitiveFactory()->CreatePrimitive(PrimitiveType(type)), nullptr) << type;
    EXPECT_EQ(FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false), gameObjectsBefore);
}

// Compares each primitive with the mesh the built-in table finds under the same name, so a swapped
// name shows up as a different instance id.
TEST_F(PrimitiveCreationTest, EachShapeHoldsItsBuiltinMeshAndItsColliderIsSetUpAfterIt)
{
    WriteBuiltinMeshes();
    InstallEnginePrimitiveFactory();
    // The player's mapper names the always-included "Diffuse" shader.
    auto* mapper = static_cast<ScriptMapper*>(
        CreateObjectFromCode(ScriptMapper::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    mapper->Reset();
    // The mapper is in its slot, and knows the shader, before the first primitive is made, since
    // the default material is expected to carry exactly this shader.
    SetManagerByIndex(kScriptMapperSlot, mapper);
    auto* diffuse =
        static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    diffuse->Reset();
    ASSERT_TRUE(mapper->AddShader(diffuse, "Diffuse"));
    struct Row
    {
        PrimitiveType type;
        const char* mesh;
    };
    const Row rows[] = {{kPrimitiveSphere, "New-Sphere.fbx"}, {kPrimitiveCapsule, "New-Capsule.fbx"},
                        {kPrimitiveCylinder, "New-Cylinder.fbx"}, {kPrimitiveCube, "Cube.fbx"},
                        {kPrimitivePlane, "New-Plane.fbx"}, {kPrimitiveQuad, "Quad.fbx"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mesh);
        // Looked up by the test itself first; the primitive must then refer to the same loaded
        // instance rather than load another.
        Mesh* builtin = FindBuiltinResource<Mesh>(row.mesh);
        ASSERT_NE(builtin, nullptr);
        Vorna::GameObject* made = CreateEnginePrimitive(row.type);
        ASSERT_NE(made, nullptr);
        MeshFilter* filter = Vorna::QueryComponent<MeshFilter>(*made);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetSharedMeshPPtr().GetInstanceId(), builtin->GetInstanceId());

        Renderer* renderer = Vorna::QueryComponent<Renderer>(*made);
        ASSERT_NE(renderer, nullptr);
        Material* material = renderer->GetMaterial(0).Dereference();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetShader(), diffuse) << "the mapper's \"Diffuse\"";

        if (row.type == kPrimitiveCube)
        {
            // Reset after the mesh: the box is fitted to the mesh's bounds.
            auto* box = Vorna::QueryComponent<BoxCollider>(*made);
            ASSERT_NE(box, nullptr);
            // The size is twice the row's half extent, (0.5, 0.25, 1.5), and the centre is the
            // row's offset.
            EXPECT_EQ(Describe(box->GetSize()), "1 0.5 3");
            EXPECT_EQ(Describe(box->GetCenter()), "1 2 3");
        }
        if (row.type == kPrimitivePlane || row.type == kPrimitiveQuad)
        {
            auto* collider = Vorna::QueryComponent<MeshCollider>(*made);
            ASSERT_NE(collider, nullptr);
            // The mesh collider picks up the filter's mesh by itself, again because the mesh is
            // set before the collider is reset.
            EXPECT_EQ(collider->GetSharedMesh(), builtin->GetInstanceId());
        }
    }
}

// A missing mesh is tolerated: the cube is still made with all its components, and the filter
// merely refers to instance id 0.
TEST_F(PrimitiveCreationTest, AMissingMeshLeavesTheFilterEmptyAndOtherTypesMakeNothingSilently)
{
    WriteBuiltinMeshes("Cube.fbx");
    InstallEnginePrimitiveFactory();
    LogCapture log;
    Vorna::GameObject* cube = CreateEnginePrimitive(kPrimitiveCube);
    ASSERT_NE(cube, nullptr);
    EXPECT_STREQ(cube->GetName(), "Cube");
    MeshFilter* filter = Vorna::QueryComponent<MeshFilter>(*cube);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetSharedMeshPPtr().GetInstanceId(), 0);
    EXPECT_NE(Vorna::QueryComponent<BoxCollider>(*cube), nullptr);
    EXPECT_NE(Vorna::QueryComponent<Renderer>(*cube), nullptr);

    // Drops whatever making the cube may have logged, so the last check concerns the unknown types
    // alone.
    log.Clear();
    const int gameObjectsBefore = FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false);
    // Covers the values next to the valid range and both ends of int. The lowest is written as a
    // subtraction because its magnitude does not fit in an int literal.
    for (int type : {6, -1, 0x7fffffff, -0x7fffffff - 1})
        EXPECT_EQ(CreateEnginePrimitive(PrimitiveType(type)), nullptr) << type;
    EXPECT_EQ(FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false), gameObjectsBefore);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}

// The same fixture with the module's own classes left out of the registry, as in the player.
class PrimitiveCreationWithoutModuleClassesTest : public PrimitiveCreationTest
{
protected:
    void SetUp() override
    {
        // Must precede the base SetUp, which reads the switch when it registers the classes. The
        // base TearDown turns it back on.
        GetPhysicsTestExtras().withModuleClasses = false;
        PrimitiveCreationTest::SetUp();
    }
};

TEST_F(PrimitiveCreationWithoutModuleClassesTest, TheCapsuleLogsTheMissingClassOnceAndStillStands)
{
    // Confirms the starting condition; with the class registered, the rest would test nothing new.
    ASSERT_EQ(StringToClassId("CapsuleCollider"), -1) << "the player's registry lacks the module's classes";
    LogCapture log;
    Vorna::GameObject* capsule = CreateEnginePrimitive(kPrimitiveCapsule);
    ASSERT_NE(capsule, nullptr);
    EXPECT_STREQ(capsule->GetName(), "Capsule");
    // The collider is simply absent, and the other components keep their order.
    EXPECT_EQ(ComponentNames(*capsule), (std::vector<std::string>{"Transform", "MeshFilter", "MeshRenderer"}));
    EXPECT_EQ(log.Count("Can't add component because class 'CapsuleCollider' doesn't exist!"), 1);
    // No built-in meshes were written for this test either, and that must not add an entry of its
    // own.
    EXPECT_EQ(int(log.Entries().size()), 1) << "nothing else is reported";
    Renderer* renderer = Vorna::QueryComponent<Renderer>(*capsule);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetMaterial(0).Dereference(), Material::GetDefaultDiffuseMaterial());
}
