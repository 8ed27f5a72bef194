#pragma once
// PhysicMaterial: a surface asset (class id 134). Each material owns one
// material of the kit's main scene, made or refreshed by FinishLoad, and
// colliders hand its kit index to their shapes, so editing a material
// changes every shape that uses it at once. The material the physics
// manager names as its default is also copied into the scene's material 0.
//
// Main thread only.
#include <cstdint>

#include "Kits/Physics/PhysicsMaterial.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Math/Vector3.h"

struct ClassBinding;
struct PhysicMaterialReference;
struct PhysicsMaterialDesc;

class PhysicMaterial : public NamedObject
{
    VORNA_OBJECT_CLASS(PhysicMaterial, 134)
public:
    /// Directions shorter than this mean "no anisotropy".
    static constexpr float kMinAnisotropyLength = 0.1f;

    explicit PhysicMaterial(int memoryLabel);
    ~PhysicMaterial() override;

    void Reset() override;
    /// Makes or refreshes the kit material; see the file's top.
    void FinishLoad(int mode) override;
    /// Releases the kit material; the index stays.
    bool ReleaseResources() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The kit description of the fields (anisotropy set apart, by
    /// ApplyToKit).
    PhysicsMaterialDesc BuildDesc() const;
    /// Index in the main scene; -1 while there is no kit material.
    int GetMaterialIndex() const { return m_MaterialIndex; }
    PhysicsMaterial GetKitMaterial() const { return m_KitMaterial; }

    Vector3f frictionDirection2 = Vector3f(0, 0, 0);  // "frictionDirection2"
    int32_t frictionCombine = 0;                      // "frictionCombine", the kit's combine mode
    int32_t bounceCombine = 0;                        // "bounceCombine"
    float dynamicFriction = 0.4f;                     // "dynamicFriction"
    float staticFriction = 0.4f;                      // "staticFriction"
    float bounciness = 0.0f;                          // "bounciness", clamped to 0..1 for the kit
    float dynamicFriction2 = 0.0f;                    // "dynamicFriction2"
    float staticFriction2 = 0.0f;                     // "staticFriction2"

private:
    friend void SaveAndReleaseAllPhysicMaterials(PhysicsScene& scene);
    friend void RecreateAllPhysicMaterials(PhysicsScene& scene);
    void ApplyToKit();

    int m_MaterialIndex = -1;
    PhysicsMaterial m_KitMaterial;
    bool m_Listed = false;
};

/// The live material a reference names; null for none or another class.
PhysicMaterial* ResolvePhysicMaterial(const PhysicMaterialReference& reference);
/// The physics manager's scene rebuild: every material saves its kit
/// material and releases it; afterwards each gets a new one.
void SaveAndReleaseAllPhysicMaterials(PhysicsScene& scene);
void RecreateAllPhysicMaterials(PhysicsScene& scene);

ClassBinding GetPhysicMaterialClassBinding();
