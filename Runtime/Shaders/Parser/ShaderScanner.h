#pragma once
// The shader-language scanner: a pull scanner over a private copy of one
// shader's text. At each point it takes the longest piece of input that a
// pattern of the current lexical state matches, the first-listed pattern
// winning ties (the state's keywords, then bracket names, numbers,
// directives, identifiers, strings, blanks, comments and line breaks, then
// single characters). Keywords ignore letter case.
//
// Its own failures (an unclosed comment, an unfinished directive, no room
// for the copy) are recorded as parse errors at the current line, and the
// token stream then ends.
#include <cstddef>
#include <cstdint>

#include "Runtime/Shaders/Parser/ShaderTokens.h"

class BaseAllocator;
class ShaderErrorList;

class ShaderScanner
{
public:
    /// Texts longer than this are refused: the copy could not be made.
    static constexpr size_t kMaxTextLength = size_t(1) << 30;

    /// Token texts are allocated from `strings`; records go to `errors`.
    ShaderScanner(const char* text, size_t length, BaseAllocator& strings, ShaderErrorList& errors);
    ~ShaderScanner();
    ShaderScanner(const ShaderScanner&) = delete;
    ShaderScanner& operator=(const ShaderScanner&) = delete;

    /// The next token's kind; its value goes to outValue. After the end,
    /// or after a scanner error, every call gives kTokEnd.
    int Next(ShaderTokenValue& outValue);
    /// Gives a token's text back to the string allocator.
    void ReleaseText(ShaderTokenValue& value);

    int32_t GetLine() const { return m_Line; }
    ShaderLexState GetState() const { return m_State; }
    void SetState(ShaderLexState state) { m_State = state; }

    /// Records "Parse error: <message>" at the current line.
    void ReportParseError(const char* message);

private:
    int Fail(const char* message);
    void AdvanceLines(uint32_t count);
    char* CopyText(size_t start, size_t length);
    int ScanWord(ShaderTokenValue& out);
    int ScanDigitStart(ShaderTokenValue& out);
    int ScanNumber(ShaderTokenValue& out);
    int TakeKeyword(const struct ShaderKeywordRow& row, size_t length, ShaderTokenValue& out);
    bool ScanBlockComment();  // false: the text ended inside it
    bool ScanLineDirective();
    bool ScanMessageDirective(bool warning);
    int ScanColorMaterialArg(ShaderTokenValue& out);
    size_t MaskRunLength(size_t at) const;

    char* m_Buffer = nullptr;  // the copy, followed by two NUL bytes
    size_t m_Length = 0;
    size_t m_Position = 0;
    int32_t m_Line = 1;
    ShaderLexState m_State = ShaderLexState::Default;
    bool m_Finished = false;
    BaseAllocator& m_Strings;
    ShaderErrorList& m_Errors;
};
