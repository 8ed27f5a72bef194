/*
 * Records vertex channel bindings and builds the default render state that a parse copies into its
 * nested blocks.
 */
#include "Runtime/Shaders/Parser/ShaderParseTree.h"

#include "Runtime/Shaders/FastPropertyName.h"

namespace Pennaform
{
void ParserChannelBindings::Bind(int32_t sourceChannel, int target)
{
    // Target 0 and values past the last target are ignored without a message.
    if (target <= 0 || target >= kTargetCount)
        return;
    source[target] = sourceChannel;
    boundTargets |= 1u << target;
    // An unknown source, -1, still marks its target as bound but sets no source bit, since a
    // negative shift is undefined.
    if (sourceChannel >= 0 && sourceChannel < 32)
        usedSources |= 1u << sourceChannel;
}

ParserStateBlock ParserStateBlock::MakeRoot()
{
    ParserStateBlock root;
    for (ParserVector* v : {&root.color, &root.matDiffuse, &root.matAmbient, &root.matSpecular, &root.matEmission})
        v->Set(0, 0, 0, 1);
    root.fogColor.name = "vorna_FogColor";
    root.fogColor.prop = FastPropertyName("vorna_FogColor").index;
    root.fogStart = ParserValue(0.0f, FastPropertyName("vorna_FogStart").index);
    root.fogEnd = ParserValue(0.0f, FastPropertyName("vorna_FogEnd").index);
    root.fogDensity = ParserValue(0.0f, FastPropertyName("vorna_FogDensity").index);
    return root;
}
}  // namespace Pennaform
