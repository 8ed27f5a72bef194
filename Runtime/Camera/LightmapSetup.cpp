/*
 * Points global shader state at one object's lightmap: two keyword pairs, three built-in texture
 * slots, and a scale-offset vector with an optional matrix form. Without a usable lightmap only
 * the keywords change, and the slots and parameters keep their earlier values. As the state is
 * global, the setup must precede the draw that relies on it and be repeated when the next object
 * needs another lightmap. The remaining functions decide from a pass's requirement bits and the
 * current quality level whether that pass may be used.
 */
#include "Runtime/Camera/LightmapSetup.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/LightmapSettings.h"

namespace
{
struct LightmapNames
{
    // The defaults matter: an index still at -1 makes SetupLightmaps skip the scale-offset or
    // matrix write.
    ShaderKeyword lightmapOff = kShaderKeywordNone;
    ShaderKeyword lightmapOn = kShaderKeywordNone;
    ShaderKeyword dirOff = kShaderKeywordNone;
    ShaderKeyword dirOn = kShaderKeywordNone;
    int texture[3] = {-1, -1, -1};
    int scaleOffset = -1;
    int matrix = -1;
};

const LightmapNames& Names()
{
    // The built-in indices are fixed; the keywords are looked up each time,
    // as the keyword table may be rebuilt.
    static LightmapNames names = [] {
        LightmapNames out;
        FindBuiltinTexture("vorna_Lightmap", out.texture[0]);
        FindBuiltinTexture("vorna_LightmapInd", out.texture[1]);
        FindBuiltinTexture("vorna_LightmapThird", out.texture[2]);
        FindBuiltinVector("vorna_LightmapST", out.scaleOffset);
        FindBuiltinMatrix("vorna_LightmapMatrix", out.matrix);
        return out;
    }();
    names.lightmapOff = ShaderKeywordMap::Create("LIGHTMAP_OFF");
    names.lightmapOn = ShaderKeywordMap::Create("LIGHTMAP_ON");
    names.dirOff = ShaderKeywordMap::Create("DIRLIGHTMAP_OFF");
    names.dirOn = ShaderKeywordMap::Create("DIRLIGHTMAP_ON");
    return names;
}

// Argument order matters: the first keyword ends up enabled, the second disabled, whatever the
// previous object left behind.
void Switch(ShaderKeyword on, ShaderKeyword off)
{
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    keywords.Enable(on);
    keywords.Disable(off);
}
}  // namespace

bool SetupLightmaps(const LightmapSettings* settings, int lightmapIndex, const Vector4f& scaleOffset,
                    bool setMatrix)
{
    const LightmapNames& names = Names();
    const bool inList = settings != nullptr && lightmapIndex >= 0 &&
                        lightmapIndex < settings->GetLightmapTextureIDCount();
    // The short-circuit keeps a null settings pointer or an index outside the list from being
    // dereferenced: with two entries, 0 and 1 go on, while -1 and 2 turn lightmapping off.
    if (!inList || !settings->GetLightmapTextureIDs(lightmapIndex).lightmap.IsValid())
    {
        Switch(names.lightmapOff, names.lightmapOn);
        Switch(names.dirOff, names.dirOn);
        return false;
    }
    Switch(names.lightmapOn, names.lightmapOff);
    if (settings->GetLightmapsMode() == kLightmapsModeDirectional)
        Switch(names.dirOn, names.dirOff);
    else
        Switch(names.dirOff, names.dirOn);

    const LightmapTextureIDs& entry = settings->GetLightmapTextureIDs(lightmapIndex);
    const TextureID black = GetBuiltinBlackTextureID();
    // Absent second and third maps become black, so that the previous object's textures do not
    // stay in those slots.
    const TextureID ids[3] = {entry.lightmap, entry.indirectLightmap.IsValid() ? entry.indirectLightmap : black,
                              entry.thirdLightmap.IsValid() ? entry.thirdLightmap : black};
    for (int i = 0; i < 3; ++i)
        if (Pennaform::TexEnv* env = GetBuiltinTexEnv(names.texture[i]))
            env->SetRawTextureID(ids[i], 1.0f, 1.0f);

    BuiltinShaderParamValues& values = GetShaderBuiltinParamValues();
    if (names.scaleOffset >= 0)
        values.SetVectorParam(names.scaleOffset, scaleOffset);
    if (setMatrix && names.matrix >= 0)
    {
        // Scale goes on the diagonal and offset in the fourth column, so (0.5, 0.25, 0.5, 0.75)
        // takes the coordinate (0.5, 0.5) to (0.75, 0.875), as u * x + z and v * y + w would.
        Matrix4x4f matrix;
        matrix.SetIdentity();
        matrix.Get(0, 0) = scaleOffset.x;
        matrix.Get(1, 1) = scaleOffset.y;
        matrix.Get(0, 3) = scaleOffset.z;
        matrix.Get(1, 3) = scaleOffset.w;
        values.SetMatrixParam(names.matrix, matrix);
    }
    return true;
}

bool SetupLightmaps(int lightmapIndex, const Vector4f& scaleOffset, bool setMatrix)
{
    return SetupLightmaps(GetLightmapSettings(), lightmapIndex, scaleOffset, setMatrix);
}

bool IsSoftVegetationEnabled()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality != nullptr && quality->GetCurrent().softVegetation;
}

bool IsPassOptionAllowedBySoftVegetation(unsigned optionWord, bool softVegetation)
{
    // Bit 0 is forgiven only with soft vegetation on: word 1 passes then and fails otherwise, 0
    // passes in both cases and 2 in neither.
    return softVegetation ? (optionWord & 0xFFFEu) == 0 : (optionWord & 0xFFFFu) == 0;
}

// Answers false when there is no parsed shader, no active subshader in range or no such pass.
// Requirement bits above the low sixteen are masked off and have no say.
bool IsPassAllowedBySoftVegetation(int passIndex, const Vorna::Material& material)
{
    Shader* shader = material.GetShader();
    Pennaform::ParsedShader* parsed = shader ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr)
        return false;
    const int active = parsed->GetActiveSubShaderIndex();
    if (active < 0 || active >= parsed->GetSubShaderCount())
        return false;
    const Pennaform::SubShader& subShader = parsed->GetSubShader(active);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return false;
    return IsPassOptionAllowedBySoftVegetation(subShader.GetPass(passIndex)->GetRequirements() & 0xFFFFu,
                                               IsSoftVegetationEnabled());
}
