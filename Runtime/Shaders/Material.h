#pragma once
// Vorna::Material (class id 21): a shader with the values of its
// properties. It stores the values it was saved with (textures with scale
// and offset, floats, colours in gamma space), its own keywords and an
// optional render queue, and builds from them a Pennaform::PropertySheet
// holding a value for every property the shader declares. Render loops draw
// with it through SetPass. Main thread only.
//
// Kept as designed: a float set on a property neither the shader nor the
// saved values know reaches the sheet only, so a rebuild loses it; copies
// take neither keywords nor the queue.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/TexEnv.h"

class ShaderTexture;
class ChannelBindings;

namespace Pennaform
{
class PropertySheet;
}

/// A reference to a texture object (class 27 or derived), serialized as
/// "PPtr<Texture>". The texture classes live above the shader runtime; a
/// material reaches them as ShaderTexture.
struct TextureReference
{
    int32_t instanceId = 0;
    /// Null when the reference does not resolve to a texture.
    ShaderTexture* Resolve() const;
    static TextureReference From(ShaderTexture* texture);
    friend bool operator==(TextureReference a, TextureReference b) { return a.instanceId == b.instanceId; }
};

namespace Vorna
{
class Material : public NamedObject, public Pennaform::PropertySheetOwner
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    struct SavedTexEnv
    {
        TextureReference texture;
        Vector2f scale{1.0f, 1.0f};
        Vector2f offset{0.0f, 0.0f};
    };
    using SavedTexEnvs = std::map<FastPropertyName, SavedTexEnv>;
    using SavedFloats = std::map<FastPropertyName, float>;
    using SavedColors = std::map<FastPropertyName, ColorRGBAf>;

    explicit Material(int memoryLabel);
    ~Material() override;

    void Reset() override;
    void FinishLoad(int mode) override;
    int GetMemorySize() const override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Creation ---
    static Material* CreateMaterial(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(const Material& source, int hideFlags);
    /// Hidden (flags 13), no shader; made once.
    static Material* GetDefault();
    /// From the shader the script mapper knows as "Diffuse" (the default
    /// shader without it), hidden; made again after it was destroyed.
    static Material* GetDefaultDiffuseMaterial();
    /// The renderer's own copy: m itself when it belongs to the renderer,
    /// else a new copy named m's name + " (Instance)". allowOutsidePlay
    /// silences the edit-mode error.
    static Material* GetInstantiatedMaterial(Material* material, const Object& renderer, bool allowOutsidePlay);

    // --- Shader and properties ---
    void SetShader(Shader* shader);
    /// The shader, or the default shader when the reference does not resolve.
    Shader* GetShader() const;
    PPtr<Shader> GetShaderReference() const { return m_Shader; }
    int GetActualRenderQueue() const;
    int GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int queue) { m_CustomRenderQueue = queue; }
    int GetPassCount() const;
    /// The tag's value text, or defaultValue.
    std::string GetTag(const std::string& tag, bool currentSubShaderOnly, const std::string& defaultValue) const;
    bool HasProperty(FastPropertyName id);

    void SetFloat(FastPropertyName id, float value);
    void SetColor(FastPropertyName id, const ColorRGBAf& color);
    /// Four floats as they are (no colour-space conversion).
    void SetVector(FastPropertyName id, const Vector4f& value);
    void SetColorComponent(FastPropertyName id, int index, float value);
    void SetMatrix(FastPropertyName id, const float values[16]);
    void SetTexture(FastPropertyName id, ShaderTexture* texture);
    void SetTextureOffset(FastPropertyName id, float x, float y);
    void SetTextureScale(FastPropertyName id, float x, float y);
    void SetTextureScaleOffsetComponent(FastPropertyName id, int index, float value);

    float GetFloat(FastPropertyName id) const;
    ColorRGBAf GetColor(FastPropertyName id) const;
    ShaderTexture* GetTexture(FastPropertyName id);
    Vector2f GetTextureScale(FastPropertyName id) const;

    void CopyPropertiesFromMaterial(Material& other);

    // --- Keywords ---
    void SetKeywords(const std::vector<std::string>& keywords);
    const std::vector<std::string>& GetKeywords() const { return m_ShaderKeywords; }
    const ShaderKeywordSet& GetKeywordSet() const { return m_KeywordSet; }
    void UpdateKeywordMask();

    // --- Drawing ---
    const ChannelBindings* SetPass(int passIndex, int subShaderIndex);
    const ChannelBindings* SetPassWithShader(Shader* shader, int passIndex, int subShaderIndex);
    const ChannelBindings* SetShadowCasterPass(int subShaderIndex, Shader* shader = nullptr);
    const ChannelBindings* SetShadowCollectorPass(int subShaderIndex, Shader* shader = nullptr);

    // --- The sheet ---
    void BuildProperties();
    void UnloadProperties();
    /// The sheet, built when missing.
    Pennaform::PropertySheet* GetProperties();
    Pennaform::PropertySheet* GetPropertiesIfBuilt() const { return m_Properties; }
    void ClearPassCache() { m_PassCacheDirty = false; }
    void SetPassCacheDirty() override { m_PassCacheDirty = true; }
    bool IsPassCacheDirty() const { return m_PassCacheDirty; }

    const SavedTexEnvs& GetSavedTexEnvs() const { return m_SavedTexEnvs; }
    const SavedFloats& GetSavedFloats() const { return m_SavedFloats; }
    const SavedColors& GetSavedColors() const { return m_SavedColors; }
    SavedTexEnvs& GetSavedTexEnvs() { return m_SavedTexEnvs; }
    SavedFloats& GetSavedFloats() { return m_SavedFloats; }
    SavedColors& GetSavedColors() { return m_SavedColors; }

    int32_t GetOwnerRenderer() const { return m_OwnerRenderer; }
    uint32_t GetStateHash() const { return m_StateHash; }
    uint32_t GetShadowCasterHash() const { return m_ShadowCasterHash; }
    uint32_t GetShadowCollectorHash() const { return m_ShadowCollectorHash; }

private:
    bool AddMissingSavedProperties(const Pennaform::PropertySheet& defaults);
    void ApplySavedPropertiesToSheet();
    void UpdateHashes();
    void UpdateHashesOnPropertyChange(FastPropertyName id);
    void EnsureProperties();
    void ReleaseSheet();
    const ChannelBindings* ApplyWithKeywords(Shader& shader, Pennaform::Pass* pass, int passIndex, int subShaderIndex,
                                             bool consultDirty);

    PPtr<Shader> m_Shader;
    std::vector<std::string> m_ShaderKeywords;
    ShaderKeywordSet m_KeywordSet;
    int32_t m_CustomRenderQueue = -1;
    SavedTexEnvs m_SavedTexEnvs;
    SavedFloats m_SavedFloats;
    SavedColors m_SavedColors;
    Pennaform::PropertySheet* m_Properties = nullptr;
    bool m_PassCacheDirty = false;
    int32_t m_OwnerRenderer = 0;
    uint32_t m_ShadowCasterHash = 0;
    uint32_t m_ShadowCollectorHash = 0;
    uint32_t m_StateHash = 0;
};
}  // namespace Vorna

/// Whether the game is playing, for the edit-mode error of
/// GetInstantiatedMaterial; a player is always playing (the default).
void InstallIsWorldPlaying(bool (*isPlaying)());

/// The class binding of Material.
const ClassBinding& GetMaterialClassBinding();
