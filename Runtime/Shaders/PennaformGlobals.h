#pragma once
// The shader runtime's process-wide objects: the global property sheet, the
// default texture environment of each dimension, the environments of the
// device's built-in textures and the global maximum shader LOD. Made by
// PennaformInitialize (graphics start-up, or the first shader, whichever
// comes first) and released by PennaformCleanup at shutdown. Main thread.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"

class BuiltinShaderParamValues;

namespace Pennaform
{
class PropertySheet;
class TexEnv;
}  // namespace Pennaform

/// Idempotent.
void PennaformInitialize();
/// Releases everything PennaformInitialize made; safe without it.
void PennaformCleanup();
bool IsPennaformInitialized();

/// The one global sheet; null before PennaformInitialize.
Pennaform::PropertySheet* GetGlobalPropertySheet();
/// The default environment of dimension 0 to 5 (both dimensions that
/// value, no texture); initializes the runtime on first use.
Pennaform::TexEnv& GetDefaultTexEnv(int dimension);
/// The environment of built-in texture index (0 to 13, "white" to
/// "vorna_RandomRotation16"); null outside. Its values belong to the device's
/// drawing state, so they live as long as the runtime rather than a sheet.
Pennaform::TexEnv* GetBuiltinTexEnv(int index);

/// The built-in values the sheets read: the published device's block, or a
/// block of defaults while no device exists.
BuiltinShaderParamValues& GetShaderBuiltinParamValues();

int GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLOD(int lod);

/// The texture drawn for an environment with none assigned, by declared
/// dimension. The texture library installs the real one (its built-in white,
/// cube and 3D textures); until then every dimension answers no texture.
using DefaultTextureForDimensionFunction = TextureID (*)(int dimension);
void InstallDefaultTextureForDimension(DefaultTextureForDimensionFunction function);
TextureID GetDefaultTextureForDimension(int dimension);
