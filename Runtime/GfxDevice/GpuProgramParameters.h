#pragma once
// GpuProgramParameters: the uniforms one program (or one fog variant of it)
// reads, and the layout of the buffer in which one draw's values are gathered
// from the property sheets before upload.
//
// Prepared value buffer, 32-bit words in native byte order:
//   value parameters in table order: a vector takes four floats (a one-column
//     vector its float and three zeros); a matrix or an array takes a count
//     word and that many floats;
//   texture parameters: one 80-byte texture binding record each;
//   buffer parameters: one word each.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/BuiltinShaderParamIndices.h"

/// The property ids a pass's programs read, kept sorted and unique, and the
/// value bytes they add up to.
struct GpuProgramPropertyList
{
    std::vector<int32_t> ids;
    int32_t valuesSize = 0;

    /// Inserts id; false when it was already there.
    bool Insert(int32_t id);
};

/// Where PrepareValues reads a draw's values. The shader runtime answers from
/// its property sheets; the device layer knows nothing of them.
class GpuProgramValueSource
{
public:
    virtual ~GpuProgramValueSource() = default;
    virtual float GetValue(int32_t nameID) const = 0;
    /// Four floats.
    virtual const float* GetVector(int32_t nameID) const = 0;
    /// At least wantedCount floats when the property exists; outCount says how
    /// many may be read.
    virtual const float* GetArray(int32_t nameID, int wantedCount, int& outCount) const = 0;
    /// Fills the 80-byte binding record of the texture bound to nameID.
    virtual void PrepareTexture(int32_t nameID, int dimension, int unit, uint8_t* outRecord) const = 0;
    virtual uint32_t GetBuffer(int32_t nameID) const = 0;
};

/// Interns a parameter name into a property id. The shader runtime installs
/// its interner at start-up; without one every name gets -1.
using GpuProgramNameInterner = int32_t (*)(const char* name);
void InstallGpuProgramNameInterner(GpuProgramNameInterner interner);
int32_t InternGpuProgramParamName(const char* name);

class GpuProgramParameters
{
public:
    enum ValueType
    {
        kValueFloat = 0,
        kValueInt = 1,
        kValueBool = 2,
    };
    enum State
    {
        kStateEmpty = 0,
        kStateModified = 1,
        kStateReady = 2,
    };

    static constexpr int kVectorBytes = 16;
    static constexpr int kMatrixBytes = 4 + 16 * 4;  // count word and 16 floats
    static constexpr int kTextureBytes = 80;
    static constexpr int kBufferBytes = 4;

    struct ValueParameter
    {
        int32_t nameID;
        int32_t location;  // uniform location or register index
        int32_t arraySize;
        int32_t valueType;
        uint8_t rows;  // 1 for a vector
        uint8_t columns;
    };
    struct TextureParameter
    {
        int32_t nameID;
        int32_t textureUnit;
        int32_t samplerIndex;  // -1: the program has no separate samplers
        int32_t dimension;
    };
    struct BufferParameter
    {
        int32_t nameID;
        int32_t index;
    };
    struct NameIndexEntry
    {
        int32_t nameID;
        int32_t packed;  // low 16 bits all ones, high 16 bits the position
    };

    using ValueParameters = dynamic_array<ValueParameter>;
    using TextureParameters = std::vector<TextureParameter>;
    using BufferParameters = dynamic_array<BufferParameter>;

    GpuProgramParameters() = default;
    virtual ~GpuProgramParameters() = default;

    // Built-in per-draw names fill the built-in entries and nothing else: the
    // device computes those values itself at each draw. Every registration
    // passes the pass's property list (or null).
    void AddVectorParam(int location, int valueType, int columns, const char* name, GpuProgramPropertyList* list);
    void AddMatrixParam(int location, const char* name, int rows, int columns, GpuProgramPropertyList* list);
    void AddTextureParam(int textureUnit, int samplerIndex, const char* name, int dimension,
                         GpuProgramPropertyList* list);
    void AddBufferParam(int index, const char* name, GpuProgramPropertyList* list);

    /// Sorts a modified table by name id and rebuilds the name index.
    virtual int MakeReady();

    /// The value parameters, sorted first when the table was modified.
    const ValueParameters& GetValueParams();
    const TextureParameters& GetTextureParams() const { return m_TextureParams; }
    const BufferParameters& GetBufferParams() const { return m_BufferParams; }
    const BuiltinShaderParamIndices& GetBuiltinParams() const { return m_BuiltinParams; }
    BuiltinShaderParamIndices& GetBuiltinParams() { return m_BuiltinParams; }
    const dynamic_array<NameIndexEntry>& GetNameIndex() const { return m_NameIndex; }

    /// Searches the name index, which only MakeReady fills.
    const ValueParameter* FindParam(int32_t nameID) const;
    const TextureParameter* FindTextureParam(int32_t nameID, int dimension) const;

    /// Bytes of this table's prepared value buffer.
    int GetValuesSize() const { return m_ValuesSize; }
    int GetState() const { return m_State; }

    /// Writes one draw's prepared values; buffer holds at least
    /// GetValuesSize() bytes. Returns the end of what was written.
    uint8_t* PrepareValues(const GpuProgramValueSource& source, uint8_t* buffer);

private:
    ValueParameters m_ValueParams;
    dynamic_array<NameIndexEntry> m_NameIndex;
    TextureParameters m_TextureParams;
    BufferParameters m_BufferParams;
    BuiltinShaderParamIndices m_BuiltinParams;
    int32_t m_ValuesSize = 0;
    int32_t m_State = kStateEmpty;
};
