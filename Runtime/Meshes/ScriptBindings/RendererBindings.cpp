// The handlers of Renderer and SkinnedMeshRenderer: enabling, materials,
// world bounds, and the skinned renderer's bones, mesh, bounds and
// blend-shape weights.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/ScriptBindings/RendererHandlers.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Gives the renderer as its base class, which is enough for enabling, materials and bounds.
// Handlers that need bones, the mesh or blend shapes go through SkinOf.
Renderer& RendererOf(MonoObject* self)
{
    return ScriptingObjectToReference<Renderer>(self);
}

SkinnedMeshRenderer& SkinOf(MonoObject* self)
{
    return ScriptingObjectToReference<SkinnedMeshRenderer>(self);
}

MonoObject* MaterialWrapper(Material* material)
{
    return ObjectToScriptingObject(material);
}
}  // namespace

// --- Renderer ---

ScriptingBool Renderer_get_enabled(MonoObject* self)
{
    return BoolToScriptingBool(RendererOf(self).GetEnabled());
}

void Renderer_set_enabled(MonoObject* self, ScriptingBool value)
{
    RendererOf(self).SetEnabled(ScriptingBoolToBool(value));
}

// Goes through GetMaterialInstance for slot 0, whereas Renderer_get_sharedMaterial returns the
// material the slot refers to. A script that only wants to look at the material should use the
// shared one.
MonoObject* Renderer_get_material(MonoObject* self)
{
    return MaterialWrapper(RendererOf(self).GetMaterialInstance(0, false));
}

MonoObject* Renderer_get_sharedMaterial(MonoObject* self)
{
    Renderer& renderer = RendererOf(self);
    // Without materials there is no slot 0 to read, so the answer is null before GetMaterial is
    // called.
    if (renderer.GetMaterialCount() == 0)
        return nullptr;
    return MaterialWrapper(renderer.GetMaterial(0).Dereference());
}

MonoArray* Renderer_get_materials(MonoObject* self)
{
    Renderer& renderer = RendererOf(self);
    const int count = renderer.GetMaterialCount();
    MonoArray* array = CreateScriptingArray(GetCommonScriptingClass(Material::kClassId), count);
    // The array is made before any slot is visited, so when it cannot be created no material
    // instance has been asked for.
    if (!array)
        return nullptr;
    // The elements are managed references, so they are stored one at a time through the setter and
    // not copied as raw bytes like the value arrays of a mesh. Each slot asks for its instance,
    // just as Renderer_get_material does for slot 0.
    for (int i = 0; i < count; ++i)
        SetScriptingArrayObjectElement(array, i, MaterialWrapper(renderer.GetMaterialInstance(i, false)));
    return array;
}

void Renderer_get_bounds(MonoObject* self, AABB* value)
{
    // The bounds are worked out for the game object, not read from the renderer. A renderer
    // attached to none answers a default box.
    Vorna::GameObject* gameObject = RendererOf(self).GetGameObject();
    *value = gameObject ? GetGameObjectWorldBounds(*gameObject) : AABB();
}

// --- SkinnedMeshRenderer ---

MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
    const dynamic_array<PPtr<Transform>>& bones = SkinOf(self).GetBones();
    MonoArray* array = CreateScriptingArray(GetCommonScriptingClass(Transform::kClassId), int(bones.size()));
    if (!array)
        return nullptr;
    // Every bone keeps its index: one that no longer resolves leaves a null in its place and does
    // not shorten the array, so positions still match the renderer's own list.
    for (size_t i = 0; i < bones.size(); ++i)
        SetScriptingArrayObjectElement(array, int(i), ObjectToScriptingObject(bones[i].Dereference()));
    return array;
}

void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
    SkinnedMeshRenderer& renderer = SkinOf(self);
    const int count = GetScriptingArrayLength(value);
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    // Entries start as empty references, so a null element needs no work in the loop and keeps its
    // place. The array A, null, C becomes three bones with the middle one empty. A null array
    // gives an empty list.
    bones.resize(size_t(count > 0 ? count : 0));
    // The wrappers' ids as they are: a bone destroyed since reads back null.
    for (int i = 0; i < count; ++i)
        if (MonoObject* bone = GetScriptingArrayObjectElement(value, i))
            bones[size_t(i)] = PPtr<Transform>::FromInstanceId(ScriptingObjectGetInstanceId(bone));
    // The list is replaced as a whole, once it is complete; the renderer never sees a half-filled
    // one.
    renderer.SetBones(bones);
}

MonoObject* SkinnedMeshRenderer_get_rootBone(MonoObject* self)
{
    return ObjectToScriptingObject(SkinOf(self).GetRootBone().Dereference());
}

void SkinnedMeshRenderer_set_rootBone(MonoObject* self, MonoObject* value)
{
    SkinnedMeshRenderer& renderer = SkinOf(self);
    // A destroyed transform resolves to null: an empty reference.
    renderer.SetRootBone(PPtr<Transform>(ScriptingObjectToObject<Transform>(value)));
}

int32_t SkinnedMeshRenderer_get_quality(MonoObject* self)
{
    return SkinOf(self).GetQuality();
}

// The quality crosses as a plain number and is not tested here.
void SkinnedMeshRenderer_set_quality(MonoObject* self, int32_t value)
{
    SkinOf(self).SetQuality(value);
}

MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self)
{
    return ObjectToScriptingObject(SkinOf(self).GetMesh());
}

void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    SkinnedMeshRenderer& renderer = SkinOf(self);
    // A null or destroyed mesh arrives as a null pointer, so assigning null is how a script takes
    // the mesh away.
    renderer.SetMesh(ScriptingObjectToObject<Mesh>(value));
}

ScriptingBool SkinnedMeshRenderer_get_updateWhenOffscreen(MonoObject* self)
{
    return BoolToScriptingBool(SkinOf(self).GetUpdateWhenOffscreen());
}

void SkinnedMeshRenderer_set_updateWhenOffscreen(MonoObject* self, ScriptingBool value)
{
    SkinOf(self).SetUpdateWhenOffscreen(ScriptingBoolToBool(value));
}

// This is the box the renderer stores in local space, and it can be set; Renderer_get_bounds gives
// the world box and has no setter here.
void SkinnedMeshRenderer_INTERNAL_get_localBounds(MonoObject* self, AABB* value)
{
    *value = SkinOf(self).GetLocalAABB();
}

void SkinnedMeshRenderer_INTERNAL_set_localBounds(MonoObject* self, AABB* value)
{
    SkinOf(self).SetLocalAABB(*value);
}

void SkinnedMeshRenderer_BakeMesh(MonoObject* self, MonoObject* mesh)
{
    SkinnedMeshRenderer& renderer = SkinOf(self);
    // The mesh argument is the target of the bake and is required, hence the conversion to a
    // reference, unlike the shared mesh above, where null is a permitted value.
    renderer.BakeMesh(ScriptingObjectToReference<Mesh>(mesh));
}

// The index is handed on as it is, with no comparison against the channel count such as
// Mesh_GetBlendShapeName makes. The setter below does the same with both index and weight.
float SkinnedMeshRenderer_GetBlendShapeWeight(MonoObject* self, int32_t index)
{
    return SkinOf(self).GetBlendShapeWeight(index);
}

void SkinnedMeshRenderer_SetBlendShapeWeight(MonoObject* self, int32_t index, float value)
{
    SkinOf(self).SetBlendShapeWeight(index, value);
}
