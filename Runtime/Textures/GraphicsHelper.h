#pragma once
// A few device state calls in two forms: recorded with their unresolved
// values while the device records commands, otherwise resolved against the
// property sheet (material properties, then the global sheet) and applied.
#include <cstdint>

struct ColorRGBAf;
struct DeviceBlendState;

namespace Pennaform
{
class PropertySheet;
struct SettingValue;
struct VectorValue;
}  // namespace Pennaform

namespace GraphicsHelper
{
/// flags: 1 colour, 2 depth, 4 stencil.
void Clear(uint32_t flags, const ColorRGBAf& color, float depth, int stencil);
void SetBlendState(const DeviceBlendState* state, const Pennaform::SettingValue& alphaReference,
                   const Pennaform::PropertySheet* sheet);
void SetMaterial(const Pennaform::VectorValue& ambient, const Pennaform::VectorValue& diffuse,
                 const Pennaform::VectorValue& specular, const Pennaform::VectorValue& emissive,
                 const Pennaform::SettingValue& shininess, const Pennaform::PropertySheet* sheet);
void SetColor(const Pennaform::VectorValue& color, const Pennaform::PropertySheet* sheet);
void EnableFog(int fogMode, const Pennaform::SettingValue& start, const Pennaform::SettingValue& end,
               const Pennaform::SettingValue& density, const Pennaform::VectorValue& color,
               const Pennaform::PropertySheet* sheet);
}  // namespace GraphicsHelper
