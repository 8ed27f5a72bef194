// The mesh collider: shared and private kit meshes, the mesh's deletion,
// re-creation at finish-load, the mesh filter's mesh, and its stored form.
#include <gtest/gtest.h>

#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Vertex 1 lies at x = 1, so the scale tests can read a baked-in scale straight from its x.
const std::vector<Vector3f> kTetrahedron = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Three indices to a face, twelve in all, which is where the four triangles counted below come
// from.
const std::vector<int32_t> kTetrahedronFaces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

class MeshColliderTest : public PhysicsWorldTest
{
protected:
    Mesh* Tetrahedron() { return MakeMesh(kTetrahedron, {kTetrahedronFaces}); }
};
}  // namespace

// Colliders at scale 1 use one kit mesh held by the mesh itself. Its reference count follows the
// shapes made from it, so two colliders give 2, and destroying one of them must lower the count
// without releasing the mesh under the other.
TEST_F(MeshColliderTest, UnscaledCollidersShareTheMeshsKitMesh)
{
    Mesh* mesh = Tetrahedron();
    MeshCollider* a = AddMeshCollider(*MakeObject("a", Vector3f(0, 0, 0)), mesh);
    Vorna::GameObject* bObject = MakeObject("b", Vector3f(5, 0, 0));
    MeshCollider* b = AddMeshCollider(*bObject, mesh);
    ASSERT_TRUE(a->HasShape());
    ASSERT_TRUE(b->HasShape());
    EXPECT_TRUE(a->UsesSharedMesh());
    EXPECT_EQ(a->GetKitMesh(), b->GetKitMesh());
    EXPECT_EQ(a->GetKitMesh(), mesh->GetSharedTriangleCollisionMesh());
    EXPECT_EQ(a->GetShape().getType(), PhysicsKit::kShapeTriangleMesh);
    EXPECT_EQ(a->GetKitMesh()->triangle.getReferenceCount(), 2u);

    DestroyObjectHighLevel(bObject);
    ASSERT_TRUE(a->HasShape());
    EXPECT_EQ(a->GetKitMesh()->triangle.getReferenceCount(), 1u) << "the shared mesh stays";
    EXPECT_EQ(a->GetKitMesh()->triangle.getNbTriangles(), 4u);
}

TEST_F(MeshColliderTest, ScaleCooksAPrivateMeshAndDroppingItReleasesIt)
{
    Mesh* mesh = Tetrahedron();
    Vorna::GameObject* object = MakeObject("scaled");
    MeshCollider* collider = AddMeshCollider(*object, mesh);
    ASSERT_TRUE(collider->UsesSharedMesh());

    // A new scale takes effect at once, with no finish-load between: the shape is made again, now
    // from a kit mesh cooked for this collider alone.
    object->GetTransform()->SetLocalScale(Vector3f(2, 2, 2));
    ASSERT_TRUE(collider->HasShape());
    EXPECT_FALSE(collider->UsesSharedMesh());
    PhysicsKitMesh* own = collider->GetKitMesh();
    ASSERT_NE(own, mesh->GetSharedTriangleCollisionMesh());
    // The handle is copied by value because the collider gives up its private kit mesh when the
    // scale returns to 1. After that the pointer in own must not be followed, while the copied
    // handle can still be asked for its vertex count.
    const PhysicsTriangleMesh privateMesh = own->triangle;
    // Vertex 1 goes from (1, 0, 0) to x = 2 under the scale of 2, so the cooked vertices carry the
    // scale themselves.
    EXPECT_EQ(privateMesh.getVertex(1).x, 2.0f) << "the scale is baked in";

    object->GetTransform()->SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_TRUE(collider->UsesSharedMesh());
    EXPECT_EQ(collider->GetKitMesh(), mesh->GetSharedTriangleCollisionMesh());
    LogCapture log;
    EXPECT_EQ(privateMesh.getNbVertices(), 0u) << "the private kit mesh was released";
}

TEST_F(MeshColliderTest, DeletingTheMeshReleasesTheShapeAndKeepsTheReference)
{
    Mesh* mesh = Tetrahedron();
    // The id is taken while the mesh is alive, since the pointer is dead after the deletion and
    // only the id can be compared then.
    const int meshId = mesh->GetInstanceId();
    Vorna::GameObject* object = MakeObject("scaled");
    // Scaling before the collider is added gives it a private kit mesh from the start, so the
    // deletion has a mesh to release that belongs to the collider.
    object->GetTransform()->SetLocalScale(Vector3f(3, 1, 1));
    MeshCollider* collider = AddMeshCollider(*object, mesh);
    ASSERT_TRUE(collider->HasShape());
    ASSERT_TRUE(collider->IsMeshUser());
    const PhysicsTriangleMesh privateMesh = collider->GetKitMesh()->triangle;

    DestroySingleObject(mesh);
    EXPECT_FALSE(collider->HasShape());
    EXPECT_FALSE(collider->IsMeshUser());
    EXPECT_EQ(collider->GetKitMesh(), nullptr);
    // The collider stops being a user of the mesh and drops its shape and kit mesh, yet it still
    // stores the deleted mesh's id.
    EXPECT_EQ(collider->GetSharedMesh(), meshId);
    LogCapture log;
    EXPECT_EQ(privateMesh.getNbVertices(), 0u);
}

TEST_F(MeshColliderTest, TogglingConvexRecreatesAtTheNextFinishLoad)
{
    MeshCollider* collider = AddMeshCollider(*MakeObject("toggled"), Tetrahedron());
    ASSERT_EQ(collider->GetShape().getType(), PhysicsKit::kShapeTriangleMesh);
    collider->SetConvex(true);
    EXPECT_EQ(collider->GetShape().getType(), PhysicsKit::kShapeTriangleMesh) << "nothing until finish-load";
    // Setting convex only records the choice. Finish-load reads it and replaces the triangle-mesh
    // shape with a convex one.
    collider->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(collider->GetShape().getType(), PhysicsKit::kShapeConvex);
    // Both settings wait for the same finish-load, and the smooth-sphere choice then shows up as a
    // flag on the new triangle-mesh shape.
    collider->SetSmoothSphereCollisions(true);
    collider->SetConvex(false);
    collider->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(collider->GetShape().getType(), PhysicsKit::kShapeTriangleMesh);
    EXPECT_EQ(collider->GetShape().getMeshFlags(), PhysicsKit::kMeshSmoothSphereCollisions);
}

TEST_F(MeshColliderTest, AddedBesideAMeshFilterTakesItsMesh)
{
    Mesh* mesh = Tetrahedron();
    Vorna::GameObject* object = MakeObject("filtered");
    auto* filter = static_cast<MeshFilter*>(CreateObjectFromCode(MeshFilter::kClassId, 0, kMemBaseObject, 0));
    filter->Reset();
    object->AttachComponent(*filter);
    // The filter must hold its mesh before the collider's second reset below, which is the step
    // that takes it over.
    filter->SetSharedMesh(PPtr<Mesh>(mesh));

    // As code adds a component: reset, attach, reset on the game object.
    auto* collider = static_cast<MeshCollider*>(CreateObjectFromCode(MeshCollider::kClassId, 0, kMemBaseObject, 0));
    collider->Reset();
    object->AttachComponent(*collider);
    // The collider belongs to a game object only since the attach, so this reset is the first that
    // can find the mesh filter beside it.
    collider->Reset();
    EXPECT_EQ(collider->GetSharedMesh(), mesh->GetInstanceId());
    EXPECT_TRUE(collider->HasShape()) << "made at once on an active object";
    // Finish-load still follows when code adds a component, and it must leave the collider with a
    // shape.
    collider->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_TRUE(collider->HasShape());
}

TEST_F(MeshColliderTest, EmptyOrMissingMeshesGiveNoShapeAndNoMessage)
{
    LogCapture log;
    // One sub-mesh with an empty index list: the vertices are there, but no triangle uses them.
    Mesh* noTriangles = MakeMesh(kTetrahedron, {{}});
    MeshCollider* a = AddMeshCollider(*MakeObject("no triangles"), noTriangles);
    MeshCollider* b = AddMeshCollider(*MakeObject("no mesh"), nullptr);
    EXPECT_FALSE(a->HasShape());
    EXPECT_FALSE(b->HasShape());
    // Both failures are silent, so HasShape is how a caller learns that there is no shape.
    EXPECT_TRUE(log.Entries().empty());
    // Each creation tries again: the mesh gains triangles.
    MeshScripting::SetSubMeshCount(*noTriangles, 1);
    MeshScripting::SetIndices(*noTriangles, kTetrahedronFaces.data(), kTetrahedronFaces.size(), 0, 0);
    a->Create(nullptr);
    EXPECT_TRUE(a->HasShape());
}

TEST_F(MeshColliderTest, RecreationKeepsTheKitMesh)
{
    Vorna::GameObject* object = MakeObject("body", Vector3f(1, 0, 0));
    // An uneven scale forces a private kit mesh, the kind that would have to be cooked again if
    // re-creation threw it away.
    object->GetTransform()->SetLocalScale(Vector3f(2, 1, 1));
    Rigidbody* body = AddBody(*object, 1, false);
    // Convex: a body takes no triangle-mesh shapes.
    MeshCollider* collider = AddMeshCollider(*object, Tetrahedron(), true);
    ASSERT_TRUE(collider->HasShape());
    ASSERT_FALSE(collider->UsesSharedMesh());
    EXPECT_EQ(collider->GetAttachedRigidbody(), body);
    PhysicsKitMesh* own = collider->GetKitMesh();
    const PhysicsShape before = collider->GetShape();

    // A change of the body's collision detection re-creates its shapes.
    body->SetCollisionDetectionMode(1);
    ASSERT_TRUE(collider->HasShape());
    EXPECT_FALSE(collider->GetShape() == before) << "a new shape";
    // The same pointer before and after shows that the private mesh was carried over to the new
    // shape.
    EXPECT_EQ(collider->GetKitMesh(), own) << "no new cooking";
    // One reference, not two: the old shape has given up its hold on the kit mesh.
    EXPECT_EQ(own->convex.getReferenceCount(), 1u);
}
