#pragma once
// How the fixed-function lights, material and camera matrices land in the
// built-in shader values. Both the GL ES device and the Null device write
// them this way, so code above the device reads the same values from
// either.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"

/// Vector indices of the light and material blocks.
enum VertexLightVectorIndex
{
    kBuiltinVecLightColor0 = 0,       // to 7
    kBuiltinVecSpotDirection0 = 16,   // to 23
    kBuiltinVecLightAtten0 = 24,      // to 31
    kBuiltinVecLightModelAmbient = 32,
    kBuiltinVecStageColor0 = 102,     // to 109
    kBuiltinVecMaterialEmission = 110,
    kBuiltinVecMaterialAmbient = 111,
    kBuiltinVecMaterialDiffuse = 112,
    kBuiltinVecMaterialSpecular = 113,
    kBuiltinVecMaterialShininess = 114,
    kBuiltinVecAlphaTestReference = 115,
    kBuiltinVecFogColor = 116,
};

/// Matrix indices of the camera block.
enum CameraMatrixIndex
{
    kBuiltinMatView = 0,
    kBuiltinMatProjection = 1,
    kBuiltinMatViewProjection = 2,
};

/// Lights the vertex-lit programs take.
inline constexpr int kMaxVertexLights = 4;

/// The specular exponent of a material's shininess (0 to 1 scaled to 0 to
/// 128; negative is 0).
float ShininessExponent(float shininess);

/// The view and the view-projection made with the projection already in
/// values.
void WriteViewMatrices(BuiltinShaderParamValues& values, const Matrix4x4f& view);

/// Lights count to 3 go dark: no colour, and a position that still
/// normalises (0, 0, 1, 0). count is already clamped to the device's lights.
void WriteDisabledLights(BuiltinShaderParamValues& values, int count);

/// Light i (0 to 3) in view space: colour, position (directions negated,
/// w 0), spot direction and attenuation. view is the current camera's.
void WriteVertexLight(BuiltinShaderParamValues& values, int i, const DeviceLight& light, const Matrix4x4f& view);
