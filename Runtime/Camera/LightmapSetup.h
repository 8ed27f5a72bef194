#pragma once
// Per-draw lightmap set-up for the render loops: the renderer's lightmap
// textures, its scale-offset and the LIGHTMAP_* / DIRLIGHTMAP_* keywords,
// and the quality level's soft-vegetation queries. Main thread only.
#include "Runtime/Math/Vector4.h"

class LightmapSettings;
namespace Vorna
{
class Material;
}

/// Binds lightmap index's textures ("vorna_Lightmap", "vorna_LightmapInd",
/// "vorna_LightmapThird"), "vorna_LightmapST" and, with setMatrix, the
/// fixed-function "vorna_LightmapMatrix", and switches LIGHTMAP_ON and the
/// directional keyword on. True when a lightmap was bound; otherwise only the
/// keywords change (LIGHTMAP_OFF, DIRLIGHTMAP_OFF). Null settings count as an
/// empty list.
bool SetupLightmaps(const LightmapSettings* settings, int lightmapIndex, const Vector4f& scaleOffset,
                    bool setMatrix);
/// The same over the current level's settings.
bool SetupLightmaps(int lightmapIndex, const Vector4f& scaleOffset, bool setMatrix);

/// The current quality level's "softVegetation" (false without settings).
bool IsSoftVegetationEnabled();
/// Whether the pass of the material's shader's active sub-shader may draw
/// under the current soft-vegetation setting (bit 0 of its option word marks
/// a pass meant for soft vegetation). False for an unknown pass.
bool IsPassAllowedBySoftVegetation(int passIndex, const Vorna::Material& material);
/// The decision itself for an option word.
bool IsPassOptionAllowedBySoftVegetation(unsigned optionWord, bool softVegetation);
