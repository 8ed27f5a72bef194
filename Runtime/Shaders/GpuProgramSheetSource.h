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

    /// Whether a value came from the device's built-in block, which changes
    /// from draw to draw without any sheet's stamp moving: such values are
    /// prepared again at every apply.
    bool ReadBuiltinValues() const { return m_ReadBuiltins; }

private:
    const PropertySheet* m_Sheet;
    mutable bool m_ReadBuiltins = false;
};

/// Makes program parameter names intern as FastPropertyName ids. Part of the
/// shader runtime's start-up.
void InstallGpuProgramPropertyNames();
}  // namespace Pennaform
