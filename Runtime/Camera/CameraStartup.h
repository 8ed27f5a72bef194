#pragma once
// Hooks the render pipeline into the layers below it at start-up: the
// graphics settings' class hooks (which make and destroy the render
// manager), the player loop's render entries, the screenshot renderer, the
// script behaviours' OnRenderObject list and image filters, and the grab passes' camera
// queries. Call once, before the engine's classes are initialised.
void InstallCameraServices();
/// Removes what InstallCameraServices installed.
void UninstallCameraServices();

#include "Runtime/Camera/ImageFilters.h"
/// The callback of the image filters that script behaviours register.
ImageFilterCallback GetScriptImageFilterCallback();
