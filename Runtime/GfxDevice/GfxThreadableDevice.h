#pragma once
// GfxThreadableDevice: a device whose programs are set through prepared
// parameter buffers (SetShadersThreadable) rather than from the main thread
// against a property sheet. Callers test for it and take the threadable path;
// SetShadersMainThread on it is a caller's mistake, reported and ignored.
#include "Runtime/GfxDevice/GfxDevice.h"

class GfxThreadableDevice : public GfxDevice
{
public:
    explicit GfxThreadableDevice(const GraphicsCaps& caps) : GfxDevice(caps) { m_Threadable = this; }

    /// Logs kGfxSetShadersMainThreadOnThreadable; nothing else happens.
    void SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                              const Pennaform::PropertySheet* props) override;

    /// Sets one program per kind (null: none), each with its parameter table
    /// and the values prepared for it.
    virtual void SetShadersThreadable(GpuProgram* const programs[kGpuProgramKindCount],
                                      const GpuProgramParameters* const parameters[kGpuProgramKindCount],
                                      const uint8_t* const parameterData[kGpuProgramKindCount]) = 0;
};
