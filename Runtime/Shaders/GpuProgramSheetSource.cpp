#include "Runtime/Shaders/GpuProgramSheetSource.h"

#include <cstring>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"

namespace Pennaform
{
namespace
{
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
    return PropertySheet::GetValueProp(m_Sheet, ToName(nameID), source);
}

const float* PropertySheetValueSource::GetVector(int32_t nameID) const
{
    int source = 0;
    return &PropertySheet::GetVectorProp(m_Sheet, ToName(nameID), source).x;
}

const float* PropertySheetValueSource::GetArray(int32_t nameID, int wantedCount, int& outCount) const
{
    int source = 0;
    return PropertySheet::GetArrayProp(m_Sheet, ToName(nameID), wantedCount, outCount, source);
}

void PropertySheetValueSource::PrepareTexture(int32_t nameID, int dimension, int unit, uint8_t* outRecord) const
{
    int source = 0;
    TexEnv* environment = PropertySheet::GetTexEnvProp(m_Sheet, ToName(nameID), dimension, source);
    TexEnvData data{};
    if (environment != nullptr)
        environment->PrepareData(unit, FastPropertyName(), m_Sheet, data);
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
