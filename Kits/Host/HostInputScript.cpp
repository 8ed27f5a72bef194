/*
 * Turns the text of an input script into a list of tick-stamped events, and reads single
 * property-list values from text on their own. A script is cut into lines, and each line gets its
 * own Cursor, which reads a tick, an event word and then the arguments that word calls for.
 * Readers return false at the first problem, the complaint travels up, and the script parser puts
 * the script name and line number around it. Events gather in a local list that is sorted by tick
 * and handed over once the whole text has parsed, so a bad line yields no events at all.
 */
#include "Kits/Host/HostInputScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "Kits/Host/HostFormat.h"
#include "Kits/Host/HostMessages.h"

namespace
{
// --- Names ---

constexpr const char* kLifeCycleNames[] = {"launch",        "resign-active", "enter-background", "enter-foreground",
                                           "become-active", "terminate",     "memory-warning"};
// The parsers cast an index in this list straight to the enum, and HostLifeCycleEventScriptName
// goes the other way. The assert catches a missing name but not a swapped pair, so the order must
// follow the enum too.
static_assert(std::size(kLifeCycleNames) == size_t(HostLifeCycleEvent::Count), "one name per life-cycle event");

// Same order as HostControllerButton: the index found here becomes the enum value in the "button"
// event.
constexpr const char* kButtonNames[] = {"up",
                                        "right",
                                        "down",
                                        "left",
                                        "a",
                                        "b",
                                        "x",
                                        "y",
                                        "left-shoulder",
                                        "right-shoulder",
                                        "left-trigger",
                                        "right-trigger",
                                        "pause"};
static_assert(std::size(kButtonNames) == size_t(HostControllerButton::Count), "one name per button");

// Same order as HostControllerAxis, for the same cast in the "axis" event.
constexpr const char* kAxisNames[] = {"left-x", "left-y", "right-x", "right-y", "dpad-x", "dpad-y"};
static_assert(std::size(kAxisNames) == size_t(HostControllerAxis::Count), "one name per axis");

// ParseTouch casts the index to HostTouchPhase. No assert ties this list to the enum, so a change
// to either needs a matching change here.
constexpr const char* kPhaseNames[] = {"began", "moved", "stationary", "ended", "cancelled"};

// Compares whole words, case included, and gives the index of the match or -1. The array's length
// is part of its type, so a longer list needs no change here.
template <size_t N>
int FindName(const char* const (&names)[N], std::string_view word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == names[i])
            return int(i);
    return -1;
}

// The highest numbers accepted, not counts: fingers run 0 to 31 and controllers 0 to 15. The
// complaint texts passed to ReadInt spell these ranges out and must be kept in step.
constexpr int kMaxFinger = 31;
constexpr int kMaxController = 15;
// Bounds the recursion of ParseValue, so deeply nested input ends in a complaint instead of using
// up the stack. The outermost value has depth 0, so a number inside 64 arrays passes and inside 65
// fails.
constexpr int kMaxValueDepth = 64;


// A script's lines hold no '\n'; a value text may span lines.
bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// --- Line cursor ---

// Reads one line token by token; every Read* reports its own complaint.
class Cursor
{
public:
    // Keeps a view, not a copy: the text must outlive the cursor.
    explicit Cursor(std::string_view text) : m_Text(text) {}

    // Empty until a Read* or Expect* call fails. ParseValue reports through its complaint argument
    // instead, and ReadValue brings that text here.
    const std::string& Error() const { return m_Error; }

    // Keeps the first complaint, which is the one nearest the cause; later ones are dropped. It
    // returns false so that a reader can end with "return Fail(...)".
    bool Fail(std::string complaint)
    {
        if (m_Error.empty())
            m_Error = std::move(complaint);
        return false;
    }

    void SkipSpace()
    {
        while (m_Pos < m_Text.size() && IsSpace(m_Text[m_Pos]))
            ++m_Pos;
    }

    /// At the end of the line or at a comment.
    bool AtEnd()
    {
        // A '#' starts a comment only where a new token would begin. In "5#x" it is part of the
        // token, and inside a quoted text it is an ordinary character, because ReadStringBody does
        // not come through here.
        SkipSpace();
        return m_Pos == m_Text.size() || m_Text[m_Pos] == '#';
    }

    // The next character after any space, not consumed, or '\0' at the end. A '#' is returned as
    // it is, unlike in AtEnd. Script lines holding a NUL byte are turned away before a cursor sees
    // them, so there '\0' can only mean the end.
    char Peek()
    {
        SkipSpace();
        return m_Pos < m_Text.size() ? m_Text[m_Pos] : '\0';
    }

    /// The next whitespace-delimited piece, for messages (not consumed).
    std::string NextToken()
    {
        SkipSpace();
        size_t end = m_Pos;
        while (end < m_Text.size() && !IsSpace(m_Text[end]))
            ++end;
        return std::string(m_Text.substr(m_Pos, end - m_Pos));
    }

    // Picks between two complaints: nothing left to read (a comment counts as nothing), or a token
    // that is not what was wanted, which is quoted. The reader must not have consumed the bad
    // token yet, or the message would quote the one after it.
    bool ExpectedFailure(const char* what)
    {
        if (AtEnd())
            return Fail(HostFormatText(kHostInputMissing, what));
        return Fail(HostFormatText(kHostInputExpected, what, NextToken().c_str()));
    }

    bool ReadWord(const char* what, std::string& out)
    {
        if (AtEnd())
            return ExpectedFailure(what);
        out = NextToken();
        // NextToken has already moved m_Pos over the leading space, so adding the word's length
        // lands exactly behind it. The other token readers advance the same way.
        m_Pos += out.size();
        return true;
    }

    /// One word out of a list of names; returns its index.
    template <size_t N>
    bool ReadName(const char* what, const char* const (&names)[N], int& out)
    {
        if (AtEnd())
            return ExpectedFailure(what);
        const std::string word = NextToken();
        // On an unknown word this leaves -1 in the output, so callers must not use the index after
        // a false.
        out = FindName(names, word);
        if (out < 0)
            return ExpectedFailure(what);
        m_Pos += word.size();
        return true;
    }

    // Reads a decimal integer between low and high, both included. The bounds must themselves fit
    // an int, since the result is narrowed to one after the range check.
    bool ReadInt(const char* what, long long low, long long high, int& out)
    {
        if (AtEnd())
            return ExpectedFailure(what);
        const std::string word = NextToken();
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // make a good number look out of range.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(word.c_str(), &end, 10);
        // The whole token must be the number: "12px" stops at 'p' and a lone "-" converts nothing,
        // so both are refused. The check of the first character also refuses a leading '+', which
        // strtoll would take.
        if (word.empty() || *end != '\0' || !(std::isdigit((unsigned char)word[0]) || word[0] == '-'))
            return ExpectedFailure(what);
        if (errno == ERANGE || value < low || value > high)
            return Fail(HostFormatText(kHostInputOutOfRange, what, word.c_str()));
        m_Pos += word.size();
        out = int(value);
        return true;
    }

    // Reads a decimal number between low and high, both included. A leading '+' and exponents are
    // allowed, so "+1.5e2" reads as 150.
    bool ReadFloat(const char* what, double low, double high, float& out)
    {
        if (AtEnd())
            return ExpectedFailure(what);
        const std::string word = NextToken();
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        // strtod also takes "nan", "inf" and hex floats; a script means none of them.
        const bool plainNumber = word.find_first_not_of("0123456789+-.eE") == std::string::npos;
        if (word.empty() || *end != '\0' || !plainNumber)
            return ExpectedFailure(what);
        // A literal too large for a double, such as 1e999, comes back as infinity. It is well
        // formed, so it is reported as out of range and not as a missing number.
        if (!std::isfinite(value) || value < low || value > high)
            return Fail(HostFormatText(kHostInputOutOfRange, what, word.c_str()));
        m_Pos += word.size();
        out = float(value);
        return true;
    }

    // The quote is checked here because ReadStringBody steps over its first character without
    // looking at it.
    bool ReadQuoted(const char* what, std::string& out)
    {
        if (Peek() != '"')
            return ExpectedFailure(what);
        std::string complaint;
        if (!ReadStringBody(out, complaint))
            return Fail(HostFormatText(kHostInputBadValue, complaint.c_str()));
        return true;
    }

    /// Accepts the word when it comes next.
    bool TakeKeyword(std::string_view word)
    {
        // Compares the whole token, so "sources" does not pass for "source". On a mismatch nothing
        // is consumed and no complaint is made, which lets the caller try something else or leave
        // the word to ExpectEnd.
        if (AtEnd() || NextToken() != word)
            return false;
        m_Pos += word.size();
        return true;
    }

    // Reads a property-list value as an argument of an event. The value may be followed by more
    // arguments, so the end of the line is not checked here.
    bool ReadValue(HostValue& out)
    {
        if (AtEnd())
            return ExpectedFailure("a value");
        std::string complaint;
        if (!ParseValue(out, 0, complaint))
            return Fail(HostFormatText(kHostInputBadValue, complaint.c_str()));
        return true;
    }

    // Called once an event has read its arguments; anything left except a comment is an error.
    // This is how surplus arguments are caught, so the event parsers need not look for them.
    bool ExpectEnd()
    {
        if (AtEnd())
            return true;
        return Fail(HostFormatText(kHostInputTrailing, NextToken().c_str()));
    }

    // --- Property-list values ---

    bool ParseValue(HostValue& out, int depth, std::string& complaint)
    {
        if (depth > kMaxValueDepth)
            return FailValue(complaint, HostFormatText("nested more than %d deep", kMaxValueDepth));
        // The first character decides the kind of value, so no branch has to back up. A number
        // must start with a digit or a sign: ".5" ends up as an unexpected '.'.
        const char c = Peek();
        if (c == '"')
        {
            std::string text;
            if (!ReadStringBody(text, complaint))
                return false;
            out = HostValue::String(std::move(text));
            return true;
        }
        if (c == '[')
            return ParseArray(out, depth, complaint);
        if (c == '{')
            return ParseDictionary(out, depth, complaint);
        if (c == '<')
            return ParseData(out, complaint);
        if (TakeLiteral("true"))
        {
            out = HostValue::Bool(true);
            return true;
        }
        if (TakeLiteral("false"))
        {
            out = HostValue::Bool(false);
            return true;
        }
        if (c == '-' || c == '+' || std::isdigit((unsigned char)c))
            return ParseNumber(out, complaint);
        if (c == '\0')
            return FailValue(complaint, "the line ends inside a value");
        return FailValue(complaint, HostFormatText("unexpected '%c'", c));
    }

private:
    // The counterpart of Fail for the value parsers: it fills the caller's complaint and leaves
    // m_Error alone, since ParseHostValueText wants the bare text without the script wording.
    bool FailValue(std::string& complaint, std::string text)
    {
        complaint = std::move(text);
        return false;
    }

    // Values may be followed directly by ',' or ']', so this matches characters instead of a
    // whitespace-delimited token. The look at the next character keeps "trueish" from being read
    // as true with "ish" left over.
    bool TakeLiteral(std::string_view word)
    {
        SkipSpace();
        if (m_Text.substr(m_Pos, word.size()) != word)
            return false;
        const size_t after = m_Pos + word.size();
        if (after < m_Text.size() && std::isalnum((unsigned char)m_Text[after]))
            return false;
        m_Pos = after;
        return true;
    }

    // Writes a code point as one to four bytes: the lead byte tells the length and each further
    // byte carries six bits. U+00E9 takes two: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. The
    // caller has already joined or refused surrogates, so the code is at most 0x10FFFF.
    static void AppendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
        {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Exactly four digits with no space between them. The position moves only when all four are
    // good.
    bool ReadHex4(uint32_t& out)
    {
        if (m_Pos + 4 > m_Text.size())
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = HexDigit(m_Text[m_Pos + i]);
            if (digit < 0)
                return false;
            out = out * 16 + uint32_t(digit);
        }
        m_Pos += 4;
        return true;
    }

    // The digit's value, or -1 for any other character; both letter cases count.
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // At the opening quote.
    bool ReadStringBody(std::string& out, std::string& complaint)
    {
        // Steps over the opening quote. From here to the closing quote spaces and '#' are content,
        // so the loop reads m_Text directly and not through Peek. On success the position is just
        // behind the closing quote.
        ++m_Pos;
        out.clear();
        while (m_Pos < m_Text.size())
        {
            const char c = m_Text[m_Pos++];
            if (c == '"')
                return true;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as a missing
            // closing quote.
            if (m_Pos >= m_Text.size())
                break;
            const char escape = m_Text[m_Pos++];
            switch (escape)
            {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u':
            {
                uint32_t code = 0;
                if (!ReadHex4(code))
                    return FailValue(complaint, "\\u needs four hex digits");
                if (code >= 0xD800 && code < 0xDC00)
                {
                    uint32_t low = 0;
                    if (m_Text.substr(m_Pos, 2) != "\\u" || (m_Pos += 2, !ReadHex4(low)) || low < 0xDC00 ||
                        low > 0xDFFF)
                        return FailValue(complaint, "a high surrogate without its low half");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (code >= 0xDC00 && code < 0xE000)
                    return FailValue(complaint, "a low surrogate without its high half");
                AppendUtf8(out, code);
                break;
            }
            default: return FailValue(complaint, HostFormatText("unknown escape '\\%c'", escape));
            }
        }
        return FailValue(complaint, "a text without its closing quote");
    }

    // At the opening bracket. Items are appended as they are read, so after a failure the output
    // holds a partial array that callers must not use.
    bool ParseArray(HostValue& out, int depth, std::string& complaint)
    {
        ++m_Pos;
        out = HostValue::Array();
        // An empty array is settled before the loop, because the loop demands an item each time
        // round. For the same reason a trailing comma, as in "[1,]", fails on the ']'.
        if (Peek() == ']')
        {
            ++m_Pos;
            return true;
        }
        for (;;)
        {
            HostValue item;
            if (!ParseValue(item, depth + 1, complaint))
                return false;
            out.Append(std::move(item));
            const char c = Peek();
            // Steps over the separator before it is judged. When the text has run out, this leaves
            // the position one past the end, so nothing may be read from the cursor after a value
            // has failed.
            ++m_Pos;
            if (c == ']')
                return true;
            if (c != ',')
                return FailValue(complaint, "expected ',' or ']' in an array");
        }
    }

    // At the opening brace. Entries keep the order they are written in, and the output stays an
    // empty dictionary until the closing brace is reached.
    bool ParseDictionary(HostValue& out, int depth, std::string& complaint)
    {
        ++m_Pos;
        out = HostValue::Dictionary();
        if (Peek() == '}')
        {
            ++m_Pos;
            return true;
        }
        // The keys seen so far, in a tree: a long dictionary costs
        // O(n log n) instead of a linear search per key.
        std::set<std::string> keys;
        HostValue::Entries entries;
        for (;;)
        {
            if (Peek() != '"')
                return FailValue(complaint, "a dictionary key must be a quoted text");
            std::string key;
            if (!ReadStringBody(key, complaint))
                return false;
            if (!keys.insert(key).second)
                return FailValue(complaint, HostFormatText("the key \"%s\" appears twice", key.c_str()));
            if (Peek() != ':')
                return FailValue(complaint, "expected ':' after a dictionary key");
            ++m_Pos;
            HostValue value;
            if (!ParseValue(value, depth + 1, complaint))
                return false;
            entries.push_back(HostValue::Entry{std::move(key), std::move(value)});
            const char c = Peek();
            ++m_Pos;
            if (c == '}')
            {
                out = HostValue::Dictionary(std::move(entries));
                return true;
            }
            if (c != ',')
                return FailValue(complaint, "expected ',' or '}' in a dictionary");
        }
    }

    // Raw bytes as hex digits between '<' and '>'. Space is skipped anywhere, even between the two
    // digits of a byte, and "<>" gives no bytes.
    bool ParseData(HostValue& out, std::string& complaint)
    {
        ++m_Pos;
        std::vector<uint8_t> bytes;
        // The first digit of a byte waits here for its second; -1 means none is waiting. For "<0a
        // ff>" the 0 waits, 'a' completes 0 * 16 + 10 = 10, and the two f's make 255.
        int high = -1;
        while (m_Pos < m_Text.size() && m_Text[m_Pos] != '>')
        {
            const char c = m_Text[m_Pos++];
            if (IsSpace(c))
                continue;
            const int digit = HexDigit(c);
            if (digit < 0)
                return FailValue(complaint, HostFormatText("'%c' in raw data", c));
            if (high < 0)
                high = digit;
            else
            {
                bytes.push_back(uint8_t(high * 16 + digit));
                high = -1;
            }
        }
        if (m_Pos >= m_Text.size())
            return FailValue(complaint, "raw data without its closing '>'");
        ++m_Pos;
        // A digit still waiting at the '>' means half a byte was written, which is refused instead
        // of padded.
        if (high >= 0)
            return FailValue(complaint, "raw data with an odd number of hex digits");
        out = HostValue::Data(std::move(bytes));
        return true;
    }

    // Reads a number with an optional type code behind a colon, such as 5:c or 1.5:f. Without a
    // code, a literal with a point or an exponent becomes 'd' and any other becomes 'q'.
    bool ParseNumber(HostValue& out, std::string& complaint)
    {
        SkipSpace();
        const size_t start = m_Pos;
        // Gathers anything that could belong to a number, so the literal may be malformed, like
        // "1-2". The conversions below refuse it when they stop before its end.
        while (m_Pos < m_Text.size() && std::string_view("0123456789+-.eE").find(m_Text[m_Pos]) != std::string_view::npos)
            ++m_Pos;
        const std::string literal(m_Text.substr(start, m_Pos - start));
        char code = 0;
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == ':')
        {
            // The code must be one of these letters, directly behind the colon. What follows the
            // letter is left for the caller to judge.
            if (m_Pos + 1 >= m_Text.size() || std::string_view("cCsSiIlLqQfd").find(m_Text[m_Pos + 1]) == std::string_view::npos)
                return FailValue(complaint, HostFormatText("unknown type code after '%s:'", literal.c_str()));
            code = m_Text[m_Pos + 1];
            m_Pos += 2;
        }
        // The spelling and the code both choose the kind: "5:f" is real because of its code, while
        // "1.5:i" comes in here as real and is then refused, since an integer code cannot hold it.
        const bool real = literal.find_first_of(".eE") != std::string::npos;
        if (real || code == 'f' || code == 'd')
        {
            if (!real && code == 0)
                code = 'd';
            if (code != 0 && code != 'f' && code != 'd')
                return FailValue(complaint, HostFormatText("%s is not an integer for type code '%c'", literal.c_str(), code));
            char* end = nullptr;
            const double value = std::strtod(literal.c_str(), &end);
            if (literal.empty() || *end != '\0' || !std::isfinite(value))
                return FailValue(complaint, HostFormatText("'%s' is not a number", literal.c_str()));
            // The value is passed on as a double, so the narrower range of 'f' has to be checked
            // by hand: 1e39:f is refused although 1e39 is a fine double.
            if (code == 'f' && std::fabs(value) > double(std::numeric_limits<float>::max()))
                return FailValue(complaint, HostFormatText("%s is out of range for type code 'f'", literal.c_str()));
            out = HostValue::Real(value, code ? code : 'd');
            return true;
        }
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(literal.c_str(), &end, 10);
        if (literal.empty() || *end != '\0')
            return FailValue(complaint, HostFormatText("'%s' is not a number", literal.c_str()));
        if (code == 0)
            code = 'q';
        // Codes without a case of their own in the switch, 'l' and 'q', keep this full signed
        // 64-bit range.
        long long low = std::numeric_limits<long long>::min(), high = std::numeric_limits<long long>::max();
        switch (code)
        {
        case 'c': low = -128, high = 127; break;
        case 'C': low = 0, high = 255; break;
        case 's': low = -32768, high = 32767; break;
        case 'S': low = 0, high = 65535; break;
        case 'i': low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max(); break;
        case 'I': low = 0, high = std::numeric_limits<uint32_t>::max(); break;
        // Only the lower bound changes. The literal is read as a signed 64-bit number, so the
        // largest accepted value for these unsigned codes is 9223372036854775807.
        case 'L':
        case 'Q': low = 0; break;
        default: break;
        }
        if (errno == ERANGE || value < low || value > high)
            return FailValue(complaint, HostFormatText("%s is out of range for type code '%c'", literal.c_str(), code));
        out = HostValue::Integer(value, code);
        return true;
    }

    // The text being read, owned by the caller.
    std::string_view m_Text;
    // Byte offset of the next unread character.
    size_t m_Pos = 0;
    // The first complaint, empty while all is well.
    std::string m_Error;
};

// --- Events ---

bool ParseTouch(Cursor& cursor, HostInputAction& out)
{
    // A finger, a phase and a position, then an optional tap count that defaults to 1. "touch 0
    // began 160 240" is one tap, and a 2 at the end makes it a double tap.
    HostTouchLine touch{};
    int phase = 0;
    touch.tapCount = 1;
    const float limit = 1e6f;
    if (!cursor.ReadInt("a finger 0 to 31", 0, kMaxFinger, touch.finger) ||
        !cursor.ReadName("a touch phase", kPhaseNames, phase) || !cursor.ReadFloat("x", -limit, limit, touch.x) ||
        !cursor.ReadFloat("y", -limit, limit, touch.y))
        return false;
    // Asking AtEnd first is what makes the argument optional: a missing count, or a comment in its
    // place, keeps the default, while a count that is present must be valid.
    if (!cursor.AtEnd() && !cursor.ReadInt("a tap count", 0, 1000, touch.tapCount))
        return false;
    touch.phase = HostTouchPhase(phase);
    out = touch;
    return true;
}

bool ParseController(Cursor& cursor, HostInputAction& out)
{
    // A connection line needs a profile; a disconnection takes none, and a profile written there
    // is caught as trailing text. The profile names are cast by index, so their order must match
    // HostControllerProfile.
    HostControllerConnectionLine line{};
    static constexpr const char* kVerbs[] = {"connect", "disconnect"};
    static constexpr const char* kProfiles[] = {"extended", "standard"};
    int verb = 0, profile = 0;
    if (!cursor.ReadInt("a controller 0 to 15", 0, kMaxController, line.controller) ||
        !cursor.ReadName("connect or disconnect", kVerbs, verb))
        return false;
    line.connected = verb == 0;
    if (line.connected && !cursor.ReadName("extended or standard", kProfiles, profile))
        return false;
    // On a disconnection the index is still 0, so the line carries the first profile as a filler.
    line.profile = HostControllerProfile(profile);
    out = line;
    return true;
}

bool ParseKeyboard(Cursor& cursor, HostInputAction& out)
{
    static constexpr const char* kActions[] = {"text", "done", "cancel"};
    int action = 0;
    HostKeyboardEvent event{};
    if (!cursor.ReadName("text, done or cancel", kActions, action))
        return false;
    event.action = HostKeyboardAction(action);
    // The text action must have its text, while "done" and "cancel" may carry one. Without it the
    // event's text stays at its default, which is different from reading an empty quoted text into
    // it.
    if (event.action == HostKeyboardAction::Text || !cursor.AtEnd())
    {
        std::string text;
        if (!cursor.ReadQuoted("a quoted text", text))
            return false;
        event.text = std::move(text);
    }
    out = std::move(event);
    return true;
}

bool ParseLifeCycle(Cursor& cursor, HostInputAction& out)
{
    int event = 0;
    HostLifeCycleLine line{};
    if (!cursor.ReadName("a life-cycle event", kLifeCycleNames, event))
        return false;
    line.event = HostLifeCycleEvent(event);
    // Only a launch takes a value, and it may be left out. A value behind another life-cycle event
    // is left unread and refused by ExpectEnd.
    if (line.event == HostLifeCycleEvent::DidFinishLaunching && !cursor.AtEnd() && !cursor.ReadValue(line.launchOptions))
        return false;
    out = std::move(line);
    return true;
}

bool ParseScreen(Cursor& cursor, HostInputAction& out)
{
    static constexpr const char* kVerbs[] = {"connect", "disconnect"};
    int verb = 0;
    if (!cursor.ReadName("connect or disconnect", kVerbs, verb))
        return false;
    // The two verbs produce different line types: a disconnection names an existing screen by its
    // id, from 1 up, while a connection describes a new one by width, height and scale and gives
    // no id.
    if (verb == 1)
    {
        HostScreenDisconnectLine line{};
        if (!cursor.ReadInt("a screen id", 1, std::numeric_limits<int>::max(), line.id))
            return false;
        out = line;
        return true;
    }
    HostScreenConnectLine line{};
    if (!cursor.ReadFloat("a width", 1, 100000, line.width) || !cursor.ReadFloat("a height", 1, 100000, line.height) ||
        !cursor.ReadFloat("a scale", 0.25, 16, line.scale))
        return false;
    out = line;
    return true;
}

bool ParseOpenURL(Cursor& cursor, HostInputAction& out)
{
    // The URL comes first, then the optional parts in fixed order: source before annotation.
    // Written the other way round, the word "source" is left over and reported as trailing text.
    HostOpenURLLine line;
    if (!cursor.ReadQuoted("a quoted URL", line.url))
        return false;
    if (cursor.TakeKeyword("source"))
    {
        std::string source;
        if (!cursor.ReadQuoted("a quoted application", source))
            return false;
        line.sourceApplication = std::move(source);
    }
    if (cursor.TakeKeyword("annotation") && !cursor.ReadValue(line.annotation))
        return false;
    out = std::move(line);
    return true;
}

bool ParseNotification(Cursor& cursor, bool remote, HostInputAction& out)
{
    // Local and remote notifications share this line type and differ in the flag, which ParseEvent
    // sets from the event word.
    HostNotificationLine line{remote, HostValue()};
    if (!cursor.ReadValue(line.payload))
        return false;
    // ReadValue accepts any kind of value, so the kind is checked afterwards.
    if (!line.payload.IsDictionary())
        return cursor.Fail(HostFormatText(kHostInputBadValue, "a notification payload must be a dictionary"));
    out = std::move(line);
    return true;
}

bool ParseDeviceToken(Cursor& cursor, HostInputAction& out)
{
    // The token is one unbroken word of hex digits, unlike raw data in a value, which may contain
    // spaces. ReadWord refuses a missing one, so the token has at least one byte.
    std::string digits;
    if (!cursor.ReadWord("hex digits", digits))
        return false;
    HostDeviceTokenLine line;
    // Checked before the conversion because std::stoul throws on a pair that is not a number and
    // stops quietly at a bad second digit.
    const bool hex = digits.size() % 2 == 0 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex)
        return cursor.Fail(HostFormatText(kHostInputExpected, "whole bytes of hex digits", digits.c_str()));
    // Two digits make one byte: "0aff" gives 10 and 255.
    for (size_t i = 0; i < digits.size(); i += 2)
        line.token.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    out = std::move(line);
    return true;
}

// Picks the argument reader by the event word, which has already been consumed. The output is
// assigned as the last step of each branch, so a failed event leaves it as it was. A new event
// needs a branch here and an action type that HostInputAction can hold.
bool ParseEvent(Cursor& cursor, const std::string& event, HostInputAction& out)
{
    if (event == "touch")
        return ParseTouch(cursor, out);
    if (event == "accelerometer")
    {
        HostAccelerationLine line{};
        if (!cursor.ReadFloat("x", -100, 100, line.x) || !cursor.ReadFloat("y", -100, 100, line.y) ||
            !cursor.ReadFloat("z", -100, 100, line.z))
            return false;
        out = line;
        return true;
    }
    if (event == "controller")
        return ParseController(cursor, out);
    if (event == "button")
    {
        HostControllerButtonLine line{};
        int button = 0;
        if (!cursor.ReadInt("a controller 0 to 15", 0, kMaxController, line.controller) ||
            !cursor.ReadName("a button name", kButtonNames, button) || !cursor.ReadFloat("a value", 0, 1, line.value))
            return false;
        line.button = HostControllerButton(button);
        out = line;
        return true;
    }
    if (event == "axis")
    {
        HostControllerAxisLine line{};
        int axis = 0;
        if (!cursor.ReadInt("a controller 0 to 15", 0, kMaxController, line.controller) ||
            !cursor.ReadName("an axis name", kAxisNames, axis) || !cursor.ReadFloat("a value", -1, 1, line.value))
            return false;
        line.axis = HostControllerAxis(axis);
        out = line;
        return true;
    }
    if (event == "key")
    {
        static constexpr const char* kStates[] = {"up", "down"};
        HostKeyLine line{};
        int state = 0;
        // The limit comes from the constant but the complaint spells out 569, so the text has to
        // follow when the count changes.
        if (!cursor.ReadInt("a key code 0 to 569", 0, kHostKeyCodeCount - 1, line.code) ||
            !cursor.ReadName("down or up", kStates, state))
            return false;
        // Index 1 is "down" in the list above, so the order of the two names matters.
        line.down = state == 1;
        out = line;
        return true;
    }
    if (event == "keyboard")
        return ParseKeyboard(cursor, out);
    if (event == "lifecycle")
        return ParseLifeCycle(cursor, out);
    if (event == "screen")
        return ParseScreen(cursor, out);
    if (event == "open-url")
        return ParseOpenURL(cursor, out);
    if (event == "local-notification" || event == "remote-notification")
        return ParseNotification(cursor, event == "remote-notification", out);
    if (event == "device-token")
        return ParseDeviceToken(cursor, out);
    if (event == "registration-error")
    {
        HostRegistrationErrorLine line;
        if (!cursor.AtEnd())
        {
            std::string description;
            if (!cursor.ReadQuoted("a quoted description", description))
                return false;
            line.description = std::move(description);
        }
        out = std::move(line);
        return true;
    }
    if (event == "post")
    {
        HostPostLine line;
        if (!cursor.ReadQuoted("a quoted notification name", line.name))
            return false;
        if (!cursor.AtEnd() && !cursor.ReadValue(line.userInfo))
            return false;
        out = std::move(line);
        return true;
    }
    return cursor.Fail(HostFormatText(kHostInputUnknownEvent, event.c_str()));
}

// Empty complaint: a comment or blank line (outHasEvent false) or an event.
bool ParseLine(std::string_view text, int lineNumber, bool& outHasEvent, HostInputEvent& outEvent, std::string& outComplaint)
{
    // A line is "tick event arguments". The two leading words are read here and the rest in
    // ParseEvent.
    Cursor cursor(text);
    outHasEvent = false;
    if (cursor.AtEnd())
        return true;
    const std::string tickText = cursor.NextToken();
    // Digits only: strtoull would otherwise accept a sign and turn "-1" into a huge tick.
    if (tickText.find_first_not_of("0123456789") != std::string::npos)
    {
        outComplaint = HostFormatText(kHostInputExpectedTick, tickText.c_str());
        return false;
    }
    errno = 0;
    const unsigned long long tick = std::strtoull(tickText.c_str(), nullptr, 10);
    // ERANGE covers literals beyond 64 bits, for which strtoull returns its maximum. The limit
    // itself, 9007199254740992, is still accepted.
    if (errno == ERANGE || tick > (1ull << 53))
    {
        outComplaint = HostFormatText(kHostInputTickTooLarge, tickText.c_str());
        return false;
    }
    // NextToken only looked at the tick, so it is read again to move past it. This cannot fail,
    // since the line was found not to be at its end.
    std::string skipped;
    (void)cursor.ReadWord("a tick", skipped);
    std::string event;
    if (cursor.AtEnd())
    {
        outComplaint = kHostInputMissingEvent;
        return false;
    }
    (void)cursor.ReadWord("an event", event);
    outEvent.tick = tick;
    outEvent.line = lineNumber;
    // The end is checked only after the event has parsed, so a bad argument is reported as such
    // and not as trailing text.
    if (!ParseEvent(cursor, event, outEvent.action) || !cursor.ExpectEnd())
    {
        outComplaint = cursor.Error();
        return false;
    }
    outHasEvent = true;
    return true;
}
}  // namespace

// The name a script uses for the event. A value outside the list, negative ones included since the
// cast makes them huge, gives an empty text instead of reading past the array.
const char* HostLifeCycleEventScriptName(HostLifeCycleEvent event)
{
    return size_t(event) < std::size(kLifeCycleNames) ? kLifeCycleNames[size_t(event)] : "";
}

// The script's name for the button, or an empty text for a value outside the list, such as Count.
const char* HostControllerButtonName(HostControllerButton button)
{
    return size_t(button) < std::size(kButtonNames) ? kButtonNames[size_t(button)] : "";
}

// The script's name for the axis, with the same empty text for a value outside the list.
const char* HostControllerAxisName(HostControllerAxis axis)
{
    return size_t(axis) < std::size(kAxisNames) ? kAxisNames[size_t(axis)] : "";
}

// All or nothing: the output is emptied first and filled at the very end, so after a failure it
// holds no events and outError names the first bad line. Text with no events in it is a valid,
// empty script.
bool ParseHostInputScript(std::string_view text, const std::string& scriptName, HostInputScript& outScript,
                          std::string& outError)
{
    outScript.events.clear();
    std::vector<HostInputEvent> events;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Counts from 1 and includes blank and comment lines, so the number matches what an editor
        // shows.
        ++lineNumber;
        const std::string_view line = text.substr(start, end - start);
        // For a last line without '\n' this lands one past the size, which ends the loop. The '\r'
        // of a CRLF ending stays in the line and counts as space.
        start = end + 1;
        // The readers take '\0' as the end of the text and pass tokens on as C strings, so a NUL
        // inside a line would hide whatever follows it.
        if (line.find('\0') != std::string_view::npos)
        {
            outError = HostFormatText(kHostInputScriptLineError, scriptName.c_str(), lineNumber, "a NUL byte in the line");
            return false;
        }
        bool hasEvent = false;
        HostInputEvent event{};
        std::string complaint;
        if (!ParseLine(line, lineNumber, hasEvent, event, complaint))
        {
            outError = HostFormatText(kHostInputScriptLineError, scriptName.c_str(), lineNumber, complaint.c_str());
            return false;
        }
        if (hasEvent)
            events.push_back(std::move(event));
    }
    // Lines may be written in any order. A stable sort keeps events of the same tick as they stand
    // in the script: ticks 10 (press), 5, 10 (release) become 5, 10 (press), 10 (release).
    std::stable_sort(events.begin(), events.end(),
                     [](const HostInputEvent& a, const HostInputEvent& b) { return a.tick < b.tick; });
    outScript.events = std::move(events);
    outError.clear();
    return true;
}

// Reads the whole file into memory and parses it, with the path serving as the script name in
// complaints.
bool LoadHostInputScript(const std::string& path, HostInputScript& outScript, std::string& outError)
{
    // Emptied before the first check, so a file that cannot be read also leaves no events from an
    // earlier load.
    outScript.events.clear();
    // A folder opens as a stream on this system, with a size that means
    // nothing: only a regular file is a script.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        outError = HostFormatText(kHostInputScriptUnreadable, path.c_str());
        return false;
    }
    // Binary keeps the bytes as they are, so the size measured below is the number of bytes read.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        outError = HostFormatText(kHostInputScriptUnreadable, path.c_str());
        return false;
    }
    file.seekg(0, std::ios::end);
    // tellg gives -1 when seeking or asking failed. That must be ruled out before the cast to
    // size_t, which would turn it into a huge size.
    const std::streamoff size = file.tellg();
    if (size < 0)
    {
        outError = HostFormatText(kHostInputScriptUnreadable, path.c_str());
        return false;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size_t(size) > kHostInputScriptMaxBytes)
    {
        outError = HostFormatText(kHostInputScriptTooLarge, path.c_str(), size_t(size), kHostInputScriptMaxBytes);
        return false;
    }
    file.seekg(0);
    std::string text(size_t(size), '\0');
    // Fails too when fewer bytes arrive than were measured, for example because the file shrank in
    // between. An empty file reads zero bytes and goes on as an empty script.
    if (!file.read(text.data(), size))
    {
        outError = HostFormatText(kHostInputScriptUnreadable, path.c_str());
        return false;
    }
    return ParseHostInputScript(text, path, outScript, outError);
}

// Reads text that holds exactly one value, with the same grammar as values in a script but no line
// or script name in the complaint. The output changes only on success.
bool ParseHostValueText(std::string_view text, HostValue& outValue, std::string& outError)
{
    Cursor cursor(text);
    std::string complaint;
    HostValue value;
    if (!cursor.ParseValue(value, 0, complaint))
    {
        outError = complaint;
        return false;
    }
    cursor.SkipSpace();
    // AtEnd also stops at a '#', but a value text has no comments, so a '#' behind the value is
    // refused like any other leftover.
    if (!cursor.AtEnd() || cursor.Peek() == '#')
    {
        outError = HostFormatText("unexpected '%s' after the value", cursor.NextToken().c_str());
        return false;
    }
    outValue = std::move(value);
    outError.clear();
    return true;
}
