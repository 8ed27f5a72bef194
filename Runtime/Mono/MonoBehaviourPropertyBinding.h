#pragma once
// The animation binding of script behaviours' "m_Enabled": a float curve
// switches the behaviour on and off through its enable setter, so that
// registration, OnEnable and OnDisable follow the curve.
#include "Runtime/Mono/GenericAnimationBinding.h"

/// The custom binding type the binding is registered under.
inline constexpr int kMonoBehaviourEnabledBindingType = 24;

class MonoBehaviourPropertyBinding : public IAnimationBinding
{
public:
    /// 1 when the target is enabled, else 0.
    float GetFloatValue(const BoundCurve& bound) const override;
    /// Enabled unless the value lies within 0.001 of zero.
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceId) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    /// Only "m_Enabled", and only on a float curve.
    bool GenerateBinding(const char* attribute, bool isObjectReference, GenericBinding& outBinding) const override;
    /// kBindFloatToBool for every target.
    int BindValue(Object& target, const GenericBinding& binding, uint32_t& outBoundIndex) const override;
};

/// The MonoBehaviour class's post-initialisation and clean-up: the one
/// binding is made and registered for class 114 under type 24 with the
/// installed cache, and unregistered and freed again.
void RegisterMonoBehaviourPropertyBinding();
void UnregisterMonoBehaviourPropertyBinding();
/// The registered binding; null outside the two calls.
const MonoBehaviourPropertyBinding* GetMonoBehaviourPropertyBinding();
