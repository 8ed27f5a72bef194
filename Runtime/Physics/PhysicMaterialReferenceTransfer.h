#pragma once
// The stored form of a reference to a physic material: "PPtr<PhysicMaterial>".
// Include only from files that implement field walks.
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"

template <>
struct SerializeTraits<PhysicMaterialReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<PhysicMaterial>"; }
    static int32_t GetInstanceId(const PhysicMaterialReference& reference) { return reference.instanceId; }
    static void SetInstanceId(PhysicMaterialReference& reference, int32_t id) { reference.instanceId = id; }
};
