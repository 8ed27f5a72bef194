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
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
class PrimitiveCreationTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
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
        InstallPrimitiveFactory(nullptr);
        PhysicsWorldTest::TearDown();
        CleanupShaderRuntime();
    }
};

std::vector<std::string> ComponentNames(Vorna::GameObject& gameObject)
{
    std::vector<std::string> names;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        names.push_back(ClassIdToName(gameObject.GetComponentClassIdAt(i)));
    return names;
}
}  // namespace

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
        shared = material;
    }
    const int gameObjectsBefore = FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false);
    for (int type : {-1, 6, 1000})
        EXPECT_EQ(GetPrimitiveFactory()->CreatePrimitive(PrimitiveType(type)), nullptr) << type;
    EXPECT_EQ(FindObjectsOfType(Vorna::GameObject::kClassId, nullptr, false), gameObjectsBefore);
}
