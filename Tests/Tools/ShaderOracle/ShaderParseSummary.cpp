// Prints a normalised summary of how each given shader file parses, for the
// grammar oracle (shader_oracle.py) to compare with its own: acceptance, the
// records, and the tree with property names, tag names and keyword names in
// place of ids.
//
//   vorna-shader-summary [--platform N] FILE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"

using namespace Pennaform;

namespace
{
// Keeps any text on one line and in printable ASCII, so that a line break inside a name or program
// cannot look like a new line of the summary. A zero byte becomes \x00, which also keeps it from
// ending the output early.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two digits: 0xe9
    // gives \xe9, where a negative char would be widened to ffffffe9.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c >= 0x7f)
        {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", c);
            out += buffer;
        }
        else
            out += char(c);
    }
    return out + "\"";
}

// Nine significant digits tell any two different floats apart: 0.1f prints as 0.100000001. The
// other side of the comparison must format its numbers the same way.
std::string Float(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.9g", double(value));
    return buffer;
}

// An id of -1 stands for no property. The @ marks a name, so that it cannot be mistaken for a
// number.
std::string PropName(int32_t id)
{
    if (id == -1)
        return "-";
    FastPropertyName name;
    name.index = id;
    return "@" + std::string(name.GetName());
}

// A property reference wins over the literal: val is printed only when prop is -1.
std::string Value(const ParserValue& v)
{
    return v.prop != -1 ? PropName(v.prop) : Float(v.val);
}

// A property for the whole vector gets a second @ on top of the one from PropName, as in @@_Color;
// otherwise the four components are printed, and each of them may be a property of its own, as in
// (@_X,0,0,1).
std::string Vector(const ParserVector& v)
{
    if (v.prop != -1)
        return "@" + PropName(v.prop);
    return "(" + Value(v.comps[0]) + "," + Value(v.comps[1]) + "," + Value(v.comps[2]) + "," + Value(v.comps[3]) +
           ")";
}

std::string Tags(const std::map<int, int>& tags)
{
    // Lower-cased and sorted: ids and first spellings depend on what the
    // process saw before.
    std::set<std::string> entries;
    for (const auto& [key, value] : tags)
    {
        std::string entry = std::string(GetShaderTagName(key)) + "=" + GetShaderTagName(value);
        // Only A to Z change, whatever the locale. This comes before the insert, so the set sorts
        // the lower-cased entries and merges those that differed only in case: Queue=Geometry
        // becomes "queue=geometry".
        for (char& c : entry)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        entries.insert(entry);
    }
    std::string out;
    for (const std::string& e : entries)
        out += (out.empty() ? "" : ",") + Quote(e);
    return "{" + out + "}";
}

// Lists target:source pairs for the targets whose bit is set, in rising order. Target 0 is left
// out; with bits 1 and 3 set and sources 0 and 2 the result is [1:0,3:2].
std::string Bindings(const ParserChannelBindings& b)
{
    std::string out;
    for (int t = 1; t < ParserChannelBindings::kTargetCount; ++t)
        if (b.boundTargets & (1u << t))
            out += (out.empty() ? "" : ",") + std::to_string(t) + ":" + std::to_string(b.source[t]);
    return "[" + out + "]";
}

// Turns each set bit into its keyword's name. The set sorts by name, so the result does not depend
// on which bit a keyword was given.
std::string Keywords(uint64_t mask)
{
    std::set<std::string> names;
    // The mask has 64 bits, so the 1 has to be widened before the shift; a plain int could not
    // reach the upper half.
    for (int k = 0; k < 64; ++k)
        if (mask & (uint64_t(1) << k))
            names.insert(ShaderKeywordMap::GetName(k));
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ",") + n;
    return "[" + out + "]";
}

// Appends one pass's state in a fixed order of lines and fields, which is the format the oracle
// compares; moving a field here means moving it there too. Fields that can name a property go
// through Value or Vector, the others are plain numbers.
void PrintState(const ParserStateBlock& s, std::string& out)
{
    out += "  name " + Quote(s.name) + " lod " + std::to_string(s.lod) + " tags " + Tags(s.tags) + "\n";
    out += "  ztest " + Value(s.zTest) + " zwrite " + Value(s.zWrite) + " alphatest " + Value(s.alphaTestFunction) +
           " " + Value(s.alphaTestReference) + " cull " + Value(s.cull) + " offset " + Value(s.offsetFactor) + " " +
           Value(s.offsetUnits) + " a2m " + Value(s.alphaToMask) + " mask " + Value(s.colorMask) + "\n";
    out += "  blend " + Value(s.srcBlend) + " " + Value(s.dstBlend) + " " + Value(s.srcBlendAlpha) + " " +
           Value(s.dstBlendAlpha) + " op " + Value(s.blendOp) + " " + Value(s.blendOpAlpha) + "\n";
    out += "  lighting " + std::to_string(int(s.lighting)) + " separatespecular " +
           std::to_string(int(s.separateSpecular)) + " colormaterial " + std::to_string(s.colorMaterial) +
           " color " + Vector(s.color) + "\n";
    out += "  material " + Vector(s.matDiffuse) + " " + Vector(s.matAmbient) + " " + Vector(s.matSpecular) + " " +
           Vector(s.matEmission) + " " + Value(s.matShininess) + "\n";
    out += "  stencil " + Value(s.stencilRef) + " " + Value(s.stencilReadMask) + " " + Value(s.stencilWriteMask) +
           " " + Value(s.stencilComp) + " " + Value(s.stencilCompFront) + " " + Value(s.stencilCompBack) + " " +
           Value(s.stencilPass) + " " + Value(s.stencilFail) + " " + Value(s.stencilZFail) + " " +
           Value(s.stencilPassFront) + " " + Value(s.stencilFailFront) + " " + Value(s.stencilZFailFront) + " " +
           Value(s.stencilPassBack) + " " + Value(s.stencilFailBack) + " " + Value(s.stencilZFailBack) + "\n";
    out += "  fog " + std::to_string(s.fogMode) + " " + Vector(s.fogColor) + " " + Value(s.fogStart) + " " +
           Value(s.fogEnd) + " " + Value(s.fogDensity) + "\n";
    out += "  bindings " + Bindings(s.bindings) + "\n";
}

// Parameters are printed in the order the parser stored them, without sorting, so a difference in
// order shows up as a difference in the summary.
void PrintSubProgram(const ParserSubProgram& sub, std::string& out)
{
    out += "    sub " + Quote(sub.text) + " keywords " + Keywords(sub.keywords) + " bindings " +
           Bindings(sub.bindings) + "\n";
    // Shared by the subprogram's own parameters and those of its constant buffers; the latter
    // follow their cbuffer line, and that position is all that tells them apart.
    auto values = [&](const std::vector<ParserValueParameter>& list) {
        for (const ParserValueParameter& v : list)
            out += "     value " + Quote(v.name) + " " + std::to_string(v.type) + " " + std::to_string(v.index) + " " +
                   std::to_string(v.count) + "\n";
    };
    auto matrices = [&](const std::vector<ParserMatrixParameter>& list) {
        for (const ParserMatrixParameter& m : list)
            out += "     matrix " + Quote(m.name) + " " + std::to_string(m.index) + " " + std::to_string(m.rows) + "\n";
    };
    values(sub.values);
    matrices(sub.matrices);
    for (const ParserTextureParameter& t : sub.textures)
        out += "     texture " + Quote(t.name) + " " + std::to_string(t.index) + " " + std::to_string(t.dimension) +
               " " + std::to_string(t.sampler) + "\n";
    for (const ParserBufferParameter& b : sub.buffers)
        out += "     buffer " + std::to_string(b.index) + " " + Quote(b.name) + "\n";
    for (const ParserConstantBuffer& cb : sub.constantBuffers)
    {
        out += "     cbuffer " + Quote(cb.name) + " " + std::to_string(cb.size) + "\n";
        values(cb.values);
        matrices(cb.matrices);
    }
    for (const ParserConstantBufferBinding& b : sub.constantBufferBindings)
        out += "     bindcb " + Quote(b.name) + " " + std::to_string(b.index) + "\n";
}

// The first line is the verdict. A rejected text adds at most the line of its failure; an accepted
// one goes on with its records, the shader's header, dependencies and properties, and then each
// subshader with its passes, indented by depth.
std::string Summarise(const std::string& text, int platform)
{
    ShaderErrorList errors;
    std::unique_ptr<ParserShaderNode> node = ParseShaderText(text.data(), text.size(), platform, errors);
    std::string out = node ? "accept\n" : "reject\n";
    if (!node)
    {
        // Only where the parse stopped: what an LALR parser records before
        // it meets the failing token depends on when it reduces.
        for (const ShaderErrorRecord& r : errors.GetRecords())
            if (r.message.rfind("Parse error: ", 0) == 0)
            {
                // The first record that starts with the parse error prefix gives the line, and the
                // loop stops there. Without such a record the summary is just "reject".
                out += "failline " + std::to_string(r.line) + "\n";
                break;
            }
        return out;
    }
    // An accepted shader can still have records: w marks a warning, e anything else.
    for (const ShaderErrorRecord& r : errors.GetRecords())
        out += "record " + std::to_string(r.line) + " " + (r.warning ? "w " : "e ") + Quote(r.message) + "\n";
    out += "shader " + Quote(node->name) + " fallback " + Quote(node->fallback) + " off " +
           std::to_string(int(node->fallbackOff)) + " editor " + Quote(node->customEditor) + "\n";
    for (const auto& [dependency, shader] : node->dependencies)
        out += "dependency " + Quote(dependency) + " " + Quote(shader) + "\n";
    for (const ParserPropertyDef& p : node->properties)
    {
        out += "property " + Quote(p.name) + " " + Quote(p.description) + " " + std::to_string(p.type) + " " +
               std::to_string(p.flags) + " [";
        // Attributes keep their order, with a comma before each one but the first.
        for (size_t i = 0; i < p.attributes.size(); ++i)
            out += (i ? "," : "") + Quote(p.attributes[i]);
        out += "] " + Float(p.defaultValue[0]) + " " + Float(p.defaultValue[1]) + " " + Float(p.defaultValue[2]) + " " +
               Float(p.defaultValue[3]) + " " + Quote(p.texture.name) + " " + std::to_string(p.texture.dimension) +
               " " + std::to_string(p.texture.texGen) + " " + Quote(p.texture.matrixName) + "\n";
    }
    // Indexed by program slot, so the order must follow the slots of pass.programs and there must
    // be a name for each slot up to kProgramSlotCount.
    static const char* const kSlots[] = {"vp", "fp", "gp", "hp", "dp"};
    for (const auto& sub : node->subShaders)
    {
        out += "subshader lod " + std::to_string(sub->lod) + " tags " + Tags(sub->tags) + "\n";
        for (const auto& base : sub->passes)
        {
            // The kind decides which type the base pass is cast to, and the casts are unchecked.
            // Use and grab passes are handled and skipped here; whatever is left is taken as a
            // ParserPass, so a new kind needs its own branch before that cast.
            if (base->kind == ParserBasePass::kUse)
            {
                out += " usepass " + Quote(static_cast<const ParserUsePass&>(*base).reference) + "\n";
                continue;
            }
            if (base->kind == ParserBasePass::kGrab)
            {
                const auto& grab = static_cast<const ParserGrabPass&>(*base);
                out += " grabpass " + Quote(grab.name) + " " + Quote(grab.textureName) + " tags " + Tags(grab.tags) +
                       "\n";
                continue;
            }
            const auto& pass = static_cast<const ParserPass&>(*base);
            out += " pass\n";
            PrintState(pass.state, out);
            for (const ParserTextureStage& stage : pass.stages)
            {
                // Both combiners are printed as eight hex digits with leading zeros; the two words
                // and the space between them take 21 characters.
                char words[64];
                std::snprintf(words, sizeof(words), "0x%08x 0x%08x", stage.colorCombiner, stage.alphaCombiner);
                out += "  stage " + PropName(stage.texture) + " matrix " + PropName(stage.matrix) + " " + words +
                       " constant " + Vector(stage.constantColor) + " " + std::to_string(int(stage.hasConstantColor)) +
                       "\n";
            }
            // A slot without a program is null and prints nothing, so its absence is visible only
            // as a missing program line.
            for (int slot = 0; slot < kProgramSlotCount; ++slot)
                if (pass.programs[slot])
                {
                    out += "  program " + std::string(kSlots[slot]) + "\n";
                    for (const ParserSubProgram& subProgram : *pass.programs[slot])
                        PrintSubProgram(subProgram, out);
                }
        }
    }
    return out;
}
}  // namespace

// Files are summarised in the order given, each under a "== path" line. All share one process, so
// property, tag and keyword ids carry over from file to file; printing names keeps a summary
// independent of the files before it.
int main(int argc, char** argv)
{
    int platform = 8;
    int first = 1;
    // The option counts only as the first argument and only with a value after it: for --platform
    // 4 a.shader the files start at index 3. A value that is not a number becomes 0.
    if (argc > 2 && std::strcmp(argv[1], "--platform") == 0)
    {
        platform = std::atoi(argv[2]);
        first = 3;
    }
    for (int i = first; i < argc; ++i)
    {
        // Binary mode hands the parser the bytes as they are on disk, so carriage returns are kept
        // on every platform.
        std::ifstream file(argv[i], std::ios::binary);
        if (!file)
        {
            std::fprintf(stderr, "vorna-shader-summary: cannot read %s\n", argv[i]);
            // Stops at the first unreadable file; the summaries of the files before it have
            // already been written.
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::fputs(("== " + std::string(argv[i]) + "\n" + Summarise(text, platform)).c_str(), stdout);
    }
    return 0;
}
