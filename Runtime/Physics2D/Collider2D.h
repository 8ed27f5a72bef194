#pragma once
// Collider2D (class 53, abstract) and the box and circle shapes. A collider
// hangs one Box2D fixture per shape on the nearest active Rigidbody2D's body
// (its own game object's, else up the parents), or on the module's ground
// body; each fixture's user data is the collider. Shapes are made in the
// body's frame: scale is never in the body matrix, each shape applies the
// collider's lossy scale to its own coordinates first.
//
// Serialized sizes, radii and centres are made finite and clamped by the
// consistency checks before any Box2D call: Box2D's own checks are
// assertions, not input validation.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/Box2DBridge.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Scene/Behaviour.h"

class Rigidbody2D;

class Collider2D : public Behaviour
{
    VORNA_OBJECT_CLASS(Collider2D, 53)
public:
    explicit Collider2D(int memoryLabel) : Behaviour(memoryLabel) {}
    ~Collider2D() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void Deactivate(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Destroys the fixtures and builds them again; excluded is a body
    /// that is going away and must not be chosen.
    virtual void Create(Rigidbody2D* excluded) = 0;
    /// Sizes the collider to local bounds (hasBounds false: none).
    virtual void FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent) = 0;

    /// The body and the shape-to-body matrix; sets the on-ground flag.
    void FindAttachedBody(Rigidbody2D* excluded, b2Body*& outBody, Matrix4x4f& outMatrix);
    /// One fixture per shape (or the definition's one); see the .cpp.
    void CreateFixtures(b2FixtureDef& def, b2Body* body, const b2Shape* const* shapes, int shapeCount);
    void DestroyFixtures();
    void Refresh(Rigidbody2D* excluded);
    Rigidbody2D* GetAttachedRigidbody() const;
    bool OverlapPoint(const Vector2f& point);
    void TransformChanged(int flags);

    const std::vector<b2Fixture*>& GetFixtures() const { return m_Fixtures; }
    bool IsOnGroundBody() const { return m_OnGroundBody; }
    bool IsActiveAndEnabled();

    PPtr<PhysicsMaterial2D> m_Material;  // "m_Material"
    bool m_IsTrigger = false;            // "m_IsTrigger"

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
    /// The collider Transform's lossy scale, (1, 1, 1) without one.
    Vector3f GetScale();

private:
    std::vector<b2Fixture*> m_Fixtures;
    uint32_t m_FixturesGeneration = 0;  // the world the fixtures belong to
    bool m_OnGroundBody = false;
    Vector3f m_CachedLocalPosition;
    Quaternionf m_CachedLocalRotation = Quaternionf::Identity();
    bool m_PoseCacheValid = false;
};

class BoxCollider2D : public Collider2D
{
    VORNA_OBJECT_CLASS(BoxCollider2D, 61)
public:
    static constexpr float kMinSize = 0.0001f;

    explicit BoxCollider2D(int memoryLabel) : Collider2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create(Rigidbody2D* excluded) override;
    void FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector2f m_Size = Vector2f(1, 1);    // "m_Size"
    Vector2f m_Center = Vector2f(0, 0);  // "m_Center"
};

class CircleCollider2D : public Collider2D
{
    VORNA_OBJECT_CLASS(CircleCollider2D, 58)
public:
    static constexpr float kMinRadius = 0.0001f;
    static constexpr float kMaxRadius = 1000000.0f;  // 0x49742400

    explicit CircleCollider2D(int memoryLabel) : Collider2D(memoryLabel) {}
    void Reset() override;
    void CheckConsistency() override;
    void Create(Rigidbody2D* excluded) override;
    void FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Radius = 0.5f;               // "m_Radius"
    Vector2f m_Center = Vector2f(0, 0);  // "m_Center"
};

ClassBinding GetBoxCollider2DClassBinding();
ClassBinding GetCircleCollider2DClassBinding();
