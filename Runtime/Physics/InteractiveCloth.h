#pragma once
// InteractiveCloth (class id 160): a stand-alone cloth simulated in world
// space in the main kit scene. It can hang from colliders, tear and hold a
// pressure, and is drawn by a ClothRenderer. Vertices made by tearing are
// followed by the renderer through ProcessMeshChanges.
//
// Main thread only.
#include <vector>

#include "Runtime/Physics/Cloth.h"

class Collider;

/// A collider the cloth hangs from.
struct ClothAttachment
{
    PPtr<Collider> m_Collider;
    bool m_TwoWayInteraction = false;  // the collider's body feels the cloth
    bool m_Tearable = false;           // the attachment may let go

    static const char* GetTypeString() { return "ClothAttachment"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class InteractiveCloth : public Cloth
{
    VORNA_OBJECT_CLASS(InteractiveCloth, 160)
public:
    explicit InteractiveCloth(int memoryLabel);
    ~InteractiveCloth() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void FixedUpdate() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void ProcessMeshChanges() override;
    void PauseSimulation() override;
    void ResumeSimulation() override;
    void Create() override;

    /// Marks the cloth torn (and drops the kit's pressure) once the kit made
    /// vertices by tearing.
    void CheckTearing();
    bool IsTorn() const { return m_Torn; }

    void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    void SetFriction(float value);
    float GetFriction() const { return m_Friction; }
    void SetDensity(float value);
    float GetDensity() const { return m_Density; }
    void SetPressure(float value);
    float GetPressure() const { return m_Pressure; }
    void SetCollisionResponse(float value);
    float GetCollisionResponse() const { return m_CollisionResponse; }
    void SetTearFactor(float value);
    float GetTearFactor() const { return m_TearFactor; }
    void SetAttachmentTearFactor(float value);
    float GetAttachmentTearFactor() const { return m_AttachmentTearFactor; }
    void SetAttachmentResponse(float value);
    float GetAttachmentResponse() const { return m_AttachmentResponse; }
    std::vector<ClothAttachment>& GetAttachedColliders() { return m_AttachedColliders; }

private:
    float m_Friction = 0.5f;              // "m_Friction", [0, 1]
    float m_Density = 1;                  // "m_Density", > 0
    float m_Pressure = 0;                 // "m_Pressure", above 0 pressurises
    float m_CollisionResponse = 0;        // "m_CollisionResponse", above 0 two-way
    float m_TearFactor = 0;               // "m_TearFactor", above 0 tearable (kit: + 1)
    float m_AttachmentTearFactor = 0.5f;  // "m_AttachmentTearFactor" (kit: + 1)
    float m_AttachmentResponse = 0.2f;    // "m_AttachmentResponse", [0, 1]
    std::vector<ClothAttachment> m_AttachedColliders;  // "m_AttachedColliders"
    bool m_Torn = false;
    PPtr<Mesh> m_MeshAtCreation;
};

ClassBinding GetInteractiveClothClassBinding();
