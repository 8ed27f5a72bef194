#pragma once
// What the script bindings reach of the layers above them in the player: the
// published graphics device and the shell's displays; and the managed
// game-center platform as the receiver of game center's results.
#include "Classes/Vorna/DisplayManager.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/GameCenterScriptsBridge.h"
#include "Runtime/GfxDevice/GfxDeviceScriptGraphics.h"

inline void InstallScriptBindingServices()
{
    InstallScriptGraphicsDevice(&GetGfxDeviceScriptGraphics());
    ScriptDisplayFunctions displays;
    displays.isDisplayAvailable = [](ScriptDisplayHandle display) { return VornaIsDisplayAvailable(display); };
    displays.getDisplaySize = [](ScriptDisplayHandle display, int* width, int* height) {
        VornaGetDisplaySize(display, width, height);
    };
    displays.getDisplayBuffers = [](ScriptDisplayHandle display, void** color, void** depth) {
        RenderSurfaceGLES* colorBuffer = nullptr;
        RenderSurfaceGLES* depthBuffer = nullptr;
        VornaGetDisplayBuffers(display, &colorBuffer, &depthBuffer);
        *color = colorBuffer;
        *depth = depthBuffer;
    };
    displays.setRenderingResolution = [](ScriptDisplayHandle display, int width, int height) {
        VornaSetDisplayRenderingResolution(display, width, height);
    };
    SetScriptDisplayFunctions(&displays);
    InstallManagedGameCenterScripts();
}
