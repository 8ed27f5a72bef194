/*
 * Cuts one combined shader text into a vertex and a fragment text by plain string search, and puts
 * a default float precision into a fragment text. The split works on a copy from which each
 * stage's block is removed in turn, so what remains is the shared part that goes ahead of both
 * blocks. No preprocessor runs here: conditionals are counted, not evaluated.
 */
#include "Runtime/GfxDevice/GLES/GlslProgramText.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr std::string_view kIfdef = "#ifdef ";
constexpr std::string_view kIf = "#if";
constexpr std::string_view kEndif = "#endif";
}  // namespace

std::string ExtractGlslBlock(std::string_view name, std::string& text)
{
    const std::string opening = std::string(kIfdef) + std::string(name);
    const size_t ifdefAt = text.find(opening);
    if (ifdefAt == std::string::npos)
        return {};

    const size_t start = ifdefAt + opening.size();
    // Nested conditionals inside the block ("#if", "#ifdef", "#ifndef") each
    // need their own "#endif" before the block's.
    size_t position = start;
    size_t endifAt = std::string::npos;
    for (int depth = 1; depth > 0;)
    {
        const size_t nextEndif = text.find(kEndif, position);
        if (nextEndif == std::string::npos)
            return {};
        const size_t nextIf = text.find(kIf, position);
        if (nextIf != std::string::npos && nextIf < nextEndif)
        {
            // "#if" also matches "#ifdef" and "#ifndef", but not "#endif". A block with one nested
            // pair goes through depth 1, 2, 1, 0. Moving on by one character keeps the same
            // directive from being found again.
            ++depth;
            position = nextIf + 1;
        }
        else
        {
            --depth;
            position = nextEndif + 1;
            endifAt = nextEndif;
        }
    }

    std::string block = text.substr(start, endifAt - start);
    // The limit matters when "#endif" ends the text: a start one past the end would make substr
    // throw.
    const size_t resumeAt = std::min(text.size(), endifAt + kEndif.size() + 1);
    text = text.substr(0, ifdefAt) + text.substr(resumeAt);
    return block;
}

GlslStageTexts SplitGlslProgramText(const std::string& text)
{
    std::string shared = text;
    const std::string vertexBlock = ExtractGlslBlock("VERTEX", shared);
    const std::string fragmentBlock = ExtractGlslBlock("FRAGMENT", shared);
    return {shared + vertexBlock, shared + fragmentBlock};
}

std::string InsertGlslPrecisionLine(const std::string& fragmentText, bool highPrecision)
{
    size_t at = 0;
    const size_t size = fragmentText.size();
    while (at < size)
    {
        const unsigned char c = static_cast<unsigned char>(fragmentText[at]);
        if (std::isspace(c))
            ++at;
        else if (c == '#')
        {
            // Stops at the line end, which the next round skips as white space. For "#version
            // 100", a newline and "void", the insertion point is 13, right before "void".
            while (at < size && fragmentText[at] != '\n' && fragmentText[at] != '\r')
                ++at;
        }
        else
            break;
    }
    // Nothing but preprocessor lines: there is no code to declare it for.
    if (at == size)
        return highPrecision ? kGlslPrecisionHighp : kGlslPrecisionMediump;
    std::string patched = fragmentText;
    patched.insert(at, highPrecision ? kGlslPrecisionHighp : kGlslPrecisionMediump);
    return patched;
}
