/*
 * Turns a private copy of the text into tokens, one per call of Next, which looks at the first
 * character and hands words, digits and comments to helpers. m_State carries context from one
 * token to the next: a keyword row can switch it, a closing brace or a finished colour mask resets
 * it, and the keyword lookup depends on it. The helpers share m_Position and m_Line, so each must
 * leave the position just past what it took. Fail records an error and sets m_Finished, after
 * which no more text is read.
 */
#include "Runtime/Shaders/Parser/ShaderScanner.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderKeywordTables.h"
#include "Runtime/Shaders/Parser/ShaderParserMessages.h"

namespace
{
inline bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
inline bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// '#' counts as a word character, so "#line" is scanned whole, and "#line5" is one word that does
// not match the directive.
inline bool IsWordStart(unsigned char c)
{
    return IsLetter(c) || c == '_' || c == '#';
}
inline bool IsWordChar(unsigned char c)
{
    return IsWordStart(c) || IsDigit(c);
}
inline bool IsBracketChar(unsigned char c)
{
    return IsWordChar(c) || c == ' ' || c == '(' || c == ')' || c == ',' || c == '.';
}
inline unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
// `lower` must already be in lower case, since only `text` is folded. The terminator test in the
// loop keeps a longer text from reading past `lower`; the last test rejects a mere prefix, so
// "#lin" does not equal "#line".
bool EqualsLower(const char* text, size_t length, const char* lower)
{
    for (size_t i = 0; i < length; ++i)
        if (lower[i] == 0 || Lower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return lower[length] == 0;
}
// The bits are combined with OR: "RGB" gives 8 + 4 + 2 = 14, and "0" gives 0.
int MaskBit(unsigned char c)
{
    switch (Lower(c))
    {
        case 'r': return 8;
        case 'g': return 4;
        case 'b': return 2;
        case 'a': return 1;
        default: return 0;  // '0'
    }
}
}  // namespace

ShaderScanner::ShaderScanner(const char* text, size_t length, BaseAllocator& strings, ShaderErrorList& errors)
    : m_Strings(strings), m_Errors(errors)
{
    // Shader text can come from a downloaded bundle: a copy that cannot be
    // made is a parse error, never the end of the process.
    if (length > kMaxTextLength || (length > 0 && !text))
    {
        Fail(kInputBufferFailed);
        return;
    }
    // The two extra bytes become NULs, so a look at the character after the last one, or a number
    // conversion that runs to the end, meets a terminator. The length limit above keeps this sum
    // from wrapping.
    m_Buffer = static_cast<char*>(std::malloc(length + 2));
    if (!m_Buffer)
    {
        Fail(kInputBufferFailed);
        return;
    }
    if (length > 0)
        std::memcpy(m_Buffer, text, length);
    m_Buffer[length] = 0;
    m_Buffer[length + 1] = 0;
    m_Length = length;
}

ShaderScanner::~ShaderScanner()
{
    std::free(m_Buffer);
}

void ShaderScanner::ReportParseError(const char* message)
{
    m_Errors.Add(FormatString(kParseErrorFormat, message), m_Line, false);
}

// Gives kTokEnd so that callers can return the result as their token. It is 0, not negative, so
// Next does not take it for a directive that was handled.
int ShaderScanner::Fail(const char* message)
{
    ReportParseError(message);
    m_Finished = true;
    return kTokEnd;
}

void ShaderScanner::AdvanceLines(uint32_t count)
{
    // #line can set the counter near its top; it stays there.
    const int64_t line = int64_t(m_Line) + count;
    m_Line = line > INT32_MAX ? INT32_MAX : int32_t(line);
}

// The patterns that call this stop at a NUL byte, so the copy has none inside and its C string
// length equals `length`. Null comes back when the allocator has no room.
char* ShaderScanner::CopyText(size_t start, size_t length)
{
    char* text = static_cast<char*>(m_Strings.Allocate(length + 1, 16));
    if (!text)
        return nullptr;
    std::memcpy(text, m_Buffer + start, length);
    text[length] = 0;
    return text;
}

void ShaderScanner::ReleaseText(ShaderTokenValue& value)
{
    if (value.text)
        m_Strings.Deallocate(value.text);
    value.text = nullptr;
    value.textLength = 0;
}

// A negative nextState keeps the current state. Any other value applies from the very next token,
// which is how the argument after a keyword gets a different set of keywords.
int ShaderScanner::TakeKeyword(const ShaderKeywordRow& row, size_t length, ShaderTokenValue& out)
{
    m_Position += length;
    out.integer = row.value;
    if (row.nextState >= 0)
        m_State = ShaderLexState(row.nextState);
    return row.token;
}

size_t ShaderScanner::MaskRunLength(size_t at) const
{
    size_t end = at;
    while (end < m_Length)
    {
        const unsigned char c = Lower(static_cast<unsigned char>(m_Buffer[end]));
        if (c != 'r' && c != 'g' && c != 'b' && c != 'a' && c != '0')
            break;
        ++end;
    }
    return end - at;
}

int ShaderScanner::Next(ShaderTokenValue& out)
{
    // The old value is overwritten, not released: a caller that reuses one object must release its
    // text first.
    out = ShaderTokenValue();
    while (!m_Finished && m_Position < m_Length)
    {
        if (m_State == ShaderLexState::ColorMaterialArg)
            return ScanColorMaterialArg(out);

        const char* at = m_Buffer + m_Position;
        const unsigned char c = static_cast<unsigned char>(at[0]);
        switch (c)
        {
            case ' ':
            case '\t':
                do
                    ++m_Position;
                while (m_Position < m_Length && (m_Buffer[m_Position] == ' ' || m_Buffer[m_Position] == '\t'));
                continue;
            case '\r':
            case '\n':
            {
                // CR LF and LF CR are one line break each.
                const unsigned char next = static_cast<unsigned char>(at[1]);
                // The second character must differ from the first, so CR LF is one line break but
                // LF LF is two.
                m_Position += (m_Position + 1 < m_Length && (next == '\r' || next == '\n') && next != c) ? 2 : 1;
                AdvanceLines(1);
                continue;
            }
            case '/':
                if (m_Position + 1 < m_Length && at[1] == '/')
                {
                    m_Position += 2;
                    while (m_Position < m_Length && m_Buffer[m_Position] != '\r' && m_Buffer[m_Position] != '\n' &&
                           m_Buffer[m_Position] != 0)
                        ++m_Position;
                    continue;
                }
                if (m_Position + 1 < m_Length && at[1] == '*')
                {
                    m_Position += 2;
                    if (!ScanBlockComment())
                        return Fail(kBlockCommentNotClosed);
                    continue;
                }
                ++m_Position;
                return '/';
            case '"':
            {
                size_t end = m_Position + 1;
                uint32_t lineFeeds = 0;
                while (end < m_Length && m_Buffer[end] != '"' && m_Buffer[end] != 0)
                    lineFeeds += m_Buffer[end++] == '\n';
                if (end >= m_Length || m_Buffer[end] != '"')
                {
                    ++m_Position;
                    return '"';
                }
                const size_t start = m_Position + 1;
                out.text = CopyText(start, end - start);
                out.textLength = uint32_t(end - start);
                m_Position = end + 1;
                // Lines are counted only once the closing quote is found. An unclosed quote is
                // taken alone as a single character, and the text after it is scanned again as
                // ordinary input, which counts those line breaks itself.
                AdvanceLines(lineFeeds);
                return kTokString;
            }
            case '[':
            {
                size_t end = m_Position + 1;
                // "[_Color]" becomes one token with the text "_Color". "[1]", or a name broken by
                // a line break, gives a lone '[' and the rest is scanned separately.
                if (end < m_Length && IsWordStart(static_cast<unsigned char>(m_Buffer[end])))
                {
                    while (end < m_Length && IsBracketChar(static_cast<unsigned char>(m_Buffer[end])))
                        ++end;
                    if (end < m_Length && m_Buffer[end] == ']')
                    {
                        const size_t start = m_Position + 1;
                        out.text = CopyText(start, end - start);
                        out.textLength = uint32_t(end - start);
                        m_Position = end + 1;
                        return kTokBracketName;
                    }
                }
                ++m_Position;
                return '[';
            }
            case '}':
                ++m_Position;
                // No stack of states is kept: a brace that closes one of these blocks goes
                // straight back to Default, and in other states it changes nothing.
                if (m_State == ShaderLexState::TextureBlock || m_State == ShaderLexState::FogBlock ||
                    m_State == ShaderLexState::StencilBlock)
                    m_State = ShaderLexState::Default;
                return '}';
            case '-':
            case '.':
            {
                // A sign or a point starts a number only when a digit follows: "-5", "-.5" and
                // ".5" do, while "-x" and "-." give the single character.
                const bool number = c == '-' ? (m_Position + 1 < m_Length &&
                                                (IsDigit(static_cast<unsigned char>(at[1])) ||
                                                 (at[1] == '.' && m_Position + 2 < m_Length &&
                                                  IsDigit(static_cast<unsigned char>(at[2])))))
                                             : (m_Position + 1 < m_Length && IsDigit(static_cast<unsigned char>(at[1])));
                if (number)
                    return ScanNumber(out);
                ++m_Position;
                return c;
            }
            case 0:
                ++m_Position;
                return kTokNul;
            default:
                if (IsDigit(c))
                    return ScanDigitStart(out);
                if (IsWordStart(c))
                {
                    const int token = ScanWord(out);
                    if (token < 0)
                        continue;  // a directive, handled
                    return token;
                }
                ++m_Position;
                return c;
        }
    }
    return kTokEnd;
}

int ShaderScanner::ScanNumber(ShaderTokenValue& out)
{
    // The pattern and SimpleStringToFloat read the same characters: a sign,
    // digits, a point and digits; the copy ends in NUL bytes, so it stops.
    size_t end = m_Position + (m_Buffer[m_Position] == '-');
    while (end < m_Length && IsDigit(static_cast<unsigned char>(m_Buffer[end])))
        ++end;
    // Only one point belongs to a number, so "1.2.3" gives 1.2 and then .3. No digit is needed
    // after it: "1." is a single number.
    if (end < m_Length && m_Buffer[end] == '.')
    {
        ++end;
        while (end < m_Length && IsDigit(static_cast<unsigned char>(m_Buffer[end])))
            ++end;
    }
    out.number = SimpleStringToFloat(m_Buffer + m_Position);
    m_Position = end;
    return kTokNumber;
}

int ShaderScanner::ScanDigitStart(ShaderTokenValue& out)
{
    const char* at = m_Buffer + m_Position;
    // Here a leading 0 can begin a mask or a number, so both lengths are measured and the mask
    // wins a tie. "0" is a mask with no bits and "0RG" one with 4 + 8 = 12; in "0.5" the mask run
    // of 1 is shorter than the number's 3, so it is a number.
    if (m_State == ShaderLexState::ColorMaskArg && at[0] == '0')
    {
        size_t numberLength = 1;
        while (m_Position + numberLength < m_Length && IsDigit(static_cast<unsigned char>(at[numberLength])))
            ++numberLength;
        if (m_Position + numberLength < m_Length && at[numberLength] == '.')
        {
            ++numberLength;
            while (m_Position + numberLength < m_Length && IsDigit(static_cast<unsigned char>(at[numberLength])))
                ++numberLength;
        }
        const size_t maskLength = MaskRunLength(m_Position);
        if (maskLength >= numberLength)
        {
            int bits = 0;
            for (size_t i = 0; i < maskLength; ++i)
                bits |= MaskBit(static_cast<unsigned char>(at[i]));
            m_Position += maskLength;
            out.integer = bits;
            m_State = ShaderLexState::Default;
            return kTokColorMaskBits;
        }
        return ScanNumber(out);
    }
    // 2D and 3D are two characters; the number pattern takes only the digit.
    if ((at[0] == '2' || at[0] == '3') && m_Position + 1 < m_Length && Lower(static_cast<unsigned char>(at[1])) == 'd')
        if (const ShaderKeywordRow* row = FindShaderKeyword(m_State, at, 2))
            return TakeKeyword(*row, 2, out);
    // In a state without such a keyword, "2D" comes out as the number 2 followed by a word that
    // starts with D.
    return ScanNumber(out);
}

int ShaderScanner::ScanWord(ShaderTokenValue& out)
{
    const char* at = m_Buffer + m_Position;
    size_t length = 1;
    while (m_Position + length < m_Length && IsWordChar(static_cast<unsigned char>(at[length])))
        ++length;

    // Six is the space plus the five letters, so "Previous Alpha" is looked up as 8 + 6 = 14
    // characters. The bound comes first to keep the comparison inside the text. If no row matches,
    // the first word is scanned by itself.
    if (m_State == ShaderLexState::TextureBlock && m_Position + length + 6 <= m_Length && at[length] == ' ' &&
        EqualsLower(at + length + 1, 5, "alpha"))
    {
        // "Previous Alpha" and its kind, with exactly one space, are longer
        // than the identifier that ends at the space.
        const ShaderKeywordRow* row = FindShaderKeyword(m_State, at, length + 6);
        if (row)
            return TakeKeyword(*row, length + 6, out);
    }
    if (m_State == ShaderLexState::ColorMaskArg)
    {
        const size_t maskLength = MaskRunLength(m_Position);
        // Mask characters are word characters too, so the run cannot be longer than the word, and
        // equal lengths mean that the whole word is a mask. "RGBA" gives 15; "Red" has a run of
        // only 1 and goes on to the keyword lookup.
        if (maskLength == length)
        {
            int bits = 0;
            for (size_t i = 0; i < length; ++i)
                bits |= MaskBit(static_cast<unsigned char>(at[i]));
            m_Position += length;
            out.integer = bits;
            m_State = ShaderLexState::Default;
            return kTokColorMaskBits;
        }
    }
    if (at[0] == '#')
    {
        if (EqualsLower(at, length, "#line"))
        {
            m_Position += length;
            return ScanLineDirective() ? -1 : Fail(kEofInLineDirective);
        }
        if (EqualsLower(at, length, "#warning") || EqualsLower(at, length, "#error"))
        {
            // "#warning" has 8 characters and "#error" has 6, so the length tells them apart.
            const bool warning = length == 8;
            m_Position += length;
            return ScanMessageDirective(warning) ? -1 : Fail(warning ? kWarningNotTerminated : kErrorNotTerminated);
        }
    }
    if (const ShaderKeywordRow* row = FindShaderKeyword(m_State, at, length))
        return TakeKeyword(*row, length, out);
    out.text = CopyText(m_Position, length);
    out.textLength = uint32_t(length);
    m_Position += length;
    return kTokIdentifier;
}

bool ShaderScanner::ScanLineDirective()
{
    // Up to 255 digits; the counter saturates instead of wrapping.
    int32_t line = 0;
    int digits = 0;
    while (m_Position < m_Length)
    {
        const unsigned char c = static_cast<unsigned char>(m_Buffer[m_Position++]);
        if (c == ' ' || c == '\t')
            continue;
        if (IsDigit(c) && digits < 255)
        {
            ++digits;
            // Ten times the largest 32-bit value still fits in 64 bits, and the clamp runs after
            // each digit, so a long number stays at INT32_MAX.
            const int64_t next = int64_t(line) * 10 + (c - '0');
            line = next > INT32_MAX ? INT32_MAX : int32_t(next);
            continue;
        }
        m_Line = line;  // the character that ended the number is consumed with it
        return true;
    }
    return false;
}

bool ShaderScanner::ScanMessageDirective(bool warning)
{
    while (m_Position < m_Length && (m_Buffer[m_Position] == ' ' || m_Buffer[m_Position] == '\t'))
        ++m_Position;
    const size_t start = m_Position;
    while (m_Position < m_Length && m_Buffer[m_Position] != '\n' && m_Buffer[m_Position] != '\r' &&
           m_Buffer[m_Position] != 0)
        ++m_Position;
    // A message needs at least one character and a line break after it. An empty message, a NUL or
    // the end of the text makes the directive fail, and the caller then ends the token stream.
    if (m_Position >= m_Length || m_Position == start || m_Buffer[m_Position] == 0)
        return false;
    m_Errors.Add(std::string(m_Buffer + start, m_Position - start), m_Line, warning);
    ++m_Position;  // the line break goes with the directive, uncounted
    return true;
}

bool ShaderScanner::ScanBlockComment()
{
    int depth = 1;
    while (m_Position < m_Length)
    {
        const char c = m_Buffer[m_Position++];
        if (c == '\n')
            AdvanceLines(1);
        else if (c == '\r')
        {
            // The character after a carriage return goes with it: CR LF is one
            // line, CR CR two.
            AdvanceLines(1);
            if (m_Position < m_Length)
                if (m_Buffer[m_Position++] == '\r')
                    AdvanceLines(1);
        }
        else if (c == '/' && m_Position < m_Length && m_Buffer[m_Position] == '*')
        {
            ++m_Position;
            ++depth;
        }
        else if (c == '*')
        {
            while (m_Position < m_Length && m_Buffer[m_Position] == '*')
                ++m_Position;
            if (m_Position < m_Length && m_Buffer[m_Position] == '/')
            {
                ++m_Position;
                if (--depth == 0)
                    return true;
            }
        }
    }
    return false;
}

int ShaderScanner::ScanColorMaterialArg(ShaderTokenValue& out)
{
    // Only the two modes exist here; everything else, line breaks included,
    // is passed over one character at a time without counting.
    while (m_Position < m_Length)
    {
        const char* at = m_Buffer + m_Position;
        const size_t left = m_Length - m_Position;
        // The `left` test must come first, since the comparison reads a fixed number of
        // characters. Rows are picked by position, so the order of the ColorMaterialModes table
        // has to agree with the indices used here.
        if (left >= 17 && EqualsLower(at, 17, "ambientanddiffuse"))
            return TakeKeyword(GetShaderKeywordTable(ShaderKeywordTable::ColorMaterialModes)[1], 17, out);
        if (left >= 8 && EqualsLower(at, 8, "emission"))
            return TakeKeyword(GetShaderKeywordTable(ShaderKeywordTable::ColorMaterialModes)[0], 8, out);
        ++m_Position;
    }
    return kTokEnd;
}
