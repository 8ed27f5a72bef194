#pragma once
// Pennaform::TexEnv: the value of one texture property: which texture, its
// dimension, the placement (scale and offset, with the texture matrix made
// from them), texture-coordinate generation and the default texture used
// while none is assigned. Owned by a property sheet's texture entry, or by
// the shader runtime for the device's built-in textures and the per-dimension
// defaults. Main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"

class ShaderTexture;

/// Texture dimensions of shader properties and environments.
enum TexEnvDimension : int
{
    kTexEnvDimNone = 0,
    kTexEnvDim1D = 1,
    kTexEnvDim2D = 2,
    kTexEnvDim3D = 3,
    kTexEnvDimCube = 4,
    kTexEnvDimAny = 5,
    kTexEnvDimCount = 6,
};

/// Texture-coordinate generation modes.
enum TexGenMode : int
{
    kTexGenDisabled = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5,
};

/// "NONE", "1D", "2D", "3D", "cubemap", "any"; "NONE" outside 0 to 5.
const char* GetTexEnvDimensionName(int dimension);

namespace Pennaform
{
class PropertySheet;

/// The device's 80-byte texture-binding record, as PrepareData fills it.
struct TexEnvData
{
    TextureID textureID;  // word 0
    int32_t unit;         // word 1
    float bias;           // word 2
    uint32_t flags;       // word 3: bits 0-3 dimension, 4-7 texgen mode, bit 8 identity matrix
    float matrix[16];     // words 4-19, column-major

    int GetDimension() const { return int(flags & 0xF); }
    int GetTexGen() const { return int((flags >> 4) & 0xF); }
    bool IsIdentity() const { return (flags & 0x100) != 0; }
};
static_assert(sizeof(TexEnvData) == 80, "the device reads the record as 20 words");

class PropertySheet;

/// Implemented by the material that owns a sheet: a texture change of one of
/// the sheet's environments invalidates the material's cached passes.
class PropertySheetOwner
{
public:
    virtual void SetPassCacheDirty() = 0;

protected:
    ~PropertySheetOwner() = default;
};

class TexEnv
{
public:
    /// Any dimension (declared 5, actual 0), no texture, identity placement.
    TexEnv();
    /// Both dimensions dimension, otherwise as above: the per-dimension
    /// defaults.
    explicit TexEnv(int dimension);
    /// From a texture property's declaration: both dimensions the declared
    /// one, the default texture and the matrix property interned from their
    /// names (null for none; a matrix property clears the identity flag).
    TexEnv(int declaredDimension, const char* defaultTextureName, const char* matrixPropertyName, int texGen);
    /// Copies everything, registered as a user of the same texture.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;
    ~TexEnv();

    // --- Binding ---
    /// Binds texture (id, its dimension, the object or null) and links the ST
    /// vector. With no id, the default texture's id is used when one is
    /// named. False, after logging, when the declared dimension is neither
    /// "any" nor the texture's; the texture stays bound.
    bool SetTexture(TextureID id, int dimension, ShaderTexture* texture, Vector4f* stVector);
    /// A device texture without a texture object: 2D, no ST link, bias 0.
    void SetRawTextureID(TextureID id, float uvScaleX, float uvScaleY);
    /// SetTexture without an ST link; writes (texel width, texel height,
    /// width, height) to outTexelSize (1, 1, 1, 1 for null) and, for an index
    /// other than -1, into the device's built-in vector of that index.
    void SetTextureWithTexelSize(ShaderTexture* texture, Vector4f& outTexelSize, int builtinVectorIndex);
    /// Called by the texture when its values change.
    void UpdateTexture(float bias);
    /// Called by a texture being destroyed: the ids stay, the object goes,
    /// and drawing falls back to the default texture.
    void TextureDestroyed();

    // --- Placement ---
    void SetScale(float x, float y);
    void SetOffset(float x, float y);
    /// index 0-3: scale x, scale y, offset x, offset y. Clears the identity
    /// flag.
    void SetScaleOffsetComponent(int index, float value);
    /// Replaces the texture matrix; clears the identity flag.
    void SetMatrix(const Matrix4x4f& matrix);
    /// The texture's own coordinate scale; refreshes the ST vector and marks
    /// the owner material.
    void SetUVScale(float x, float y);

    /// Fills the device's binding record for unit. matrixProperty (or the
    /// environment's own matrix property) names a 16-float array looked up
    /// through sheet; -1 uses the environment's matrix. With no texture,
    /// takes the default texture of the declared dimension.
    void PrepareData(int unit, FastPropertyName matrixProperty, const PropertySheet* sheet, TexEnvData& out);

    // --- State ---
    int GetActualDimension() const { return m_ActualDimension; }
    int GetDeclaredDimension() const { return m_DeclaredDimension; }
    TextureID GetAssignedTextureID() const { return m_AssignedTextureID; }
    TextureID GetUsedTextureID() const { return m_UsedTextureID; }
    /// True while a texture (object or raw id) is assigned.
    bool HasTexture() const { return m_AssignedTextureID.IsValid(); }
    ShaderTexture* GetTexture() const { return m_Texture; }
    PropertySheet* GetOwnerSheet() const { return m_OwnerSheet; }
    void SetOwnerSheet(PropertySheet* sheet) { m_OwnerSheet = sheet; }
    Vector4f* GetSTVector() const { return m_STVector; }
    void SetSTVector(Vector4f* stVector) { m_STVector = stVector; }
    float GetUVScaleX() const { return m_UVScale[0]; }
    float GetUVScaleY() const { return m_UVScale[1]; }
    float GetBias() const { return m_Bias; }
    /// The position in the bound texture's users list; -1 while unbound.
    int GetUserIndex() const { return m_UserIndex; }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    FastPropertyName GetMatrixProperty() const { return m_MatrixProperty; }
    float GetScaleX() const { return m_Scale[0]; }
    float GetScaleY() const { return m_Scale[1]; }
    float GetOffsetX() const { return m_Offset[0]; }
    float GetOffsetY() const { return m_Offset[1]; }
    bool IsIdentity() const { return m_Identity; }
    int GetTexGen() const { return m_TexGen; }
    void SetTexGen(int mode)
    {
        m_TexGen = mode;
        MarkChanged();
    }
    FastPropertyName GetDefaultTexture() const { return m_DefaultTexture; }
    /// The ST vector's value: (scale x UV scale, offset).
    Vector4f ComputeSTVector() const;

private:
    friend class ::ShaderTexture;  // keeps m_UserIndex up to date
    void AttachTo(ShaderTexture* texture);
    void DetachFromTexture();
    void RefreshSTVector();
    void MarkOwnerDirty();
    /// A new stamp for the owner sheet; the global sheet's stamp stands for
    /// the environments outside sheets (the device's built-in textures, the
    /// per-dimension defaults).
    void MarkChanged();
    TextureID FindDefaultTextureID(int& outDimension) const;

    int m_ActualDimension = kTexEnvDimNone;
    int m_DeclaredDimension = kTexEnvDimAny;
    TextureID m_AssignedTextureID;
    TextureID m_UsedTextureID;
    ShaderTexture* m_Texture = nullptr;  // not owned; detaches us when destroyed
    int m_UserIndex = -1;                // position in m_Texture's user list
    PropertySheet* m_OwnerSheet = nullptr;
    Vector4f* m_STVector = nullptr;  // into a sheet or the device's block; may be null
    float m_UVScale[2] = {1.0f, 1.0f};
    float m_Bias = 0.0f;
    Matrix4x4f m_Matrix;  // identity after construction
    FastPropertyName m_MatrixProperty;
    float m_Scale[2] = {1.0f, 1.0f};
    float m_Offset[2] = {0.0f, 0.0f};
    bool m_Identity = true;
    int m_TexGen = kTexGenDisabled;
    FastPropertyName m_DefaultTexture;
};
}  // namespace Pennaform
