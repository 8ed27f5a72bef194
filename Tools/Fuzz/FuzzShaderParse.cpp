// Parses arbitrary bytes as shader text (shader text can come from a
// downloaded bundle) and builds what parses into a run-time shader on the
// Null device: passes, programs and their variants, fallbacks and use-pass
// references. Nothing may crash, hang or read outside the text; a rejected
// text leaves a "Parse error: " record, and a scan ends within one token per
// byte. Byte 0 picks the platform that filters sub-programs; the rest is the
// text. The seeds are the shader corpus (Tests/Fixtures/Shaders).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderScanner.h"
#include "Runtime/Shaders/PennaformGlobals.h"

namespace
{
// One device and one shader runtime for the whole run, as a player has.
void StartNullDevice()
{
    static const bool s_Started = [] {
        // A device that answers yes to the optional blend and fixed-function
        // features, so that the builds take those paths too.
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.hasBlendSrcColorFactors = true;
        caps.hasSeparateAlphaBlend = true;
        caps.hasBlendSubtract = true;
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        PennaformInitialize();
        return true;
    }();
    (void)s_Started;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartNullDevice();
    // A corpus file starts with its text: a letter or a comment picks the
    // GL ES platform, so that its "gles " sub-programs survive.
    const int platform = size > 0 && data[0] < 'A' && data[0] != '/' ? data[0] % 12 : 8;
    const char* text = reinterpret_cast<const char*>(data);

    ShaderErrorList errors;
    std::vector<std::string> dependencies;
    std::unique_ptr<Pennaform::ParserShaderNode> tree;
    Pennaform::ParsedShader* shader =
        Pennaform::BuildParsedShader(text, size, dependencies, false, tree, errors, platform);
    if (shader != nullptr)
        shader->Release();
    if (!tree)
    {
        bool recorded = false;
        for (const ShaderErrorRecord& record : errors.GetRecords())
            recorded |= record.message.rfind("Parse error: ", 0) == 0;
        if (!recorded)
            std::abort();
    }

    StackAllocator strings(32 * 1024, "ALLOC_TEMP_STRINGS");
    ShaderErrorList scanErrors;
    ShaderScanner scanner(text, size, strings, scanErrors);
    size_t tokens = 0;
    for (;;)
    {
        ShaderTokenValue value;
        if (scanner.Next(value) == kTokEnd)
            break;
        scanner.ReleaseText(value);
        if (++tokens > size)
            std::abort();
    }
    return 0;
}
