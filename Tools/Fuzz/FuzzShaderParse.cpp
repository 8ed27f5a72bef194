// Parses arbitrary bytes as shader text (shader text can come from a
// downloaded bundle). Nothing may crash, hang or read outside the text; a
// rejected text leaves a "Parse error: " record, and a scan ends within one
// token per byte. Byte 0 picks the platform that filters sub-programs; the
// rest is the text. The seeds are the shader corpus (Tests/Fixtures/Shaders).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Parser/ShaderScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A corpus file starts with its text: a letter or a comment picks the
    // GL ES platform, so that its "gles " sub-programs survive.
    const int platform = size > 0 && data[0] < 'A' && data[0] != '/' ? data[0] % 12 : 8;
    const char* text = reinterpret_cast<const char*>(data);

    ShaderErrorList errors;
    std::unique_ptr<Pennaform::ParserShaderNode> node = ParseShaderText(text, size, platform, errors);
    if (!node)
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
