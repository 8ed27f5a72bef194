/*
 * Text surgery that adds fog to a pair of GLSL sources, using string searches rather than a
 * parser. The patch picks declarations and vertex code from the fixed texts by shape, version and
 * mode, then splices them in at positions found in the sources. The fog factor runs from 1 (no
 * fog) to 0 (fog colour only), and passes from the vertex to the fragment stage in _vorna_FogVar.
 * The functions keep no state between calls.
 */
#include "Runtime/Core/Graphics/GlslFogPatch.h"

#include <cctype>
#include <cstring>

namespace
{
// Declarations by target, version (below 150 or not) and shape.
constexpr const char* kVertexDeclarationsPremultiplied =
    "uniform highp vec4 _vorna_FogParams;\nuniform lowp vec4 _vorna_FogColor;\nvarying lowp vec4 "
    "_vorna_FogColorPreMul;\nvarying lowp vec4 _vorna_FogVar;\n";
// Only the factor crosses to the fragment stage in this shape. That stage declares _vorna_FogColor
// itself, so the vertex side has no use for it.
constexpr const char* kVertexDeclarationsPlain = "uniform highp vec4 _vorna_FogParams;\nvarying lowp float _vorna_FogVar;\n";
// The lists for 150 and up say out and in where the older ones say varying. Names and types must
// agree between the two stages, or the program does not link.
constexpr const char* kVertexDeclarationsPremultiplied150 =
    "uniform highp vec4 _vorna_FogParams;\nuniform lowp vec4 _vorna_FogColor;\nout lowp vec4 "
    "_vorna_FogColorPreMul;\nout lowp vec4 _vorna_FogVar;\n";
constexpr const char* kVertexDeclarationsPlain150 = "uniform highp vec4 _vorna_FogParams;\nout lowp float _vorna_FogVar;\n";
// No fog colour uniform here: the colour arrives already scaled in _vorna_FogColorPreMul.
constexpr const char* kFragmentDeclarationsPremultiplied =
    "varying lowp vec4 _vorna_FogColorPreMul;\nvarying lowp vec4 _vorna_FogVar;\n";
constexpr const char* kFragmentDeclarationsPlain = "uniform lowp vec4 _vorna_FogColor;\nvarying lowp float _vorna_FogVar;\n";
constexpr const char* kFragmentDeclarationsPremultiplied150 =
    "in lowp vec4 _vorna_FogColorPreMul;\nin lowp vec4 _vorna_FogVar;\n";
constexpr const char* kFragmentDeclarationsPlain150 = "uniform lowp vec4 _vorna_FogColor;\nin lowp float _vorna_FogVar;\n";

// The premultiplied shape's tail of every mode: the factor becomes a vec4
// with alpha kept, and the fog colour is scaled by what the fog covers.
#define VORNA_FOG_PREMULTIPLY "  _vorna_FogColorPreMul = _vorna_FogColor * (vec4(1.0)-_vorna_FogVar);\n"

// Returns the statements that compute the factor, or null for an unknown mode. They read
// gl_Position.z, so they work only after it is written. In the premultiplied texts the factor's
// alpha is set to 1, so the scaled fog colour has alpha 0 and adds nothing to the output's alpha.
const char* VertexCode(int mode, bool premultiplied)
{
    switch (mode)
    {
    // With z = -0.1 and w = 2 in the parameters, a position z of 15 gives 0.5; the clamp holds
    // nearer and farther points within 0 to 1.
    case kGlslFogLinear:
        return premultiplied ? "  _vorna_FogVar = vec4(clamp (_vorna_FogParams.z * gl_Position.z + _vorna_FogParams.w, "
                               "0.0, 1.0)); _vorna_FogVar.a = 1.0;\n" VORNA_FOG_PREMULTIPLY
                             : "  _vorna_FogVar = clamp (_vorna_FogParams.z * gl_Position.z + _vorna_FogParams.w, 0.0, "
                               "1.0);\n";
    // With y = 0.5 and a position z of 4 the exponent is 2, so the factor is exp2(-2) = 0.25.
    case kGlslFogExp:
        return premultiplied ? "  float _patchFog = _vorna_FogParams.y * gl_Position.z;\n  _vorna_FogVar = "
                               "vec4(clamp (exp2(-_patchFog), 0.0, 1.0)); _vorna_FogVar.a = 1.0;\n" VORNA_FOG_PREMULTIPLY
                             : "  float _patchFog = _vorna_FogParams.y * gl_Position.z;\n  _vorna_FogVar = clamp "
                               "(exp2(-_patchFog), 0.0, 1.0);\n";
    // Squares the product before the exponential: x = 0.5 and a position z of 4 give 2, then 4,
    // and exp2(-4) = 0.0625.
    case kGlslFogExp2:
        return premultiplied ? "  float _patchFog = _vorna_FogParams.x * gl_Position.z;\n  _patchFog = _patchFog * "
                               "_patchFog;\n  _vorna_FogVar = vec4(clamp (exp2(-_patchFog), 0.0, 1.0)); "
                               "_vorna_FogVar.a = 1.0;\n" VORNA_FOG_PREMULTIPLY
                             : "  float _patchFog = _vorna_FogParams.x * gl_Position.z;\n  _patchFog = _patchFog * "
                               "_patchFog;\n  _vorna_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n";
    default:
        return nullptr;
    }
}
#undef VORNA_FOG_PREMULTIPLY

// Searched in this order; the first that occurs is the output.
constexpr const char* kFragmentOutputNames[] = {"gl_FragData[0]", "gl_FragColor", "_glesFragData[0]",
                                                "_glesFragColor"};

bool IsGlslSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns source.size() when only white space is left, so callers test the bound before they read
// a character.
size_t SkipSpaces(const std::string& source, size_t position)
{
    while (position < source.size() && IsGlslSpace(source[position]))
        ++position;
    return position;
}
}  // namespace

int GetGlslVersion(const std::string& source)
{
    size_t position = SkipSpaces(source, 0);
    if (position >= source.size() || source[position] != '#')
        return 0;
    position = SkipSpaces(source, position + 1);
    // At most seven characters are compared, so a source that ends early is simply unequal. The
    // position is never past the end here, which compare would answer with an exception.
    if (source.compare(position, 7, "version") != 0)
        return 0;
    position = SkipSpaces(source, position + 7);
    int version = 0;
    bool anyDigit = false;
    // Stops at the first character that is no digit: "#version 300 es" gives 300.
    while (position < source.size() && std::isdigit(static_cast<unsigned char>(source[position])))
    {
        // Versions are three digits; stop growing long before overflow.
        if (version < 100000)
            version = version * 10 + (source[position] - '0');
        anyDigit = true;
        ++position;
    }
    return anyDigit ? version : 0;
}

// Goes line by line: for "#version 150\n\nvoid main" it steps over the directive and the blank
// line and returns the position of "void". A directive without a line break runs to the end of the
// source, so the size is returned.
size_t SkipGlslPreamble(const std::string& source, size_t start)
{
    size_t position = start;
    for (;;)
    {
        position = SkipSpaces(source, position);
        if (position >= source.size() || source[position] != '#')
            return position;
        const size_t lineEnd = source.find('\n', position);
        if (lineEnd == std::string::npos)
            return source.size();
        position = lineEnd + 1;
    }
}

bool CanAddFogVaryings(const std::string& vertexSource, int maxVaryingVectors)
{
    int varyings = 0;
    // Steps by 8, the length of "varying " with its space. This counts text, not declarations, so
    // a match inside a comment counts too.
    for (size_t at = vertexSource.find("varying "); at != std::string::npos; at = vertexSource.find("varying ", at + 8))
        ++varyings;
    return varyings + 2 < maxVaryingVectors;
}

bool IsGlslArrayUniform(const char* name, size_t nameLength, int arraySize, bool& outIsArrayElementName)
{
    // Needs at least one character before "[0]", so "a[0]" passes and a bare "[0]" does not. The
    // length bounds the comparison, so the name needs no terminator, and a null name just clears
    // the flag.
    outIsArrayElementName = name && nameLength >= 4 && std::memcmp(name + nameLength - 3, "[0]", 3) == 0;
    return arraySize > 1 || outIsArrayElementName;
}

void ReplaceAllText(std::string& text, const std::string& find, const std::string& replacement, size_t start)
{
    if (find.empty())
        return;
    for (size_t at = text.find(find, start); at != std::string::npos; at = text.find(find, at + replacement.size()))
        text.replace(at, find.size(), replacement);
}

bool PatchGlslShaderForFog(std::string& vertexSource, std::string& fragmentSource, int fogMode, bool premultiplied)
{
    // Both positions are measured before either source is edited.
    const size_t vertexPreambleEnd = SkipGlslPreamble(vertexSource, 0);
    const size_t fragmentPreambleEnd = SkipGlslPreamble(fragmentSource, 0);

    // The premultiplied shape is decided by the vertex shader's varyings, so
    // its version is the vertex source's; the plain one mixes per fragment.
    const bool modern = GetGlslVersion(premultiplied ? vertexSource : fragmentSource) >= 150;
    const char* vertexDeclarations = modern ? (premultiplied ? kVertexDeclarationsPremultiplied150 : kVertexDeclarationsPlain150)
                                            : (premultiplied ? kVertexDeclarationsPremultiplied : kVertexDeclarationsPlain);
    const char* fragmentDeclarations =
        modern ? (premultiplied ? kFragmentDeclarationsPremultiplied150 : kFragmentDeclarationsPlain150)
               : (premultiplied ? kFragmentDeclarationsPremultiplied : kFragmentDeclarationsPlain);
    vertexSource.insert(vertexPreambleEnd, vertexDeclarations);
    fragmentSource.insert(fragmentPreambleEnd, fragmentDeclarations);

    // The fog factor follows the statement that writes gl_Position.
    const size_t positionWrite = vertexSource.find("gl_Position");
    if (positionWrite == std::string::npos)
        return false;
    size_t codeAt = vertexSource.find(';', positionWrite);
    if (codeAt == std::string::npos)
        return false;
    ++codeAt;
    // Steps over the line breaks so that the inserted code starts on a line of its own.
    while (codeAt < vertexSource.size() && (vertexSource[codeAt] == '\r' || vertexSource[codeAt] == '\n'))
        ++codeAt;
    if (codeAt >= vertexSource.size())
        return false;
    // An unknown mode inserts nothing here, yet the fragment side is still patched.
    if (const char* code = VertexCode(fogMode, premultiplied))
        vertexSource.insert(codeAt, code);

    const char* outputName = nullptr;
    for (const char* candidate : kFragmentOutputNames)
    {
        if (fragmentSource.find(candidate) != std::string::npos)
        {
            outputName = candidate;
            break;
        }
    }
    if (!outputName)
        return false;

    // The shader writes a local instead of its output; the fogged local goes
    // to the output at the end of main.
    const size_t mainAt = fragmentSource.find("main");
    if (mainAt == std::string::npos)
        return false;
    const size_t bodyOpen = fragmentSource.find('{', mainAt);
    if (bodyOpen == std::string::npos)
        return false;
    // The local goes in at the top of main, ahead of all the statements that are about to use it.
    fragmentSource.insert(bodyOpen + 1, "\nlowp vec4 _patchFragColor;\n");
    // Runs before the tail is added; otherwise the tail's own write to the real output would be
    // renamed too.
    ReplaceAllText(fragmentSource, outputName, "_patchFragColor");

    // The last "}" of the whole source is taken as the end of main. Position 0 is refused because
    // the character before it is read below.
    const size_t bodyClose = fragmentSource.rfind('}');
    if (bodyClose == std::string::npos || bodyClose == 0)
        return false;
    std::string tail;
    // Both shapes give the same colour: a factor of 0.25 keeps a quarter of the shader's colour
    // and adds three quarters of the fog's. The plain one mixes rgb only, which leaves alpha
    // alone.
    if (premultiplied)
        tail = std::string("\n  ") + outputName + " = _patchFragColor * _vorna_FogVar + _vorna_FogColorPreMul;\n";
    else
        tail = std::string("\n  _patchFragColor.rgb = mix (_vorna_FogColor.rgb, _patchFragColor.rgb, _vorna_FogVar); ") +
               outputName + " = _patchFragColor;\n";
    // The tail goes before the white space that ends the body's last
    // statement. When the "}" follows the statement directly there is no
    // such space, and going one character back would split the statement.
    const size_t tailAt = IsGlslSpace(fragmentSource[bodyClose - 1]) ? bodyClose - 1 : bodyClose;
    // For "c = d;\n}" the tail lands between the ";" and the line break.
    fragmentSource.insert(tailAt, tail);
    return true;
}
