#pragma once
// Parsing shader text into a parse tree (ShaderParseTree.h). One parse runs
// at a time: parses from several threads take turns on one lock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/GfxDevice/FixedFunctionStages.h"

class ShaderErrorList;
namespace Pennaform
{
struct ParserShaderNode;
}

/// Parses one shader. `platform` is the device's renderer kind, which picks
/// the sub-programs that survive (0 "opengl", 1 "d3d9", 2 "d3d11", 3 "ps3",
/// 6 "xbox360", 8 "gles ", 9 "flash", 10 "glesdesktop "; 4, 7 and others keep
/// every one, 5 none). Records go to `errors`; null when the text does not
/// parse. Semantic problems add records but still give a tree.
std::unique_ptr<Pennaform::ParserShaderNode> ParseShaderText(const char* text, size_t length, int platform,
                                                             ShaderErrorList& errors);

/// The id of a tag name or value. Texts that differ only in ASCII letter
/// case share an id; a new text gets the next id (0, 1, 2 ...) and keeps the
/// spelling it was first given. Safe from any thread.
int GetShaderTagID(const char* text);
/// The first spelling of an id, or "<unknown tag>".
const char* GetShaderTagName(int id);

/// A combiner word taken apart, as the fixed-function program generator
/// reads it (one decoder serves both).
using DecodedCombiner = FixedFunctionCombiner;
/// With `signedAddSupported` clear, a*b+-c decodes as lerp (5).
inline DecodedCombiner DecodeCombinerWord(uint32_t word, bool signedAddSupported)
{
    return DecodeFixedFunctionCombiner(word, signedAddSupported);
}

/// Float to int for numbers that become integers (LOD, indices, counts):
/// truncated, saturated at the int range, NaN giving 0.
int32_t SaturatingFloatToInt(float value);
