#pragma once
// Pennaform::PropertySheet: shader property values keyed by FastPropertyName:
// floats, four-float vectors (colours too), float arrays (matrices) in one
// pool, texture environments and buffers. A parsed shader owns a sheet of
// defaults, each material a copy it fills, and one process-wide
// GlobalPropertySheet (PennaformGlobals.h) holds values set for all shaders.
//
// Drawing looks every parameter up in a fixed order (the Get...Prop calls):
// the device's built-in values, the given sheet, the global sheet, a default.
// Main thread only; the reference count alone is atomic, so render work may
// hold a sheet.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Shaders/ThreadSharedObject.h"

class ShaderTexture;

namespace Pennaform
{
/// Where a lookup found its value.
enum PropertySource : int
{
    kPropertySourceSheet = 0,
    kPropertySourceGlobal = 1,
    kPropertySourceBuiltin = 2,
    kPropertySourceUninitialized = 3,  // the id was -1
    kPropertySourceDefault = 4,        // nothing found
};

/// A value no change stamp has had yet, process-wide (any thread).
uint64_t NextPropertyStamp();

class PropertySheet : public ThreadSharedObject
{
public:
    struct ArrayRun
    {
        int offset;  // into the float pool
        int count;
    };
    struct TexEnvEntry
    {
        std::unique_ptr<TexEnv> texEnv;
        Vector4f* scaleOffsetValue = nullptr;  // the "<name>_ST" vector, here or in the device's block
        Vector4f* texelSizeValue = nullptr;    // the "<name>_TexelSize" vector, likewise
    };
    using Floats = std::map<FastPropertyName, float>;
    using Vectors = std::map<FastPropertyName, Vector4f>;  // node-based: entries link into it
    using Arrays = std::map<FastPropertyName, ArrayRun>;
    using TexEnvs = std::map<FastPropertyName, TexEnvEntry>;
    using Buffers = std::map<FastPropertyName, uint32_t>;

    PropertySheet() = default;
    /// A deep copy without an owner; its environments belong to the copy.
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet&) = delete;

    /// The material whose pass cache texture changes invalidate; may be null.
    void SetOwner(PropertySheetOwner* owner) { m_Owner = owner; }
    PropertySheetOwner* GetOwner() const { return m_Owner; }

    // --- Writing ---
    void SetFloat(FastPropertyName id, float value);
    void SetVector(FastPropertyName id, const Vector4f& value);
    void SetVectorComponents(FastPropertyName id, float x, float y, float z, float w);
    /// A missing vector is created as zeros with that component set.
    void SetVectorComponent(FastPropertyName id, int component, float value);
    /// Stores count floats. A longer run than the stored one moves to the end
    /// of the pool (the old floats stay, unread: the pool never compacts); a
    /// shorter or equal one overwrites in place and becomes the count.
    void SetArray(FastPropertyName id, int count, const float* values);
    /// Binds a texture object (null unbinds), sets the texel-size vector and
    /// the ST vector; a dimension that the property does not declare is
    /// logged and bound anyway.
    void SetTexture(FastPropertyName id, ShaderTexture* texture);
    /// Binds a device texture that has no texture object, as 2D; the
    /// texel-size vector becomes (texel width, texel height, width, height),
    /// or (1, 1, 1, 1) for no texture.
    void SetTextureID(FastPropertyName id, TextureID texture, float texelWidth, float texelHeight, float width,
                      float height, float uvScaleX, float uvScaleY);
    void SetTextureWithPlacement(FastPropertyName id, ShaderTexture* texture, float scaleX, float scaleY,
                                 float offsetX, float offsetY);
    void SetTextureScale(FastPropertyName id, float x, float y);
    void SetTextureOffset(FastPropertyName id, float x, float y);
    /// index 0-3: scale x, scale y, offset x, offset y.
    void SetTextureScaleOffsetComponent(FastPropertyName id, int index, float value);
    /// Replaces (or adds) the property's environment with one made from its
    /// declaration, owned by this sheet and linked to its vectors.
    TexEnv& DeclareTexEnv(FastPropertyName id, int declaredDimension, const char* defaultTextureName,
                          const char* matrixPropertyName, int texGen);
    void MarkColor(FastPropertyName id) { m_ColorMarks.insert(id); }
    void SetBuffer(FastPropertyName id, uint32_t buffer)
    {
        m_Buffers[id] = buffer;
        MarkChanged();
    }

    // --- Change stamp ---
    /// Changes with every write to the sheet or to one of its environments,
    /// and no other sheet ever has it: what was prepared from a sheet whose
    /// stamp is the one seen then is still what the sheet holds.
    uint64_t GetStamp() const { return m_Stamp; }
    /// Gives the sheet a new stamp; its environments call it when they change.
    void MarkChanged() { m_Stamp = NextPropertyStamp(); }

    // --- Reading this sheet only ---
    bool HasProperty(FastPropertyName id) const;
    bool IsColor(FastPropertyName id) const { return m_ColorMarks.count(id) != 0; }
    /// Null when absent.
    const float* FindFloat(FastPropertyName id) const;
    const Vector4f* FindVector(FastPropertyName id) const;
    TexEnv* GetTexEnv(FastPropertyName id) const;
    const TexEnvEntry* FindTexEnvEntry(FastPropertyName id) const;
    /// The run and its count; null when absent.
    const float* GetArray(FastPropertyName id, int& outCount) const;
    /// 0 when absent.
    uint32_t GetBuffer(FastPropertyName id) const;

    const Floats& GetFloats() const { return m_Floats; }
    const Vectors& GetVectors() const { return m_Vectors; }
    const Arrays& GetArrays() const { return m_Arrays; }
    const TexEnvs& GetTexEnvs() const { return m_TexEnvs; }
    const std::vector<float>& GetFloatPool() const { return m_FloatPool; }

    /// The estimate 172 + pool floats + 20 per vector + 12 per array + 16 per
    /// texture + 8 per float, colour mark and buffer.
    int GetMemorySize() const;

    // --- Ordered lookups for drawing; sheet may be null ---
    /// Floats: a built-in id reads the first component of the device's vector.
    static float GetValueProp(const PropertySheet* sheet, FastPropertyName id, int& outSource);
    static const Vector4f& GetVectorProp(const PropertySheet* sheet, FastPropertyName id, int& outSource);
    /// A run of at least wantedCount floats (any run when more than 16 are
    /// wanted); else the identity matrix. outCount is what may be read.
    static const float* GetArrayProp(const PropertySheet* sheet, FastPropertyName id, int wantedCount,
                                     int& outCount, int& outSource);
    /// An environment with a texture of the wanted dimension (5: any); else
    /// the default environment of that dimension.
    static TexEnv* GetTexEnvProp(const PropertySheet* sheet, FastPropertyName id, int wantedDimension,
                                 int& outSource);
    /// (actual dimension, texgen) of the environment a draw would see first;
    /// (-1, -1) when there is none.
    static void GetTexEnvInfo(const PropertySheet* sheet, FastPropertyName id, int& outDimension, int& outTexGen);
    static uint32_t GetBufferProp(const PropertySheet* sheet, FastPropertyName id, int& outSource);

protected:
    ~PropertySheet() override;  // through Release

private:
    TexEnvEntry& GetOrCreateTexEnv(FastPropertyName id);
    void LinkTexEnvVectors(FastPropertyName id, TexEnvEntry& entry);
    Vector4f* LinkVector(const char* propertyName, const char* suffix, const Vector4f& initial);
    void WriteSTVector(const TexEnvEntry& entry);

    Floats m_Floats;
    Vectors m_Vectors;
    Arrays m_Arrays;
    std::vector<float> m_FloatPool;
    TexEnvs m_TexEnvs;
    std::set<FastPropertyName> m_ColorMarks;
    Buffers m_Buffers;
    PropertySheetOwner* m_Owner = nullptr;
    uint64_t m_Stamp = NextPropertyStamp();
};
}  // namespace Pennaform
