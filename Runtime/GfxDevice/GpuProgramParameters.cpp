/*
 * Collects the uniforms of a program into tables and later packs one draw's values into a flat
 * buffer in table order. Registration sends built-in names to their own entries; other names are
 * interned to ids, added to a table and counted into the buffer size and the pass's property list.
 * Adding a value or texture parameter marks the table modified, and MakeReady then sorts the
 * values by id and rebuilds the index that FindParam searches. PrepareValues does that sorting
 * itself when needed, then writes values, textures and buffers in that order.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"

namespace
{
GpuProgramNameInterner s_NameInterner = nullptr;

// Ids with either of the top two bits set name built-in values, which the
// device holds itself; a pass's property list only gathers material values.
constexpr uint32_t kBuiltinIdBits = 0xC0000000u;

// Bytes are added only when the id is new to the list, so a 16-byte vector read by two programs
// sharing the list counts once. An id of -1, given to names that could not be interned, has both
// top bits set and is skipped too.
void AddToPropertyList(GpuProgramPropertyList* list, int32_t nameID, int bytes)
{
    if (list == nullptr || (uint32_t(nameID) & kBuiltinIdBits) != 0)
        return;
    if (list->Insert(nameID))
        list->valuesSize += bytes;
}

void WriteWord(uint8_t*& out, const void* word)
{
    std::memcpy(out, word, 4);
    out += 4;
}
}  // namespace

bool GpuProgramPropertyList::Insert(int32_t id)
{
    // The binary search relies on ids being sorted; inserting at the position it finds keeps them
    // so.
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at != ids.end() && *at == id)
        return false;
    ids.insert(at, id);
    return true;
}

void InstallGpuProgramNameInterner(GpuProgramNameInterner interner)
{
    s_NameInterner = interner;
}

int32_t InternGpuProgramParamName(const char* name)
{
    return s_NameInterner != nullptr && name != nullptr ? s_NameInterner(name) : -1;
}

void GpuProgramParameters::AddVectorParam(int location, int valueType, int columns, const char* name,
                                          GpuProgramPropertyList* list)
{
    // A built-in name leaves before the table, the size and the state are touched, so it takes no
    // room in the prepared buffer.
    if (SetBuiltinParamIndicesVector(m_BuiltinParams, name, location, columns))
        return;
    const int32_t id = InternGpuProgramParamName(name);
    m_ValueParams.push_back({id, location, 1, valueType, 1, uint8_t(columns)});
    m_ValuesSize += kVectorBytes;
    m_State = kStateModified;
    AddToPropertyList(list, id, kVectorBytes);
}

void GpuProgramParameters::AddMatrixParam(int location, const char* name, int rows, int columns,
                                          GpuProgramPropertyList* list)
{
    if (SetBuiltinParamIndicesMatrix(m_BuiltinParams, name, location, rows, columns))
        return;
    const int32_t id = InternGpuProgramParamName(name);
    m_ValueParams.push_back({id, location, 1, kValueFloat, uint8_t(rows), uint8_t(columns)});
    // Reserves the full 68 bytes whatever the shape: a 3x3 matrix has 9 floats, but PrepareValues
    // asks for at least 16.
    m_ValuesSize += kMatrixBytes;
    m_State = kStateModified;
    AddToPropertyList(list, id, kMatrixBytes);
}

void GpuProgramParameters::AddTextureParam(int textureUnit, int samplerIndex, const char* name, int dimension,
                                           GpuProgramPropertyList* list)
{
    const int32_t id = InternGpuProgramParamName(name);
    m_TextureParams.push_back({id, textureUnit, samplerIndex, dimension});
    m_ValuesSize += kTextureBytes;
    m_State = kStateModified;
    AddToPropertyList(list, id, kTextureBytes);
}

void GpuProgramParameters::AddBufferParam(int index, const char* name, GpuProgramPropertyList* list)
{
    const int32_t id = InternGpuProgramParamName(name);
    m_BufferParams.push_back({id, index});
    m_ValuesSize += kBufferBytes;
    AddToPropertyList(list, id, kBufferBytes);
}

int GpuProgramParameters::MakeReady()
{
    if (m_State == kStateModified)
    {
        m_NameIndex.clear();
        std::sort(m_ValueParams.begin(), m_ValueParams.end(),
                  [](const ValueParameter& a, const ValueParameter& b) { return a.nameID < b.nameID; });
        // The position sits in the high half: entry 2 is packed as 0x0002FFFF, and shifting right
        // by 16 gives 2 back. Positions refer to the sorted table, so the sort above has to come
        // first.
        for (size_t i = 0; i < m_ValueParams.size(); ++i)
            m_NameIndex.push_back({m_ValueParams[i].nameID, int32_t((uint32_t(i) << 16) | 0xFFFFu)});
        std::sort(m_NameIndex.begin(), m_NameIndex.end(),
                  [](const NameIndexEntry& a, const NameIndexEntry& b) { return a.nameID < b.nameID; });
    }
    m_State = kStateReady;
    return m_State;
}

const GpuProgramParameters::ValueParameters& GpuProgramParameters::GetValueParams()
{
    // Sorting moves entries, so pointers into the table obtained before this call may afterwards
    // refer to a different parameter.
    if (m_State == kStateModified)
        MakeReady();
    return m_ValueParams;
}

const GpuProgramParameters::ValueParameter* GpuProgramParameters::FindParam(int32_t nameID) const
{
    // Index positions match the table as MakeReady last left it, so call that after registering
    // parameters and before searching here.
    for (const NameIndexEntry& entry : m_NameIndex)
        if (entry.nameID == nameID)
        {
            const uint32_t position = uint32_t(entry.packed) >> 16;
            return position < m_ValueParams.size() ? &m_ValueParams[position] : nullptr;
        }
    return nullptr;
}

const GpuProgramParameters::TextureParameter* GpuProgramParameters::FindTextureParam(int32_t nameID,
                                                                                     int dimension) const
{
    // The dimension has to match as well, since one name may be registered with several
    // dimensions.
    for (const TextureParameter& texture : m_TextureParams)
        if (texture.nameID == nameID && texture.dimension == dimension)
            return &texture;
    return nullptr;
}

uint8_t* GpuProgramParameters::PrepareValues(const GpuProgramValueSource& source, uint8_t* buffer)
{
    // Sorting has to precede the writing because the buffer carries no ids: a reader can match
    // values to parameters by table order alone.
    if (m_State == kStateModified)
        MakeReady();
    uint8_t* out = buffer;
    for (const ValueParameter& param : m_ValueParams)
    {
        if (param.rows == 1 && param.arraySize <= 1)
        {
            float vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (param.columns == 1)
                vector[0] = source.GetValue(param.nameID);
            else
                std::memcpy(vector, source.GetVector(param.nameID), sizeof(vector));
            std::memcpy(out, vector, sizeof(vector));
            out += sizeof(vector);
            continue;
        }
        // A single 4x4 matrix wants 16 floats; an array of three 4x4 matrices would want 48.
        const int wanted = std::max(param.arraySize * param.rows * param.columns, 16);
        int count = 0;
        const float* values = source.GetArray(param.nameID, wanted, count);
        // The table sized this parameter for the wanted count; a longer run in
        // the sheet must not write past it.
        count = values == nullptr ? 0 : std::clamp(count, 0, wanted);
        const int32_t countWord = count;
        WriteWord(out, &countWord);
        // A missing array leaves just its zero count word and the next parameter follows directly.
        // With one vector and one missing matrix, 20 bytes are written although the table's size
        // is 84, so later offsets must be found by walking the counts.
        if (count > 0)
            std::memcpy(out, values, size_t(count) * sizeof(float));
        out += size_t(count) * sizeof(float);
    }
    for (const TextureParameter& texture : m_TextureParams)
    {
        // The source fills the record in place, and the step is a fixed 80 bytes whatever it
        // wrote.
        source.PrepareTexture(texture.nameID, texture.dimension, texture.textureUnit, out);
        out += kTextureBytes;
    }
    for (const BufferParameter& bufferParam : m_BufferParams)
    {
        const uint32_t value = source.GetBuffer(bufferParam.nameID);
        WriteWord(out, &value);
    }
    return out;
}
