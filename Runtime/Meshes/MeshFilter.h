#pragma once
// MeshFilter: names the mesh of a game object, and keeps the game object's
// MeshRenderer (exactly that class) pointed at the same mesh whenever the
// filter's mesh is set, the filter is loaded, or a component is added.
// Main thread only.
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/PPtr.h"

class Mesh;

class MeshFilter : public Vorna::Component
{
    VORNA_OBJECT_CLASS(MeshFilter, 33)
public:
    explicit MeshFilter(int memoryLabel) : Vorna::Component(memoryLabel) {}

    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Mesh> GetSharedMeshPPtr() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    /// Hands the filter's mesh to the game object's MeshRenderer when that
    /// holds another.
    void AssignMeshToRenderer();
    /// The filter's own copy of its mesh (made on first use), stored in the
    /// filter and its renderer.
    Mesh* GetInstantiatedMesh();
    void SetInstantiatedMesh(Mesh* mesh);

    static void InitializeClass();

private:
    PPtr<Mesh> m_Mesh;
};
