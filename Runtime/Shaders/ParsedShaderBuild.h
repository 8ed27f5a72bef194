#pragma once
// Building the run-time shader from shader-language text: the parse, the
// default properties, the sub-shaders and their passes, the programs with
// their keyword variants, use-pass references, then the fallback and the
// dependencies. Main thread: programs make their GL objects as they are
// built, so the loading thread only reads shader text.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ShaderErrorList;

namespace Pennaform
{
class ParsedShader;
struct ParserShaderNode;

/// The parsed shader (one reference, the caller's), or null. outTree holds
/// the parse tree whenever the text parsed, also when the build then fails.
/// dependencies collects the shaders found through use-pass references and
/// fallbacks; with baked set it is read instead of rebuilt. platform is the
/// device's renderer kind.
ParsedShader* BuildParsedShader(const char* text, size_t length, std::vector<std::string>& dependencies, bool baked,
                                std::unique_ptr<ParserShaderNode>& outTree, ShaderErrorList& errors, int platform);
}  // namespace Pennaform
