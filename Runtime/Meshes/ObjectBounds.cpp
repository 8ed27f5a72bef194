/*
 * Finds a box for a game object by trying its components in a fixed order; the first that answers
 * fills "out". A usable renderer comes first, with the matrix and box it keeps itself. The world
 * query then falls back to the mesh filter and the sprite renderer, whose local boxes go through
 * LocalToWorld, while the local query ends at the mesh filter. Both write "out" on the failure
 * path too, so a caller may read it whatever the result.
 */
#include "Runtime/Meshes/ObjectBounds.h"

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SpriteBatching.h"
#include "Runtime/Textures/Sprite.h"

namespace
{
const AABB kZeroBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

// The first renderer, when its game object is active and the scene may
// hold it; "m_Enabled" is not asked.
Renderer* FindUsableRenderer(Vorna::GameObject& gameObject)
{
    auto* renderer = static_cast<Renderer*>(QueryComponentImplementation(gameObject, Renderer::kClassId));
    if (renderer == nullptr)
        return nullptr;
    Vorna::GameObject* owner = renderer->GetGameObject();
    if (owner == nullptr || !owner->IsActive() || !renderer->IsSceneAllowed())
        return nullptr;
    return renderer;
}

Mesh* FindFilterMesh(Vorna::GameObject& gameObject)
{
    auto* filter = static_cast<MeshFilter*>(QueryComponentImplementation(gameObject, MeshFilter::kClassId));
    return filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMeshPPtr()) : nullptr;
}

Sprite* FindRendererSprite(Vorna::GameObject& gameObject)
{
    auto* renderer = dynamic_cast<SpriteRendererBase*>(QueryComponentExactType(gameObject, kSpriteRendererClassId));
    return renderer != nullptr ? static_cast<Sprite*>(renderer->GetSprite()) : nullptr;
}

Matrix4x4f LocalToWorld(Vorna::GameObject& gameObject)
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    if (Transform* transform = gameObject.GetTransform())
        transform->CalculateTransformMatrix(matrix);
    return matrix;
}
}  // namespace

bool CalculateGameObjectWorldBounds(Vorna::GameObject& gameObject, AABB& out)
{
    if (Renderer* renderer = FindUsableRenderer(gameObject))
    {
        out = renderer->GetWorldAABB();
        return true;
    }
    // Reached also when a renderer exists but is inactive or not allowed in the scene: the mesh
    // still gives a box.
    if (Mesh* mesh = FindFilterMesh(gameObject))
    {
        TransformAABB(mesh->GetLocalAABB(), LocalToWorld(gameObject), out);
        return true;
    }
    if (Sprite* sprite = FindRendererSprite(gameObject))
    {
        AABB local;
        CalculateSpriteBounds(local, *sprite, 0.0f, 0.0f);
        TransformAABB(local, LocalToWorld(gameObject), out);
        return true;
    }
    out = kZeroBox;
    return false;
}

AABB GetGameObjectWorldBounds(Vorna::GameObject& gameObject)
{
    AABB out = kZeroBox;
    CalculateGameObjectWorldBounds(gameObject, out);
    return out;
}

bool GetGameObjectLocalBounds(Vorna::GameObject& gameObject, AABB& out)
{
    if (Renderer* renderer = FindUsableRenderer(gameObject))
    {
        // The same two calls as in GetWorldAABB, so that the matrix and local box read below
        // belong to the current transform. The update reads the dirty flags, so they are cleared
        // after it.
        if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
        {
            renderer->UpdateTransformInfo();
            renderer->ClearDirtyFlags();
        }
        Matrix4x4f worldToLocal;
        worldToLocal.SetIdentity();
        if (Transform* transform = gameObject.GetTransform())
            worldToLocal = transform->GetWorldToLocalMatrix();
        Matrix4x4f m;
        // The product need not be the identity: the renderer may follow a static batch root, or
        // have moved a non-uniform scale from its matrix into its local box. With a scale of 2 on
        // x, a half-width of 1 is held as 2, and worldToLocal brings it back to 1.
        MultiplyMatrices4x4(worldToLocal, renderer->GetWorldMatrix(), m);
        TransformAABB(renderer->GetLocalAABB(), m, out);
        return true;
    }
    if (Mesh* mesh = FindFilterMesh(gameObject))
    {
        out = mesh->GetLocalAABB();
        return true;
    }
    out = kZeroBox;
    return false;
}
