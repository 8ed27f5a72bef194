#pragma once
// The device-motion readings the shell hands over each tick. Stored for the
// script bindings of gyroscope and attitude; nothing in the engine reads them
// yet. Main thread only.
#include "Runtime/Math/Quaternion.h"

struct MotionState
{
    Vector3f rotationRate;          // gyroscope, radians per second
    Vector3f rotationRateUnbiased;  // device motion, bias removed
    Vector3f gravity;               // units of gravity
    Vector3f userAcceleration;      // units of gravity, gravity removed
    Quaternionf attitude;           // identity until the first reading
};

MotionState& GetMotionState();
/// Back to zero readings and the identity attitude.
void ResetMotionState();
