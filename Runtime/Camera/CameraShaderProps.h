#pragma once
// The built-in shader values a camera writes at set-up, split out so that
// each formula can be checked at fixed inputs.
#include "Runtime/Math/Vector4.h"

class BuiltinShaderParamValues;

/// "_Time", "_SinTime", "_CosTime", "_PiTime" and "vorna_DeltaTime" for t
/// seconds since the level loaded and the frame's delta and smoothed delta.
void WriteCameraTimeParams(BuiltinShaderParamValues& values, double timeSinceLevelLoad, float deltaTime,
                           float smoothDeltaTime);
/// "_ZBufferParams" for the projection's near and far planes.
Vector4f MakeZBufferParams(float nearPlane, float farPlane);
/// "_ScreenParams" for a pixel rect of that size.
Vector4f MakeScreenParams(float width, float height);
/// "vorna_ColorSpaceGrey" in gamma or linear colour space.
Vector4f MakeColorSpaceGrey(bool linear);
