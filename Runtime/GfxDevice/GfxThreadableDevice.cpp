/*
 * Reports a main-thread shader set on a threadable device as an error and changes nothing.
 */
#include "Runtime/GfxDevice/GfxThreadableDevice.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

void GfxThreadableDevice::SetShadersMainThread(GpuProgram* const[kGpuProgramKindCount], const Pennaform::PropertySheet*)
{
    LogError(kGfxSetShadersMainThreadOnThreadable);
}
