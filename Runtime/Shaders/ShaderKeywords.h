#pragma once
// Shader keywords select program variants. A keyword is an index 0 to 63
// into one process-wide table, a set of keywords a 64-bit mask.
// GlobalShaderKeywords describes the current drawing situation (light type,
// shadows, lightmaps); render loops, scripts and materials set bits in it and
// program selection reads it.
//
// Registering a keyword is safe from any thread (shaders parse on the
// loading thread); the global set is main-thread state.
#include <cstdint>
#include <string>

/// An index 0 to 63; kShaderKeywordNone (64) when the table was full.
using ShaderKeyword = int;
inline constexpr int kMaxShaderKeywords = 64;
inline constexpr ShaderKeyword kShaderKeywordNone = kMaxShaderKeywords;

/// The built-in keywords, whose indices are fixed.
enum BuiltinShaderKeyword : int
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordShadowsOff = 5,
    kKeywordShadowsDepth = 6,
    kKeywordShadowsScreen = 7,
    kKeywordShadowsCube = 8,
    kKeywordShadowsSoft = 9,
    kKeywordShadowsSplitSpheres = 10,
    kKeywordShadowsNative = 11,
    kKeywordLightmapOff = 12,
    kKeywordLightmapOn = 13,
    kKeywordDirLightmapOff = 14,
    kKeywordDirLightmapOn = 15,
    kKeywordVertexLightOn = 16,
    kKeywordSoftParticlesOn = 17,
    kKeywordHDRLightPrepassOn = 18,
    kBuiltinShaderKeywordCount = 19,
};

/// Two 32-bit words: keyword k < 32 is bit k of the first, keyword 32..63 bit
/// k - 32 of the second. kShaderKeywordNone has no bit: enabling or
/// disabling it changes nothing.
class ShaderKeywordSet
{
public:
    void Enable(ShaderKeyword keyword)
    {
        if (IsInRange(keyword))
            m_Bits[keyword >> 5] |= 1u << (keyword & 31);
    }
    void Disable(ShaderKeyword keyword)
    {
        if (IsInRange(keyword))
            m_Bits[keyword >> 5] &= ~(1u << (keyword & 31));
    }
    bool IsEnabled(ShaderKeyword keyword) const
    {
        return IsInRange(keyword) && (m_Bits[keyword >> 5] & (1u << (keyword & 31))) != 0;
    }
    void Reset() { m_Bits[0] = m_Bits[1] = 0; }
    bool IsEmpty() const { return (m_Bits[0] | m_Bits[1]) == 0; }

    /// Word 0 holds keywords 0-31, word 1 keywords 32-63.
    uint32_t GetWord(int word) const { return m_Bits[word]; }
    uint64_t GetMask() const { return uint64_t(m_Bits[0]) | (uint64_t(m_Bits[1]) << 32); }
    void SetMask(uint64_t mask)
    {
        m_Bits[0] = uint32_t(mask);
        m_Bits[1] = uint32_t(mask >> 32);
    }

    ShaderKeywordSet& operator|=(const ShaderKeywordSet& other)
    {
        m_Bits[0] |= other.m_Bits[0];
        m_Bits[1] |= other.m_Bits[1];
        return *this;
    }
    friend bool operator==(const ShaderKeywordSet& a, const ShaderKeywordSet& b)
    {
        return a.m_Bits[0] == b.m_Bits[0] && a.m_Bits[1] == b.m_Bits[1];
    }

private:
    static bool IsInRange(ShaderKeyword keyword) { return keyword >= 0 && keyword < kMaxShaderKeywords; }
    uint32_t m_Bits[2] = {0, 0};
};

/// The process-wide keyword table: name (case-sensitive, byte-wise) to
/// index, dense in order of first registration, never shrinking.
struct ShaderKeywordMap
{
    /// The index of a keyword, registering it when new; kShaderKeywordNone
    /// when 64 keywords are registered and the name is not among them.
    static ShaderKeyword Create(const char* name);
    /// True, with outKeyword set, when the name is registered; registers
    /// nothing.
    static bool Find(const char* name, ShaderKeyword& outKeyword);
    /// The name of a registered keyword; empty for any other value.
    static std::string GetName(ShaderKeyword keyword);
    /// How many keywords are registered (19 once created).
    static int GetCount();
    /// Creates the table with the 19 built-in keywords (if it does not exist).
    static void Init();
    /// Destroys the table; the next use creates it again.
    static void Cleanup();
};

/// The current drawing situation's keywords (main thread).
ShaderKeywordSet& GlobalShaderKeywords();

/// What scripts call Shader.EnableKeyword / DisableKeyword: the keyword is
/// registered when new (so disabling an unknown name registers it), then its
/// bit in GlobalShaderKeywords is set or cleared.
void EnableGlobalShaderKeyword(const char* name);
void DisableGlobalShaderKeyword(const char* name);
