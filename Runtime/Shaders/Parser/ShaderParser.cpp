// The grammar, parsed top-down with one token of look-ahead. Every rule
// decides on the next token alone and reports the first token that cannot
// continue the text read so far, so it accepts and rejects exactly what an
// LALR(1) parser of the same grammar does, at the same token.
//
// Sections: parser state and tokens; the shader and its contents;
// properties; commands; passes and texture stages; programs; the entry.
#include "Runtime/Shaders/Parser/ShaderParser.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParserMessages.h"
#include "Runtime/Shaders/Parser/ShaderScanner.h"
#include "Runtime/Shaders/ShaderKeywords.h"

using namespace Pennaform;

namespace
{
// The parse stack starts at 200 entries and may double up to this many.
constexpr size_t kMaxStackEntries = 10000;
// Entries an open Category holds on the stack (the content list before it,
// the keyword, the brace, the pushed state and its command list), and the
// shader's own. Nothing else nests without bound.
constexpr size_t kCategoryStackEntries = 5;
constexpr size_t kShaderStackEntries = 6;

// Held for a whole ParseShaderText call, so parses run one at a time. It is not recursive: a parse
// must not start another on the same thread.
std::mutex s_ParseMutex;

// Changes ASCII letters only and turns a null pointer into an empty string.
std::string UpperCase(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

/// VERTEX 0, NORMAL 1, COLOR 2, TEXCOORD 3, TEXCOORD1 4, TANGENT 5; -1 else.
int SourceChannelNumber(const std::string& name)
{
    static const char* const kNames[] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
    // Folding first makes the match ignore case, so "texcoord1" gives 4. The position in kNames is
    // the channel number, so its order is fixed.
    const std::string upper = UpperCase(name.c_str());
    for (int i = 0; i < 6; ++i)
        if (upper == kNames[i])
            return i;
    return -1;
}

// Says whether a BindChannels pair is allowed. The Attr targets, 13 to 28, accept any source;
// otherwise VERTEX goes only to 1, NORMAL to 3, COLOR to 2, and the two texture coordinates and
// TANGENT to the texture coordinate targets 4 to 12.
bool IsValidFixedFunctionBinding(int source, int target)
{
    if (target >= 13 && target <= 28)
        return true;
    switch (source)
    {
        case 0: return target == 1;
        case 1: return target == 3;
        case 2: return target == 2;
        case 3:
        case 4:
        case 5: return target >= 4 && target <= 12;
        default: return false;
    }
}

// Decides by a marker inside the sub-program's name whether it is kept for the platform, which
// indexes kMarkers. The search is case-sensitive. The space at the end of "gles " matters: without
// it, that platform would also keep sub-programs named "glesdesktop ".
bool SubProgramSurvives(const std::string& name, int platform)
{
    static const char* const kMarkers[] = {"opengl", "d3d9", "d3d11", "ps3",   nullptr,       nullptr,
                                           "xbox360", nullptr, "gles ", "flash", "glesdesktop "};
    // Tested before the table, because its empty entry there would otherwise keep everything.
    if (platform == 5)
        return false;
    // A platform without a marker, or outside the table, keeps all sub-programs.
    if (platform < 0 || platform > 10 || !kMarkers[platform])
        return true;
    return name.find(kMarkers[platform]) != std::string::npos;
}

// The position in kTypes is the ProgramSlot value, so both orders must match. The comparison is
// case-sensitive, and an unknown type gives -1.
int ProgramSlotOf(const std::string& type)
{
    static const char* const kTypes[kProgramSlotCount] = {"vp", "fp", "gp", "hp", "dp"};
    for (int i = 0; i < kProgramSlotCount; ++i)
        if (type == kTypes[i])
            return i;
    return -1;
}

// Recursive-descent parser over the scanner's tokens. A rule returns false once an error has been
// reported, and its callers return at once, so parsing ends at the first syntax error. Render
// state lives in a stack of complete blocks: a nested scope copies the block above it, commands
// write to the top one, and a pass moves the result into the tree. Programs wait in m_Programs
// until their pass closes.
class Parser
{
public:
    Parser(ShaderScanner& scanner, ShaderErrorList& errors, int platform)
        : m_Scanner(scanner), m_Errors(errors), m_Platform(platform)
    {
    }
    ~Parser()
    {
        // A parse that stops on an error can leave a token unread, whose text still has to go back
        // to the scanner. The scanner must therefore outlive the parser.
        if (m_HaveLook)
            m_Scanner.ReleaseText(m_LookValue);
    }

    // Fills node and returns true when the whole text was accepted. On false, node may be partly
    // filled and should be discarded.
    bool ParseShader(ParserShaderNode& node);

private:
    // --- Tokens --------------------------------------------------------------------
    int Peek()
    {
        // Reads a token only when none is held, so repeated calls see the same one and the scanner
        // is at most one token ahead of the grammar.
        if (!m_HaveLook)
        {
            m_Look = m_Scanner.Next(m_LookValue);
            m_HaveLook = true;
        }
        return m_Look;
    }
    /// Consumes the look-ahead; its text (if any) is the caller's to release.
    ShaderTokenValue Take()
    {
        Peek();
        m_HaveLook = false;
        ShaderTokenValue value = m_LookValue;
        // Clearing the stored copy leaves the returned value as the only holder of the text.
        m_LookValue = ShaderTokenValue();
        return value;
    }
    // For tokens whose content does not matter or is already known; releases any text they carry.
    void Skip()
    {
        ShaderTokenValue value = Take();
        m_Scanner.ReleaseText(value);
    }
    // Returns false, so that a rule can report and fail in one statement. The offending token is
    // not consumed.
    bool SyntaxError()
    {
        m_Scanner.ReportParseError(kSyntaxError);
        return false;
    }
    // On a mismatch the token stays in the look-ahead, and the error is reported before anything
    // more is read.
    bool Expect(int token)
    {
        if (Peek() != token)
            return SyntaxError();
        Skip();
        return true;
    }
    bool ExpectText(int token, std::string& out)
    {
        if (Peek() != token)
            return SyntaxError();
        ShaderTokenValue value = Take();
        // Copied by length into the caller's string before the release, because the scanner owns
        // the buffer.
        out.assign(value.text ? value.text : "", value.textLength);
        m_Scanner.ReleaseText(value);
        return true;
    }
    bool ExpectNumber(float& out)
    {
        if (Peek() != kTokNumber)
            return SyntaxError();
        // Nothing is released here or in ExpectEnum, which relies on number and value tokens
        // carrying no text.
        out = Take().number;
        return true;
    }
    bool ExpectInt(int& out)
    {
        float number;
        if (!ExpectNumber(number))
            return false;
        // Fractions are cut toward zero, so 1.9 becomes 1, and a number too large for an int is
        // clamped instead of being an undefined conversion.
        out = SaturatingFloatToInt(number);
        return true;
    }
    bool ExpectProperty(int32_t& outId, std::string* outName = nullptr)
    {
        std::string name;
        if (!ExpectText(kTokBracketName, name))
            return false;
        // The tree keeps the interned id; the spelling is handed out only to callers that store it
        // as well.
        outId = FastPropertyName(name.c_str()).index;
        if (outName)
            *outName = std::move(name);
        return true;
    }
    bool ExpectEnum(int token, int& out)
    {
        if (Peek() != token)
            return SyntaxError();
        out = Take().integer;
        return true;
    }

    ParserStateBlock& Top() { return m_States.back(); }
    // Copies the whole block, so a nested scope starts with everything set above it and its own
    // changes vanish at PopState. This is how a command in a Category reaches the passes inside.
    void PushState()
    {
        ParserStateBlock copy = m_States.back();
        m_States.push_back(std::move(copy));
    }
    void PopState() { m_States.pop_back(); }

    // --- Shared pieces ---------------------------------------------------------------
    bool ParseValue(ParserValue& out);
    bool ParseEnumOrProperty(int token, ParserValue& out);
    bool ParseColor(ParserVector& out);
    bool ParseVector4(float out[4]);
    bool ParseFlag(ParserValue& out);
    bool ParseOnOff(bool& out);
    bool ParseTags(std::map<int, int>& tags);

    // --- Grammar ---------------------------------------------------------------------
    bool ParseProperties(ParserShaderNode& node);
    bool ParseProperty(ParserShaderNode& node);
    bool ParseTextureOptions(ParserTextureDefault& texture);
    static bool IsCommandStart(int token);
    bool ParseCommands();
    bool ParseCommand();
    bool ParseBindChannels();
    bool ParseMaterial();
    bool ParseFog();
    bool ParseStencil();
    bool ParseBlend();
    bool ParseSubShader(ParserShaderNode& node);
    bool ParsePass(ParserSubShaderNode& subShader);
    bool ParseGrabPass(ParserSubShaderNode& subShader);
    bool ParseTextureStage(std::vector<ParserTextureStage>& stages);
    bool ParseCombiner(uint32_t& outWord);
    bool ParseCombinerSource(int& outSource);
    bool ParseProgram();
    bool ParseSubProgram(ParserProgram& program);
    bool ParseSubProgramItem(ParserSubProgram& sub);

    ShaderScanner& m_Scanner;
    ShaderErrorList& m_Errors;
    // Used only to choose which sub-programs are stored.
    const int m_Platform;
    int m_Look = kTokEnd;
    ShaderTokenValue m_LookValue;
    // While this is false, m_Look and m_LookValue are stale and must not be read.
    bool m_HaveLook = false;
    // A vector, as states nest only a few deep: no reference into it is held
    // across a push.
    std::vector<ParserStateBlock> m_States;
    // Program blocks of the pass being parsed; they move into it at its end.
    std::unique_ptr<ParserProgram> m_Programs[kProgramSlotCount];
};

// --- Shared pieces -------------------------------------------------------------------

bool Parser::ParseValue(ParserValue& out)
{
    // A number or a bracketed property name; any other token is reported by ExpectProperty. A
    // reference stores 0 as its constant, and prop tells the two kinds apart.
    if (Peek() == kTokNumber)
    {
        out = ParserValue(Take().number, -1);
        return true;
    }
    int32_t id;
    if (!ExpectProperty(id))
        return false;
    out = ParserValue(0.0f, id);
    return true;
}

// Accepts a keyword of the given token kind or a property reference. The keyword's value is stored
// as a float, since the render state uses one ParserValue type for constants and references:
// LEqual becomes 4.0.
bool Parser::ParseEnumOrProperty(int token, ParserValue& out)
{
    if (Peek() == token)
    {
        out = ParserValue(float(Take().integer), -1);
        return true;
    }
    int32_t id;
    if (!ExpectProperty(id))
        return false;
    out = ParserValue(0.0f, id);
    return true;
}

// Reads a property reference for the whole colour, or three or four components that may each be a
// number or a reference. The result is built in a fresh vector and assigned at the end, so a
// constant colour also clears a whole-vector reference inherited from an outer block, such as the
// root's fog colour. On failure out is unchanged.
bool Parser::ParseColor(ParserVector& out)
{
    if (Peek() == kTokBracketName)
    {
        ParserVector vector;
        if (!ExpectProperty(vector.prop, &vector.name))
            return false;
        out = std::move(vector);
        return true;
    }
    ParserVector vector;
    if (!Expect('(') || !ParseValue(vector.comps[0]) || !Expect(',') || !ParseValue(vector.comps[1]) ||
        !Expect(',') || !ParseValue(vector.comps[2]))
        return false;
    if (Peek() == ',')
    {
        Skip();
        if (!ParseValue(vector.comps[3]))
            return false;
    }
    else
        vector.comps[3] = 1.0f;
    if (!Expect(')'))
        return false;
    out = std::move(vector);
    return true;
}

// Used for property defaults, which have to be plain numbers: a bracketed name is a syntax error
// here. Three components get 1 as the fourth. Unlike ParseColor it writes straight into out, which
// may be partly changed on failure.
bool Parser::ParseVector4(float out[4])
{
    if (!Expect('(') || !ExpectNumber(out[0]) || !Expect(',') || !ExpectNumber(out[1]) || !Expect(',') ||
        !ExpectNumber(out[2]))
        return false;
    out[3] = 1.0f;
    if (Peek() == ',')
    {
        Skip();
        if (!ExpectNumber(out[3]))
            return false;
    }
    return Expect(')');
}

// Stores On as 1 and Off as 0, and also takes a property reference, so the flag can be decided
// when the pass is applied.
bool Parser::ParseFlag(ParserValue& out)
{
    switch (Peek())
    {
        case kTokOn: Skip(); out = ParserValue(1.0f); return true;
        case kTokOff: Skip(); out = ParserValue(0.0f); return true;
        default:
        {
            int32_t id;
            if (!ExpectProperty(id))
                return false;
            out = ParserValue(0.0f, id);
            return true;
        }
    }
}

// For settings held as a plain bool, which cannot store a property reference; a bracketed name is
// therefore an error.
bool Parser::ParseOnOff(bool& out)
{
    if (Peek() != kTokOn && Peek() != kTokOff)
        return SyntaxError();
    out = Peek() == kTokOn;
    Skip();
    return true;
}

bool Parser::ParseTags(std::map<int, int>& tags)
{
    if (!Expect('{'))
        return false;
    while (Peek() != '}')
    {
        // Key and value must be of the same kind, both quoted or both bare words; a mixed pair is
        // a syntax error.
        const int kind = Peek();
        if (kind != kTokIdentifier && kind != kTokString)
            return SyntaxError();
        std::string key, value;
        if (!ExpectText(kind, key) || !Expect('=') || !ExpectText(kind, value))
            return false;
        // Assignment makes the last value win, both for a key repeated in the block and for one
        // inherited from an outer scope. Other inherited tags stay.
        tags[GetShaderTagID(key.c_str())] = GetShaderTagID(value.c_str());
    }
    Skip();
    return true;
}

// --- The shader and its contents ----------------------------------------------------

bool Parser::ParseShader(ParserShaderNode& node)
{
    m_States.clear();
    m_States.reserve(8);
    // The root block stays on the stack for the whole parse, so Top is valid in every rule. Only
    // blocks pushed by a scope are popped.
    m_States.push_back(ParserStateBlock::MakeRoot());
    if (!Expect(kTokShader) || !ExpectText(kTokString, node.name) || !Expect('{'))
        return false;
    // Properties are optional but can stand only here, before all other contents; later the loop
    // below rejects the keyword.
    if (Peek() == kTokProperties && !ParseProperties(node))
        return false;

    // Categories nest without bound, so they are followed here with a
    // counter instead of recursion; each holds stack entries as an LALR
    // parser's would, and the stack has a limit.
    size_t openCategories = 0;
    size_t stackEntries = kShaderStackEntries;
    // Contents may come in any order and repeat. The same loop serves the inside of a Category, so
    // Fallback, Dependency and CustomEditor are accepted there too and still apply to the whole
    // shader.
    for (;;)
    {
        switch (Peek())
        {
            case kTokCategory:
                // With 6 entries for the shader and 5 for each Category, 1998 can be open at once
                // (9996 entries); opening one more would need 10001 and is refused.
                if (stackEntries + kCategoryStackEntries > kMaxStackEntries)
                {
                    m_Scanner.ReportParseError(kMemoryExhausted);
                    return false;
                }
                Skip();
                if (!Expect('{'))
                    return false;
                stackEntries += kCategoryStackEntries;
                ++openCategories;
                PushState();
                // Commands are read only directly after the brace. Once a sub-shader or inner
                // Category has followed, a further command at this level is a syntax error.
                if (!ParseCommands())
                    return false;
                break;
            case kTokSubShader:
                if (!ParseSubShader(node))
                    return false;
                break;
            case kTokFallback:
                Skip();
                // Off sets the flag only and does not clear a fallback name read earlier.
                if (Peek() == kTokOff)
                {
                    Skip();
                    node.fallbackOff = true;
                    break;
                }
                if (!ExpectText(kTokString, node.fallback))
                    return false;
                // A number after the name is accepted by the grammar and thrown away.
                if (Peek() == ',')
                {
                    Skip();
                    float ignored;
                    if (!ExpectNumber(ignored))
                        return false;
                }
                break;
            case kTokDependency:
            {
                Skip();
                std::pair<std::string, std::string> dependency;
                if (!ExpectText(kTokString, dependency.first) || !Expect('=') ||
                    !ExpectText(kTokString, dependency.second))
                    return false;
                node.dependencies.push_back(std::move(dependency));
                break;
            }
            case kTokCustomEditor:
                Skip();
                if (!ExpectText(kTokString, node.customEditor))
                    return false;
                break;
            case '}':
                Skip();
                // With no Category open this brace ends the shader, and nothing but the end of the
                // text may follow. Otherwise it closes the innermost Category and drops the state
                // that was pushed for it.
                if (openCategories == 0)
                    return Expect(kTokEnd);
                --openCategories;
                stackEntries -= kCategoryStackEntries;
                PopState();
                break;
            default: return SyntaxError();
        }
    }
}

// --- Properties ----------------------------------------------------------------------

bool Parser::ParseProperties(ParserShaderNode& node)
{
    Skip();
    if (!Expect('{'))
        return false;
    // An empty block is valid. Properties are appended in the order written.
    while (Peek() != '}')
        if (!ParseProperty(node))
            return false;
    Skip();
    return true;
}

// Parses one line such as [HideInInspector] _Gloss ("Gloss", Range(0, 2)) = 1. Leading attributes
// come first; the type word then decides the form of the default. The definition joins the tree
// only after the whole line was accepted.
bool Parser::ParseProperty(ParserShaderNode& node)
{
    ParserPropertyDef def;
    while (Peek() == kTokBracketName)
    {
        std::string attribute;
        // The result can be ignored, since the loop condition has already checked the token.
        ExpectText(kTokBracketName, attribute);
        // The two known attributes, in any letter case, become flags; other names are kept as text
        // in their order.
        if (StrICmp(attribute.c_str(), "HideInInspector") == 0)
            def.flags |= ParserPropertyDef::kHideInInspector;
        else if (StrICmp(attribute.c_str(), "PerRendererData") == 0)
            def.flags |= ParserPropertyDef::kPerRendererData;
        else
            def.attributes.push_back(std::move(attribute));
    }
    if (!ExpectText(kTokIdentifier, def.name) || !Expect('(') || !ExpectText(kTokString, def.description) ||
        !Expect(','))
        return false;
    switch (Peek())
    {
        case kTokColor:
        case kTokVector:
            def.type = Peek() == kTokColor ? ParserPropertyDef::kColor : ParserPropertyDef::kVector;
            Skip();
            if (!Expect(')') || !Expect('=') || !ParseVector4(def.defaultValue))
                return false;
            break;
        case kTokFloat:
            Skip();
            if (!Expect(')') || !Expect('='))
                return false;
            // A Float or Int whose default is in parentheses becomes a vector property: = (1, 2,
            // 3) stores type kVector with 1, 2, 3, 1.
            if (Peek() == '(')
            {
                def.type = ParserPropertyDef::kVector;
                if (!ParseVector4(def.defaultValue))
                    return false;
            }
            else
            {
                def.type = ParserPropertyDef::kFloat;
                if (!ExpectNumber(def.defaultValue[0]))
                    return false;
            }
            break;
        case kTokRange:
            def.type = ParserPropertyDef::kRange;
            Skip();
            // The limits go to elements 1 and 2 and the default to element 0, so Range(0, 2) with
            // default 1 is stored as 1, 0, 2. The first closing parenthesis ends the range, the
            // second the property's declaration. The default is not checked against the limits.
            if (!Expect('(') || !ExpectNumber(def.defaultValue[1]) || !Expect(',') ||
                !ExpectNumber(def.defaultValue[2]) || !Expect(')') || !Expect(')') || !Expect('=') ||
                !ExpectNumber(def.defaultValue[0]))
                return false;
            break;
        case kTokTextureDimension:
            def.type = ParserPropertyDef::kTexture;
            def.texture.dimension = Take().integer;
            if (!Expect(')') || !Expect('=') || !ExpectText(kTokString, def.texture.name))
                return false;
            if (Peek() == '{' && !ParseTextureOptions(def.texture))
                return false;
            break;
        default: return SyntaxError();
    }
    node.properties.push_back(std::move(def));
    return true;
}

// Reads the optional block after a texture's default name. Items may come in any order, the last
// of a kind wins, and a dimension given here replaces the one in the declaration. LightmapMode is
// accepted and has no effect.
bool Parser::ParseTextureOptions(ParserTextureDefault& texture)
{
    Skip();
    for (;;)
    {
        switch (Peek())
        {
            case '}': Skip(); return true;
            case kTokTextureDimension: texture.dimension = Take().integer; break;
            case kTokTexGen:
                Skip();
                if (!ExpectEnum(kTokTexGenMode, texture.texGen))
                    return false;
                break;
            case kTokMatrix:
                Skip();
                if (!ExpectText(kTokBracketName, texture.matrixName))
                    return false;
                break;
            case kTokLightmapMode: Skip(); break;
            default: return SyntaxError();
        }
    }
}

// --- Commands ------------------------------------------------------------------------

bool Parser::IsCommandStart(int token)
{
    // This list must agree with the cases in ParseCommand. A command missing here would end the
    // command list early, and the caller would report it as unexpected; one listed only here would
    // be rejected there.
    switch (token)
    {
        case kTokLOD:
        case kTokName:
        case kTokTags:
        case kTokBindChannels:
        case kTokMaterial:
        case kTokFog:
        case kTokStencil:
        case kTokColor:
        case kTokLighting:
        case kTokSeparateSpecular:
        case kTokAlphaToMask:
        case kTokZWrite:
        case kTokZTest:
        case kTokAlphaTest:
        case kTokCull:
        case kTokColorMask:
        case kTokColorMaterial:
        case kTokBlend:
        case kTokBlendOp:
        case kTokOffset:
        case kTokProgram: return true;
        default: return false;
    }
}

// Stops without an error at the first token that starts no command; whether that token may follow
// is for the caller to decide.
bool Parser::ParseCommands()
{
    while (IsCommandStart(Peek()))
        if (!ParseCommand())
            return false;
    return true;
}

// Runs one command against the top state block. The reference to that block stays valid
// throughout, because no command pushes or pops a state. A repeated command overwrites the earlier
// value, except that tags and channel bindings are merged.
bool Parser::ParseCommand()
{
    ParserStateBlock& top = Top();
    const int command = Peek();
    // Handled before the common Skip, since ParseProgram consumes the keyword itself.
    if (command == kTokProgram)
        return ParseProgram();
    Skip();
    switch (command)
    {
        case kTokLOD: return ExpectInt(top.lod);
        case kTokName:
        {
            std::string name;
            if (!ExpectText(kTokString, name))
                return false;
            // Stored in upper case, so later comparisons of pass names need not care how the text
            // was written.
            top.name = UpperCase(name.c_str());
            return true;
        }
        case kTokTags: return ParseTags(top.tags);
        case kTokBindChannels: return ParseBindChannels();
        case kTokMaterial: return ParseMaterial();
        case kTokFog: return ParseFog();
        case kTokStencil: return ParseStencil();
        case kTokColor: return ParseColor(top.color);
        case kTokLighting: return ParseOnOff(top.lighting);
        case kTokSeparateSpecular: return ParseOnOff(top.separateSpecular);
        case kTokAlphaToMask: return ParseFlag(top.alphaToMask);
        case kTokZWrite: return ParseFlag(top.zWrite);
        case kTokZTest:
            if (Peek() == kTokOn || Peek() == kTokOff)
            {
                // On means the LEqual comparison, 4; Off is 0, which lies outside the comparison
                // values 1 to 8.
                top.zTest = ParserValue(Peek() == kTokOn ? 4.0f : 0.0f);
                Skip();
                return true;
            }
            return ParseEnumOrProperty(kTokCompareFunction, top.zTest);
        case kTokAlphaTest:
            // Off is the one form without a reference value. On stands for LEqual and, like a
            // named comparison, must be followed by one: "AlphaTest Greater 0.5" stores function 5
            // and reference 0.5.
            if (Peek() == kTokOff)
            {
                Skip();
                top.alphaTestFunction = ParserValue(0.0f);
                return true;
            }
            if (Peek() == kTokOn)
            {
                Skip();
                top.alphaTestFunction = ParserValue(4.0f);
            }
            else if (!ParseEnumOrProperty(kTokCompareFunction, top.alphaTestFunction))
                return false;
            return ParseValue(top.alphaTestReference);
        case kTokCull:
            if (Peek() == kTokOff)
            {
                Skip();
                // 0 means no culling, beside Front as 1 and Back as 2.
                top.cull = ParserValue(0.0f);
                return true;
            }
            return ParseEnumOrProperty(kTokCullMode, top.cull);
        case kTokColorMask:
            if (Peek() == kTokOff)
            {
                Skip();
                top.colorMask = ParserValue(0.0f);
                return true;
            }
            return ParseEnumOrProperty(kTokColorMaskBits, top.colorMask);
        case kTokColorMaterial: return ExpectEnum(kTokColorMaterialMode, top.colorMaterial);
        case kTokBlend: return ParseBlend();
        case kTokBlendOp:
            if (!ParseEnumOrProperty(kTokBlendOperation, top.blendOp))
                return false;
            if (Peek() != ',')
            {
                // Without a comma the alpha operation follows the colour one. The whole value is
                // copied, so a property reference carries over too.
                top.blendOpAlpha = top.blendOp;
                return true;
            }
            Skip();
            return ParseEnumOrProperty(kTokBlendOperation, top.blendOpAlpha);
        case kTokOffset:
            return ParseValue(top.offsetFactor) && Expect(',') && ParseValue(top.offsetUnits);
        default: return SyntaxError();
    }
}

// Reads a factor pair for colour and, after a comma, one for alpha. "Blend SrcAlpha
// OneMinusSrcAlpha" stores 5 and 10 for both, while "Blend One One, Zero One" stores 1 and 1 for
// colour, 0 and 1 for alpha.
bool Parser::ParseBlend()
{
    ParserStateBlock& top = Top();
    if (Peek() == kTokOff)
    {
        Skip();
        // Off is stored as factors One and Zero, which leave the source unchanged. All four are
        // written, so that no inherited factor remains.
        top.srcBlend = top.srcBlendAlpha = ParserValue(1.0f);
        top.dstBlend = top.dstBlendAlpha = ParserValue(0.0f);
        return true;
    }
    if (!ParseEnumOrProperty(kTokBlendFactor, top.srcBlend) || !ParseEnumOrProperty(kTokBlendFactor, top.dstBlend))
        return false;
    if (Peek() != ',')
    {
        top.srcBlendAlpha = top.srcBlend;
        top.dstBlendAlpha = top.dstBlend;
        return true;
    }
    Skip();
    return ParseEnumOrProperty(kTokBlendFactor, top.srcBlendAlpha) &&
           ParseEnumOrProperty(kTokBlendFactor, top.dstBlendAlpha);
}

// Reads one or more Bind items; an empty block is a syntax error because the loop tests for the
// brace only after an item.
bool Parser::ParseBindChannels()
{
    // The block starts from an empty set; what it binds is merged in after.
    ParserChannelBindings bound;
    if (!Expect('{'))
        return false;
    do
    {
        std::string source;
        int target;
        if (!Expect(kTokBind) || !ExpectText(kTokString, source) || !Expect(',') ||
            !ExpectEnum(kTokVertexChannel, target))
            return false;
        const int sourceNumber = SourceChannelNumber(source);
        // A pair that is not allowed is recorded as an error but does not stop the parse, so
        // further errors in the text are still found.
        if (IsValidFixedFunctionBinding(sourceNumber, target))
            bound.Bind(sourceNumber, target);
        else
            m_Errors.Add(FormatString(kInvalidChannelBindingFormat, sourceNumber, target), 0, false);
    } while (Peek() != '}');
    Skip();
    ParserChannelBindings& bindings = Top().bindings;
    // Only targets named in this block are rebound; those inherited from an outer scope stay.
    // Counting starts at 1, as Bind rejects target 0.
    for (int target = 1; target < ParserChannelBindings::kTargetCount; ++target)
        if (bound.boundTargets & (1u << target))
            bindings.Bind(bound.source[target], target);
    return true;
}

// Material, Fog and Stencil items write only their own fields, so writing
// them into the enclosing block is the same as a pushed copy copied back.
bool Parser::ParseMaterial()
{
    ParserStateBlock& top = Top();
    if (!Expect('{'))
        return false;
    for (;;)
    {
        const int item = Peek();
        if (item == '}')
            break;
        // The four colour items only choose their field here and share the ParseColor call below.
        ParserVector* target = nullptr;
        switch (item)
        {
            case kTokAmbient: target = &top.matAmbient; break;
            case kTokDiffuse: target = &top.matDiffuse; break;
            case kTokSpecular: target = &top.matSpecular; break;
            case kTokEmission: target = &top.matEmission; break;
            case kTokShininess:
                Skip();
                if (!ParseValue(top.matShininess))
                    return false;
                // Shininess is a single value and already read, so this goes on with the next item
                // of the outer loop.
                continue;
            default: return SyntaxError();
        }
        Skip();
        if (!ParseColor(*target))
            return false;
    }
    Skip();
    return true;
}

// Changes only the fog values it names; the rest stay as inherited, at the root as references to
// the global fog properties. Items may come in any order, and an empty block is valid.
bool Parser::ParseFog()
{
    ParserStateBlock& top = Top();
    if (!Expect('{'))
        return false;
    for (;;)
    {
        switch (Peek())
        {
            case '}': Skip(); return true;
            case kTokColor:
                Skip();
                if (!ParseColor(top.fogColor))
                    return false;
                break;
            case kTokMode:
                Skip();
                if (!ExpectEnum(kTokFogMode, top.fogMode))
                    return false;
                break;
            case kTokDensity:
                Skip();
                if (!ParseValue(top.fogDensity))
                    return false;
                break;
            case kTokRange:
                Skip();
                // Range gives start and then end, and both may be property references.
                if (!ParseValue(top.fogStart) || !Expect(',') || !ParseValue(top.fogEnd))
                    return false;
                break;
            default: return SyntaxError();
        }
    }
}

// Chooses a field and the kind of value it takes, then parses the value in one shared place. The
// general, front and back fields are separate: "Comp Equal" sets stencilComp to 3 and leaves
// stencilCompFront and stencilCompBack as they were.
bool Parser::ParseStencil()
{
    ParserStateBlock& top = Top();
    if (!Expect('{'))
        return false;
    for (;;)
    {
        const int item = Peek();
        if (item == '}')
        {
            Skip();
            return true;
        }
        ParserValue* target = nullptr;
        int valueToken = 0;  // 0: a value
        switch (item)
        {
            case kTokRef: target = &top.stencilRef; break;
            case kTokReadMask: target = &top.stencilReadMask; break;
            case kTokWriteMask: target = &top.stencilWriteMask; break;
            case kTokComp: target = &top.stencilComp, valueToken = kTokCompareFunction; break;
            case kTokCompFront: target = &top.stencilCompFront, valueToken = kTokCompareFunction; break;
            case kTokCompBack: target = &top.stencilCompBack, valueToken = kTokCompareFunction; break;
            case kTokStencilPass: target = &top.stencilPass, valueToken = kTokStencilOperation; break;
            case kTokFail: target = &top.stencilFail, valueToken = kTokStencilOperation; break;
            case kTokZFail: target = &top.stencilZFail, valueToken = kTokStencilOperation; break;
            case kTokPassFront: target = &top.stencilPassFront, valueToken = kTokStencilOperation; break;
            case kTokFailFront: target = &top.stencilFailFront, valueToken = kTokStencilOperation; break;
            case kTokZFailFront: target = &top.stencilZFailFront, valueToken = kTokStencilOperation; break;
            case kTokPassBack: target = &top.stencilPassBack, valueToken = kTokStencilOperation; break;
            case kTokFailBack: target = &top.stencilFailBack, valueToken = kTokStencilOperation; break;
            case kTokZFailBack: target = &top.stencilZFailBack, valueToken = kTokStencilOperation; break;
            default: return SyntaxError();
        }
        Skip();
        // Comparisons and operations are keywords, while Ref and the masks are numbers; both kinds
        // also accept a property reference.
        if (!(valueToken ? ParseEnumOrProperty(valueToken, *target) : ParseValue(*target)))
            return false;
    }
}

// --- Sub-shaders, passes and texture stages ---------------------------------------------

bool Parser::ParseSubShader(ParserShaderNode& node)
{
    Skip();
    if (!Expect('{'))
        return false;
    // Gives the sub-shader its own copy, so its commands do not reach the next one.
    PushState();
    auto subShader = std::make_unique<ParserSubShaderNode>();
    // At least one pass is required. Commands may stand between passes and affect only the passes
    // after them, since a pass copies the state when it opens. Commands after the last pass are an
    // error, because ParsePass then meets the closing brace.
    do
    {
        if (!ParseCommands())
            return false;
        if (!ParsePass(*subShader))
            return false;
    } while (Peek() != '}');
    Skip();
    // Read at the end, so tags and LOD set between passes count for the whole sub-shader, together
    // with those inherited from a Category.
    subShader->tags = std::move(Top().tags);  // popped next
    subShader->lod = Top().lod;
    PopState();
    node.subShaders.push_back(std::move(subShader));
    return true;
}

// Appends one pass of any of the three kinds. UsePass stores only its reference text, to be
// resolved when the shader is built, and takes no render state.
bool Parser::ParsePass(ParserSubShaderNode& subShader)
{
    switch (Peek())
    {
        case kTokUsePass:
        {
            Skip();
            auto pass = std::make_unique<ParserUsePass>();
            if (!ExpectText(kTokString, pass->reference))
                return false;
            subShader.passes.push_back(std::move(pass));
            return true;
        }
        case kTokGrabPass: return ParseGrabPass(subShader);
        case kTokPass: break;
        default: return SyntaxError();
    }
    Skip();
    if (!Expect('{'))
        return false;
    PushState();
    auto pass = std::make_unique<ParserPass>();
    // Commands must precede the texture stages; a command after a SetTexture fails at the closing
    // brace expected below.
    if (!ParseCommands())
        return false;
    while (Peek() == kTokSetTexture)
        if (!ParseTextureStage(pass->stages))
            return false;
    if (!Expect('}'))
        return false;
    pass->state = std::move(Top());  // popped next
    // Moving the pointers empties the slots, so the next pass starts without programs. A slot that
    // no Program block filled stays null.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        pass->programs[slot] = std::move(m_Programs[slot]);
    PopState();
    subShader.passes.push_back(std::move(pass));
    return true;
}

// A grab pass takes only Name, Tags and a texture name, in any order. It still pushes a state, so
// that its name and tags start from the enclosing scope and do not leak back into it. Without a
// string the texture name stays empty.
bool Parser::ParseGrabPass(ParserSubShaderNode& subShader)
{
    Skip();
    if (!Expect('{'))
        return false;
    PushState();
    auto pass = std::make_unique<ParserGrabPass>();
    for (;;)
    {
        const int item = Peek();
        if (item == '}')
            break;
        if (item == kTokTags)
        {
            Skip();
            if (!ParseTags(Top().tags))
                return false;
        }
        else if (item == kTokName)
        {
            Skip();
            std::string name;
            if (!ExpectText(kTokString, name))
                return false;
            Top().name = UpperCase(name.c_str());
        }
        else if (item == kTokString)
            ExpectText(kTokString, pass->textureName);
        else
            return SyntaxError();
    }
    Skip();
    pass->name = std::move(Top().name);  // popped next
    pass->tags = std::move(Top().tags);
    PopState();
    subShader.passes.push_back(std::move(pass));
    return true;
}

// Reads a texture property and an optional block with its combiner, constant colour and matrix.
// Without the block the stage keeps the defaults of ParserTextureStage, which show the texture
// unchanged.
bool Parser::ParseTextureStage(std::vector<ParserTextureStage>& stages)
{
    Skip();
    ParserTextureStage stage;
    stage.constantColor.Set(0, 0, 0, 0);
    if (!ExpectProperty(stage.texture))
        return false;
    if (Peek() == '{')
    {
        Skip();
        for (;;)
        {
            const int item = Peek();
            if (item == '}')
            {
                Skip();
                break;
            }
            Skip();
            if (item == kTokTexConstantColor)
            {
                if (!ParseColor(stage.constantColor))
                    return false;
                stage.hasConstantColor = true;
            }
            else if (item == kTokCombine)
            {
                uint32_t color;
                if (!ParseCombiner(color))
                    return false;
                // A single combiner serves both colour and alpha, unless a second one follows
                // after a comma.
                stage.colorCombiner = stage.alphaCombiner = color;
                if (Peek() == ',')
                {
                    Skip();
                    uint32_t alpha;
                    if (!ParseCombiner(alpha))
                        return false;
                    // Setting bit 2 in both source bytes turns sources 0 to 3 into their alpha
                    // forms 4 to 7: Texture, 1, becomes Texture Alpha, 5, and one already in alpha
                    // form does not change. "Combine Texture, Texture" thus gives 0x01010000 and
                    // 0x01050004, the same words as the stage's defaults.
                    stage.alphaCombiner = alpha | 0x40004u;
                }
            }
            else if (item == kTokMatrix)
            {
                if (!ExpectProperty(stage.matrix))
                    return false;
            }
            else
                return SyntaxError();
        }
    }
    stages.push_back(stage);
    return true;
}

// Returns a source number from 0 to 15. "One - source" adds 8 to the plain number, so One -
// Primary is 11; a lone One is a syntax error. The result fits in four bits, which the packing in
// ParseCombiner relies on.
bool Parser::ParseCombinerSource(int& outSource)
{
    if (Peek() == kTokTexOne)
    {
        Skip();
        if (!Expect('-') || !ExpectEnum(kTokCombinerSource, outSource))
            return false;
        outSource += 8;
        return true;
    }
    return ExpectEnum(kTokCombinerSource, outSource);
}

// Word layout: byte 0 second source, byte 1 operation, byte 2 first source,
// byte 3 scale. A*B+C, A*B+-C and A*B-C keep B in bits 8-11 under a form
// code in bits 12-15.
bool Parser::ParseCombiner(uint32_t& outWord)
{
    int first;
    if (!ParseCombinerSource(first))
        return false;
    // With no operator both stay 0, so "Texture" alone packs to 0x01010000.
    uint32_t operation = 0, second = 0;
    const int next = Peek();
    if (next == '*')
    {
        Skip();
        int multiplier;
        if (!ParseCombinerSource(multiplier))
            return false;
        // A plain product: the second operand goes to byte 0. When an addend follows, it takes
        // that byte and the multiplier moves into the operation byte.
        operation = 1;
        second = uint32_t(multiplier);
        int form = 0;
        if (Peek() == '+')
        {
            Skip();
            form = 0xa;
            if (Peek() == '-')
            {
                Skip();
                form = 0xc;
            }
        }
        else if (Peek() == '-')
        {
            Skip();
            form = 0xe;
        }
        if (form)
        {
            int addend;
            if (!ParseCombinerSource(addend))
                return false;
            // For "Texture * Primary + Previous" the form is 0xa and the multiplier 3, so the
            // operation is 0xa3 and the word 0x0101a300.
            operation = uint32_t(form << 4) | uint32_t(multiplier);
            second = uint32_t(addend);
        }
    }
    else if (next == '+' || next == '-' || next == kTokDot3 || next == kTokDot3RGBA || next == kTokLerp)
    {
        Skip();
        switch (next)
        {
            case '+':
                operation = 2;
                // A minus directly after the plus selects operation 3, which is distinct from the
                // plain subtraction, 4.
                if (Peek() == '-')
                {
                    Skip();
                    operation = 3;
                }
                break;
            case '-': operation = 4; break;
            case kTokDot3: operation = 6; break;
            case kTokDot3RGBA: operation = 7; break;
            default:
            {
                int factor;
                // The factor has to be a plain source, 0 to 7, as "One -" is not accepted here.
                // Operations 0x80 to 0x87 therefore stay clear of the forms from 0xa0 up. "Texture
                // Lerp (Primary) Previous" packs to 0x01018300.
                if (!Expect('(') || !ExpectEnum(kTokCombinerSource, factor) || !Expect(')'))
                    return false;
                operation = 0x80u + uint32_t(factor);
                break;
            }
        }
        int other;
        if (!ParseCombinerSource(other))
            return false;
        second = uint32_t(other);
    }
    uint32_t scale = 1;
    // An optional last word scales the result: "Texture * Primary Double" packs to 0x02010103.
    if (Peek() == kTokDouble || Peek() == kTokQuad)
    {
        scale = Peek() == kTokDouble ? 2 : 4;
        Skip();
    }
    outWord = (scale << 24) | (uint32_t(first) << 16) | ((operation & 0xFF) << 8) | (second & 0xFF);
    return true;
}

// --- Programs --------------------------------------------------------------------------

bool Parser::ParseProgram()
{
    Skip();
    std::string type;
    if (!ExpectText(kTokString, type) || !Expect('{'))
        return false;
    auto program = std::make_unique<ParserProgram>();
    while (Peek() == kTokSubProgram)
        if (!ParseSubProgram(*program))
            return false;
    if (!Expect('}'))
        return false;
    // Looked up only after the body was read, so a block of unknown type is consumed whole. The
    // error is recorded and the parse goes on with the next command.
    const int slot = ProgramSlotOf(type);
    if (slot < 0)
    {
        m_Errors.Add(kProgramHadErrors, m_Scanner.GetLine(), false);
        return true;
    }
    // A second program of the same type is recorded as an error and replaces the first.
    if (m_Programs[slot])
        m_Errors.Add(FormatString(kProgramTypeExistsFormat, type.c_str()), m_Scanner.GetLine(), false);
    m_Programs[slot] = std::move(program);
    return true;
}

// A sub-program for another platform is still parsed in full, so its syntax errors are reported
// and its keywords are registered; only the finished result is dropped. With platform 0, a
// sub-program named "d3d9 " is read and not stored. One without a name is always kept.
bool Parser::ParseSubProgram(ParserProgram& program)
{
    Skip();
    bool survives = true;
    if (Peek() == kTokString)
    {
        std::string name;
        ExpectText(kTokString, name);
        survives = SubProgramSurvives(name, m_Platform);
    }
    if (!Expect('{'))
        return false;
    ParserSubProgram sub;
    while (Peek() != '}')
        if (!ParseSubProgramItem(sub))
            return false;
    Skip();
    if (survives)
        program.push_back(std::move(sub));
    return true;
}

bool Parser::ParseSubProgramItem(ParserSubProgram& sub)
{
    // Value and matrix parameters go to the latest constant buffer, if any.
    auto values = [&]() -> std::vector<ParserValueParameter>& {
        // The buffer is looked up anew at each call, so the order of items matters: parameters
        // before the first ConstBuffer belong to the sub-program itself.
        return sub.constantBuffers.empty() ? sub.values : sub.constantBuffers.back().values;
    };
    auto matrices = [&]() -> std::vector<ParserMatrixParameter>& {
        return sub.constantBuffers.empty() ? sub.matrices : sub.constantBuffers.back().matrices;
    };
    const int item = Peek();
    // Taken before the common Skip, since the program text has to be copied. A second string
    // replaces the first.
    if (item == kTokString)
        return ExpectText(kTokString, sub.text);
    Skip();
    switch (item)
    {
        case kTokBind:
        {
            std::string source;
            int target;
            if (!ExpectText(kTokString, source) || !ExpectEnum(kTokVertexChannel, target))
                return false;
            // No comma stands between source and target here, and the pair is not checked as in
            // BindChannels.
            sub.bindings.Bind(SourceChannelNumber(source), target);
            return true;
        }
        case kTokFloat:
        case kTokScalarInt:
        case kTokScalarBool:
        case kTokVector:
        case kTokVectorInt:
        case kTokVectorBool:
        {
            ParserValueParameter parameter;
            parameter.type = (item == kTokScalarInt || item == kTokVectorInt)     ? 1
                             : (item == kTokScalarBool || item == kTokVectorBool) ? 2
                                                                                  : 0;
            if (!ExpectInt(parameter.index) || !ExpectText(kTokBracketName, parameter.name))
                return false;
            // Vector has four components unless a number follows; VectorInt and VectorBool must
            // give their count; the other types have one. "Vector 3 [_Tint]" gives index 3 and
            // count 4, and a trailing 2 would make the count 2.
            parameter.count = item == kTokVector ? 4 : 1;
            const bool countRequired = item == kTokVectorInt || item == kTokVectorBool;
            // Looking for a number is enough to tell an optional count from the next item, because
            // no item starts with a number.
            if (countRequired || (item == kTokVector && Peek() == kTokNumber))
                if (!ExpectInt(parameter.count))
                    return false;
            values().push_back(std::move(parameter));
            return true;
        }
        case kTokMatrix:
        {
            ParserMatrixParameter parameter;
            if (!ExpectInt(parameter.index) || !ExpectText(kTokBracketName, parameter.name))
                return false;
            // Four rows unless the text says otherwise.
            if (Peek() == kTokNumber && !ExpectInt(parameter.rows))
                return false;
            matrices().push_back(std::move(parameter));
            return true;
        }
        case kTokSetTexture:
        {
            ParserTextureParameter parameter;
            if (Peek() == kTokNumber)
            {
                if (!ExpectInt(parameter.index) || !ExpectText(kTokBracketName, parameter.name) ||
                    !ExpectEnum(kTokTextureDimension, parameter.dimension))
                    return false;
                // The sampler is the texture's own index unless a second number follows:
                // "SetTexture 2 [_Mask] 2D 1" has index 2 and sampler 1.
                parameter.sampler = parameter.index;
                if (Peek() == kTokNumber && !ExpectInt(parameter.sampler))
                    return false;
            }
            else
            {
                if (!ExpectText(kTokBracketName, parameter.name) ||
                    !ExpectEnum(kTokTextureDimension, parameter.dimension))
                    return false;
                // Without numbers, index and sampler are the count of textures read so far in this
                // sub-program: 0 for the first, 1 for the next.
                parameter.index = parameter.sampler = int(sub.textures.size());
            }
            sub.textures.push_back(std::move(parameter));
            return true;
        }
        case kTokKeywords:
        {
            if (!Expect('{'))
                return false;
            while (Peek() == kTokString)
            {
                std::string keyword;
                ExpectText(kTokString, keyword);
                const ShaderKeyword index = ShaderKeywordMap::Create(keyword.c_str());
                // A keyword whose index is out of range is left out of the mask without a message.
                // The 64-bit one is needed because shifting a plain int would fail for indices
                // from 32 up.
                if (index >= 0 && index < kMaxShaderKeywords)
                    sub.keywords |= uint64_t(1) << index;
            }
            return Expect('}');
        }
        case kTokConstBuffer:
        {
            ParserConstantBuffer buffer;
            if (!ExpectText(kTokString, buffer.name) || !ExpectInt(buffer.size))
                return false;
            // From here on, value and matrix parameters go into this buffer until another one is
            // declared.
            sub.constantBuffers.push_back(std::move(buffer));
            return true;
        }
        case kTokBindCB:
        {
            ParserConstantBufferBinding binding;
            if (!ExpectText(kTokString, binding.name) || !ExpectInt(binding.index))
                return false;
            sub.constantBufferBindings.push_back(std::move(binding));
            return true;
        }
        case kTokSetBuffer:
        {
            ParserBufferParameter buffer;
            if (!ExpectInt(buffer.index) || !ExpectText(kTokBracketName, buffer.name))
                return false;
            sub.buffers.push_back(std::move(buffer));
            return true;
        }
        default: return SyntaxError();
    }
}
}  // namespace

// --- The entry ----------------------------------------------------------------------------

std::unique_ptr<ParserShaderNode> ParseShaderText(const char* text, size_t length, int platform,
                                                  ShaderErrorList& errors)
{
    std::lock_guard<std::mutex> lock(s_ParseMutex);
    // Skips a UTF-8 byte order mark, which is no part of the grammar. The length is tested first,
    // so that short text is not read past its end.
    if (text && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        length -= 3;
    }
    // Records are collected here and handed over at the end, as the caller's
    // list may already hold records of its own lines.
    ShaderErrorList collected;
    auto node = std::make_unique<ParserShaderNode>();
    bool parsed;
    {
        // Token text lives in this allocator. Leaving the scope destroys the parser first, which
        // may still return a token to the scanner, then the scanner, then the allocator, so the
        // order of the three declarations matters. The tree keeps std::string copies and outlives
        // them.
        StackAllocator strings(32 * 1024, kTempStringsAllocatorName);
        ShaderScanner scanner(text, length, strings, collected);
        Parser parser(scanner, collected, platform);
        parsed = parser.ParseShader(*node);
    }
    // Runs whether or not the parse succeeded, so the caller receives warnings and errors in both
    // cases.
    for (const ShaderErrorRecord& record : collected.GetRecords())
        errors.Add(record);
    // A failed parse discards the partly built tree. A returned tree does not mean there were no
    // errors: a wrong channel binding or an unknown program type is only recorded, so callers have
    // to look at the list as well.
    if (!parsed)
        return nullptr;
    return node;
}
