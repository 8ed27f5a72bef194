/*
 * Gives an owner a mesh it can edit without touching one that others share. The outcomes are tried
 * in order: the mesh already carries the owner's id, it has vertex data and is copied, or it is
 * reset and claimed. The owner id set on the result makes the next call with it return at once.
 */
#include "Runtime/Meshes/MeshInstantiation.h"

#include <string>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"

namespace
{
Mesh* NewRunTimeMesh()
{
    return static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}
}  // namespace

Mesh* InstantiateMeshForOwner(Mesh* mesh, Object& owner)
{
    if (mesh != nullptr && mesh->GetOwnerInstanceId() == owner.GetInstanceId())
        return mesh;
    if (!IsPlayModeActive())
        LogError(kMeshInstantiatedInEditMode, owner.GetInstanceId());

    if (mesh != nullptr && mesh->GetVertexData().GetDataPtr() != nullptr)
    {
        Mesh* copy = NewRunTimeMesh();
        // A failed creation falls back to the shared mesh, so the result is not always private.
        if (copy == nullptr)
            return mesh;
        // Name and owner id are set after the copy, so the copied state cannot replace them.
        CopySerializedObject(*mesh, *copy);
        const std::string name = std::string(mesh->GetName()) + kMeshInstanceSuffix;
        copy->SetName(name.c_str());
        copy->SetOwnerInstanceId(owner.GetInstanceId());
        return copy;
    }

    // No mesh, or one that never held vertex data: taken over in place.
    Mesh* taken = mesh != nullptr ? mesh : NewRunTimeMesh();
    if (taken == nullptr)
        return nullptr;
    taken->Reset();
    const std::string ownerName = owner.GetName();  // the owner may name itself through the mesh's storage
    taken->SetName(ownerName.c_str());
    taken->SetOwnerInstanceId(owner.GetInstanceId());
    taken->FinishLoad(kFinishLoadMadeAtRunTime);
    return taken;
}
