#pragma once
// Field walks of the game-object classes: Component, GameObject and the
// Transform's serialized layout. Components in later libraries run
// TransferComponent first, then their own fields. Include only from files
// that implement field walks.
#include <cstdint>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"

/// "m_GameObject" (PPtr<GameObject>, closure reference); left out with
/// kPerformWholeObjectCopy, so such a copy keeps the destination's link.
template <class TransferFunction>
void TransferComponent(Vorna::Component& component, TransferFunction& transfer);

/// Version 4: "m_Component" (pairs of class id and PPtr<Component>, closure
/// references; left out with kPerformWholeObjectCopy), "m_Layer", "m_Name"
/// and Align, then "m_Tag" and "m_IsActive" as one run and one Align.
template <class TransferFunction>
void TransferGameObject(Vorna::GameObject& gameObject, TransferFunction& transfer);

/// The Component fields, "m_LocalRotation", "m_LocalPosition",
/// "m_LocalScale", then (without kTransferSkipHierarchyLinks)
/// "m_Children" and "m_Father".
template <class TransferFunction>
void TransferTransform(Transform& transform, TransferFunction& transfer);
