#pragma once
// Fog for GLSL programs. OpenGL ES 2.0 has no fixed-function fog, so the
// graphics device makes a fog variant of a program by editing copies of its
// sources: fog uniforms and varyings are declared after the preamble, the
// vertex shader computes a fog factor right after it writes gl_Position, and
// the fragment shader mixes its output with the fog colour.
//
// Two shapes: premultiplied (the vertex shader also passes the fog colour
// scaled by 1 - factor; two extra vec4 varyings, a cheap fragment mix) and
// plain (one float varying, the colour mix done per fragment). The device
// picks the premultiplied shape when CanAddFogVaryings allows it, and looks
// up "_vorna_FogParams" and "_vorna_FogColor" on the compiled pair.
#include <cstddef>
#include <string>

/// Fog modes the inserted vertex code knows; any other mode gets the
/// declarations and the fragment mix but no vertex code.
enum GlslFogMode
{
    kGlslFogLinear = 1,
    kGlslFogExp = 2,
    kGlslFogExp2 = 3,
};

/// Patches both sources in place for the fog mode. False when a source
/// lacks what the patch hooks into (gl_Position followed by its statement's
/// ";", a fragment output, main's "{", a closing "}"): the texts are then
/// partly edited, and the caller, which works on copies, drops them.
bool PatchGlslShaderForFog(std::string& vertexSource, std::string& fragmentSource, int fogMode,
                           bool premultiplied);

/// True when the vertex source's "varying " declarations plus the two of the
/// premultiplied shape stay below maxVaryingVectors (the device's limit,
/// passed in so that this library needs no device): five declarations fit a
/// limit of 8, six do not.
bool CanAddFogVaryings(const std::string& vertexSource, int maxVaryingVectors);

/// The number of a leading "#version N" directive (white space allowed
/// before "#", between "#" and "version", and before N), else 0.
int GetGlslVersion(const std::string& source);

/// The position of the first character from start on that is neither white
/// space nor inside a line beginning with "#" (the directives that must stay
/// at the top of a source).
size_t SkipGlslPreamble(const std::string& source, size_t start);

/// Whether a uniform is an array: outIsArrayElementName is set when the name
/// (of nameLength characters) has at least 4 and ends with "[0]"; the result
/// is true when arraySize is above 1 or that flag is set.
bool IsGlslArrayUniform(const char* name, size_t nameLength, int arraySize, bool& outIsArrayElementName);

/// Replaces every occurrence of find from start on, continuing after each
/// inserted replacement (so a replacement that contains find is not
/// replaced again). An empty find changes nothing.
void ReplaceAllText(std::string& text, const std::string& find, const std::string& replacement, size_t start = 0);
