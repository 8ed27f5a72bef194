/*
 * Keeps one unowned pointer per target, null until set; a setter simply replaces the previous
 * pointer, so callers of the getters must test for null.
 */
#include "Runtime/Player/QualityTargets.h"

namespace
{
TextureQualityTarget* s_TextureTarget = nullptr;
LODQualityTarget* s_LODTarget = nullptr;
}  // namespace

void SetTextureQualityTarget(TextureQualityTarget* target)
{
    s_TextureTarget = target;
}

TextureQualityTarget* GetTextureQualityTarget()
{
    return s_TextureTarget;
}

void SetLODQualityTarget(LODQualityTarget* target)
{
    s_LODTarget = target;
}

LODQualityTarget* GetLODQualityTarget()
{
    return s_LODTarget;
}
