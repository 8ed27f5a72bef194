#pragma once
// Transform: the hierarchy node every game object carries. A transform lists
// its children in a significant order and refers to its father (null for a
// root); each child's father is the transform that lists it.
//
// Both kinds of link are TaggedReferences: read from a file they hold
// (instance id | 1) until first use. Every walk resolves as it goes.
//
// FIXME: of the pose only the local rotation, position and scale are kept
// (the serialized fields); the pose operations, the matrix cache and the
// change notices ("OnTransformChanged") are not here yet. SetParent will route
// its activation refresh through those notices once they are.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Scene/Math/Quaternion.h"
#include "Runtime/Scene/Math/Vector3.h"

class Transform : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Transform, 4)
public:
    /// Options of SetParent.
    enum SetParentOptions : int
    {
        kWorldPositionStays = 1,
        kDisableNotifications = 8,
    };

    explicit Transform(int memoryLabel);
    /// Leaves the father's children and releases the children array. The
    /// children are separate objects; their father links are cleared.
    ~Transform() override;

    /// 8 when some component of the game object handles "OnTransformChanged".
    uint32_t GetSupportedMessages() override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    bool HasTransformChangedListeners() const { return m_HasListeners != 0; }

    /// The father, resolving it; null for a root.
    Transform* GetParent();
    int GetChildCount() const { return int(m_Children.size()); }
    /// The child at the index, resolving it; null when gone.
    Transform* GetChild(int index);
    Transform& GetRoot();
    /// Number of fathers.
    int GetDepth();
    /// True when other is this transform or one of its fathers.
    bool IsChildOf(Transform& other);

    /// Moves this transform to the end of newFather's children (null makes
    /// it a root). Refused (false, nothing changes) when either game object
    /// is being destroyed, while the old or the new father's game object is
    /// changing its activation (logged), or when newFather is this transform
    /// or one of its descendants. The game object then re-evaluates its
    /// activation under the new father.
    bool SetParent(Transform* newFather, int options = kWorldPositionStays);
    /// Takes this transform out of its father's children, keeping the order
    /// of the others; the father link itself stays.
    void RemoveFromParent();

    /// The serialized "m_Children" and "m_Father", for the field walks.
    dynamic_array<TaggedReference>& GetChildrenReferences() { return m_Children; }
    TaggedReference& GetFatherReference() { return m_Father; }
    /// The serialized local pose, for the field walks. Nothing reads it yet.
    Quaternionf& LocalRotationField() { return m_LocalRotation; }
    Vector3f& LocalPositionField() { return m_LocalPosition; }
    Vector3f& LocalScaleField() { return m_LocalScale; }

private:
    Quaternionf m_LocalRotation;                         // "m_LocalRotation"; identity
    Vector3f m_LocalPosition;                            // "m_LocalPosition"
    Vector3f m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);  // "m_LocalScale"
    dynamic_array<TaggedReference> m_Children;           // "m_Children"
    TaggedReference m_Father;                            // "m_Father"; 0 for a root
    uint8_t m_HasListeners = 0;
};

/// The child at the index, resolving it (GetChild).
inline Transform* GetTransformChild(Transform& transform, int index)
{
    return transform.GetChild(index);
}
