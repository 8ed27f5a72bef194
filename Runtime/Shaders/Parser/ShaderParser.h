#pragma once
// Parsing shader text into a parse tree (ShaderParseTree.h). One parse runs
// at a time: parses from several threads take turns on one lock.
#include <cstddef>
#include <cstdint>
#include <memory>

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

/// A combiner word taken apart for the fixed-function program generator.
struct DecodedCombiner
{
    int operation = 0;   // 0 replace ... 5 lerp, 6 dot3, 7 dot3rgba, 8 a*b+c, 9 a*b-c, 10 a*b+-c
    int sources[3] = {};   // Previous 0, Texture 1, Constant 2, Primary 3
    int operands[3] = {};  // bit 0 alpha form, bit 1 one-minus
    int scale = 1;
};
/// With `signedAddSupported` clear, a*b+-c decodes as lerp (5).
DecodedCombiner DecodeCombinerWord(uint32_t word, bool signedAddSupported);

/// Float to int for numbers that become integers (LOD, indices, counts):
/// truncated, saturated at the int range, NaN giving 0.
int32_t SaturatingFloatToInt(float value);
