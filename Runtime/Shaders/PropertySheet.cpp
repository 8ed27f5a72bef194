/*
 * Stores shader property values per sheet and resolves each draw parameter to one value plus the
 * source it came from. Writers give the sheet a new stamp, either directly or through the texture
 * environment they change, so prepared state can be compared with it. Each texture entry holds
 * pointers to its "_ST" and "_TexelSize" vectors, which live in the sheet's own vector map or in
 * the device's built-in block, so texture writes and vector reads share the same storage. The
 * static lookups take an optional sheet, fall back to the global sheet and end in a default, so a
 * caller gets a usable result even before any sheet exists.
 */
#include "Runtime/Shaders/PropertySheet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/ShaderTexture.h"
#include "Runtime/Shaders/ShadersMessages.h"

namespace Pennaform
{
namespace
{
constexpr int kMatrixFloats = 16;
constexpr Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
constexpr Vector4f kOneVector(1.0f, 1.0f, 1.0f, 1.0f);

// Built once on first use and kept for the life of the process, so lookups may hand out the
// pointer without anyone owning it. Exactly 16 floats may be read from it.
const float* IdentityFloats()
{
    static const Matrix4x4f identity = [] {
        Matrix4x4f m;
        m.SetIdentity();
        return m;
    }();
    return identity.GetPtr();
}

/// The device's vector of a built-in id, or null when the index lies past
/// the table (an id no name produces).
const Vector4f* BuiltinVectorOf(FastPropertyName id)
{
    // Callers check IsBuiltin first; the index means nothing for other ids.
    const int index = id.BuiltinIndex();
    if (index >= kBuiltinVectorCount)
        return nullptr;
    return &GetShaderBuiltinParamValues().GetVectorParam(index);
}

// Accepts null, so callers can pass a failed lookup straight in. An environment with no texture
// never matches, not even for kTexEnvDimAny, and that is what sends a lookup on to the next
// source.
bool Matches(const TexEnv* env, int wantedDimension)
{
    return env != nullptr && env->HasTexture() &&
           (wantedDimension == kTexEnvDimAny || env->GetActualDimension() == wantedDimension);
}

// Follows the default texture name of an environment one step only: the default name of the
// environment found is not followed in turn. outSource may be set even when the result is null, so
// the caller must test the result before using it.
TexEnv* EnvOfDefaultTexture(const TexEnv& env, int& outSource)
{
    const FastPropertyName name = env.GetDefaultTexture();
    if (!name.IsValid())
        return nullptr;
    if (name.IsBuiltinTexture())
    {
        outSource = kPropertySourceBuiltin;
        return GetBuiltinTexEnv(name.BuiltinIndex());
    }
    // A built-in id that is not a texture has no environment, so it must not be looked up in the
    // global sheet.
    if (name.IsBuiltin())
        return nullptr;
    outSource = kPropertySourceGlobal;
    const PropertySheet* global = GetGlobalPropertySheet();
    return global != nullptr ? global->GetTexEnv(name) : nullptr;
}
}  // namespace

uint64_t NextPropertyStamp()
{
    // Sheets are made on the loading thread too; 0 is never handed out.
    static std::atomic<uint64_t> s_LastStamp{0};
    // fetch_add returns the previous value, so the first stamp is 1. Relaxed order is enough
    // because stamps only need to be unique; they do not publish other data between threads.
    return s_LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// --- Lifetime ------------------------------------------------------------------------

PropertySheet::PropertySheet(const PropertySheet& other)
    : ThreadSharedObject(other), m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Arrays(other.m_Arrays),
      m_FloatPool(other.m_FloatPool), m_ColorMarks(other.m_ColorMarks), m_Buffers(other.m_Buffers)
{
    // The vectors are already copied at this point, so linking finds the copied "_ST" and
    // "_TexelSize" values and keeps them. Environments are rebuilt one by one because a plain copy
    // of the entries would point into the source's map. The owner is left null and the stamp is a
    // fresh one, both from the member initializers.
    for (const auto& [id, source] : other.m_TexEnvs)
    {
        TexEnvEntry& entry = m_TexEnvs[id];
        entry.texEnv = std::make_unique<TexEnv>(*source.texEnv);
        entry.texEnv->SetOwnerSheet(this);
        LinkTexEnvVectors(id, entry);
        // The copy's environment writes its own sheet's vectors, never the
        // source's.
        if (source.texEnv->GetSTVector() != nullptr)
            entry.texEnv->SetSTVector(entry.scaleOffsetValue);
        // For vectors in the map this repeats the copied value. It matters when the name is a
        // built-in: the source may have been linked to the block of defaults and the copy to the
        // block of a device made since.
        if (source.scaleOffsetValue != nullptr && entry.scaleOffsetValue != nullptr)
            *entry.scaleOffsetValue = *source.scaleOffsetValue;
        if (source.texelSizeValue != nullptr && entry.texelSizeValue != nullptr)
            *entry.texelSizeValue = *source.texelSizeValue;
    }
}

PropertySheet::~PropertySheet() = default;  // each environment unregisters from its texture

// --- Writing -------------------------------------------------------------------------

void PropertySheet::SetFloat(FastPropertyName id, float value)
{
    MarkChanged();
    m_Floats[id] = value;
}

void PropertySheet::SetVector(FastPropertyName id, const Vector4f& value)
{
    MarkChanged();
    // Assigning keeps the existing map node, so a texture entry linked to this vector stays valid
    // and sees the new value.
    m_Vectors[id] = value;
}

void PropertySheet::SetVectorComponents(FastPropertyName id, float x, float y, float z, float w)
{
    MarkChanged();
    m_Vectors[id] = Vector4f(x, y, z, w);
}

void PropertySheet::SetVectorComponent(FastPropertyName id, int component, float value)
{
    // Checked before the stamp changes, so a rejected component leaves the sheet as it was.
    // Setting component 2 of a missing vector to 5 gives (0, 0, 5, 0).
    if (component < 0 || component > 3)
        return;
    MarkChanged();
    m_Vectors[id][component] = value;  // a new vector starts as zeros
}

void PropertySheet::SetArray(FastPropertyName id, int count, const float* values)
{
    // The stamp changes even when the arguments are rejected below; that costs a needless refresh
    // at most.
    MarkChanged();
    if (count < 0 || (count > 0 && values == nullptr))
        return;
    auto it = m_Arrays.find(id);
    // The comparison uses the current count, not the space once reserved. Storing 16 floats, then
    // 4, then 16 again overwrites in place the second time but appends the third time, leaving a
    // pool of 32 floats.
    if (it == m_Arrays.end() || it->second.count < count)
    {
        // New, or longer than its run: a fresh run at the end of the pool.
        if (it == m_Arrays.end())
            it = m_Arrays.emplace(id, ArrayRun{0, 0}).first;
        it->second.offset = int(m_FloatPool.size());
        m_FloatPool.resize(m_FloatPool.size() + size_t(count));
    }
    std::copy(values, values + count, m_FloatPool.begin() + it->second.offset);
    it->second.count = count;
}

// Joins the names, for example "_MainTex" and "_ST" to "_MainTex_ST", and returns the address of
// that vector. A built-in name resolves to the device's block and adds nothing to the sheet.
Vector4f* PropertySheet::LinkVector(const char* propertyName, const char* suffix, const Vector4f& initial)
{
    const std::string name = std::string(propertyName) + suffix;
    int builtin = -1;
    if (FindBuiltinVector(name.c_str(), builtin))
        return &GetShaderBuiltinParamValues().GetWritableVectorParam(builtin);
    const FastPropertyName id(name.c_str());
    // try_emplace leaves an existing value alone, so a vector set before its texture survives the
    // linking. The address stays good because map nodes do not move on insertion and the sheet
    // never erases vectors.
    return &m_Vectors.try_emplace(id, initial).first->second;
}

// Fills only the links that are still null, so it can be called again on a linked entry. Entries
// must pass through here before use, since the texture writers store through texelSizeValue
// without a null check.
void PropertySheet::LinkTexEnvVectors(FastPropertyName id, TexEnvEntry& entry)
{
    const char* name = id.GetName();
    if (entry.scaleOffsetValue == nullptr)
        entry.scaleOffsetValue = LinkVector(name, "_ST", kZeroVector);
    if (entry.texelSizeValue == nullptr)
        entry.texelSizeValue = LinkVector(name, "_TexelSize", kOneVector);
}

// Creating an entry does not change the stamp here; the callers then change the environment, which
// does. The new environment has no declaration, unlike one from DeclareTexEnv.
PropertySheet::TexEnvEntry& PropertySheet::GetOrCreateTexEnv(FastPropertyName id)
{
    auto it = m_TexEnvs.find(id);
    if (it != m_TexEnvs.end())
        return it->second;
    TexEnvEntry& entry = m_TexEnvs[id];
    entry.texEnv = std::make_unique<TexEnv>();
    entry.texEnv->SetOwnerSheet(this);
    LinkTexEnvVectors(id, entry);
    return entry;
}

TexEnv& PropertySheet::DeclareTexEnv(FastPropertyName id, int declaredDimension, const char* defaultTextureName,
                                     const char* matrixPropertyName, int texGen)
{
    MarkChanged();
    // An existing entry is reused, so its vector links and their values survive. The old
    // environment is destroyed by the assignment below, so pointers from an earlier GetTexEnv or
    // DeclareTexEnv for this id must not be kept.
    TexEnvEntry& entry = m_TexEnvs[id];
    entry.texEnv = std::make_unique<TexEnv>(declaredDimension, defaultTextureName, matrixPropertyName, texGen);
    entry.texEnv->SetOwnerSheet(this);
    LinkTexEnvVectors(id, entry);
    return *entry.texEnv;
}

void PropertySheet::WriteSTVector(const TexEnvEntry& entry)
{
    if (entry.scaleOffsetValue != nullptr)
        *entry.scaleOffsetValue = entry.texEnv->ComputeSTVector();
}

// The texture writes below change the environment first, and its change
// gives this sheet, its owner, a new stamp.

void PropertySheet::SetTexture(FastPropertyName id, ShaderTexture* texture)
{
    // An undeclared property gets an environment on the spot, so binding works without a
    // declaration.
    TexEnvEntry& entry = GetOrCreateTexEnv(id);
    LinkTexEnvVectors(id, entry);
    TexEnv& env = *entry.texEnv;
    if (texture != nullptr)
    {
        const int dimension = texture->GetDimension();
        env.SetTexture(texture->GetTextureID(), dimension, texture, entry.scaleOffsetValue);
        *entry.texelSizeValue = Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(),
                                         float(texture->GetDataWidth()), float(texture->GetDataHeight()));
        const int declared = env.GetDeclaredDimension();
        if (declared != kTexEnvDimAny && declared != dimension)
            LogError(FormatLogText(kPropertySheetDimensionMismatchFormat, GetTexEnvDimensionName(dimension),
                                   GetTexEnvDimensionName(declared), id.GetName()));
    }
    else
    {
        env.SetTexture(TextureID(), kTexEnvDimNone, nullptr, entry.scaleOffsetValue);
        *entry.texelSizeValue = kOneVector;
    }
    // Runs after the environment holds its new texture, because the vector is computed from the
    // environment's state.
    WriteSTVector(entry);
}

void PropertySheet::SetTextureID(FastPropertyName id, TextureID texture, float texelWidth, float texelHeight,
                                 float width, float height, float uvScaleX, float uvScaleY)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(id);
    entry.texEnv->SetRawTextureID(texture, uvScaleX, uvScaleY);
    *entry.texelSizeValue =
        texture.IsValid() ? Vector4f(texelWidth, texelHeight, width, height) : kOneVector;
}

void PropertySheet::SetTextureWithPlacement(FastPropertyName id, ShaderTexture* texture, float scaleX, float scaleY,
                                            float offsetX, float offsetY)
{
    // The texture goes first because SetTexture writes the whole ST vector; the next two calls
    // then replace z and w, and x and y.
    SetTexture(id, texture);
    SetTextureOffset(id, offsetX, offsetY);
    SetTextureScale(id, scaleX, scaleY);
}

void PropertySheet::SetTextureScale(FastPropertyName id, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(id);
    entry.texEnv->SetScale(x, y);
    if (entry.scaleOffsetValue != nullptr)
    {
        // The vector holds the scale multiplied by the texture's UV scale, while the environment
        // keeps the two apart. Offsets are stored without that factor.
        entry.scaleOffsetValue->x = entry.texEnv->GetScaleX() * entry.texEnv->GetUVScaleX();
        entry.scaleOffsetValue->y = entry.texEnv->GetScaleY() * entry.texEnv->GetUVScaleY();
    }
}

void PropertySheet::SetTextureOffset(FastPropertyName id, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(id);
    entry.texEnv->SetOffset(x, y);
    if (entry.scaleOffsetValue != nullptr)
    {
        entry.scaleOffsetValue->z = entry.texEnv->GetOffsetX();
        entry.scaleOffsetValue->w = entry.texEnv->GetOffsetY();
    }
}

void PropertySheet::SetTextureScaleOffsetComponent(FastPropertyName id, int index, float value)
{
    if (index < 0 || index > 3)
        return;
    TexEnvEntry& entry = GetOrCreateTexEnv(id);
    entry.texEnv->SetScaleOffsetComponent(index, value);
    if (entry.scaleOffsetValue == nullptr)
        return;
    // Only the two scale components take the UV factor. With a UV scale of 0.5, index 0 and value
    // 2 stores 1, while index 2 and value 0.25 stores 0.25.
    const float uvScale = index == 0 ? entry.texEnv->GetUVScaleX() : index == 1 ? entry.texEnv->GetUVScaleY() : 1.0f;
    (*entry.scaleOffsetValue)[index] = value * uvScale;
}

// --- Reading this sheet ----------------------------------------------------------------

bool PropertySheet::HasProperty(FastPropertyName id) const
{
    // A colour mark alone does not count as a property, because it carries no value.
    return m_Floats.count(id) || m_Vectors.count(id) || m_Arrays.count(id) || m_TexEnvs.count(id) ||
           m_Buffers.count(id);
}

const float* PropertySheet::FindFloat(FastPropertyName id) const
{
    auto it = m_Floats.find(id);
    return it != m_Floats.end() ? &it->second : nullptr;
}

const Vector4f* PropertySheet::FindVector(FastPropertyName id) const
{
    auto it = m_Vectors.find(id);
    return it != m_Vectors.end() ? &it->second : nullptr;
}

// The sheet keeps ownership. The environment can be changed through the result even though the
// sheet is const.
TexEnv* PropertySheet::GetTexEnv(FastPropertyName id) const
{
    auto it = m_TexEnvs.find(id);
    return it != m_TexEnvs.end() ? it->second.texEnv.get() : nullptr;
}

const PropertySheet::TexEnvEntry* PropertySheet::FindTexEnvEntry(FastPropertyName id) const
{
    auto it = m_TexEnvs.find(id);
    return it != m_TexEnvs.end() ? &it->second : nullptr;
}

// outCount is left untouched when the id is absent. The pointer leads into the shared pool, so a
// later SetArray that appends a run, for any id, may invalidate it.
const float* PropertySheet::GetArray(FastPropertyName id, int& outCount) const
{
    auto it = m_Arrays.find(id);
    if (it == m_Arrays.end())
        return nullptr;
    outCount = it->second.count;
    return m_FloatPool.data() + it->second.offset;
}

uint32_t PropertySheet::GetBuffer(FastPropertyName id) const
{
    auto it = m_Buffers.find(id);
    return it != m_Buffers.end() ? it->second : 0;
}

int PropertySheet::GetMemorySize() const
{
    // A texture whose two linked vectors live in the sheet adds 16 + 2 * 20 = 56, so a sheet with
    // nothing else reports 228.
    return 172 + int(m_FloatPool.size()) + 20 * int(m_Vectors.size()) + 12 * int(m_Arrays.size()) +
           16 * int(m_TexEnvs.size()) + 8 * int(m_Floats.size() + m_ColorMarks.size() + m_Buffers.size());
}

// --- Ordered lookups -------------------------------------------------------------------

float PropertySheet::GetValueProp(const PropertySheet* sheet, FastPropertyName id, int& outSource)
{
    if (!id.IsValid())
    {
        outSource = kPropertySourceUninitialized;
        return 0.0f;
    }
    if (id.IsBuiltin())
    {
        // Never a sheet: the device's table is the only home of built-ins.
        const Vector4f* builtin = BuiltinVectorOf(id);
        outSource = builtin != nullptr ? kPropertySourceBuiltin : kPropertySourceDefault;
        return builtin != nullptr ? builtin->x : 0.0f;
    }
    // A value in the given sheet hides the global one even when it is 0, since presence is what is
    // tested.
    if (sheet != nullptr)
        if (const float* value = sheet->FindFloat(id))
        {
            outSource = kPropertySourceSheet;
            return *value;
        }
    if (const PropertySheet* global = GetGlobalPropertySheet())
        if (const float* value = global->FindFloat(id))
        {
            outSource = kPropertySourceGlobal;
            return *value;
        }
    outSource = kPropertySourceDefault;
    return 0.0f;
}

const Vector4f& PropertySheet::GetVectorProp(const PropertySheet* sheet, FastPropertyName id, int& outSource)
{
    // Static because the function returns a reference, which must outlive the call. References to
    // found values are live storage and show later writes.
    static const Vector4f kDefault = kZeroVector;
    if (!id.IsValid())
    {
        outSource = kPropertySourceUninitialized;
        return kDefault;
    }
    if (id.IsBuiltin())
    {
        const Vector4f* builtin = BuiltinVectorOf(id);
        outSource = builtin != nullptr ? kPropertySourceBuiltin : kPropertySourceDefault;
        return builtin != nullptr ? *builtin : kDefault;
    }
    if (sheet != nullptr)
        if (const Vector4f* value = sheet->FindVector(id))
        {
            outSource = kPropertySourceSheet;
            return *value;
        }
    if (const PropertySheet* global = GetGlobalPropertySheet())
        if (const Vector4f* value = global->FindVector(id))
        {
            outSource = kPropertySourceGlobal;
            return *value;
        }
    outSource = kPropertySourceDefault;
    return kDefault;
}

const float* PropertySheet::GetArrayProp(const PropertySheet* sheet, FastPropertyName id, int wantedCount,
                                         int& outCount, int& outSource)
{
    // The fallback matrix has only 16 floats, so its reported count is capped: wanting 9 gives 9,
    // wanting 64 gives 16.
    const int matrixCount = std::min(wantedCount, kMatrixFloats);
    if (!id.IsValid())
    {
        outCount = matrixCount;
        outSource = kPropertySourceUninitialized;
        return IdentityFloats();
    }
    if (id.IsBuiltin())
    {
        const int index = id.BuiltinIndex();
        outCount = matrixCount;
        if (index >= kBuiltinMatrixCount)
        {
            outSource = kPropertySourceDefault;
            return IdentityFloats();
        }
        outSource = kPropertySourceBuiltin;
        return GetShaderBuiltinParamValues().GetMatrixParam(index).GetPtr();
    }
    // A run shorter than a matrix cannot stand in for one; wanting more than
    // a matrix takes whatever run there is.
    bool foundShorterGlobal = false;
    // In search order, so source 0 is the given sheet and 1 the global one. Either may be null.
    const PropertySheet* candidates[2] = {sheet, GetGlobalPropertySheet()};
    for (int source = 0; source < 2; ++source)
    {
        const PropertySheet* candidate = candidates[source];
        if (candidate == nullptr)
            continue;
        int count = 0;
        const float* run = candidate->GetArray(id, count);
        if (run == nullptr)
            continue;
        // Wanting 16, a run of 12 is passed over. Wanting 32, a run of 20 is accepted and outCount
        // is 20. Wanting 4 from a run of 16 gives 4, so the caller never reads past the run or
        // past its request.
        if (wantedCount > kMatrixFloats || count >= wantedCount)
        {
            outCount = std::min(count, wantedCount);
            outSource = source == 0 ? kPropertySourceSheet : kPropertySourceGlobal;
            return run;
        }
        foundShorterGlobal = source == 1;
    }
    // A run is passed over only when wantedCount is at most 16, and then both choices are equal,
    // so the count never exceeds the identity matrix.
    outCount = foundShorterGlobal ? wantedCount : matrixCount;
    outSource = kPropertySourceDefault;
    return IdentityFloats();
}

TexEnv* PropertySheet::GetTexEnvProp(const PropertySheet* sheet, FastPropertyName id, int wantedDimension,
                                     int& outSource)
{
    // An out-of-range dimension is treated as any, which also keeps the index for the default
    // environment valid.
    const int dimension = wantedDimension >= 0 && wantedDimension < kTexEnvDimCount ? wantedDimension : kTexEnvDimAny;
    if (!id.IsValid())
    {
        outSource = kPropertySourceUninitialized;
        return &GetDefaultTexEnv(dimension);
    }
    // A built-in environment with no texture, or with one of another dimension, does not end the
    // search; it goes on to the sheets and the default.
    if (id.IsBuiltinTexture())
    {
        TexEnv* builtin = GetBuiltinTexEnv(id.BuiltinIndex());
        if (Matches(builtin, dimension))
        {
            outSource = kPropertySourceBuiltin;
            return builtin;
        }
    }
    if (sheet != nullptr)
        if (TexEnv* own = sheet->GetTexEnv(id))
        {
            if (Matches(own, dimension))
            {
                outSource = kPropertySourceSheet;
                return own;
            }
            // A local source is used because the fallback may fail to match after setting it. A
            // property with no texture whose default is "white" reports the built-in source,
            // provided that environment has a fitting texture, and it wins over a global texture
            // of the same id.
            int source = kPropertySourceDefault;
            TexEnv* fallback = EnvOfDefaultTexture(*own, source);
            if (Matches(fallback, dimension))
            {
                outSource = source;
                return fallback;
            }
        }
    if (const PropertySheet* global = GetGlobalPropertySheet())
    {
        // Only the global environment's own texture counts here; its default texture name is not
        // followed.
        TexEnv* env = global->GetTexEnv(id);
        if (Matches(env, dimension))
        {
            outSource = kPropertySourceGlobal;
            return env;
        }
    }
    outSource = kPropertySourceDefault;
    return &GetDefaultTexEnv(dimension);
}

// Reports the first environment by presence alone. Unlike GetTexEnvProp it checks neither texture
// nor dimension, so an empty environment in the sheet hides a filled global one and the two calls
// can answer differently.
void PropertySheet::GetTexEnvInfo(const PropertySheet* sheet, FastPropertyName id, int& outDimension,
                                  int& outTexGen)
{
    const TexEnv* env = nullptr;
    if (id.IsBuiltinTexture())
        env = GetBuiltinTexEnv(id.BuiltinIndex());
    else if (id.IsValid() && !id.IsBuiltin())
    {
        if (sheet != nullptr)
            env = sheet->GetTexEnv(id);
        if (env == nullptr)
            if (const PropertySheet* global = GetGlobalPropertySheet())
                env = global->GetTexEnv(id);
    }
    outDimension = env != nullptr ? env->GetActualDimension() : -1;
    outTexGen = env != nullptr ? env->GetTexGen() : -1;
}

// There is no built-in step for buffers. Since 0 means absent, a buffer stored as 0 in the sheet
// does not hide the global one.
uint32_t PropertySheet::GetBufferProp(const PropertySheet* sheet, FastPropertyName id, int& outSource)
{
    if (!id.IsValid())
    {
        outSource = kPropertySourceUninitialized;
        return 0;
    }
    if (sheet != nullptr)
        if (const uint32_t buffer = sheet->GetBuffer(id))
        {
            outSource = kPropertySourceSheet;
            return buffer;
        }
    if (const PropertySheet* global = GetGlobalPropertySheet())
        if (const uint32_t buffer = global->GetBuffer(id))
        {
            outSource = kPropertySourceGlobal;
            return buffer;
        }
    outSource = kPropertySourceDefault;
    return 0;
}
}  // namespace Pennaform
