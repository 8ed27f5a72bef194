/*
 * Checks how shader keyword names are turned into indices and how sets of those indices are kept
 * as bits in two 32-bit words. Names are registered in one table for the whole process, which
 * hands out the next free index until 64 are taken, and the global enable and disable calls go
 * through that table before they touch the global set. Because both are shared state, the fixture
 * resets them around each test, so the first new name gets index 19 again. The last test has no
 * fixture and clears the table itself while checking registration from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Each test starts from the built-in table and an empty global set.
class ShaderKeywords : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Table and global set are cleared together because a bit means something only through the
    // table: bit 19 left over from one test would stand for another name in the next.
    static void Reset()
    {
        ShaderKeywordMap::Cleanup();
        GlobalShaderKeywords().Reset();
    }
};
}  // namespace

TEST_F(ShaderKeywords, BuiltinsSitAtTheirIndices)
{
    const char* builtins[] = {
        "SPOT",           "DIRECTIONAL",   "DIRECTIONAL_COOKIE", "POINT",          "POINT_COOKIE",
        "SHADOWS_OFF",    "SHADOWS_DEPTH", "SHADOWS_SCREEN",     "SHADOWS_CUBE",   "SHADOWS_SOFT",
        "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE", "LIGHTMAP_OFF", "LIGHTMAP_ON",  "DIRLIGHTMAP_OFF",
        "DIRLIGHTMAP_ON", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON",  "HDR_LIGHT_PREPASS_ON",
    };
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 19);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ(ShaderKeywordMap::Create(builtins[i]), i) << builtins[i];
        EXPECT_EQ(ShaderKeywordMap::GetName(i), builtins[i]);
    }
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 19) << "looking a built-in up registers nothing";
    EXPECT_EQ(kKeywordHDRLightPrepassOn, 18);
}

TEST_F(ShaderKeywords, NamesAreCaseSensitiveAndDense)
{
    // Case matters, so \"spot\" is a new name beside the built-in SPOT and takes 19, the first
    // index after 0 to 18.
    EXPECT_EQ(ShaderKeywordMap::Create("spot"), 19);
    EXPECT_EQ(ShaderKeywordMap::Create("FOG_LINEAR"), 20);
    EXPECT_EQ(ShaderKeywordMap::Create("spot"), 19);
    ShaderKeyword found = -1;
    // Unlike Create, Find registers nothing on a miss. The empty name at index 21 below shows that
    // the table still ends at 20.
    EXPECT_FALSE(ShaderKeywordMap::Find("Spot", found));
    EXPECT_TRUE(ShaderKeywordMap::Find("FOG_LINEAR", found));
    EXPECT_EQ(found, 20);
    EXPECT_EQ(ShaderKeywordMap::GetName(20), "FOG_LINEAR");
    EXPECT_EQ(ShaderKeywordMap::GetName(21), "");
    EXPECT_EQ(ShaderKeywordMap::GetName(-1), "");
}

TEST_F(ShaderKeywords, AFullTableAnswersNoneAndSetsNoBit)
{
    // The loop fills indices 19 to 63, and each name carries the index it must receive.
    for (int i = ShaderKeywordMap::GetCount(); i < kMaxShaderKeywords; ++i)
        EXPECT_EQ(ShaderKeywordMap::Create(("KEYWORD_" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 64);

    // The answer for a full table is 64, one past the last valid bit, so a set can ignore it
    // without a special case at the caller.
    EXPECT_EQ(ShaderKeywordMap::Create("ONE_TOO_MANY"), kShaderKeywordNone);
    EXPECT_EQ(kShaderKeywordNone, 64);
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 64);
    EXPECT_EQ(ShaderKeywordMap::Create("KEYWORD_63"), 63) << "registered names still answer";

    EnableGlobalShaderKeyword("ONE_TOO_MANY");
    EXPECT_TRUE(GlobalShaderKeywords().IsEmpty());
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 64);
    EnableGlobalShaderKeyword("KEYWORD_63");
    // Index 63 is 32 + 31, hence the top bit of the second word.
    EXPECT_EQ(GlobalShaderKeywords().GetWord(1), 0x80000000u);
}

TEST_F(ShaderKeywords, SetBitsByIndex)
{
    struct Case
    {
        ShaderKeyword keyword;
        uint32_t word0, word1;
    };
    // The word is the index divided by 32 and the bit is the remainder, so 40 gives word 1, bit 8.
    // Both 64 and -1 are out of range and must change nothing.
    const Case cases[] = {
        {0, 1u, 0}, {31, 0x80000000u, 0}, {32, 0, 1u}, {40, 0, 1u << 8}, {63, 0, 0x80000000u}, {64, 0, 0}, {-1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        ShaderKeywordSet set;
        set.Enable(c.keyword);
        EXPECT_EQ(set.GetWord(0), c.word0);
        EXPECT_EQ(set.GetWord(1), c.word1);
        EXPECT_EQ(set.IsEnabled(c.keyword), c.word0 != 0 || c.word1 != 0);
        EXPECT_EQ(set.GetMask(), uint64_t(c.word0) | (uint64_t(c.word1) << 32));
        set.Disable(c.keyword);
        EXPECT_TRUE(set.IsEmpty());
    }
    ShaderKeywordSet a, b;
    a.Enable(3);
    b.Enable(40);
    a |= b;
    EXPECT_TRUE(a.IsEnabled(3));
    EXPECT_TRUE(a.IsEnabled(40));
    EXPECT_FALSE(a == b);
}

TEST_F(ShaderKeywords, ScriptOperationsRegisterUnknownNames)
{
    EnableGlobalShaderKeyword("SHADOWS_SOFT");
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(kKeywordShadowsSoft));

    // Even disabling an unknown name registers it, so it uses up one of the 64 places.
    DisableGlobalShaderKeyword("NEVER_SEEN");
    ShaderKeyword registered = -1;
    EXPECT_TRUE(ShaderKeywordMap::Find("NEVER_SEEN", registered));
    EXPECT_EQ(registered, 19);
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(registered));

    EnableGlobalShaderKeyword("NEVER_SEEN");
    // SHADOWS_SOFT has index 9 and the new name 19, so the word is 512 + 524288 = 524800.
    EXPECT_EQ(GlobalShaderKeywords().GetWord(0), (1u << kKeywordShadowsSoft) | (1u << 19));
    DisableGlobalShaderKeyword("SHADOWS_SOFT");
    EXPECT_EQ(GlobalShaderKeywords().GetWord(0), 1u << 19);
}

TEST(ShaderKeywordsStress, ThreadsRegisteringTheSameNamesAgree)
{
    ShaderKeywordMap::Cleanup();
    constexpr int kThreads = 4;
    constexpr int kNames = 40;  // 19 + 40 fits in the table
    // All slots exist before the threads start and each thread writes only to its own row, so the
    // table is the only thing they compete for.
    std::vector<std::vector<ShaderKeyword>> keywords(kThreads, std::vector<ShaderKeyword>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &keywords] {
            for (int i = 0; i < kNames; ++i)
            {
                // Even threads count up and odd ones down, so names are met in opposite orders.
                // The index a name gets may vary between runs; only agreement between threads is
                // required.
                const int n = (t % 2 == 0) ? i : kNames - 1 - i;
                keywords[size_t(t)][size_t(n)] = ShaderKeywordMap::Create(("STRESS_" + std::to_string(n)).c_str());
                ShaderKeywordMap::GetName(keywords[size_t(t)][size_t(n)]);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(keywords[size_t(t)], keywords[0]);
    // Four threads asked for each name, yet the count grows by 40 to 59, so no name was registered
    // twice.
    EXPECT_EQ(ShaderKeywordMap::GetCount(), 19 + kNames);
    ShaderKeywordMap::Cleanup();
}
