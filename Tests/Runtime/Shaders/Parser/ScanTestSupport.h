/*
 * ScanAll runs a ShaderScanner from a chosen start state until kTokEnd and gathers the tokens, the
 * errors and the scanner's closing line and state. Describe then flattens the tokens into one
 * string that a test can compare at once.
 */
#pragma once
// Scans a text to the end and keeps every token, for token tables.
#include <string>
#include <vector>

#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderScanner.h"

struct ScannedToken
{
    int kind;
    int integer;
    float number;
    std::string text;
    int line;  // the scanner's line after the token
};

struct ScanResult
{
    std::vector<ScannedToken> tokens;  // without the end token
    ShaderErrorList errors;
    int finalLine = 0;
    ShaderLexState finalState = ShaderLexState::Default;
};

inline ScanResult ScanAll(const std::string& text, ShaderLexState start = ShaderLexState::Default)
{
    ScanResult result;
    // Declared outside the inner block so that it outlives the scanner that borrows it.
    StackAllocator strings(32 * 1024, "ALLOC_TEMP_STRINGS");
    {
        ShaderScanner scanner(text.data(), text.size(), strings, result.errors);
        scanner.SetState(start);
        for (;;)
        {
            ShaderTokenValue value;
            const int kind = scanner.Next(value);
            if (kind == kTokEnd)
                break;
            // Text is copied by length, so embedded NULs survive, and before ReleaseText hands the
            // token's storage back. A null text becomes an empty string.
            result.tokens.push_back({kind, value.integer, value.number,
                                     value.text ? std::string(value.text, value.textLength) : std::string(),
                                     scanner.GetLine()});
            // Runs once per token, after the copy, so a long input does not pile up strings in the
            // fixed 32 KiB allocator.
            scanner.ReleaseText(value);
        }
        result.finalLine = scanner.GetLine();
        result.finalState = scanner.GetState();
    }
    return result;
}

/// "Cull Off Identifier(Culled) Number(-0.5) CullMode=2": kinds with their
/// values, for comparing token streams in one line.
inline std::string Describe(const std::vector<ScannedToken>& tokens)
{
    std::string out;
    for (const ScannedToken& t : tokens)
    {
        if (!out.empty())
            out += ' ';
        out += ShaderTokenName(t.kind);
        if (t.kind == kTokIdentifier || t.kind == kTokString || t.kind == kTokBracketName)
            out += "(" + t.text + ")";
        else if (t.kind == kTokNumber)
        {
            char buffer[32];
            // %g drops trailing zeros, so -0.5 prints as (-0.5) and 2.0 as (2).
            std::snprintf(buffer, sizeof(buffer), "(%g)", double(t.number));
            out += buffer;
        }
        else if (t.kind > kTokNul && t.kind >= kTokCullMode && t.kind <= kTokColorMaskBits)
            out += "=" + std::to_string(t.integer);
    }
    return out;
}
