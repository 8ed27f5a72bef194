#pragma once
// SkinnedCloth (class id 163): makes the vertices of a skinned mesh follow a
// cloth within limits around their skinned positions. Each frame the
// SkinnedMeshRenderer of the game object hands its freshly skinned vertices
// in (UpdateSkinnedVertices); they become the kit cloth's targets; after the
// cloth's secondary scene has stepped, WriteBackToRenderer puts the
// simulated vertices back into the renderer's skin buffer. The root's
// motion adds a drag and an inertia term to the acceleration.
//
// A new or re-enabled cloth fades its maximum distances in from 0 over
// 0.1 s, so it starts exactly on the skinned mesh.
//
// Main thread, except WriteBackToRenderer, which runs inside the job that
// steps the cloth's secondary scene.
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics/Cloth.h"

class SkinnedMeshRenderer;
class Transform;

/// One simulated vertex's limits; stored as raw 16-byte records.
struct ClothConstrainCoefficients
{
    float maxDistance = 0.05f;  // how far the vertex may leave its skinned position
    float maxDistanceBias = 0;
    float collisionSphereRadius = 0.5f;
    float collisionSphereDistance = 0;

    static constexpr bool kIsPlainSerializedBlock = true;
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 16;
    static const char* GetTypeString() { return "ClothConstrainCoefficients"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(ClothConstrainCoefficients) == 16, "the records go to the kit as they are");

class SkinnedCloth : public Cloth
{
    VORNA_OBJECT_CLASS(SkinnedCloth, 163)
public:
    static constexpr float kFadeTime = 0.1f;

    explicit SkinnedCloth(int memoryLabel);
    ~SkinnedCloth() override;

    void Reset() override;
    void LateUpdate() override;
    void SetEnabled(bool value) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create() override;
    void Cleanup() override;

    /// The renderer's skinned vertices (stride bytes apart; normals and
    /// tangents null when absent) become the cloth's targets.
    void UpdateSkinnedVertices(void* vertices, void* normals, void* tangents, int stride);
    /// The simulated vertices into the renderer's skin buffer; nothing
    /// before the first UpdateSkinnedVertices of the cloth.
    void WriteBackToRenderer();
    /// The coefficients resized to the simulated vertices and handed to the
    /// kit, with the maximum distances scaled by the fade.
    void SetCoefficientsToKit();

    float GetFade() const { return m_Fade; }
    float GetFadeTarget() const { return m_FadeTarget; }
    const Vector3f& GetRootVelocityTerm() const { return m_RootVelocity; }
    std::vector<ClothConstrainCoefficients>& GetCoefficients() { return m_Coefficients; }
    float m_WorldVelocityScale = 0.5f;      // "m_WorldVelocityScale"
    float m_WorldAccelerationScale = 1.0f;  // "m_WorldAccelerationScale"

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    SkinnedMeshRenderer* GetRenderer();
    Transform* GetRoot();

    float m_Fade = 0;
    float m_FadeTarget = 1;
    float m_FadeTime = kFadeTime;
    bool m_FirstUpdate = true;
    uint8_t* m_SkinnedPositions = nullptr;
    uint8_t* m_SkinnedNormals = nullptr;
    uint8_t* m_SkinnedTangents = nullptr;
    Quaternionf m_InverseRootRotation = Quaternionf::Identity();
    int m_Stride = 0;
    Vector3f m_LastRootPosition = Vector3f(0, 0, 0);
    Vector3f m_RootVelocity = Vector3f(0, 0, 0);
    std::vector<ClothConstrainCoefficients> m_Coefficients;  // "m_Coefficients"
};

ClassBinding GetSkinnedClothClassBinding();
