/*
 * Keeps a material's property values in two forms and turns them into what a draw needs. The saved
 * maps hold what is serialized, with colours in gamma space; the sheet is made by the shader and
 * holds what passes read, with colours in linear space when that is active. Loading fills only the
 * maps; FinishLoad then builds the sheet, copies the saved values in and computes the hashes.
 * Property setters write the sheet, mark the pass cache dirty and refresh the hashes. Applying a
 * pass merges the material's keywords into the global set for the length of the call.
 */
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/SerializedPairList.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderTexture.h"
#include "Runtime/Shaders/ShadersMessages.h"

// The specialisation has to stand before the transfer templates that use it; it makes a texture
// reference serialize like an object reference, through its instance id.
template <>
struct SerializeTraits<TextureReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Texture>"; }
    static int32_t GetInstanceId(const TextureReference& reference) { return reference.instanceId; }
    static void SetInstanceId(TextureReference& reference, int32_t id) { reference.instanceId = id; }
};

namespace
{
constexpr int kTextureClassId = 27;
constexpr int kProceduralMaterialClassId = 185;
constexpr int kHiddenFlags = 13;
/// Type trees: show the value as one line (the placement vectors).
constexpr uint32_t kMetaFlowMappingStyle = 0x200000;

bool (*s_IsWorldPlaying)() = nullptr;
Vorna::Material* s_DefaultMaterial = nullptr;
// An instance id rather than a pointer, so that a material destroyed elsewhere can be noticed at
// the next lookup; 0 means none was made.
int32_t s_DefaultDiffuseMaterial = 0;

/// "VornaTexEnv": the reference first, then scale and offset.
struct StoredTexEnv
{
    static const char* GetTypeString() { return "VornaTexEnv"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these calls is the order of the stored fields. The members below have to
        // stay in the order texture, scale, offset too, because Material::Transfer fills the
        // struct by position.
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale", kMetaFlowMappingStyle);
        transfer.Transfer(offset, "m_Offset", kMetaFlowMappingStyle);
    }
    TextureReference texture;
    Vector2f scale{1.0f, 1.0f};
    Vector2f offset{0.0f, 0.0f};
};

/// "VornaPropertySheet", version 2: the saved values as three maps.
struct StoredPropertySheet
{
    static const char* GetTypeString() { return "VornaPropertySheet"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    SerializedPairList<FastPropertyName, StoredTexEnv> texEnvs;
    SerializedPairList<FastPropertyName, float> floats;
    SerializedPairList<FastPropertyName, ColorRGBAf> colors;
};

// Only properties the sheet marks as colours are converted; a plain vector passes through
// unchanged in both colour spaces.
bool ConvertsColor(const Pennaform::PropertySheet* sheet, FastPropertyName id)
{
    return sheet != nullptr && sheet->IsColor(id) && IsLinearColorSpaceActive();
}

Vector4f ToVector(const ColorRGBAf& color)
{
    Vector4f v;
    v.x = color.r;
    v.y = color.g;
    v.z = color.b;
    v.w = color.a;
    return v;
}

bool Contains(const std::vector<int32_t>& ids, FastPropertyName id)
{
    return std::find(ids.begin(), ids.end(), id.index) != ids.end();
}
}  // namespace

// --- Texture references ---

ShaderTexture* TextureReference::Resolve() const
{
    if (instanceId == 0)
        return nullptr;
    Object* object = ResolveInstanceId(instanceId);
    if (object == nullptr || !IsDerivedFrom(object->GetClassId(), kTextureClassId))
        return nullptr;
    return dynamic_cast<ShaderTexture*>(object);
}

TextureReference TextureReference::From(ShaderTexture* texture)
{
    TextureReference reference;
    // A null texture, or one that is not an Object, gives a reference with id 0.
    if (auto* object = dynamic_cast<Object*>(texture))
        reference.instanceId = object->GetInstanceId();
    return reference;
}

void InstallIsWorldPlaying(bool (*isPlaying)())
{
    s_IsWorldPlaying = isPlaying;
}

namespace Vorna
{
// --- Life ---

Material::Material(int memoryLabel) : NamedObject(memoryLabel)
{
}

Material::~Material()
{
    ReleaseSheet();
    // GetDefault would otherwise hand out the destroyed material; with the pointer cleared it
    // makes a new one at its next call.
    if (s_DefaultMaterial == this)
        s_DefaultMaterial = nullptr;
}

void Material::ReleaseSheet()
{
    if (m_Properties != nullptr)
    {
        // The sheet is released rather than deleted, so others may still hold it; clearing the
        // owner first keeps it from pointing at a material that is gone.
        m_Properties->SetOwner(nullptr);
        m_Properties->Release();
        m_Properties = nullptr;
    }
}

void Material::Reset()
{
    NamedObject::Reset();
    m_CustomRenderQueue = -1;
    UnloadProperties();
    m_SavedTexEnvs.clear();
    m_SavedFloats.clear();
    m_SavedColors.clear();
    // The mask must be ready before BuildProperties, whose last step hashes the shadow passes with
    // it.
    UpdateKeywordMask();
    BuildProperties();
}

void Material::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    UpdateKeywordMask();
    UnloadProperties();
    BuildProperties();
}

int Material::GetMemorySize() const
{
    return NamedObject::GetMemorySize() + (m_Properties != nullptr ? m_Properties->GetMemorySize() : 0);
}

// --- Serialization ---

template <class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Shader, "m_Shader");
    if constexpr (!TransferFunction::kIsRemapping)
    {
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");
    }

    StoredPropertySheet stored;
    if constexpr (!TransferFunction::kIsReading)
    {
        // Runs for remapping as well as for writing, because the texture references are remapped
        // in this temporary copy. Floats and colours hold no references and are left out then.
        for (const auto& [id, env] : m_SavedTexEnvs)
            stored.texEnvs.push_back({id, {env.texture, env.scale, env.offset}});
        if constexpr (!TransferFunction::kIsRemapping)
        {
            stored.floats.assign(m_SavedFloats.begin(), m_SavedFloats.end());
            stored.colors.assign(m_SavedColors.begin(), m_SavedColors.end());
        }
    }
    transfer.Transfer(stored, "m_SavedProperties");
    if constexpr (TransferFunction::kIsRemapping)
    {
        // Carries the remapped ids back. The transfer does not change names while remapping, so
        // each lookup finds the entry it came from.
        for (const auto& [id, env] : stored.texEnvs)
            m_SavedTexEnvs[id].texture = env.texture;
    }
    if constexpr (TransferFunction::kIsReading)
    {
        // Of two entries for one name the first wins.
        m_SavedTexEnvs.clear();
        // The maps are emptied because emplace does not overwrite: a value left from before would
        // beat the one in the file.
        m_SavedFloats.clear();
        m_SavedColors.clear();
        for (const auto& [id, env] : stored.texEnvs)
            m_SavedTexEnvs.emplace(id, SavedTexEnv{env.texture, env.scale, env.offset});
        for (const auto& [id, value] : stored.floats)
            m_SavedFloats.emplace(id, value);
        for (const auto& [id, color] : stored.colors)
            m_SavedColors.emplace(id, color);
    }
}

VORNA_INSTANTIATE_TRANSFER(Material);

void Material::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Material::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Material::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Material::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Creation ---

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    auto* material = static_cast<Material*>(CreateObjectFromCode(kClassId, 0, kMemShader, kCreateObjectDefault));
    if (material == nullptr)
        return nullptr;
    material->Reset();
    material->FinishLoad(kFinishLoadCreatedFromCode);
    material->SetHideFlags(hideFlags);
    if (shader != nullptr)
        material->SetName(shader->GetName());
    material->m_Shader = shader;
    // Reset and FinishLoad ran before the shader was assigned, so a sheet they built does not
    // belong to it and is replaced here.
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialCopy(const Material& source, int hideFlags)
{
    auto* material = static_cast<Material*>(CreateObjectFromCode(kClassId, 0, kMemShader, kCreateObjectDefault));
    if (material == nullptr)
        return nullptr;
    material->Reset();
    material->FinishLoad(kFinishLoadCreatedFromCode);
    material->SetHideFlags(hideFlags);
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->m_SavedTexEnvs = source.m_SavedTexEnvs;
    material->m_SavedFloats = source.m_SavedFloats;
    material->m_SavedColors = source.m_SavedColors;
    // The sheet is rebuilt from the copied maps, not cloned, so values that the source holds only
    // in its sheet do not come along.
    material->BuildProperties();
    return material;
}

Material* Material::GetDefault()
{
    if (s_DefaultMaterial == nullptr)
        s_DefaultMaterial = CreateMaterial(nullptr, kHiddenFlags);
    return s_DefaultMaterial;
}

Material* Material::GetDefaultDiffuseMaterial()
{
    // The id outlives the object model: once that restarts, the id may name
    // another object, so the class is checked too.
    if (Object* existing = FindLoadedObject(s_DefaultDiffuseMaterial);
        existing != nullptr && IsDerivedFrom(existing->GetClassId(), Material::kClassId))
        return static_cast<Material*>(existing);
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader("Diffuse");
    if (shader == nullptr)
        shader = Shader::GetDefault();
    Material* material = CreateMaterial(shader, kHiddenFlags);
    s_DefaultDiffuseMaterial = material != nullptr ? material->GetInstanceId() : 0;
    return material;
}

// Gives a renderer its own copy of a shared material. A material that already belongs to the
// renderer comes back as it is, so passing the result in again makes no second copy; one owned by
// another renderer is copied. A null material starts from the default diffuse one, and null comes
// back only when an object cannot be created.
Material* Material::GetInstantiatedMaterial(Material* material, const Object& renderer, bool allowOutsidePlay)
{
    if (material == nullptr)
        material = GetDefaultDiffuseMaterial();
    if (material == nullptr)
        return nullptr;
    if (material->m_OwnerRenderer == renderer.GetInstanceId())
        return material;
    // The error is only logged and the copy is still made; with no callback installed nothing is
    // checked.
    if (!allowOutsidePlay && s_IsWorldPlaying != nullptr && !s_IsWorldPlaying())
        LogError(kInstantiatingMaterialInEditMode, renderer.GetInstanceId());

    // A procedural material clones itself through its own class, which
    // comes with the procedural texture library; until then it copies as a
    // plain material.
    (void)kProceduralMaterialClassId;
    auto* copy = static_cast<Material*>(CreateObjectFromCode(kClassId, 0, kMemShader, kCreateObjectDefault));
    if (copy == nullptr)
        return nullptr;
    copy->Reset();
    copy->FinishLoad(kFinishLoadCreatedFromCode);
    copy->SetName((std::string(material->GetName()) + kInstanceNameSuffix).c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_OwnerRenderer = renderer.GetInstanceId();
    // FinishLoad may have left a sheet of its own, which goes before the source's is cloned. If
    // the source has none, the copy stays without one until EnsureProperties builds it on first
    // need.
    copy->ReleaseSheet();
    if (material->m_Properties != nullptr)
    {
        // Cloning keeps values that live only in the sheet, such as vectors and matrices. The new
        // sheet must then name the copy as its owner, not the source.
        copy->m_Properties = new Pennaform::PropertySheet(*material->m_Properties);
        copy->m_Properties->SetOwner(copy);
    }
    copy->m_CustomRenderQueue = material->m_CustomRenderQueue;
    copy->m_SavedTexEnvs = material->m_SavedTexEnvs;
    copy->m_SavedFloats = material->m_SavedFloats;
    copy->m_SavedColors = material->m_SavedColors;
    copy->m_ShaderKeywords = material->m_ShaderKeywords;
    copy->m_KeywordSet = material->m_KeywordSet;
    copy->m_ShadowCasterHash = material->m_ShadowCasterHash;
    copy->m_ShadowCollectorHash = material->m_ShadowCollectorHash;
    copy->m_StateHash = material->m_StateHash;
    return copy;
}

// --- Shader and properties ---

void Material::SetShader(Shader* shader)
{
    m_Shader = shader;
    if (shader == nullptr)
        return;
    // Saved values survive the switch: names the new shader shares keep their value, and the
    // others wait in the maps.
    BuildProperties();
    ClearPassCache();
}

Shader* Material::GetShader() const
{
    Shader* shader = m_Shader;
    return shader != nullptr ? shader : Shader::GetDefault();
}

int Material::GetActualRenderQueue() const
{
    // 0 is a valid custom queue; only negative values, such as the -1 set by Reset, leave the
    // choice to the shader.
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    Shader* shader = GetShader();
    return shader != nullptr ? shader->GetQueue() : 2000;
}

int Material::GetPassCount() const
{
    Shader* shader = GetShader();
    return shader != nullptr ? shader->GetPassCount(shader->GetActiveSubShaderIndex()) : 0;
}

std::string Material::GetTag(const std::string& tag, bool currentSubShaderOnly, const std::string& defaultValue) const
{
    // Reads m_Shader directly, so a material without a shader gets defaultValue and not the
    // default shader's tag.
    Shader* shader = m_Shader;
    if (shader == nullptr || shader->GetParsedForm() == nullptr)
        return defaultValue;
    const int value = shader->GetParsedForm()->GetTag(GetShaderTagID(tag.c_str()), currentSubShaderOnly);
    return value != -1 ? std::string(GetShaderTagName(value)) : defaultValue;
}

bool Material::HasProperty(FastPropertyName id)
{
    EnsureProperties();
    return m_Properties != nullptr && m_Properties->HasProperty(id);
}

// BuildProperties can end without a sheet, so callers still have to check for null; the next call
// tries again.
void Material::EnsureProperties()
{
    if (m_Properties == nullptr)
        BuildProperties();
}

Pennaform::PropertySheet* Material::GetProperties()
{
    EnsureProperties();
    return m_Properties;
}

// The saved map is updated only where the name already has an entry. BuildProperties adds entries
// for the shader's own defaults, so those survive a rebuild of the sheet; a value set under a name
// that is in neither place is gone after it.
void Material::SetFloat(FastPropertyName id, float value)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    m_Properties->SetFloat(id, value);
    if (auto saved = m_SavedFloats.find(id); saved != m_SavedFloats.end())
        saved->second = value;
    // Must follow the write, since the hashes are computed from the sheet's current values.
    UpdateHashesOnPropertyChange(id);
}

void Material::SetVector(FastPropertyName id, const Vector4f& value)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    // Written to the sheet alone and without colour conversion: a rebuild of the sheet goes back
    // to the saved colour of that name.
    m_Properties->SetVector(id, value);
    UpdateHashesOnPropertyChange(id);
}

void Material::SetColor(FastPropertyName id, const ColorRGBAf& color)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    // While linear space is active, a red of 0.5 goes to the sheet as about 0.214, and the saved
    // map keeps 0.5.
    const ColorRGBAf forSheet = ConvertsColor(m_Properties, id) ? SRGBToLinear(color) : color;
    m_Properties->SetVector(id, ToVector(forSheet));
    if (auto saved = m_SavedColors.find(id); saved != m_SavedColors.end())
        saved->second = color;
    UpdateHashesOnPropertyChange(id);
}

void Material::SetColorComponent(FastPropertyName id, int index, float value)
{
    if (index < 0 || index > 3)
        return;
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    // Alpha, index 3, is never converted, which matches what SetColor does for a whole colour.
    const float forSheet = (index < 3 && ConvertsColor(m_Properties, id)) ? SRGBToLinear(value) : value;
    m_Properties->SetVectorComponent(id, index, forSheet);
    if (auto saved = m_SavedColors.find(id); saved != m_SavedColors.end())
    {
        float* channels[4] = {&saved->second.r, &saved->second.g, &saved->second.b, &saved->second.a};
        *channels[index] = value;
    }
    UpdateHashesOnPropertyChange(id);
}

void Material::SetMatrix(FastPropertyName id, const float values[16])
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    // The sixteen numbers are stored as an array. No saved map holds matrices, so a rebuild of the
    // sheet drops them.
    m_Properties->SetArray(id, 16, values);
    UpdateHashesOnPropertyChange(id);
}

void Material::SetTexture(FastPropertyName id, ShaderTexture* texture)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    m_Properties->SetTexture(id, texture);
    if (auto saved = m_SavedTexEnvs.find(id); saved != m_SavedTexEnvs.end())
        saved->second.texture = TextureReference::From(texture);
    UpdateHashesOnPropertyChange(id);
}

void Material::SetTextureOffset(FastPropertyName id, float x, float y)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    m_Properties->SetTextureOffset(id, x, y);
    if (auto saved = m_SavedTexEnvs.find(id); saved != m_SavedTexEnvs.end())
        saved->second.offset = Vector2f(x, y);
    UpdateHashesOnPropertyChange(id);
}

void Material::SetTextureScale(FastPropertyName id, float x, float y)
{
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    m_Properties->SetTextureScale(id, x, y);
    if (auto saved = m_SavedTexEnvs.find(id); saved != m_SavedTexEnvs.end())
        saved->second.scale = Vector2f(x, y);
    UpdateHashesOnPropertyChange(id);
}

void Material::SetTextureScaleOffsetComponent(FastPropertyName id, int index, float value)
{
    if (index < 0 || index > 3)
        return;
    EnsureProperties();
    if (m_Properties == nullptr)
        return;
    m_PassCacheDirty = true;
    m_Properties->SetTextureScaleOffsetComponent(id, index, value);
    if (auto saved = m_SavedTexEnvs.find(id); saved != m_SavedTexEnvs.end())
    {
        // Components 0 and 1 are the scale, 2 and 3 the offset, so index 2 writes offset.x. The
        // range check above also keeps this array access in bounds.
        float* parts[4] = {&saved->second.scale.x, &saved->second.scale.y, &saved->second.offset.x,
                           &saved->second.offset.y};
        *parts[index] = value;
    }
    UpdateHashesOnPropertyChange(id);
}

float Material::GetFloat(FastPropertyName id) const
{
    // The method is const and builds no sheet: before the first build, or for a name the sheet
    // lacks, the answer is 0.
    const float* value = m_Properties != nullptr ? m_Properties->FindFloat(id) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

ColorRGBAf Material::GetColor(FastPropertyName id) const
{
    const Vector4f* value = m_Properties != nullptr ? m_Properties->FindVector(id) : nullptr;
    if (value == nullptr)
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    const ColorRGBAf color(value->x, value->y, value->z, value->w);
    return ConvertsColor(m_Properties, id) ? LinearToSRGB(color) : color;
}

ShaderTexture* Material::GetTexture(FastPropertyName id)
{
    // Needed although the sheet is not read here: building it adds the shader's own texture names
    // to the saved map that is searched next.
    EnsureProperties();
    const auto saved = m_SavedTexEnvs.find(id);
    return saved != m_SavedTexEnvs.end() ? saved->second.texture.Resolve() : nullptr;
}

Vector2f Material::GetTextureScale(FastPropertyName id) const
{
    // The sheet's value wins; the saved one serves when there is no sheet or it lacks the texture,
    // and (1, 1) when neither knows the name.
    if (m_Properties != nullptr)
        if (const Pennaform::TexEnv* env = m_Properties->GetTexEnv(id))
            return Vector2f(env->GetScaleX(), env->GetScaleY());
    const auto saved = m_SavedTexEnvs.find(id);
    return saved != m_SavedTexEnvs.end() ? saved->second.scale : Vector2f(1.0f, 1.0f);
}

void Material::CopyPropertiesFromMaterial(Material& other)
{
    m_SavedTexEnvs = other.m_SavedTexEnvs;
    m_SavedFloats = other.m_SavedFloats;
    m_SavedColors = other.m_SavedColors;
    other.EnsureProperties();
    ReleaseSheet();
    if (other.m_Properties != nullptr)
    {
        m_Properties = new Pennaform::PropertySheet(*other.m_Properties);
        m_Properties->SetOwner(this);
    }
    m_PassCacheDirty = true;
    // The shader is not copied, so the hashes are worked out for this material's own shader over
    // the cloned values.
    UpdateHashes();
}

// --- Keywords ---

void Material::SetKeywords(const std::vector<std::string>& keywords)
{
    m_ShaderKeywords = keywords;
    UpdateKeywordMask();
}

void Material::UpdateKeywordMask()
{
    m_KeywordSet.Reset();
    for (const std::string& keyword : m_ShaderKeywords)
        m_KeywordSet.Enable(ShaderKeywordMap::Create(keyword.c_str()));  // the 65th adds nothing
}

// --- The sheet ---

void Material::UnloadProperties()
{
    ReleaseSheet();
    m_PassCacheDirty = true;
}

// Replaces the sheet with a new one from the shader and fills it. The order matters: defaults are
// added to the saved maps first, then the maps are applied, and the hashes come last because they
// read the finished values. Without a parsed shader the old sheet is gone and none takes its
// place.
void Material::BuildProperties()
{
    ReleaseSheet();
    Shader* shader = GetShader();
    if (shader == nullptr || shader->GetParsedForm() == nullptr)
        return;
    m_Properties = shader->CreatePropertySheet();
    if (m_Properties == nullptr)
        return;
    m_Properties->SetOwner(this);
    if (const Pennaform::PropertySheet* defaults = shader->GetParsedForm()->GetDefaultProperties())
        AddMissingSavedProperties(*defaults);
    ApplySavedPropertiesToSheet();
    UpdateHashes();
}

// Adds the shader's defaults to the saved maps without overwriting: a saved 0.3 stays when the
// default is 0.5. True when at least one entry was new.
bool Material::AddMissingSavedProperties(const Pennaform::PropertySheet& defaults)
{
    bool added = false;
    for (const auto& [id, value] : defaults.GetFloats())
        added |= m_SavedFloats.emplace(id, value).second;
    for (const auto& [id, value] : defaults.GetVectors())
    {
        bool placement = false;
        // Scale-offset and texel-size vectors belong to a texture and must not be saved as
        // colours. They are recognised by address, so value has to stay a reference into the
        // defaults; a copy would match nothing.
        for (const auto& [texId, entry] : defaults.GetTexEnvs())
            if (entry.scaleOffsetValue == &value || entry.texelSizeValue == &value)
                placement = true;
        if (!placement)
            added |= m_SavedColors.emplace(id, ColorRGBAf(value.x, value.y, value.z, value.w)).second;
    }
    for (const auto& [id, entry] : defaults.GetTexEnvs())
    {
        if (m_SavedTexEnvs.count(id) != 0)
            continue;
        SavedTexEnv saved;
        if (entry.texEnv != nullptr)
        {
            const Matrix4x4f& matrix = entry.texEnv->GetMatrix();
            saved.scale = Vector2f(matrix.Get(0, 0), matrix.Get(1, 1));
            saved.offset = Vector2f(matrix.Get(0, 3), matrix.Get(1, 3));
        }
        m_SavedTexEnvs.emplace(id, saved);
        added = true;
    }
    return added;
}

// Needs a sheet. Only names the sheet already has are written, so values saved for another shader
// do not reach it, yet they stay in the maps.
void Material::ApplySavedPropertiesToSheet()
{
    Pennaform::PropertySheet& sheet = *m_Properties;
    for (const auto& [id, value] : m_SavedFloats)
        if (sheet.FindFloat(id) != nullptr)
            sheet.SetFloat(id, value);
    for (const auto& [id, color] : m_SavedColors)
        if (sheet.FindVector(id) != nullptr)
            sheet.SetVector(id, ToVector(ConvertsColor(&sheet, id) ? SRGBToLinear(color) : color));
    for (const auto& [id, env] : m_SavedTexEnvs)
        if (sheet.GetTexEnv(id) != nullptr)
            sheet.SetTextureWithPlacement(id, env.texture.Resolve(), env.scale.x, env.scale.y, env.offset.x,
                                          env.offset.y);
}

void Material::UpdateHashes()
{
    // Zeroed first, so that an early return, or a shader without shadow passes, leaves no value
    // from a former shader behind.
    m_ShadowCasterHash = m_ShadowCollectorHash = m_StateHash = 0;
    // Only an assigned shader counts here; a material running on the default one has hashes of 0.
    Shader* shader = m_Shader;
    if (shader == nullptr || m_Properties == nullptr || shader->GetParsedForm() == nullptr)
        return;
    if (Pennaform::Pass* caster = shader->GetShadowCasterPass())
        m_ShadowCasterHash = caster->ComputeParameterHash(m_KeywordSet, m_Properties);
    if (Pennaform::Pass* collector = shader->GetShadowCollectorPass())
        m_ShadowCollectorHash = collector->ComputeParameterHash(m_KeywordSet, m_Properties);
    Pennaform::ParsedShader* parsed = shader->GetParsedForm();
    m_StateHash = Pennaform::ComputePropertyListHash(parsed->GetStatePropertyList(), m_Properties);
    // The states are prepared for this hash now, ahead of ApplyWithKeywords, which hands the same
    // hash to the pass.
    parsed->CreateStatesForHash(m_StateHash, m_Properties);
}

void Material::UpdateHashesOnPropertyChange(FastPropertyName id)
{
    Shader* shader = m_Shader;
    if (shader == nullptr || m_Properties == nullptr || shader->GetParsedForm() == nullptr)
        return;
    // The passes' own parameter lists decide their hashes: a shadow pass's
    // hash covers all its program values, so it is recomputed whenever one
    // exists.
    if (Pennaform::Pass* caster = shader->GetShadowCasterPass())
        m_ShadowCasterHash = caster->ComputeParameterHash(m_KeywordSet, m_Properties);
    if (Pennaform::Pass* collector = shader->GetShadowCollectorPass())
        m_ShadowCollectorHash = collector->ComputeParameterHash(m_KeywordSet, m_Properties);
    Pennaform::ParsedShader* parsed = shader->GetParsedForm();
    // A property that is not in the shader's state list leaves the state hash as it is, which
    // saves rehashing and creating states.
    if (Contains(parsed->GetStatePropertyList(), id))
    {
        m_StateHash = Pennaform::ComputePropertyListHash(parsed->GetStatePropertyList(), m_Properties);
        parsed->CreateStatesForHash(m_StateHash, m_Properties);
    }
}

// --- Drawing ---

const ChannelBindings* Material::ApplyWithKeywords(Shader& shader, Pennaform::Pass* pass, int passIndex,
                                                   int subShaderIndex, bool consultDirty)
{
    ShaderKeywordSet& global = GlobalShaderKeywords();
    // This has to be a copy. With B global and A in the material, the pass is applied under A and
    // B, and afterwards the global set is B again. A return added before the restore below would
    // leave A switched on for later draws.
    const ShaderKeywordSet remembered = global;
    global |= m_KeywordSet;
    EnsureProperties();
    // Shadow passes and passes of another shader skip this step and leave the flag for the next
    // SetPass.
    if (consultDirty && m_PassCacheDirty)
        ClearPassCache();
    const ChannelBindings* channels = nullptr;
    if (pass != nullptr)
        channels = pass->ApplyPass(m_StateHash, m_Properties);
    else
        channels = shader.ApplyPass(passIndex, subShaderIndex, m_StateHash, m_Properties);
    global = remembered;
    return channels;
}

const ChannelBindings* Material::SetPass(int passIndex, int subShaderIndex)
{
    Shader* shader = GetShader();
    if (shader == nullptr)
        return nullptr;
    return ApplyWithKeywords(*shader, nullptr, passIndex, subShaderIndex, true);
}

const ChannelBindings* Material::SetPassWithShader(Shader* shader, int passIndex, int subShaderIndex)
{
    if (shader == nullptr || shader == GetShader())
        return SetPass(passIndex, subShaderIndex);
    return ApplyWithKeywords(*shader, nullptr, passIndex, subShaderIndex, false);
}

const ChannelBindings* Material::SetShadowCasterPass(int subShaderIndex, Shader* shader)
{
    Shader* use = shader != nullptr ? shader : GetShader();
    if (use == nullptr)
        return nullptr;
    // A shader that offers no caster pass for this subshader yields null before the global
    // keywords or the sheet are touched.
    Pennaform::Pass* pass = use->GetShadowCasterPassToUse(subShaderIndex);
    if (pass == nullptr)
        return nullptr;
    return ApplyWithKeywords(*use, pass, 0, subShaderIndex, false);
}

const ChannelBindings* Material::SetShadowCollectorPass(int subShaderIndex, Shader* shader)
{
    Shader* use = shader != nullptr ? shader : GetShader();
    if (use == nullptr)
        return nullptr;
    Pennaform::Pass* pass = use->GetShadowCollectorPassToUse(subShaderIndex);
    if (pass == nullptr)
        return nullptr;
    return ApplyWithKeywords(*use, pass, 0, subShaderIndex, false);
}
}  // namespace Vorna

namespace
{
constexpr ClassBinding kMaterialBinding = BindClass<Vorna::Material>();
}

const ClassBinding& GetMaterialClassBinding()
{
    return kMaterialBinding;
}
