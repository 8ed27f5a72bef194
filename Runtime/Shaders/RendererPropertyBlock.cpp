/*
 * Stores named shader values as runs of floats in one flat pool, with an entry per value giving
 * its shape and the offset of its first float. The typed adders convert where needed and funnel
 * into AddProperty; replacing writes into the pool through the same offsets, and look-ups hand out
 * pointers into it. Colours are converted on the way in and back again in GetColor, so the pool
 * already holds what the active colour space needs. MakeDeviceView describes the pool to the
 * device without copying the floats.
 */
#include "Runtime/Shaders/RendererPropertyBlock.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/ShadersMessages.h"

void RendererPropertyBlock::Reserve()
{
    // Doubling growth from one entry.
    if (m_Entries.size() == m_Entries.capacity())
        m_Entries.reserve(m_Entries.empty() ? 1 : m_Entries.capacity() * 2);
}

void RendererPropertyBlock::AddProperty(FastPropertyName name, const float* values, int rows, int columns, int count)
{
    Reserve();
    Entry entry;
    entry.name = name;
    entry.rows = uint8_t(rows);
    entry.columns = uint8_t(columns);
    entry.count = count;
    // Taken before the floats are appended, so it names the first of them: after a float and a
    // vector the pool holds 5 floats and the next entry starts at 5.
    entry.offset = int32_t(m_Floats.size());
    m_Entries.push_back(entry);
    const size_t floats = size_t(rows) * size_t(columns) * size_t(count);
    // Growth can move the pool, so pointers from FindProperty and earlier device views must not be
    // used after an add.
    m_Floats.insert(m_Floats.end(), values, values + floats);
}

void RendererPropertyBlock::AddPropertyFloat(FastPropertyName name, float value)
{
    AddProperty(name, &value, 1, 1, 1);
}

void RendererPropertyBlock::AddPropertyVector(FastPropertyName name, const float values[4])
{
    AddProperty(name, values, 1, 4, 1);
}

void RendererPropertyBlock::AddPropertyColor(FastPropertyName name, const ColorRGBAf& color)
{
    const ColorRGBAf stored = IsLinearColorSpaceActive() ? SRGBToLinear(color) : color;
    const float values[4] = {stored.r, stored.g, stored.b, stored.a};
    AddProperty(name, values, 1, 4, 1);
}

void RendererPropertyBlock::AddPropertyMatrix(FastPropertyName name, const float values[16])
{
    AddProperty(name, values, 4, 4, 1);
}

void RendererPropertyBlock::ReplacePropertyFloat(FastPropertyName name, float value)
{
    ReplacePropertyComponent(name, value, 1, 0);
}

void RendererPropertyBlock::ReplacePropertyComponent(FastPropertyName name, float value, int columns, int index)
{
    // Keeps index inside both the entry and the four-float array below: with 4 columns, index 3 is
    // the last one accepted.
    if (columns < 1 || columns > 4 || index < 0 || index >= columns)
        return;
    for (const Entry& entry : m_Entries)
    {
        if (!(entry.name == name))
            continue;
        if (entry.rows == 1 && entry.columns == columns && entry.count == 1)
            m_Floats[size_t(entry.offset + index)] = value;
        else
            LogError(kPropertyDifferentFromStored);
        // Stops at the first entry of the name even when its shape differs, so a later one that
        // would fit is not tried.
        return;
    }
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    values[index] = value;
    AddProperty(name, values, 1, columns, 1);
}

void RendererPropertyBlock::ReplacePropertyColorComponent(FastPropertyName name, float value, int columns, int index)
{
    ReplacePropertyComponent(name, IsLinearColorSpaceActive() ? SRGBToLinear(value) : value, columns, index);
}

const float* RendererPropertyBlock::FindProperty(FastPropertyName name, int rows, int columns) const
{
    // Entries of the name with another shape are passed over, so a float and a vector under one
    // name can both be found.
    for (const Entry& entry : m_Entries)
        if (entry.name == name && entry.rows == rows && entry.columns == columns)
            return &m_Floats[size_t(entry.offset)];
    return nullptr;
}

bool RendererPropertyBlock::GetColor(FastPropertyName name, ColorRGBAf& outColor) const
{
    const float* values = GetVector(name);
    if (values == nullptr)
        return false;
    const ColorRGBAf stored(values[0], values[1], values[2], values[3]);
    outColor = IsLinearColorSpaceActive() ? LinearToSRGB(stored) : stored;
    return true;
}

void RendererPropertyBlock::Clear()
{
    // Clearing a vector keeps its capacity, so a block refilled to the same size does not allocate
    // again.
    m_Entries.clear();
    m_Floats.clear();
}

MaterialPropertyBlockView RendererPropertyBlock::MakeDeviceView(std::vector<MaterialPropertyRecord>& records) const
{
    records.clear();
    records.reserve(m_Entries.size());
    for (const Entry& entry : m_Entries)
    {
        MaterialPropertyRecord record;
        record.nameID = entry.name.index;
        // The row count: 4 for a matrix, 1 for a float as well as for a vector.
        record.valueKind = entry.rows;
        record.isTexture = 0;
        record.valueOffset = entry.offset;
        records.push_back(record);
    }
    // The view borrows both arrays, so it holds only until records or this block changes or goes
    // away.
    MaterialPropertyBlockView view;
    view.properties = records.data();
    view.propertyCount = uint32_t(records.size());
    static_assert(sizeof(float) == sizeof(uint32_t), "values travel as 32-bit words");
    view.values = reinterpret_cast<const uint32_t*>(m_Floats.data());
    view.valueCount = uint32_t(m_Floats.size());
    return view;
}
