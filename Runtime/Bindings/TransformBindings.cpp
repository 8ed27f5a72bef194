// VornaEngine.Transform: poses, the hierarchy and conversions. Values cross
// by address: the getters write into the caller's variable, the setters and
// calls read from it.
#include <cstring>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/MathBindings.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Mono/ScriptingStrings.h"

namespace
{
// The full lookup, for calls that must reach a transform. It gives a reference, so callers have no
// null to test.
Transform& Self(MonoObject* self)
{
    return ScriptingObjectToReference<Transform>(self);
}

// The raw fast paths' transform: the wrapper's bound pointer when its
// fathers are resolved, else null (the full call then looks up, loads or
// raises).
Transform* QuickSelf(MonoObject* self)
{
    // The cached pointer is untyped and the cast checks nothing, so self has to be the wrapper of
    // a Transform.
    auto* transform = static_cast<Transform*>(ScriptingObjectGetCachedPtr(self));
    return transform && transform->HasResolvedFathers() ? transform : nullptr;
}
}  // namespace

void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetPosition();
}

void Transform_INTERNAL_set_position(MonoObject* self, Vector3f* value)
{
    Self(self).SetPosition(*value);
}

ScriptingBool Transform_INTERNAL_TryGetPosition(MonoObject* self, Vector3f* value)
{
    Transform* transform = QuickSelf(self);
    // False means "not answered": value is left untouched, and the caller has to make the full
    // call, Transform_INTERNAL_get_position.
    if (!transform)
        return BoolToScriptingBool(false);
    *value = transform->GetPosition();
    return BoolToScriptingBool(true);
}

ScriptingBool Transform_INTERNAL_TrySetPosition(MonoObject* self, Vector3f* value)
{
    // SetPositionIfQuiet checks the fathers itself, in the walk it needs.
    auto* transform = static_cast<Transform*>(ScriptingObjectGetCachedPtr(self));
    // False covers both a wrapper with no bound pointer and a refusal by SetPositionIfQuiet. The
    // caller cannot tell them apart and takes the full setter in either case.
    return BoolToScriptingBool(transform && transform->SetPositionIfQuiet(*value));
}

void Transform_INTERNAL_get_localPosition(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalPosition();
}

void Transform_INTERNAL_set_localPosition(MonoObject* self, Vector3f* value)
{
    Self(self).SetLocalPosition(*value);
}

void Transform_INTERNAL_get_localEulerAngles(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalEulerAngles();
}

void Transform_INTERNAL_set_localEulerAngles(MonoObject* self, Vector3f* value)
{
    Self(self).SetLocalEulerAngles(*value);
}

void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    *value = Self(self).GetRotation();
}

void Transform_INTERNAL_set_rotation(MonoObject* self, Quaternionf* value)
{
    Self(self).SetRotation(*value);
}

void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value)
{
    *value = Self(self).GetLocalRotation();
}

void Transform_INTERNAL_set_localRotation(MonoObject* self, Quaternionf* value)
{
    Self(self).SetLocalRotation(*value);
}

void Transform_INTERNAL_get_localScale(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalScale();
}

void Transform_INTERNAL_set_localScale(MonoObject* self, Vector3f* value)
{
    Self(self).SetLocalScale(*value);
}

void Transform_INTERNAL_get_lossyScale(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLossyScale();
}

// The managed matrix is not aligned as the engine's is: its sixteen floats
// are copied as bytes.
void Transform_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
    const Matrix4x4f matrix = Self(self).GetWorldToLocalMatrix();
    // The size is that of the float array, not of the matrix type, so just the elements are
    // written. The cast to void* keeps the copy from relying on an alignment that the managed
    // variable may lack.
    std::memcpy(static_cast<void*>(value), matrix.m_Data, sizeof(matrix.m_Data));
}

void Transform_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
    const Matrix4x4f matrix = Self(self).GetLocalToWorldMatrix();
    std::memcpy(static_cast<void*>(value), matrix.m_Data, sizeof(matrix.m_Data));
}

MonoObject* Transform_get_parent(MonoObject* self)
{
    return ObjectToScriptingObject(Self(self).GetParent());
}

void Transform_set_parent(MonoObject* self, MonoObject* value)
{
    // Unlike Self, this resolver can give null, and a null parent makes the transform a root. The
    // flag keeps the world pose, so the local values change to fit the new parent.
    Self(self).SetParent(ScriptingObjectToObject<Transform>(value), Transform::kWorldPositionStays);
}

MonoObject* Transform_get_root(MonoObject* self)
{
    // Climbs until a transform has no parent, so the cost grows with the depth. For C under B
    // under A it steps from C to B to A and stops there; a transform without a parent is its own
    // root.
    Transform* root = &Self(self);
    while (Transform* father = root->GetParent())
        root = father;
    return ObjectToScriptingObject(root);
}

int32_t Transform_get_childCount(MonoObject* self)
{
    return Self(self).GetChildCount();
}

// Gives the same count as Transform_get_childCount under a second script name, so a change to one
// belongs in the other as well.
int32_t Transform_GetChildCount(MonoObject* self)
{
    return Self(self).GetChildCount();
}

MonoObject* Transform_GetChild(MonoObject* self, int32_t index)
{
    Transform& transform = Self(self);
    // Checked before the child is fetched, and the line after relies on the raise not returning.
    // With three children, 0 to 2 pass while -1 and 3 raise.
    if (index < 0 || index >= transform.GetChildCount())
        RaiseVornaException("%s", kTransformChildOutOfBounds);
    return ObjectToScriptingObject(GetTransformChild(transform, index));
}

void Transform_DetachChildren(MonoObject* self)
{
    Transform& transform = Self(self);
    // Detaching shortens the list, so each pass takes index 0 again. With children A, B and C,
    // once A is gone B is at index 0; a rising index would go on to C and miss B.
    while (transform.GetChildCount() > 0)
    {
        // Kept to compare after the re-parenting: if the same pointer is still in front, the pass
        // changed nothing and the loop has to end. A null entry is not re-parented and ends the
        // loop in the same way.
        Transform* first = transform.GetChild(0);
        if (first)
            first->SetParent(nullptr, Transform::kWorldPositionStays);
        // A refused re-parent (the hierarchy is changing its activation)
        // leaves the first child where it was; SetParent has said why, and
        // every further pass would be refused the same way.
        if (transform.GetChildCount() > 0 && transform.GetChild(0) == first)
            return;
    }
}

MonoObject* Transform_Find(MonoObject* self, MonoString* name)
{
    Transform& transform = Self(self);
    // The name is a path that is searched relative to this transform. The local string keeps the
    // characters alive during the search.
    const std::string path = ScriptingStringToUTF8(name);
    return ObjectToScriptingObject(transform.FindRelativeTransform(path.c_str()));
}

ScriptingBool Transform_IsChildOf(MonoObject* self, MonoObject* parent)
{
    Transform& transform = Self(self);
    // The parent goes through the resolver that gives a reference, so null is not accepted here as
    // "no parent", as it is in Transform_set_parent.
    return BoolToScriptingBool(transform.IsChildOf(ScriptingObjectToReference<Transform>(parent)));
}

void Transform_INTERNAL_CALL_TransformDirection(MonoObject* self, Vector3f* direction, Vector3f* value)
{
    *value = Self(self).TransformDirection(*direction);
}

ScriptingBool Transform_INTERNAL_CALL_TryTransformDirection(MonoObject* self, Vector3f* direction, Vector3f* value)
{
    Transform* transform = QuickSelf(self);
    // As with the position, false leaves value unwritten and sends the caller to the full call.
    if (!transform)
        return BoolToScriptingBool(false);
    *value = transform->TransformDirection(*direction);
    return BoolToScriptingBool(true);
}

void Transform_INTERNAL_CALL_InverseTransformDirection(MonoObject* self, Vector3f* direction, Vector3f* value)
{
    *value = Self(self).InverseTransformDirection(*direction);
}

void Transform_INTERNAL_CALL_TransformPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = Self(self).TransformPoint(*position);
}

void Transform_INTERNAL_CALL_InverseTransformPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = Self(self).InverseTransformPoint(*position);
}

void Transform_INTERNAL_CALL_RotateAround(MonoObject* self, Vector3f* axis, float angle)
{
    Self(self).RotateAround(*axis, angle);
}

void Transform_INTERNAL_CALL_RotateAroundInternal(MonoObject* self, Vector3f* axis, float angle)
{
    // Makes the same engine call as Transform_INTERNAL_CALL_RotateAround, so the two names behave
    // alike as long as both are changed together.
    Self(self).RotateAround(*axis, angle);
}

void Transform_INTERNAL_CALL_RotateAroundLocal(MonoObject* self, Vector3f* axis, float angle)
{
    // Goes to a different engine method from the two handlers above. The angle is passed on
    // without any conversion of units.
    Self(self).RotateAroundLocalSafe(*axis, angle);
}

void Transform_INTERNAL_CALL_LookAt(MonoObject* self, Vector3f* worldPosition, Vector3f* worldUp)
{
    // Resolved once, because the transform is used both for its position and for the new rotation.
    // The direction is target minus position: a target at (0, 0, 5) seen from (0, 0, 2) gives (0,
    // 0, 3).
    Transform& transform = Self(self);
    // Only a starting value for the output argument. When no rotation can be found it is not
    // applied, so the transform keeps the rotation it had and is not reset to identity.
    Quaternionf rotation = Quaternionf::Identity();
    // A target at the transform's own position gives no direction to face.
    if (LookRotationOrTurnTowards(*worldPosition - transform.GetPosition(), *worldUp, rotation))
        transform.SetRotation(rotation);
}

ScriptingBool Transform_get_hasChanged(MonoObject* self)
{
    return BoolToScriptingBool(Self(self).GetHasChanged());
}

void Transform_set_hasChanged(MonoObject* self, ScriptingBool value)
{
    // The script can set the flag as well as clear it, since either value is passed on.
    Self(self).SetHasChanged(ScriptingBoolToBool(value));
}
