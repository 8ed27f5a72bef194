#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"

using namespace GLES20Internal;

void GfxDeviceGLES20::InvalidateBufferState()
{
    // No vertex array stays enabled from before: position, colour, normal and
    // one texture coordinate per unit.
    const int attributes = std::min(kFirstTexCoordAttribute + m_Caps.maxTexCoords, m_Caps.maxVertexAttributes);
    for (int attribute = 0; attribute < attributes; ++attribute)
        GL().glDisableVertexAttribArray(GLuint(attribute));
}

void GfxDeviceGLES20::RecreateBufferObjects() {}

void GfxDeviceGLES20::DestroyBufferObjects() {}

VBO* GfxDeviceGLES20::CreateVBO()
{
    return nullptr;
}

void GfxDeviceGLES20::DeleteVBO(VBO*) {}

DynamicVBO* GfxDeviceGLES20::GetDynamicVBO()
{
    return nullptr;
}

// --- Immediate mode ---

void GfxDeviceGLES20::ImmediateVertex(float, float, float) {}

void GfxDeviceGLES20::ImmediateNormal(float, float, float) {}

void GfxDeviceGLES20::ImmediateColor(float, float, float, float) {}

void GfxDeviceGLES20::ImmediateTexCoordAll(float, float, float) {}

void GfxDeviceGLES20::ImmediateTexCoord(int, float, float, float) {}

void GfxDeviceGLES20::ImmediateBegin(int) {}

void GfxDeviceGLES20::ImmediateEnd() {}
