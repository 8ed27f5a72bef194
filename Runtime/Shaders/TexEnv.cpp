/*
 * Keeps the state of one texture binding, turns it into the record the device reads, and maintains
 * the user lists that link textures to environments. SetTexture or SetRawTextureID stores ids, UV
 * scale and bias, the placement setters edit the matrix, and PrepareData merges the result.
 * Texture and environment point at each other through a list index, so AttachTo and
 * DetachFromTexture must change both ends together. Value changes move a sheet's stamp through
 * MarkChanged; some also drop the owning material's cached passes through MarkOwnerDirty.
 */
#include "Runtime/Shaders/TexEnv.h"

#include <cmath>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderTexture.h"
#include "Runtime/Shaders/ShadersMessages.h"

namespace
{
// Scales and offsets this close to the identity are stored as it, so that
// values that went through a float round trip keep the identity fast path.
constexpr float kPlacementEpsilon = 1e-6f;

// The bound is inclusive, and NaN is near nothing because the comparison is false.
bool IsNear(float value, float target)
{
    return std::fabs(value - target) <= kPlacementEpsilon;
}

Matrix4x4f Identity()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    return matrix;
}
}  // namespace

// The range must match the name table, which has six entries; a further dimension needs its name
// there, or the index would run past the end.
const char* GetTexEnvDimensionName(int dimension)
{
    return dimension >= 0 && dimension < kTexEnvDimCount ? kTextureDimensionNames[dimension]
                                                         : kTextureDimensionNames[0];
}

// --- ShaderTexture's user list ---------------------------------------------------------

int ShaderTexture::AddTexEnvUser(Pennaform::TexEnv* user)
{
    // Duplicates are not checked here: AttachTo returns early for the texture already bound, so an
    // environment is listed once.
    m_TexEnvUsers.push_back(user);
    return int(m_TexEnvUsers.size()) - 1;
}

void ShaderTexture::RemoveTexEnvUser(Pennaform::TexEnv* user, int index)
{
    // The last user moves into the freed position, so removal is O(1) and
    // every user's index stays its position.
    if (index < 0 || size_t(index) >= m_TexEnvUsers.size() || m_TexEnvUsers[size_t(index)] != user)
        return;
    Pennaform::TexEnv* last = m_TexEnvUsers.back();
    m_TexEnvUsers[size_t(index)] = last;
    // With users A, B, C, removing A at 0 puts C at 0 and sets its index to 0. A user that is
    // itself last gets its old index back, and DetachFromTexture then resets it to -1.
    last->m_UserIndex = index;
    m_TexEnvUsers.pop_back();
}

void ShaderTexture::NotifyTexEnvUsers()
{
    const float bias = GetMipBias();
    const float uvX = GetUVScaleX();
    const float uvY = GetUVScaleY();
    for (Pennaform::TexEnv* user : m_TexEnvUsers)
    {
        // SetUVScale rewrites the linked ST vector, so it runs only on a real change; the bias is
        // handed over every time.
        if (user->GetUVScaleX() != uvX || user->GetUVScaleY() != uvY)
            user->SetUVScale(uvX, uvY);
        user->UpdateTexture(bias);
    }
}

void ShaderTexture::DetachTexEnvUsers()
{
    // TextureDestroyed does not come back into the list, so walking a moved
    // copy is safe.
    std::vector<Pennaform::TexEnv*> users;
    users.swap(m_TexEnvUsers);
    for (Pennaform::TexEnv* user : users)
        user->TextureDestroyed();
}

ShaderTexture::~ShaderTexture()
{
    // The derived part is already gone here and the getters are pure virtual, so TextureDestroyed
    // must not call the texture.
    DetachTexEnvUsers();
}

namespace Pennaform
{
TexEnv::TexEnv() : m_Matrix(Identity()) {}

TexEnv::TexEnv(int dimension) : m_ActualDimension(dimension), m_DeclaredDimension(dimension), m_Matrix(Identity())
{
}

TexEnv::TexEnv(int declaredDimension, const char* defaultTextureName, const char* matrixPropertyName, int texGen)
    : m_ActualDimension(declaredDimension), m_DeclaredDimension(declaredDimension), m_Matrix(Identity()),
      m_TexGen(texGen)
{
    if (defaultTextureName != nullptr && *defaultTextureName != 0)
        m_DefaultTexture.Init(defaultTextureName);
    if (matrixPropertyName != nullptr && *matrixPropertyName != 0)
    {
        m_MatrixProperty.Init(matrixPropertyName);
        // The array behind the name is read only in PrepareData, so it cannot be assumed to be the
        // identity.
        m_Identity = false;
    }
}

TexEnv::TexEnv(const TexEnv& other)
    : m_ActualDimension(other.m_ActualDimension), m_DeclaredDimension(other.m_DeclaredDimension),
      m_AssignedTextureID(other.m_AssignedTextureID), m_UsedTextureID(other.m_UsedTextureID),
      m_OwnerSheet(other.m_OwnerSheet), m_STVector(other.m_STVector), m_Bias(other.m_Bias), m_Matrix(other.m_Matrix),
      m_MatrixProperty(other.m_MatrixProperty), m_Identity(other.m_Identity), m_TexGen(other.m_TexGen),
      m_DefaultTexture(other.m_DefaultTexture)
{
    m_UVScale[0] = other.m_UVScale[0];
    m_UVScale[1] = other.m_UVScale[1];
    m_Scale[0] = other.m_Scale[0];
    m_Scale[1] = other.m_Scale[1];
    m_Offset[0] = other.m_Offset[0];
    m_Offset[1] = other.m_Offset[1];
    // m_Texture and m_UserIndex start at their defaults: with the pointer copied, AttachTo would
    // return early and the copy would never enter the list. The owner sheet and ST vector stay
    // shared with the source until their setters replace them.
    AttachTo(other.m_Texture);
}

TexEnv::~TexEnv()
{
    DetachFromTexture();
}

void TexEnv::AttachTo(ShaderTexture* texture)
{
    if (texture == m_Texture)
        return;
    DetachFromTexture();
    if (texture != nullptr)
    {
        m_Texture = texture;
        m_UserIndex = texture->AddTexEnvUser(this);
    }
}

void TexEnv::DetachFromTexture()
{
    // The removal checks the stored index against the list, so both fields are cleared only
    // afterwards.
    if (m_Texture != nullptr)
        m_Texture->RemoveTexEnvUser(this, m_UserIndex);
    m_Texture = nullptr;
    m_UserIndex = -1;
}

// outDimension is written only when a source is found, and the returned id can still be invalid if
// that source has no texture, so callers test the id before taking the dimension.
TextureID TexEnv::FindDefaultTextureID(int& outDimension) const
{
    if (!m_DefaultTexture.IsValid())
        return TextureID();
    const TexEnv* source = nullptr;
    if (m_DefaultTexture.IsBuiltinTexture())
        source = GetBuiltinTexEnv(m_DefaultTexture.BuiltinIndex());
    else if (!m_DefaultTexture.IsBuiltin())
    {
        if (const PropertySheet* global = GetGlobalPropertySheet())
            source = global->GetTexEnv(m_DefaultTexture);
    }
    // An environment that names itself as default would otherwise hand back its own id, which in
    // TextureDestroyed is that of the dying texture.
    if (source == nullptr || source == this)
        return TextureID();
    outDimension = source->m_ActualDimension;
    return source->m_UsedTextureID;
}

bool TexEnv::SetTexture(TextureID id, int dimension, ShaderTexture* texture, Vector4f* stVector)
{
    MarkChanged();
    m_STVector = stVector;
    m_AssignedTextureID = id;
    m_UsedTextureID = id;
    m_ActualDimension = dimension;
    if (!id.IsValid())
    {
        int defaultDimension = dimension;
        const TextureID fallback = FindDefaultTextureID(defaultDimension);
        if (fallback.IsValid())
        {
            // Only the used id takes the default; the assigned id stays invalid, so HasTexture
            // still answers false.
            m_UsedTextureID = fallback;
            m_ActualDimension = defaultDimension;
        }
    }
    m_UVScale[0] = texture != nullptr ? texture->GetUVScaleX() : 1.0f;
    m_UVScale[1] = texture != nullptr ? texture->GetUVScaleY() : 1.0f;
    m_Bias = texture != nullptr ? texture->GetMipBias() : 0.0f;
    AttachTo(texture);

    const bool bound = id.IsValid() || texture != nullptr;
    // Compares the caller's dimension, not a default's, and clearing a texture cannot fail. A cube
    // map (4) on a 2D property (2) logs and answers false with everything already stored.
    if (bound && m_DeclaredDimension != kTexEnvDimAny && m_DeclaredDimension != dimension)
    {
        LogError(FormatLogText(kTexEnvDimensionMismatchFormat, GetTexEnvDimensionName(dimension),
                               GetTexEnvDimensionName(m_DeclaredDimension)));
        return false;
    }
    return true;
}

void TexEnv::SetRawTextureID(TextureID id, float uvScaleX, float uvScaleY)
{
    MarkChanged();
    // Once detached, the previous texture's NotifyTexEnvUsers can no longer overwrite the UV scale
    // and bias set below.
    DetachFromTexture();
    m_STVector = nullptr;
    m_AssignedTextureID = id;
    m_UsedTextureID = id;
    m_ActualDimension = kTexEnvDim2D;
    m_UVScale[0] = uvScaleX;
    m_UVScale[1] = uvScaleY;
    m_Bias = 0.0f;
    MarkOwnerDirty();
}

void TexEnv::SetTextureWithTexelSize(ShaderTexture* texture, Vector4f& outTexelSize, int builtinVectorIndex)
{
    if (texture != nullptr)
    {
        SetTexture(texture->GetTextureID(), texture->GetDimension(), texture, nullptr);
        outTexelSize = Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetDataWidth()),
                                float(texture->GetDataHeight()));
    }
    else
    {
        SetTexture(TextureID(), kTexEnvDimNone, nullptr, nullptr);
        outTexelSize = Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (builtinVectorIndex >= 0 && builtinVectorIndex < kBuiltinVectorCount)
        GetShaderBuiltinParamValues().SetVectorParam(builtinVectorIndex, outTexelSize);
}

void TexEnv::UpdateTexture(float bias)
{
    MarkChanged();
    m_Bias = bias;
    MarkOwnerDirty();
}

void TexEnv::TextureDestroyed()
{
    MarkChanged();
    // The list entry is gone already (the texture is clearing its list).
    m_Texture = nullptr;
    m_UserIndex = -1;
    int dimension = m_ActualDimension;
    m_UsedTextureID = FindDefaultTextureID(dimension);
    // Without a valid default the dimension is kept and the used id stays invalid until
    // PrepareData picks the declared dimension's default.
    if (m_UsedTextureID.IsValid())
        m_ActualDimension = dimension;
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_Bias = 0.0f;
    // Must follow the UV scale reset, since the vector is computed from it.
    RefreshSTVector();
    MarkOwnerDirty();
}

void TexEnv::SetScale(float x, float y)
{
    MarkChanged();
    // Both parts must be near 1 to snap: (1.0000005, 1) becomes (1, 1), but (1.0000005, 2) is
    // stored as given. Snapping does not restore an identity flag cleared earlier.
    if (IsNear(x, 1.0f) && IsNear(y, 1.0f))
        x = y = 1.0f;
    else
        m_Identity = false;
    m_Scale[0] = x;
    m_Scale[1] = y;
    m_Matrix[0] = x;
    m_Matrix[5] = y;
}

void TexEnv::SetOffset(float x, float y)
{
    MarkChanged();
    if (IsNear(x, 0.0f) && IsNear(y, 0.0f))
        x = y = 0.0f;
    else
        m_Identity = false;
    m_Offset[0] = x;
    m_Offset[1] = y;
    m_Matrix[12] = x;
    m_Matrix[13] = y;
}

void TexEnv::SetScaleOffsetComponent(int index, float value)
{
    if (index < 0 || index > 3)
        return;
    MarkChanged();
    if (index < 2)
        m_Scale[index] = value;
    else
        m_Offset[index - 2] = value;
    // There is no snapping here, so even identity values clear the flag. All four matrix entries
    // are rewritten, replacing those a previous SetMatrix gave.
    m_Identity = false;
    m_Matrix[0] = m_Scale[0];
    m_Matrix[5] = m_Scale[1];
    m_Matrix[12] = m_Offset[0];
    m_Matrix[13] = m_Offset[1];
}

void TexEnv::SetMatrix(const Matrix4x4f& matrix)
{
    MarkChanged();
    m_Matrix = matrix;
    m_Identity = false;
}

void TexEnv::SetUVScale(float x, float y)
{
    MarkChanged();
    m_UVScale[0] = x;
    m_UVScale[1] = y;
    RefreshSTVector();
    MarkOwnerDirty();
}

Vector4f TexEnv::ComputeSTVector() const
{
    // Offsets are not multiplied: scale 2, UV scale 0.5 and offset 0.25 give 1 and 0.25.
    return Vector4f(m_Scale[0] * m_UVScale[0], m_Scale[1] * m_UVScale[1], m_Offset[0], m_Offset[1]);
}

void TexEnv::RefreshSTVector()
{
    if (m_STVector != nullptr)
        *m_STVector = ComputeSTVector();
}

void TexEnv::MarkChanged()
{
    if (m_OwnerSheet != nullptr)
        m_OwnerSheet->MarkChanged();
    else if (PropertySheet* global = GetGlobalPropertySheet())
        global->MarkChanged();
}

void TexEnv::MarkOwnerDirty()
{
    if (m_OwnerSheet != nullptr)
        if (PropertySheetOwner* owner = m_OwnerSheet->GetOwner())
            owner->SetPassCacheDirty();
}

void TexEnv::PrepareData(int unit, FastPropertyName matrixProperty, const PropertySheet* sheet, TexEnvData& out)
{
    if (!m_UsedTextureID.IsValid())
    {
        // The id is kept in the environment, so later calls skip this lookup until the used id
        // becomes invalid again.
        m_UsedTextureID = GetDefaultTextureForDimension(m_DeclaredDimension);
        if (m_ActualDimension == kTexEnvDimNone || m_ActualDimension == kTexEnvDimAny)
            m_ActualDimension = kTexEnvDim2D;
    }

    bool identity = m_Identity;
    const float* matrix = m_Matrix.GetPtr();
    // The argument wins over the environment's own property.
    const FastPropertyName arrayName = matrixProperty.IsValid() ? matrixProperty : m_MatrixProperty;
    if (arrayName.IsValid())
    {
        int count = 0;
        int source = 0;
        matrix = PropertySheet::GetArrayProp(sheet, arrayName, 16, count, source);
        identity = false;
    }
    for (int i = 0; i < 16; ++i)
        out.matrix[i] = matrix[i];
    // Scales rows 0 and 1 of the column-major copy, so the UV scale acts after the matrix and
    // reaches the translation: scale 2, offset 0.25 and UV scale 0.5 give 1 and 0.125. The source
    // matrix is left unchanged.
    if (m_UVScale[0] != 1.0f || m_UVScale[1] != 1.0f)
    {
        for (int i : {0, 4, 8, 12})
            out.matrix[i] *= m_UVScale[0];
        for (int i : {1, 5, 9, 13})
            out.matrix[i] *= m_UVScale[1];
        identity = false;
    }

    out.textureID = m_UsedTextureID;
    out.unit = unit;
    out.bias = m_Bias;
    // 2D without texgen and with the identity packs to 0x102; a cube map with texgen 4 and another
    // matrix packs to 0x44.
    out.flags = (uint32_t(m_ActualDimension) & 0xF) | ((uint32_t(m_TexGen) & 0xF) << 4) | (identity ? 0x100u : 0u);
}
}  // namespace Pennaform
