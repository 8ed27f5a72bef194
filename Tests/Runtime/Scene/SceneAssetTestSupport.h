#pragma once
// Pieces the scene tests over assets and their files share: the transfer
// overrides of a class with a field walk, a script asset, making registered
// objects from code and counting the live ones.
#include <cstddef>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

/// The four transfer overrides of a test class, each running its
/// Transfer template.
#define SCENE_TEST_TRANSFERS                                                   \
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }       \
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }         \
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }         \
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

/// A script asset (a leaf).
class TestScriptAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(MonoScript, 115)
public:
    explicit TestScriptAsset(int label) : NamedObject(label) {}
};

/// A registered run-time object, reset and named.
template <class T>
T* Make(const char* name = "")
{
    T* object = NewObject<T>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    object->Reset();
    object->SetName(name);
    return object;
}

/// How many objects the registry holds.
inline size_t LiveCount()
{
    return GetInstanceIdMap()->Size();
}
