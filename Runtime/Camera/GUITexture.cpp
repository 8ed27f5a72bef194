/*
 * Draws textures on screen as a single quad or as a nine-cell grid whose borders keep their pixel
 * size. A GUITexture owns a property sheet built from the shared shader, and its render step
 * rebuilds that sheet when the texture's size or mip limit has changed. DrawGUITexture needs no
 * component and writes the texture into a material's own sheet instead. Both roads round edges to
 * whole pixels, fill one chunk of the dynamic vertex buffer and draw it for each shader pass.
 * Texture coordinates are scaled where an image fills only part of a larger allocation.
 */
#include "Runtime/Camera/GUITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Textures/Texture.h"

// Indexes a 4 x 4 vertex grid stored row by row: nine cells of two triangles give 54 entries. The
// first cell uses 0, 4, 1 and 1, 4, 5, joining row 0 to row 1. WriteGrid must keep the same
// numbering.
const uint16_t kNineSliceIndices[54] = {
    0, 4, 1, 1, 4, 5,  1, 5, 2,  2, 5, 6,  2, 6, 3,  3, 6, 7,  4, 8, 5,  5, 8, 9,  5, 9, 6,
    6, 9, 10, 6, 10, 7, 7, 10, 11, 8, 12, 9, 9, 12, 13, 9, 13, 10, 10, 13, 14, 10, 14, 11, 11, 14, 15,
};

namespace
{
constexpr int kHiddenObjectFlags = 13;
constexpr int kTexture2DDimension = 2;
constexpr uint32_t kQuadChannels =
    (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

// Written straight into the vertex chunk, so its fields must match kQuadChannels. 12 bytes of
// position, 4 of colour and 8 of texture coordinates make the 24 asserted below; padding or a new
// field would shift what the device reads.
struct GUIVertex
{
    float x, y, z;
    ColorRGBA32 colour;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 24, "position, colour, uv");

FastPropertyName s_MainTex;
PPtr<Vorna::Material> s_Material;
PPtr<Shader> s_Shader;

FastPropertyName MainTex()
{
    if (s_MainTex.index < 0)
        s_MainTex.Init("_MainTex");
    return s_MainTex;
}

void InitializeGUITextureClass()
{
    MainTex();
    ClearGUITextureMaterial();
}

constexpr ClassBinding kGUITextureBinding = BindClass<GUITexture>(&InitializeGUITextureClass);

bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Textures without mip levels ignore the master limit, so changing that limit does not make their
// cached state stale.
int EffectiveMipLimit(const Texture& texture)
{
    return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

/// The image's share of the enlarged power-of-two allocation, per axis,
/// under the mip levels the master limit skips.
void EnlargementRatio(const Texture& texture, int imageWidth, int imageHeight, float& outX, float& outY)
{
    // A shift of 32 or more would be undefined, hence the clamp. A 100-pixel image in a 128-pixel
    // allocation gives 100 / 128 = 0.78125; with one level skipped it is 50 / 64, the same. If the
    // shift brings the allocation to zero, the ratio is 1 and the division is avoided.
    const int shift = std::clamp(texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0, 0, 31);
    const int allocatedWidth = texture.GetGLWidth() >> shift;
    const int allocatedHeight = texture.GetGLHeight() >> shift;
    outX = allocatedWidth < 1 ? 1.0f : float(imageWidth >> shift) / float(allocatedWidth);
    outY = allocatedHeight < 1 ? 1.0f : float(imageHeight >> shift) / float(allocatedHeight);
}

bool SamplesWithoutCorrection(const Texture& texture, int width, int height)
{
    return texture.GetDimension() != kTexture2DDimension || (IsPowerOfTwo(width) && IsPowerOfTwo(height)) ||
           IsNPOTTextureAllowed(texture.HasMipMap());
}

// Adding 0.5 before truncation rounds to nearest, so 0.5 becomes 128. The clamp comes first
// because converting an out-of-range float to uint8_t is undefined.
uint8_t ToByte(float channel)
{
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Rounds halves upward, also below zero: 10.5 gives 11 and -0.5 gives 0. Callers round both edges
// rather than an edge and a width, so rects that share an edge leave no gap.
float SnapEdge(float value)
{
    return std::floor(value + 0.5f);
}

/// Writes the 4 x 4 grid: columns xs with us, rows ys with vs.
void WriteGrid(GUIVertex* vertices, const float xs[4], const float us[4], const float ys[4], const float vs[4],
               ColorRGBA32 colour)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            vertices[4 * row + column] = GUIVertex{xs[column], ys[row], 0.0f, colour, us[column], vs[row]};
}

// The states for the current property values must exist before the pass is applied, so the hash is
// computed from the sheet, its states are created, and the same hash goes to ApplyPass. A shader
// without a parsed form uses hash 0.
const ChannelBindings* ApplyShaderPass(Shader& shader, int pass, int subShader, Pennaform::PropertySheet* sheet)
{
    uint32_t hash = 0;
    if (Pennaform::ParsedShader* parsed = shader.GetParsedForm())
    {
        hash = Pennaform::ComputePropertyListHash(parsed->GetStatePropertyList(), sheet);
        parsed->CreateStatesForHash(hash, sheet);
    }
    return shader.ApplyPass(pass, subShader, hash, sheet);
}
}  // namespace

// --- The shared material ---

Vorna::Material* GetGUITextureMaterial()
{
    // Made on first use and again whenever the handle no longer resolves. s_Shader is filled only
    // here, so code that reads it calls this function first. When the shader is not found nothing
    // is stored and the next call tries again.
    if (Vorna::Material* material = s_Material.Dereference())
        return material;
    Shader* shader = FindBuiltinResource<Shader>("Internal-GUITexture.shader");
    if (shader == nullptr)
        return nullptr;
    Vorna::Material* material = Vorna::Material::CreateMaterial(shader, kHiddenObjectFlags);
    s_Material = PPtr<Vorna::Material>(material);
    s_Shader = PPtr<Shader>(shader);
    return material;
}

void ClearGUITextureMaterial()
{
    s_Material = PPtr<Vorna::Material>();
    s_Shader = PPtr<Shader>();
}

// --- GUITexture ---

GUITexture::GUITexture(int memoryLabel) : GUIElement(memoryLabel), m_CachedMipLimit(Texture::GetMasterTextureLimit())
{
}

GUITexture::~GUITexture()
{
    if (m_Sheet != nullptr)
        m_Sheet->Release();
}

void GUITexture::Reset()
{
    GUIElement::Reset();
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
    m_PixelInset = Rectf();
}

void GUITexture::FinishLoad(int mode)
{
    GUIElement::FinishLoad(mode);
    SetupMaterial();
}

// One template serves writing, reading, reference remapping and type-tree building, so these field
// names and their order define the stored layout. The sheet and the cached sizes are left out,
// being derived from the texture.
template <class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_PixelInset, "m_PixelInset");
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}

VORNA_INSTANTIATE_TRANSFER(GUITexture);

void GUITexture::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void GUITexture::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void GUITexture::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void GUITexture::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture.Dereference();
}

void GUITexture::CacheTextureSize(Texture& texture)
{
    m_CachedWidth = texture.GetDataWidth();
    m_CachedHeight = texture.GetDataHeight();
    m_CachedMipLimit = EffectiveMipLimit(texture);
}

// The size must be cached before SetupMaterial, which decides about correction from it. With a
// null texture the setup returns early and the old sheet stays, but rendering stops at the missing
// texture.
void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
    if (texture != nullptr)
        CacheTextureSize(*texture);
    else
        m_CachedMipLimit = Texture::GetMasterTextureLimit();
    SetupMaterial();
}

void GUITexture::SetColor(const ColorRGBAf& colour)
{
    m_Color = colour;
    SetupMaterial();
}

// The borders are read when the grid's vertices are written, so the sheet needs no rebuilding.
void GUITexture::SetBorders(int left, int right, int top, int bottom)
{
    m_LeftBorder = left;
    m_RightBorder = right;
    m_TopBorder = top;
    m_BottomBorder = bottom;
}

// Replaces the element's sheet with a new one from the shared shader. The old sheet is released
// only once there is a texture and a shader to build from. The scale stays 1 unless the image
// needs correction; then it is the filled share of the allocation times the texture's own UV
// scale.
void GUITexture::SetupMaterial()
{
    GetGUITextureMaterial();
    Shader* shader = s_Shader.Dereference();
    Texture* texture = GetTexture();
    if (texture == nullptr || shader == nullptr)
        return;
    if (m_Sheet != nullptr)
        m_Sheet->Release();
    m_Sheet = shader->CreatePropertySheet();
    if (m_Sheet == nullptr)
        return;
    const FastPropertyName mainTex = MainTex();
    m_Sheet->SetTexture(mainTex, texture);
    const Pennaform::PropertySheet::TexEnvEntry* entry = m_Sheet->FindTexEnvEntry(mainTex);
    if (entry == nullptr || entry->scaleOffsetValue == nullptr)
        return;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    if (!SamplesWithoutCorrection(*texture, m_CachedWidth, m_CachedHeight))
    {
        EnlargementRatio(*texture, texture->GetDataWidth(), texture->GetDataHeight(), scaleX, scaleY);
        scaleX *= texture->GetUVScaleX();
        scaleY *= texture->GetUVScaleY();
    }
    *entry->scaleOffsetValue = Vector4f(scaleX, scaleY, 0.0f, 0.0f);
    entry->texEnv->SetUVScale(scaleX, scaleY);
}

// The transform gives centre and size as fractions of the camera rect, and the inset adds pixels.
// On an 800 x 600 camera, position 0.5, 0.5 with scale 0 and inset -64, -32, 128, 64 gives x = 400
// - 64 = 336, y = 300 - 32 = 268 and a size of 128 x 64. With scale 1 and no inset at that
// position, the rect covers the whole camera.
Rectf GUITexture::GetScreenRect(const Rectf& cameraRect)
{
    Vector3f position(0.0f, 0.0f, 0.0f);
    Vector3f scale(1.0f, 1.0f, 1.0f);
    Vorna::GameObject* gameObject = GetGameObject();
    if (Transform* transform = gameObject != nullptr ? gameObject->GetTransform() : nullptr)
    {
        position = transform->GetPosition();
        scale = transform->GetLossyScale();
    }
    const float w = cameraRect.width;
    const float h = cameraRect.height;
    const Rectf& inset = m_PixelInset;
    const float x = inset.x + w * (position.x - scale.x * 0.5f);
    const float y = inset.y + h * (position.y - scale.y * 0.5f);
    const float width = w * (position.x + scale.x * 0.5f) + inset.x + inset.width - x;
    const float height = h * (position.y + scale.y * 0.5f) + inset.y + inset.height - y;
    return Rectf(x, y, width, height);
}

void GUITexture::RenderGUIElement(const Rectf& cameraRect)
{
    Texture* texture = GetTexture();
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || device == nullptr)
        return;
    // Catches a texture resized or a mip limit changed since the last setup; without this the
    // sheet would keep a stale scale.
    if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight ||
        EffectiveMipLimit(*texture) != m_CachedMipLimit)
    {
        CacheTextureSize(*texture);
        SetupMaterial();
    }
    // Must come before LoadPixelMatrix, so that the matrices saved are those in force before this
    // element.
    DeviceMVPMatricesState saved(*device);
    LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), *device, true, false);
    DrawGrid(GetScreenRect(cameraRect), *texture);
}

void GUITexture::DrawGrid(const Rectf& rect, Texture& texture)
{
    GetGUITextureMaterial();
    Shader* shader = s_Shader.Dereference();
    DynamicVBO* buffer = GetGfxDevice()->GetDynamicVBO();
    if (shader == nullptr || buffer == nullptr || m_Sheet == nullptr)
        return;
    const ColorRGBA32 colour(ToByte(m_Color.r), ToByte(m_Color.g), ToByte(m_Color.b), ToByte(m_Color.a));
    const float textureWidth = float(texture.GetDataWidth());
    const float textureHeight = float(texture.GetDataHeight());
    const float x0 = SnapEdge(rect.x);
    const float x3 = SnapEdge(rect.x + rect.width);
    const float y0 = SnapEdge(rect.y);
    const float y3 = SnapEdge(rect.y + rect.height);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kQuadChannels, 16, 54, kDynamicTriangles, &vertices, &indices))
        return;
    const float left = float(m_LeftBorder);
    const float right = float(m_RightBorder);
    const float top = float(m_TopBorder);
    const float bottom = float(m_BottomBorder);
    // Borders keep one texel per pixel while the middle stretches. With edges 10 and 110, left 8,
    // right 4 and a texture 64 wide, xs is 10, 18, 106, 110 and us is 0, 0.125, 0.9375, 1.
    const float xs[4] = {x0, x0 + left, x3 - right, x3};
    const float us[4] = {0.0f, left / textureWidth, 1.0f - right / textureWidth, 1.0f};
    const float ys[4] = {y0, y0 + bottom, y3 - top, y3};
    const float vs[4] = {0.0f, bottom / textureHeight, 1.0f - top / textureHeight, 1.0f};
    WriteGrid(static_cast<GUIVertex*>(vertices), xs, us, ys, vs, colour);
    std::memcpy(indices, kNineSliceIndices, sizeof(kNineSliceIndices));
    buffer->ReleaseChunk(16, 54);

    const int subShader = shader->GetActiveSubShaderIndex();
    const int passes = shader->GetPassCount(subShader);
    // The chunk was filled and released once above, and each pass that yields channels draws it
    // again.
    for (int pass = 0; pass < passes; ++pass)
        if (const ChannelBindings* channels = ApplyShaderPass(*shader, pass, subShader, m_Sheet))
            buffer->DrawChunk(*channels);
}

// --- DrawGUITexture ---

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, ColorRGBA32 colour, Vorna::Material* material)
{
    Vorna::Material* guiMaterial = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        LogError(kDrawGUITextureNull);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    DynamicVBO* buffer = device != nullptr ? device->GetDynamicVBO() : nullptr;
    if (material == nullptr)
        material = guiMaterial;
    if (buffer == nullptr || material == nullptr)
        return;

    const float textureWidth = float(texture->GetDataWidth());
    const float textureHeight = float(texture->GetDataHeight());
    const float x0 = SnapEdge(screenRect.x);
    const float x3 = SnapEdge(screenRect.x + screenRect.width);
    const float y0 = SnapEdge(screenRect.y);
    const float y3 = SnapEdge(screenRect.y + screenRect.height);
    const float u0 = sourceRect.x;
    const float u1 = sourceRect.x + sourceRect.width;
    const float v0 = sourceRect.y;
    const float v1 = sourceRect.y + sourceRect.height;
    // One non-zero border is enough for the full grid; cells along a zero border have no area.
    const bool borders = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    const uint32_t vertexCount = borders ? 16 : 4;
    const uint32_t indexCount = borders ? 54 : 6;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kQuadChannels, vertexCount, indexCount, kDynamicTriangles, &vertices, &indices))
        return;
    auto* out = static_cast<GUIVertex*>(vertices);
    if (!borders)
    {
        // In GUI space the rect's top edge, y0, shows the top of the source.
        out[0] = GUIVertex{x0, y3, 0.0f, colour, u0, v0};
        out[1] = GUIVertex{x3, y3, 0.0f, colour, u1, v0};
        out[2] = GUIVertex{x0, y0, 0.0f, colour, u0, v1};
        out[3] = GUIVertex{x3, y0, 0.0f, colour, u1, v1};
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        std::memcpy(indices, quad, sizeof(quad));
    }
    else
    {
        // Border fractions are of the whole texture, whatever the source.
        const float left = float(leftBorder);
        const float right = float(rightBorder);
        const float top = float(topBorder);
        const float bottom = float(bottomBorder);
        const float xs[4] = {x0, x0 + left, x3 - right, x3};
        // Borders move inward from the source's edges. A source from 0.25 to 0.75 on a texture 100
        // wide, with left 10 and right 20, gives 0.25, 0.35, 0.55, 0.75.
        const float us[4] = {u0, u0 + left / textureWidth, u1 - right / textureWidth, u1};
        // Rows run from y3 to y0 because y grows downward here, so the first row, with v0, is the
        // lower edge on screen.
        const float ys[4] = {y3, y3 - bottom, y0 + top, y0};
        const float vs[4] = {v0, v0 + bottom / textureHeight, v1 - top / textureHeight, v1};
        WriteGrid(out, xs, us, ys, vs, colour);
        std::memcpy(indices, kNineSliceIndices, sizeof(kNineSliceIndices));
    }
    buffer->ReleaseChunk(vertexCount, indexCount);

    if (material->GetPropertiesIfBuilt() == nullptr)
    {
        material->GetProperties();
        material->SetPassCacheDirty();
    }
    // The texture and scale are written into the material itself and stay there after the draw.
    // They have to be in place before SetPass below, and a later call with the same material
    // overwrites them.
    Pennaform::PropertySheet* sheet = material->GetProperties();
    float scaleX = texture->GetUVScaleX();
    float scaleY = texture->GetUVScaleY();
    if (!SamplesWithoutCorrection(*texture, texture->GetDataWidth(), texture->GetDataHeight()))
    {
        float ratioX = 1.0f;
        float ratioY = 1.0f;
        EnlargementRatio(*texture, texture->GetDataWidth(), texture->GetDataHeight(), ratioX, ratioY);
        scaleX *= ratioX;
        scaleY *= ratioY;
    }
    const FastPropertyName mainTex = MainTex();
    if (sheet != nullptr)
    {
        sheet->SetTexture(mainTex, texture);
        const Pennaform::PropertySheet::TexEnvEntry* entry = sheet->FindTexEnvEntry(mainTex);
        if (entry != nullptr && entry->scaleOffsetValue != nullptr)
        {
            *entry->scaleOffsetValue = Vector4f(scaleX, scaleY, 0.0f, 0.0f);
            entry->texEnv->SetUVScale(scaleX, scaleY);
        }
    }
    const int passes = material->GetPassCount();
    for (int pass = 0; pass < passes; ++pass)
        if (const ChannelBindings* channels = material->SetPass(pass, 0))
            buffer->DrawChunk(*channels);
}

// Takes the whole texture, 0 to 1 on both axes, without borders, and so the four-vertex road.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 colour, Vorna::Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, colour, material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, ColorRGBA32 colour, Vorna::Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder,
                   bottomBorder, colour, material);
}

const ClassBinding& GetGUITextureClassBinding()
{
    return kGUITextureBinding;
}
