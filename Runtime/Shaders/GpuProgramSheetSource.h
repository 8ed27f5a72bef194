#pragma once
// The shader runtime's side of the device's program parameter tables: names
// intern as property names, and a draw's values come from a property sheet
// (with the global sheet and the device's built-ins behind it).
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace Pennaform
{
class PropertySheet;

/// Answers PrepareValues from one sheet (null: globals and defaults only).
class PropertySheetValueSource final : public GpuProgramValueSource
{
public:
    explicit PropertySheetValueSource(const PropertySheet* sheet) : m_Sheet(sheet) {}

    float GetValue(int32_t nameID) const override;
    const float* GetVector(int32_t nameID) const override;
    const float* GetArray(int32_t nameID, int wantedCount, int& outCount) const override;
    void PrepareTexture(int32_t nameID, int dimension, int unit, uint8_t* outRecord) const override;
    uint32_t GetBuffer(int32_t nameID) const override;

private:
    const PropertySheet* m_Sheet;
};

/// Makes program parameter names intern as FastPropertyName ids. Part of the
/// shader runtime's start-up.
void InstallGpuProgramPropertyNames();
}  // namespace Pennaform
