#pragma once
// The managed host's device without pixels: the Null device whose
// capabilities a test may change (a linear project needs sRGB textures).
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"

namespace managed_tests
{
class HostNullDevice final : public GfxDeviceNull
{
public:
    GraphicsCaps& WritableCaps() { return m_Caps; }
};
}  // namespace managed_tests
