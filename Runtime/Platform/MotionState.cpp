/*
 * Keeps one shared set of motion readings; a reset assigns in place, so references already handed
 * out stay valid.
 */
#include "Runtime/Platform/MotionState.h"

namespace
{
MotionState s_Motion;
}

MotionState& GetMotionState()
{
    return s_Motion;
}

void ResetMotionState()
{
    s_Motion = MotionState();
}
