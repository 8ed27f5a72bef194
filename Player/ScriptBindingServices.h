#pragma once
// What the script bindings reach of the shell in the player: the shell's
// displays, and the managed game-center platform as the receiver of game
// center's results; and the internal-call tables of the libraries above the
// bindings, in layer order.
#include "Classes/Vorna/DisplayManager.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/GameCenterScriptsBridge.h"
#include "Runtime/GfxDevice/ScriptBindings/GfxDeviceInternalCalls.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Particles/ScriptBindings/ParticlesInternalCalls.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DInternalCalls.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Runtime/Textures/ScriptBindings/TexturesInternalCalls.h"
#include "Runtime/Meshes/ScriptBindings/MeshesInternalCalls.h"

inline void InstallScriptBindingServices()
{
    AddGfxDeviceInternalCalls();
    AddShadersInternalCalls();
    AddTexturesInternalCalls();
    AddMeshesInternalCalls();
    AddCameraInternalCalls();
    AddIMGUIInternalCalls();
    AddPhysicsInternalCalls();
    AddParticlesInternalCalls();
    AddPhysics2DInternalCalls();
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
