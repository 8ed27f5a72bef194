#pragma once
// The records and handles that cross the device interface besides the state
// descriptions (GfxDeviceTypes.h). Types whose owners live elsewhere (vertex
// buffers, GPU programs, images, property sheets) are only named here; the
// device passes them by pointer or reference and never looks inside.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"

class VBO;
class DynamicVBO;
class GpuProgram;
class GpuProgramParameters;
struct GpuProgramCreateInfo;
class ChannelBindings;
struct BuiltinShaderParamIndices;
struct GpuSkinningInfo;
struct SkinMeshInfo;
class ImageDescriptor;

namespace Pennaform
{
class PropertySheet;
class TexEnv;
class SubProgram;
}  // namespace Pennaform

/// The kinds of GPU program, one binding slot each.
enum GpuProgramKind
{
    kGpuProgramVertex = 0,
    kGpuProgramFragment = 1,
    kGpuProgramGeometry = 2,
    kGpuProgramHull = 3,
    kGpuProgramDomain = 4,
    kGpuProgramCompute = 5,
    kGpuProgramKindCount = 6,
};

/// What SetWorldMatrixAndType's type packs: bits 0-1 the normalization mode,
/// bit 2 an odd number of negative scale axes.
enum TransformType
{
    kNoNormalization = 0,
    kRescaleNormals = 1,
    kNormalizeNormals = 2,
    kOddNegativeScaleBit = 4,
};

/// Shapes of ImmediateShape.
enum ImmediateShapeKind
{
    kImmediateShapeCube = 0,
    kImmediateShapeIcosahedron = 1,
};

/// Primitive types of immediate mode and batching.
enum GfxPrimitiveType
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

/// A fixed-function light as the render loops hand it to SetLight: sixteen
/// 32-bit words.
struct DeviceLight
{
    Vector4f position{0.0f, 0.0f, 0.0f, 1.0f};       // w 1: a position; 0: a direction
    Vector4f spotDirection{0.0f, 0.0f, 1.0f, 1.0f};  // w is ignored
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 1.0f};
    float range = 0.0f;
    float quadAtten = 0.0f;
    float spotAngle = 0.0f;  // degrees; 0 or less (-1 by convention): not a spot light
    int32_t type = 1;        // 1: directional
};

/// What CreateFixedFunctionStages hands out: the pass's stages as given.
struct FixedFunctionStagesHandle
{
    static constexpr int kMaxStages = 8;
    int stageCount = 0;
    Pennaform::TexEnv* stages[kMaxStages] = {};
};

/// One property of the per-draw material property block.
struct MaterialPropertyRecord
{
    int32_t nameID = -1;
    uint8_t valueKind = 1;  // 1 vector, 4 matrix
    uint8_t isTexture = 0;
    int32_t valueOffset = 0;  // into the block's value words
};

/// A property block as callers hand it to SetMaterialProperties: borrowed
/// arrays, copied by the device.
struct MaterialPropertyBlockView
{
    const MaterialPropertyRecord* properties = nullptr;
    uint32_t propertyCount = 0;
    const uint32_t* values = nullptr;
    uint32_t valueCount = 0;
};

/// Intrusive link of the device's list of live vertex buffers; a buffer
/// class derives from it so that unlinking needs no search.
struct VBOListNode
{
    VBOListNode* prev = this;
    VBOListNode* next = this;

    bool IsLinked() const { return next != this; }
};
