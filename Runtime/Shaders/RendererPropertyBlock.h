#pragma once
// RendererPropertyBlock: property values that override a material's for one
// renderer or one draw without copying the material (terrain patches,
// animated material properties). Entries keep their insertion order and
// are never removed one by one; a name may be added twice and look-ups take
// the first. The device receives the whole block before a draw. Main
// thread only.
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/FastPropertyName.h"

class RendererPropertyBlock
{
public:
    struct Entry
    {
        FastPropertyName name;
        uint8_t rows = 1;     // 4 for a matrix
        uint8_t columns = 1;  // 4 for a vector, colour or matrix
        uint8_t reserved = 0;
        int32_t count = 1;
        int32_t offset = 0;  // first float in the pool
    };

    void AddProperty(FastPropertyName name, const float* values, int rows, int columns, int count);
    void AddPropertyFloat(FastPropertyName name, float value);
    void AddPropertyVector(FastPropertyName name, const float values[4]);
    /// Red, green and blue enter in linear space while that is active.
    void AddPropertyColor(FastPropertyName name, const ColorRGBAf& color);
    void AddPropertyMatrix(FastPropertyName name, const float values[16]);

    void ReplacePropertyFloat(FastPropertyName name, float value);
    /// Writes component index of the first entry of that name when it is a
    /// single 1 x columns entry (else logs and changes nothing); without
    /// such an entry appends one of zeros with that component set.
    void ReplacePropertyComponent(FastPropertyName name, float value, int columns, int index);
    void ReplacePropertyColorComponent(FastPropertyName name, float value, int columns, int index);

    /// The floats of the first entry of that name and shape; null for none.
    const float* FindProperty(FastPropertyName name, int rows, int columns) const;
    const float* GetFloat(FastPropertyName name) const { return FindProperty(name, 1, 1); }
    const float* GetVector(FastPropertyName name) const { return FindProperty(name, 1, 4); }
    /// False without a 1 x 4 entry; the colour back in gamma space.
    bool GetColor(FastPropertyName name, ColorRGBAf& outColor) const;

    void Clear();
    bool IsEmpty() const { return m_Entries.empty(); }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    const std::vector<float>& GetFloatPool() const { return m_Floats; }

    /// The block as the device's SetMaterialProperties takes it; records is
    /// the storage the view borrows.
    MaterialPropertyBlockView MakeDeviceView(std::vector<MaterialPropertyRecord>& records) const;

private:
    void Reserve();
    std::vector<Entry> m_Entries;
    std::vector<float> m_Floats;
};
