/*
 * Passes a few state calls to the current graphics device and does nothing when there is none.
 * Apart from Clear, each call asks the device whether it is recording: if so, it hands over the
 * constants held in the values and leaves the sheet unread, otherwise it reads the values through
 * the sheet and applies them at once. Two small helpers turn a vector value into a colour, one for
 * each case.
 */
#include "Runtime/Textures/GraphicsHelper.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderState.h"

namespace
{
using Pennaform::SettingValue;
using Pennaform::VectorValue;

// A recorded command keeps what the shader text said; the values come from
// the sheet when the commands run.
ColorRGBAf Unresolved(const VectorValue& value)
{
    // A constant vector keeps its four numbers together in constantValue; otherwise each component
    // carries its own constant, read here without a sheet.
    if (value.isConstant)
        return ColorRGBAf(value.constantValue.x, value.constantValue.y, value.constantValue.z,
                          value.constantValue.w);
    return ColorRGBAf(value.components[0].constant, value.components[1].constant, value.components[2].constant,
                      value.components[3].constant);
}

ColorRGBAf Resolved(const VectorValue& value, const Pennaform::PropertySheet* sheet)
{
    const Vector4f v = value.Get(sheet);
    return ColorRGBAf(v.x, v.y, v.z, v.w);
}
}  // namespace

namespace GraphicsHelper
{
void Clear(uint32_t flags, const ColorRGBAf& color, float depth, int stencil)
{
    // There is nothing to resolve in these arguments, so the same call serves whether or not the
    // device is recording.
    if (GfxDevice* device = GetGfxDevice())
        device->Clear(flags, color, depth, stencil);
}

void SetBlendState(const DeviceBlendState* state, const SettingValue& alphaReference,
                   const Pennaform::PropertySheet* sheet)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The state pointer goes through unchanged either way; only the alpha reference has a recorded
    // and a resolved form.
    if (device->IsRecordingCommands())
        device->RecordSetBlendState(state, alphaReference.constant);
    else
        device->SetBlendState(state, alphaReference.Get(sheet));
}

void SetMaterial(const VectorValue& ambient, const VectorValue& diffuse, const VectorValue& specular,
                 const VectorValue& emissive, const SettingValue& shininess, const Pennaform::PropertySheet* sheet)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (device->IsRecordingCommands())
        device->RecordSetMaterial(Unresolved(ambient), Unresolved(diffuse), Unresolved(specular),
                                  Unresolved(emissive), shininess.constant);
    else
        device->SetMaterial(Resolved(ambient, sheet), Resolved(diffuse, sheet), Resolved(specular, sheet),
                            Resolved(emissive, sheet), shininess.Get(sheet));
}

void SetColor(const VectorValue& color, const Pennaform::PropertySheet* sheet)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (device->IsRecordingCommands())
        device->RecordSetColor(Unresolved(color));
    else
        device->SetColor(Resolved(color, sheet));
}

void EnableFog(int fogMode, const SettingValue& start, const SettingValue& end, const SettingValue& density,
               const VectorValue& color, const Pennaform::PropertySheet* sheet)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Asked once and kept, so that the form of the values gathered below and the call that finally
    // takes them agree. Resolved numbers must not reach the recording call, nor unresolved ones
    // the immediate call.
    const bool recording = device->IsRecordingCommands();
    GfxFogParams fog;
    // The mode is a plain number with no property behind it, so it is the same in both forms.
    fog.mode = fogMode;
    const ColorRGBAf fogColor = recording ? Unresolved(color) : Resolved(color, sheet);
    fog.color[0] = fogColor.r;
    fog.color[1] = fogColor.g;
    fog.color[2] = fogColor.b;
    fog.color[3] = fogColor.a;
    fog.start = recording ? start.constant : start.Get(sheet);
    fog.end = recording ? end.constant : end.Get(sheet);
    fog.density = recording ? density.constant : density.Get(sheet);
    if (recording)
        device->RecordEnableFog(fog);
    else
        device->EnableFog(fog);
}
}  // namespace GraphicsHelper
