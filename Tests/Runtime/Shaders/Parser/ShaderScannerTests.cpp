/*
 * Tests the scanner without the grammar: ScanAll turns a text into tokens, error records and a
 * final state, and Describe writes the tokens as one string to compare. What a word means depends
 * on the current state, which keywords themselves change, so many cases choose a start state or
 * check the one left at the end. Tables drive the tests for tokens, line counting and directives.
 * The last tests go through the keyword tables and check them against what the scanner returns, so
 * rows and scanner have to change together.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "Runtime/Shaders/Parser/ShaderKeywordTables.h"
#include "Runtime/Shaders/Parser/ShaderParserMessages.h"
#include "Tests/Runtime/Shaders/Parser/ScanTestSupport.h"

namespace
{
// start is the state the scan begins in, which lets a case enter a block without the text that
// leads there. tokens is the expected output of Describe.
struct TokenCase
{
    const char* name;
    ShaderLexState start;
    const char* text;
    const char* tokens;
};

// Describe puts a keyword's value after an equals sign and the text of names, strings and numbers
// in parentheses. Argument states last for one argument: in ZTest Off Less Less, Off leaves the
// comparison state in place, the first Less ends it, and the second is a plain identifier. A
// two-word source needs exactly one space, so Previous Alpha is source 4, but with two spaces it
// falls apart into source 0 and an identifier. Openers without an end, such as a lone bracket or
// quote, come back as single characters.
const TokenCase kTokenCases[] = {
    {"keywords ignore case", ShaderLexState::Default, "CULL off cull OFF Cull Off", "Cull Off Cull Off Cull Off"},
    {"a keyword with more letters is an identifier", ShaderLexState::Default, "Culled Cullx Cull_",
     "Identifier(Culled) Identifier(Cullx) Identifier(Cull_)"},
    {"mask 0", ShaderLexState::Default, "ColorMask 0", "ColorMask ColorMaskBits=0"},
    {"mask RGB", ShaderLexState::Default, "ColorMask RGB", "ColorMask ColorMaskBits=14"},
    {"mask A", ShaderLexState::Default, "ColorMask A", "ColorMask ColorMaskBits=1"},
    {"mask in lower case, then the general keywords again", ShaderLexState::Default, "ColorMask rgba Cull",
     "ColorMask ColorMaskBits=15 Cull"},
    {"a number longer than the mask word", ShaderLexState::ColorMaskArg, "0.5", "Number(0.5)"},
    {"source alpha with one space", ShaderLexState::TextureBlock, "Previous Alpha", "CombinerSource=4"},
    {"source alpha with two spaces", ShaderLexState::TextureBlock, "Previous  Alpha",
     "CombinerSource=0 Identifier(Alpha)"},
    {"all two-word sources", ShaderLexState::TextureBlock, "texture alpha CONSTANT ALPHA primary Alpha",
     "CombinerSource=5 CombinerSource=6 CombinerSource=7"},
    {"bracket name with its punctuation", ShaderLexState::Default, "[_A (B), C.d]", "BracketName(_A (B), C.d)"},
    {"a bracketed number is three tokens", ShaderLexState::Default, "[0]", "'[' Number(0) ']'"},
    {"an unclosed bracket", ShaderLexState::Default, "[_A x", "'[' Identifier(_A) Identifier(x)"},
    {"numbers", ShaderLexState::Default, "-0.5 .25 3. 12", "Number(-0.5) Number(0.25) Number(3) Number(12)"},
    {"no exponent", ShaderLexState::Default, "1e3", "Number(1) Identifier(e3)"},
    {"a lone minus and point", ShaderLexState::Default, "- . -.", "'-' '.' '-' '.'"},
    {"2D and 3D beat the number", ShaderLexState::Default, "2D 3d 2", "TextureDimension=2 TextureDimension=3 Number(2)"},
    {"directive look-alikes are identifiers", ShaderLexState::Default, "#lines #pragma",
     "Identifier(#lines) Identifier(#pragma)"},
    {"strings keep their line breaks", ShaderLexState::Default, "\"a\nb\"", "String(a\nb)"},
    {"an unterminated quote is a character", ShaderLexState::Default, "\"abc", "'\"' Identifier(abc)"},
    {"comments nest", ShaderLexState::Default, "a /* b /* c */ d */ e", "Identifier(a) Identifier(e)"},
    {"line comments", ShaderLexState::Default, "a // b c\nd", "Identifier(a) Identifier(d)"},
    {"comparison after Off in ZTest", ShaderLexState::Default, "ZTest Off Less Less",
     "ZTest Off CompareFunction=2 Identifier(Less)"},
    {"general keywords are identifiers in a texture block", ShaderLexState::TextureBlock, "Cull Combine One",
     "Identifier(Cull) Combine TexOne"},
    {"bind leaves the texture block alone", ShaderLexState::TextureBlock, "Bind Vertex",
     "Bind Identifier(Vertex)"},
    {"Color names a channel after Bind", ShaderLexState::Default, "Bind Color Color",
     "Bind VertexChannel=2 Color"},
    {"stencil comparisons keep the stencil block", ShaderLexState::StencilBlock, "Comp Less Pass Zero }",
     "Comp CompareFunction=2 StencilPass StencilOperation=1 '}'"},
    {"fog block keywords", ShaderLexState::FogBlock, "Mode Off Exp2 Exp Global Color Range",
     "Mode FogMode=0 FogMode=3 FogMode=2 FogMode=-1 Color Range"},
    {"texgen enters the texture block", ShaderLexState::TextureBlock, "TexGen CubeReflect Combine",
     "TexGen TexGenMode=4 Combine"},
};

TEST(ShaderScanner, TokenTable)
{
    for (const TokenCase& c : kTokenCases)
    {
        SCOPED_TRACE(c.name);
        const ScanResult result = ScanAll(c.text, c.start);
        EXPECT_EQ(Describe(result.tokens), c.tokens);
        // Odd characters are passed on as tokens and record nothing here; rejecting them is left
        // to the grammar.
        EXPECT_TRUE(result.errors.IsEmpty());
    }
}

TEST(ShaderScanner, NulBytesAreTokensTheGrammarRejects)
{
    // The length is given because a string built from the pointer alone would stop at the NUL and
    // lose the b.
    const ScanResult result = ScanAll(std::string("a\0b", 3));
    EXPECT_EQ(Describe(result.tokens), "Identifier(a) NUL Identifier(b)");
}

// Only the line of the last token is compared, so each text ends with the token that matters.
struct LineCase
{
    const char* name;
    const char* text;
    int lineOfLastToken;
};

const LineCase kLineCases[] = {
    {"LF", "a\nb\nc", 3},
    {"CR LF and LF CR are one break each", "a\r\nb\n\rc", 3},
    {"CR CR is two", "a\r\rc", 3},
    {"a string over three lines", "\"x\ny\nz\" c", 3},
    {"#line sets the next line", "#line 40\nc", 40},
    {"#LINE is the directive too", "#LINE 7\nc", 7},
    {"#line skips blanks among its digits", "#line 1 2\nc", 12},
    {"#line without digits", "#line\nc", 0},
    {"a block comment counts its line feeds", "/* \n\n */ c", 3},
    {"CR LF in a block comment is one line", "/* \r\n */ c", 2},
    {"ColorMaterial skips without counting", "ColorMaterial\n\nx\nEmission\nc", 2},
};

TEST(ShaderScanner, LineCounting)
{
    for (const LineCase& c : kLineCases)
    {
        SCOPED_TRACE(c.name);
        const ScanResult result = ScanAll(c.text);
        // back() on an empty vector is undefined behaviour, so the test has to stop here if
        // nothing was scanned.
        ASSERT_FALSE(result.tokens.empty());
        EXPECT_EQ(result.tokens.back().line, c.lineOfLastToken);
        EXPECT_TRUE(result.errors.IsEmpty());
    }
}

TEST(ShaderScanner, ColorMaterialArgumentSkipsEverythingElse)
{
    // Until a mode word appears, everything is dropped, even braces and keywords such as the first
    // Cull. The mode ends that state, so the second Cull is a keyword again.
    const ScanResult result = ScanAll("ColorMaterial { } Cull\n AmbientAndDiffuse Cull");
    EXPECT_EQ(Describe(result.tokens), "ColorMaterial ColorMaterialMode=2 Cull");
    // The skipped text held a line break, yet the line is still 1.
    EXPECT_EQ(result.tokens.back().line, 1);
}

TEST(ShaderScanner, LineDirectiveSaturates)
{
    // Far more digits than a 32-bit counter holds: the line stays at its top,
    // and later line breaks do not wrap it. The directive takes 255 digits
    // and the character after them; the rest is a number.
    const std::string digits(300, '9');
    const ScanResult result = ScanAll("#line " + digits + "\na\nb");
    // 300 digits less the 256 characters taken leave 44 nines, about 1e44. That is beyond the
    // range of a float and reads as infinity.
    EXPECT_EQ(Describe(result.tokens), "Number(inf) Identifier(a) Identifier(b)");
    for (const ScannedToken& token : result.tokens)
        EXPECT_EQ(token.line, INT32_MAX);
    EXPECT_TRUE(result.errors.IsEmpty());

    // The largest int is accepted as it is, so clamping begins only above it.
    const ScanResult exact = ScanAll("#line 2147483647\na");
    EXPECT_EQ(exact.tokens[0].line, INT32_MAX);
}

// tokens shows whether scanning went on after the directive or stopped there. line and warning
// belong to the one record expected.
struct ErrorCase
{
    const char* name;
    std::string text;
    const char* tokens;
    const char* message;
    int line;
    bool warning;
};

TEST(ShaderScanner, DirectivesAndUnfinishedInput)
{
    const ErrorCase cases[] = {
        {"#warning adds a warning and goes on", "a\n#warning watch out\nb", "Identifier(a) Identifier(b)",
         "watch out", 2, true},
        {"#error adds an error and goes on", "#error broken here\nb", "Identifier(b)", "broken here", 1, false},
        {"#error and a line break", "a #error\nb", "Identifier(a)", "Parse error: #error not terminated", 1, false},
        {"#warning at the end", "#warning  ", "", "Parse error: #warning not terminated", 1, false},
        {"#warning text without a line break", "#warning text", "", "Parse error: #warning not terminated", 1,
         false},
        {"#line at the end", "a\n#line 5", "Identifier(a)", "Parse error: EOF in #LINE directive", 2, false},
        {"unclosed comment", "a /* b\n /* */ ", "Identifier(a)",
         "Parse error: Block comment not closed (EOF in comment)", 2, false},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ScanResult result = ScanAll(c.text);
        EXPECT_EQ(Describe(result.tokens), c.tokens);
        // Exactly one record, so a directive cannot add a second message of its own; the next line
        // also needs the list not to be empty.
        ASSERT_EQ(result.errors.Size(), 1u);
        const ShaderErrorRecord& record = *result.errors.GetRecords().begin();
        EXPECT_EQ(record.message, c.message);
        EXPECT_EQ(record.line, c.line);
        EXPECT_EQ(record.warning, c.warning ? 1 : 0);
    }
}

TEST(ShaderScanner, TexturePropertyWithoutBracesStaysInTextureBlock)
{
    // Without braces nothing ends the texture block that the property opened, so the rest of the
    // text is scanned with that block's keywords, and Color is not one of them.
    const ScanResult bare = ScanAll("_T (\"t\", 2D) = \"white\" _C (\"c\", Color)");
    EXPECT_EQ(bare.tokens.back().kind, ')');
    // The second token from the end is the type word, just before the closing parenthesis.
    EXPECT_EQ(Describe({bare.tokens[bare.tokens.size() - 2]}), "Identifier(Color)");
    EXPECT_EQ(bare.finalState, ShaderLexState::TextureBlock);

    // An empty pair of braces is enough to return to the default state, where Color is a keyword
    // again.
    const ScanResult braced = ScanAll("_T (\"t\", 2D) = \"white\" {} _C (\"c\", Color)");
    EXPECT_EQ(Describe({braced.tokens[braced.tokens.size() - 2]}), "Color");
    EXPECT_EQ(braced.finalState, ShaderLexState::Default);
}

TEST(ShaderScanner, InputThatCannotBeCopiedIsAParseError)
{
    StackAllocator strings(1024, "ALLOC_TEMP_STRINGS");
    ShaderErrorList errors;
    const char text[] = "Shader";
    // The length is the caller's claim; no copy of that size is attempted.
    ShaderScanner scanner(text, ShaderScanner::kMaxTextLength + 1, strings, errors);
    ShaderTokenValue value;
    // The very first call reports the end of input, so a caller that only reads tokens sees an
    // empty text. The reason is found in the error list alone.
    EXPECT_EQ(scanner.Next(value), kTokEnd);
    ASSERT_EQ(errors.Size(), 1u);
    EXPECT_EQ(errors.GetRecords().begin()->message, "Parse error: input buffer could not be created");
}

// --- The keyword tables ----------------------------------------------------------------

std::string Upper(std::string s)
{
    // The cast to unsigned char below is needed because toupper is undefined for negative values,
    // which a plain char can have.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Goes through each state, each table of that state and each row, in three spellings. A row passes
// if scanning its word gives its token and value and leaves the scanner in the state the row asks
// for.
TEST(ShaderKeywordTables, EveryRowScansToItsTokenInEveryCase)
{
    for (int s = 0; s < int(ShaderLexState::Count); ++s)
    {
        const ShaderLexState state = ShaderLexState(s);
        for (ShaderKeywordTable table : GetShaderStateTables(state))
            for (const ShaderKeywordRow& row : GetShaderKeywordTable(table))
                for (const std::string& spelling : {std::string(row.text), Upper(row.text), Lower(row.text)})
                {
                    // Looks up the row's own text, not the changed spelling. A state searches its
                    // tables in order, so the row found may belong to an earlier table and hide
                    // this one.
                    const ShaderKeywordRow* found = FindShaderKeyword(state, row.text, std::strlen(row.text));
                    ASSERT_NE(found, nullptr);
                    if (found != &row)
                        continue;  // an earlier table of the state spells it
                    SCOPED_TRACE(std::string(ShaderLexStateName(state)) + " " + spelling);
                    // The blank ends the word and must not produce a token itself, hence the
                    // single token expected.
                    const ScanResult result = ScanAll(spelling + " ", state);
                    ASSERT_EQ(result.tokens.size(), 1u);
                    EXPECT_EQ(result.tokens[0].kind, row.token);
                    EXPECT_EQ(result.tokens[0].integer, row.value);
                    // A negative nextState means that the keyword leaves the state as it is.
                    const ShaderLexState expected = row.nextState < 0 ? state : ShaderLexState(row.nextState);
                    EXPECT_EQ(result.finalState, expected);
                }
    }
}

// Collects the values in table order without sorting or removing repeats, so the tests below fix
// the order of the rows as well as their values.
std::vector<int> ValuesOf(ShaderKeywordTable table, int token)
{
    std::vector<int> values;
    for (const ShaderKeywordRow& row : GetShaderKeywordTable(table))
        if (row.token == token)
            values.push_back(row.value);
    return values;
}

TEST(ShaderKeywordTables, EnumeratedValues)
{
    // The 21 blend operations must be numbered 0 to 20 in the order of their rows.
    std::vector<int> operations(21);
    for (int i = 0; i < 21; ++i)
        operations[size_t(i)] = i;
    EXPECT_EQ(ValuesOf(ShaderKeywordTable::General, kTokBlendOperation), operations);
    // The factors run from 0 to 10. The four rows after them are further spellings that share the
    // values 1 and 0.
    EXPECT_EQ(ValuesOf(ShaderKeywordTable::General, kTokBlendFactor),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 1, 0, 0}));
    EXPECT_EQ(ValuesOf(ShaderKeywordTable::Fog, kTokFogMode), (std::vector<int>{0, 1, 2, 3, -1}));
    EXPECT_EQ(ValuesOf(ShaderKeywordTable::Stencil, kTokStencilOperation),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ValuesOf(ShaderKeywordTable::TexGenModes, kTokTexGenMode), (std::vector<int>{1, 2, 3, 4, 5}));

    // Attr0 to Attr15 are 13 to 28, by name.
    for (int i = 0; i < 16; ++i)
    {
        const std::string name = "attr" + std::to_string(i);
        const ShaderKeywordRow* row = FindShaderKeyword(ShaderLexState::BindArg, name.c_str(), name.size());
        // The row is dereferenced next, so a missing name has to stop the test here.
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->value, 13 + i);
    }
    for (int i = 1; i < 8; ++i)
    {
        const std::string name = "TEXCOORD" + std::to_string(i);
        // TexCoord1 to TexCoord7 are 6 to 12, the same target numbers the channel binding tests of
        // the parser expect.
        EXPECT_EQ(FindShaderKeyword(ShaderLexState::BindArg, name.c_str(), name.size())->value, 5 + i);
    }
    // Which keywords a state does not know.
    EXPECT_EQ(FindShaderKeyword(ShaderLexState::BindArg, "Color", 5)->token, kTokVertexChannel);
    // An argument state knows only its own words, so even a command found in other states gives
    // null here.
    EXPECT_EQ(FindShaderKeyword(ShaderLexState::CompareArg, "SetTexture", 10), nullptr);
    EXPECT_EQ(FindShaderKeyword(ShaderLexState::TextureBlock, "Cull", 4), nullptr);
    EXPECT_EQ(FindShaderKeyword(ShaderLexState::ColorMaterialArg, "Cull", 4), nullptr);
}
}  // namespace
