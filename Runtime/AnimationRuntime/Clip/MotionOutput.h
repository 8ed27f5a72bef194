#pragma once
// The motion a clip produces besides its pose: the root displacement of the
// step, where the motion curve is now and at the clip's start and stop, the
// body root and feet at the previous time, the target of target matching and
// the gravity weight. A plain value; the default is eight identities and
// gravity 0.
#include "Runtime/AnimationRuntime/Memory/Records.h"

namespace kelvora::clip
{
struct MotionOutput
{
    math::xform m_DX;  // this step's displacement, in the motion frame at the previous time
    math::xform m_MotionX;
    math::xform m_MotionStartX;
    math::xform m_MotionStopX;
    math::xform m_PrevRootX;
    math::xform m_PrevLeftFootX;
    math::xform m_PrevRightFootX;
    math::xform m_TargetX;
    float m_GravityWeight = 0.0f;  // 0 to 1
};
}  // namespace kelvora::clip
