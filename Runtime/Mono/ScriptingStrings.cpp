/*
 * Converts between managed strings and native text. ScriptingStringToUTF8 and the property lookup
 * try CopyUTF16ToASCII on a stack buffer, while ScriptingUTF8Text uses EncodeUTF16AsUTF8 and so
 * keeps text beyond ASCII off the heap too. When the buffer attempt fails, RuntimeUTF8 converts
 * the whole string afresh, and the partial buffer is ignored. In the other direction, the creating
 * functions replace a null result with the runtime's empty string.
 */
#include "Runtime/Mono/ScriptingStrings.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

namespace
{
/// ScriptingStringToUTF8 keeps strings up to this many units on the stack;
/// property names one unit fewer, for their terminator.
constexpr int kStackStringUnits = 256;

IScriptingPropertyNames* s_PropertyNames = nullptr;
ScriptingStringPathObserver s_PathObserver = nullptr;

void Observe(ScriptingStringPath path)
{
    if (s_PathObserver)
        s_PathObserver(path);
}

/// The string's units and their count, through one look at the layout.
struct StringUnits
{
    const uint16_t* units;
    int length;
};

inline StringUnits UnitsOf(MonoString* text)
{
    // The pointer leads into the managed string itself, so it must not outlive that string. The
    // length counts UTF-16 units, so a surrogate pair counts as two.
    return {mono_string_chars(text), mono_string_length(text)};
}

/// Copies the longest prefix of units in 1 to 127 (at most capacity of
/// them) as bytes; its length. Names and keys are all such units: eight,
/// then four at a time.
[[gnu::always_inline]] inline int CopyASCIIPrefix(char* destination, int capacity, const uint16_t* units, int count)
{
    int i = 0;
    // Each unit becomes one byte, so this single bound protects both the source and the
    // destination.
    const int fast = count < capacity ? count : capacity;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lastASCII = _mm_set1_epi16(126);
    for (; i + 8 <= fast; i += 8)
    {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // A unit minus 1, unsigned, is above 126 for 0 and for 128 or more.
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(eight, one), lastASCII);
        // The saturating subtraction leaves 0 for units 1 to 127 alone: 127 gives 126 - 126 = 0,
        // 128 gives 1, and 0 wraps to 65535 and leaves 65409. Unless all eight units pass, the
        // narrower loops below find the exact stop.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF)
            break;
        // Packs the eight units into bytes and stores just the low eight, so nothing is written
        // past the block.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(eight, eight));
    }
#endif
    // The masks and shifts below expect unit k at bit 16k of the loaded value, which holds only in
    // little-endian order.
    if constexpr (std::endian::native == std::endian::little)
    {
        for (; i + 4 <= fast; i += 4)
        {
            uint64_t four = 0;
            std::memcpy(&four, units + i, sizeof(four));
            const uint64_t nonASCII = four & 0xFF80FF80FF80FF80ull;
            // Taking 1 from a zero unit gives 0xFFFF and sets its top bit, while 0x0041 becomes
            // 0x0040 and does not. A borrow can also mark the unit above a zero one, which is
            // harmless because the block is refused anyway.
            const uint64_t zero = (four - 0x0001000100010001ull) & ~four & 0x8000800080008000ull;
            if ((nonASCII | zero) != 0)
                break;
            // Unit k's low byte moves from bit 16k to bit 8k.
            const uint32_t bytes = uint32_t(four & 0xFFu) | uint32_t((four >> 8) & 0xFF00u) |
                                   uint32_t((four >> 16) & 0xFF0000u) | uint32_t((four >> 24) & 0xFF000000u);
            std::memcpy(destination + i, &bytes, sizeof(bytes));
        }
    }
    // Handles the tail and the block a wider loop refused. For c, a, f, U+00E9 the four-unit step
    // stops at once, and this loop copies three units.
    for (; i < fast && units[i] != 0 && units[i] < 0x80; ++i)
        destination[i] = char(units[i]);
    return i;
}

/// The runtime's conversion, which allocates; null for units it cannot
/// convert (a lone surrogate).
std::string RuntimeUTF8(MonoString* text)
{
    Observe(ScriptingStringPath::Runtime);
    // The buffer belongs to the caller, so it is copied into the result and then returned through
    // mono_free.
    char* utf8 = mono_string_to_utf8(text);
    std::string result = utf8 ? utf8 : "";
    mono_free(utf8);
    return result;
}
}  // namespace

std::string ScriptingStringToUTF8(MonoString* text)
{
    if (!text)
        return std::string();
    const StringUnits string = UnitsOf(text);
    const int length = string.length;
    if (length <= kStackStringUnits)
    {
        char buffer[kStackStringUnits];
        if (CopyUTF16ToASCII(buffer, string.units, length))
        {
            Observe(ScriptingStringPath::StackBuffer);
            // The copy passes zero units through and adds no terminator, so the end is found here:
            // A, B, 0, C gives "AB", and text without a zero keeps its full length.
            return std::string(buffer, strnlen(buffer, size_t(length)));
        }
    }
    return RuntimeUTF8(text);
}

ScriptingUTF8Text::ScriptingUTF8Text(MonoString* text)
{
    if (!text)
        return;
    const StringUnits string = UnitsOf(text);
    const int bytes = EncodeUTF16AsUTF8(m_Buffer, kBufferBytes, string.units, string.length);
    // 0 is a success, the empty text; only a negative result means that the encoder gave up.
    if (bytes >= 0)
    {
        Observe(ScriptingStringPath::StackBuffer);
        m_View = std::string_view(m_Buffer, size_t(bytes));
        return;
    }
    // emplace returns the string stored in m_Heap, so the view refers to the member and not to a
    // temporary.
    m_View = m_Heap.emplace(RuntimeUTF8(text));
}

std::string ScriptingStringToStdString(MonoString* text)
{
    return ScriptingStringToUTF8(text);
}

int ScriptingStringLength(MonoString* text)
{
    return UnitsOf(text).length;
}

int ScriptingStringToPropertyID(MonoString* name)
{
    if (!name || !s_PropertyNames)
        return -1;
    const StringUnits string = UnitsOf(name);
    const int length = string.length;
    if (length < kStackStringUnits)
    {
        char buffer[kStackStringUnits];
        if (CopyUTF16ToASCII(buffer, string.units, length))
        {
            Observe(ScriptingStringPath::StackBuffer);
            // The copy writes no terminator, and the interner needs one. The longest name allowed
            // here, 255 units, puts it in the last slot of the buffer.
            buffer[length] = '\0';
            return s_PropertyNames->InternPropertyName(buffer);
        }
    }
    return s_PropertyNames->InternPropertyName(RuntimeUTF8(name).c_str());
}

MonoString* CreateScriptingString(const char* text)
{
    MonoDomain* domain = mono_domain_get();
    // mono_string_new answers null for text that is not UTF-8 (the wrapper
    // form would abort instead).
    MonoString* result = text ? mono_string_new(domain, text) : nullptr;
    return result ? result : mono_string_empty(domain);
}

MonoString* CreateScriptingString(const std::string& text)
{
    // Passes on only a pointer, so a string with a zero byte inside ends there.
    return CreateScriptingString(text.c_str());
}

MonoString* CreateScriptingStringWithLength(const char* bytes, int byteCount)
{
    MonoDomain* domain = mono_domain_get();
    // The count is tested before the cast, since a negative one would turn into a huge unsigned
    // length.
    MonoString* result = bytes && byteCount > 0 ? mono_string_new_len(domain, bytes, unsigned(byteCount)) : nullptr;
    return result ? result : mono_string_empty(domain);
}

MonoString* CreateScriptingStringFromUTF16(const uint16_t* text)
{
    MonoDomain* domain = mono_domain_get();
    if (!text)
        return mono_string_empty(domain);
    int32_t length = 0;
    while (text[length])
        ++length;
    MonoString* result = mono_string_new_utf16(domain, text, length);
    return result ? result : mono_string_empty(domain);
}

int EncodeUTF16AsUTF8(char* destination, int capacity, const uint16_t* units, int count)
{
    int i = CopyASCIIPrefix(destination, capacity, units, count);
    // Every unit so far gave one byte, so the read and write positions start out equal; they part
    // at the first longer character.
    int written = i;
    for (; i < count; ++i)
    {
        uint32_t code = units[i];
        if (code == 0)
            break;
        if (code < 0x80)
        {
            if (written == capacity)
                return -1;
            destination[written++] = char(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDFFF)
        {
            // Only a high surrogate followed by a low one makes a code point.
            if (code >= 0xDC00 || i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return -1;
            // Also steps over the low surrogate. For 0xD83D 0xDE00 this is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(units[++i]) - 0xDC00);
        }
        const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        // Checked for the whole sequence before its first byte is written, so a character is never
        // cut in half at the end of the buffer.
        if (capacity - written < length)
            return -1;
        char* out = destination + written;
        switch (length)
        {
        case 2:
            out[0] = char(0xC0 | (code >> 6));
            out[1] = char(0x80 | (code & 0x3F));
            break;
        // U+20AC, for example, becomes the bytes E2 82 AC.
        case 3:
            out[0] = char(0xE0 | (code >> 12));
            out[1] = char(0x80 | ((code >> 6) & 0x3F));
            out[2] = char(0x80 | (code & 0x3F));
            break;
        default:
            out[0] = char(0xF0 | (code >> 18));
            out[1] = char(0x80 | ((code >> 12) & 0x3F));
            out[2] = char(0x80 | ((code >> 6) & 0x3F));
            out[3] = char(0x80 | (code & 0x3F));
            break;
        }
        written += length;
    }
    return written;
}

bool IsUTF16TextASCII(const uint16_t* units, int count)
{
    for (int i = 0; i < count; ++i)
        if (units[i] >= 128)
            return false;
    return true;
}

bool CopyUTF16ToASCII(char* destination, const uint16_t* units, int count)
{
    // The destination must have room for count bytes. Zero units are copied like the others, and
    // ending the text is left to the callers.
    for (int i = 0; i < count; ++i)
    {
        if (units[i] >= 128)
            return false;
        destination[i] = char(units[i]);
    }
    return true;
}

void SetScriptingPropertyNames(IScriptingPropertyNames* names)
{
    s_PropertyNames = names;
}

void SetScriptingStringPathObserverForTesting(ScriptingStringPathObserver observer)
{
    s_PathObserver = observer;
}
