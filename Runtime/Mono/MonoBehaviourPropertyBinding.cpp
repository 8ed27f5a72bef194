/*
 * Lets animation curves drive the enabled state of a behaviour: the state reads as 1 or 0, and a
 * written float is turned back into a bool. Registration creates a single shared instance, hands
 * it to the binding cache and keeps it in s_Binding until it is unregistered and freed. Object
 * reference curves have no use here, so their setter does nothing and their getter returns 0.
 */
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"

#include <cstring>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Scene/Behaviour.h"

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr float kEnabledThreshold = 0.001f;
constexpr char kEnabledAttribute[] = "m_Enabled";

MonoBehaviourPropertyBinding* s_Binding = nullptr;

Behaviour* TargetBehaviour(const BoundCurve& bound)
{
    Object* target = bound.targetObject;
    // Null for a missing target and for one that is not a Behaviour, so callers need only this one
    // check before using the result.
    return target && IsDerivedFrom(target->GetClassId(), Behaviour::kClassId) ? static_cast<Behaviour*>(target)
                                                                               : nullptr;
}
}  // namespace

float MonoBehaviourPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    const Behaviour* behaviour = TargetBehaviour(bound);
    return behaviour && behaviour->GetEnabled() ? 1.0f : 0.0f;
}

void MonoBehaviourPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    // 0.5 and -0.5 both enable, 0.0005 disables, and so does NaN, which fails both comparisons.
    if (Behaviour* behaviour = TargetBehaviour(bound))
        behaviour->SetEnabled(value > kEnabledThreshold || value < -kEnabledThreshold);
}

void MonoBehaviourPropertyBinding::SetPPtrValue(const BoundCurve&, int32_t) const {}

int32_t MonoBehaviourPropertyBinding::GetPPtrValue(const BoundCurve&) const
{
    return 0;
}

bool MonoBehaviourPropertyBinding::GenerateBinding(const char* attribute, bool isObjectReference,
                                                   GenericBinding&) const
{
    return !isObjectReference && attribute && std::strcmp(attribute, kEnabledAttribute) == 0;
}

int MonoBehaviourPropertyBinding::BindValue(Object&, const GenericBinding&, uint32_t&) const
{
    return kBindFloatToBool;
}

void RegisterMonoBehaviourPropertyBinding()
{
    if (s_Binding)
        return;
    s_Binding = new MonoBehaviourPropertyBinding();
    if (GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache())
        cache->RegisterIAnimationBinding(kMonoBehaviourClassId, kMonoBehaviourEnabledBindingType, s_Binding);
}

void UnregisterMonoBehaviourPropertyBinding()
{
    if (!s_Binding)
        return;
    // The cache has to let go of the binding before the delete, or it would keep a dangling
    // pointer.
    if (GenericAnimationBindingCache* cache = GetGenericAnimationBindingCache())
        cache->UnregisterIAnimationBinding(kMonoBehaviourEnabledBindingType);
    delete s_Binding;
    s_Binding = nullptr;
}

const MonoBehaviourPropertyBinding* GetMonoBehaviourPropertyBinding()
{
    return s_Binding;
}
