/*
 * Feeds GPU program parameters from a property sheet and makes parameter names intern as property
 * names. GetValue, GetVector and GetArray wrap the raw id, ask the sheet's static lookups and note
 * where the answer came from. Once a built-in was involved, the flag stays set for the life of the
 * object, so use a new source for each set of values to be judged.
 */
#include "Runtime/Shaders/GpuProgramSheetSource.h"

#include <cstring>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"

namespace Pennaform
{
namespace
{
// Wraps an id that is already interned; no name table is touched and no lock taken.
FastPropertyName ToName(int32_t nameID)
{
    FastPropertyName name;
    name.index = nameID;
    return name;
}

int32_t InternPropertyName(const char* name)
{
    FastPropertyName property;
    return property.Init(name);
}
}  // namespace

float PropertySheetValueSource::GetValue(int32_t nameID) const
{
    int source = 0;
    const float value = PropertySheet::GetValueProp(m_Sheet, ToName(nameID), source);
    m_ReadBuiltins = m_ReadBuiltins || source == kPropertySourceBuiltin;
    return value;
}

const float* PropertySheetValueSource::GetVector(int32_t nameID) const
{
    int source = 0;
    const float* value = &PropertySheet::GetVectorProp(m_Sheet, ToName(nameID), source).x;
    m_ReadBuiltins = m_ReadBuiltins || source == kPropertySourceBuiltin;
    return value;
}

const float* PropertySheetValueSource::GetArray(int32_t nameID, int wantedCount, int& outCount) const
{
    int source = 0;
    const float* value = PropertySheet::GetArrayProp(m_Sheet, ToName(nameID), wantedCount, outCount, source);
    m_ReadBuiltins = m_ReadBuiltins || source == kPropertySourceBuiltin;
    return value;
}

void PropertySheetValueSource::PrepareTexture(int32_t nameID, int dimension, int unit, uint8_t* outRecord) const
{
    int source = 0;
    TexEnv* environment = PropertySheet::GetTexEnvProp(m_Sheet, ToName(nameID), dimension, source);
    // Zeroed first, so a texture without an environment yields a zeroed record rather than stack
    // contents.
    TexEnvData data{};
    // An environment's matrix property may name one of the device's
    // matrices.
    if (environment != nullptr && environment->GetMatrixProperty().IsBuiltin())
        m_ReadBuiltins = true;
    if (environment != nullptr)
        environment->PrepareData(unit, FastPropertyName(), m_Sheet, data);
    // Copies sizeof(TexEnvData) bytes, so the caller's record must have that much room.
    std::memcpy(outRecord, &data, sizeof(data));
}

uint32_t PropertySheetValueSource::GetBuffer(int32_t nameID) const
{
    int source = 0;
    return PropertySheet::GetBufferProp(m_Sheet, ToName(nameID), source);
}

void InstallGpuProgramPropertyNames()
{
    InstallGpuProgramNameInterner(&InternPropertyName);
}
}  // namespace Pennaform
