/*
 * Takes over a compiled GPU program with its parameter tables and vertex channels as one keyword
 * variant, and picks among a block's variants at draw time. Both SubProgram constructors end in
 * Adopt, which moves the creation results in. Program owns the variants it is given, keeping their
 * keyword sets in a parallel vector, and scores those sets against the enabled keywords,
 * remembering the last choice. The channel and shadow queries walk whatever variants have been
 * kept, so they are meant to follow the last AddSubProgram.
 */
#include "Runtime/Shaders/ShaderProgram.h"

#include <bit>
#include <climits>

#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"

namespace Pennaform
{
namespace
{
// Weight of one missing keyword: a single miss cancels sixteen matches.
constexpr int kMissScorePenalty = 16;
}  // namespace

// --- SubProgram ----------------------------------------------------------------------

SubProgram::SubProgram(const std::string& source, ShaderErrorList* errors, GpuProgramPropertyList* propertyList)
{
    GpuProgramCreateInfo info;
    info.propertyList = propertyList;
    GfxDevice* device = GetGfxDevice();
    // Without a device the program stays null. Adopt still runs, so the parameter tables exist and
    // the variant merely reports itself as unsupported.
    GpuProgram* program = device != nullptr ? device->CreateGpuProgram(source, info) : nullptr;
    Adopt(program, info, errors);
}

SubProgram::SubProgram(GpuProgram* program, GpuProgramCreateInfo& info, ShaderErrorList* errors)
{
    Adopt(program, info, errors);
}

void SubProgram::Adopt(GpuProgram* program, GpuProgramCreateInfo& info, ShaderErrorList* errors)
{
    m_Program = program;

    // The reported table becomes the first; per-fog programs register each
    // fog variant's uniforms into a table of its own when it is built.
    m_Parameters[0] = info.parameters != nullptr ? info.parameters : new GpuProgramParameters();
    // Ownership of the table has moved to this object, so info must not keep the pointer.
    info.parameters = nullptr;
    // Without per-fog tables all four slots alias slot 0. HasPerFogParameters and the destructor
    // recognise this by comparing pointers, so a slot must hold either a table of its own or
    // exactly slot 0.
    for (int mode = 1; mode < kFogModeCount; ++mode)
        m_Parameters[mode] = info.perFogModeParameters ? new GpuProgramParameters() : m_Parameters[0];

    if (info.channelBindings != nullptr)
        m_Channels = *info.channelBindings;

    // The caller's list is replaced only if the device reported something; otherwise its earlier
    // contents stay.
    if (errors != nullptr && info.errors != nullptr && !info.errors->empty())
    {
        *errors = ShaderErrorList();
        for (const GpuProgramError& error : *info.errors)
            errors->Add(error.message, error.line, error.warning);
    }
}

SubProgram::~SubProgram()
{
    delete m_Program;
    // Aliased slots are skipped here, so that a shared table is deleted once, through slot 0.
    for (int mode = 1; mode < kFogModeCount; ++mode)
        if (m_Parameters[mode] != m_Parameters[0])
            delete m_Parameters[mode];
    delete m_Parameters[0];
}

bool SubProgram::IsGpuProgramSupported() const
{
    return m_Program != nullptr && m_Program->IsSupported();
}

GpuProgramParameters& SubProgram::GetParameters(int fogMode) const
{
    if (fogMode < 0 || fogMode >= kFogModeCount)
        fogMode = 0;
    return *m_Parameters[fogMode];
}

GpuProgramParameters& SubProgram::PrepareFogVariant(int fogMode)
{
    // Mode 0, modes out of range and programs with a shared table need no variant build and use
    // the first table.
    if (fogMode <= 0 || fogMode >= kFogModeCount || !HasPerFogParameters())
        return *m_Parameters[0];
    // The cast also yields null when m_Program is null, so a variant without a program falls back
    // to the first table.
    auto* gl = dynamic_cast<GpuProgramGL*>(m_Program);
    if (gl == nullptr || gl->GetImplementationKind() != GpuProgramGL::kImplementationGlslES)
        return *m_Parameters[0];
    // Built once, then answered at once; a variant that failed stays failed
    // and the draw goes without fog.
    auto* glsl = static_cast<GlslGpuProgramGLES20*>(gl);
    if (glsl->CreateFogVariant(fogMode, *m_Parameters[fogMode], m_Channels) == fogMode)
        return *m_Parameters[fogMode];
    return *m_Parameters[0];
}

// --- Program ---------------------------------------------------------------------------

Program::Program(int capacity)
{
    // Only reserves space. The test also keeps a negative capacity from turning into a huge
    // size_t.
    if (capacity > 0)
    {
        m_SubPrograms.reserve(size_t(capacity));
        m_Keywords.reserve(size_t(capacity));
    }
}

Program::~Program()
{
    // The devices sit below the shader runtime and cannot delete what they
    // do not know; the program owns its variants.
    for (SubProgram* s : m_SubPrograms)
        delete s;
}

void Program::AddSubProgram(SubProgram* s, uint32_t keywordsLow, uint32_t keywordsHigh)
{
    if (s == nullptr)
        return;
    m_HasSubPrograms = true;
    // An unsupported variant is deleted at once, so s must not be used after this call. The flag
    // it leaves behind makes IsSupported false for the whole program, even if other variants were
    // kept.
    if (!s->IsGpuProgramSupported())
    {
        m_HasUnsupportedVariant = true;
        delete s;
        return;
    }
    ShaderKeywordSet keywords;
    // The two words join into one 64-bit mask: low 0x1 and high 0x2 give 0x200000001.
    keywords.SetMask(uint64_t(keywordsLow) | (uint64_t(keywordsHigh) << 32));
    // Both vectors must grow together, since an index into one is used for the other.
    m_SubPrograms.push_back(s);
    m_Keywords.push_back(keywords);
}

SubProgram* Program::GetMatchingSubProgram()
{
    return GetMatchingSubProgram(GlobalShaderKeywords());
}

SubProgram* Program::GetMatchingSubProgram(const ShaderKeywordSet& keywords)
{
    // Draws tend to repeat a keyword set, so an unchanged set skips the scoring. Index -1 means
    // nothing is cached.
    if (m_CachedIndex != -1 && m_CachedKeywords == keywords)
        return m_SubPrograms[size_t(m_CachedIndex)];
    m_CachedKeywords = keywords;
    if (m_SubPrograms.empty())
    {
        m_CachedIndex = -1;
        return nullptr;
    }
    const uint64_t enabled = keywords.GetMask();
    int best = 0;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < m_Keywords.size(); ++i)
    {
        const uint64_t wanted = m_Keywords[i].GetMask();
        // With A and B enabled, a variant wanting both scores 2, one wanting nothing 0, and one
        // wanting A, B and C 2 - 16 = -14. A plain variant therefore normally beats one that needs
        // a disabled keyword.
        const int score = std::popcount(wanted & enabled) - kMissScorePenalty * std::popcount(wanted & ~enabled);
        // The strict comparison lets the earliest of equal variants win. Some variant is always
        // chosen, even when every score is negative.
        if (score > bestScore)
        {
            bestScore = score;
            best = int(i);
        }
    }
    m_CachedIndex = best;
    return m_SubPrograms[size_t(best)];
}

void Program::DetectShadowVariants()
{
    // Created on the first call and reused afterwards. The flag itself is recomputed from the kept
    // variants each time.
    static const ShaderKeyword kShadowKeywords[] = {
        ShaderKeywordMap::Create("SHADOWS_DEPTH"),
        ShaderKeywordMap::Create("SHADOWS_CUBE"),
        ShaderKeywordMap::Create("SHADOWS_SCREEN"),
    };
    m_HasShadowVariants = false;
    for (const ShaderKeywordSet& keywords : m_Keywords)
        for (ShaderKeyword keyword : kShadowKeywords)
            if (keywords.IsEnabled(keyword))
                m_HasShadowVariants = true;
}

uint32_t Program::GetSourceChannels()
{
    // Refreshes the shadow flag as a side effect, so HasShadowVariants is current after this call.
    DetectShadowVariants();
    uint32_t channels = 0;
    for (const SubProgram* s : m_SubPrograms)
        channels |= s->GetChannels().GetSourceChannelMask();
    return channels;
}

void Program::BindTextureChannels(ChannelBindings& bindings, const PropertySheet* sheet) const
{
    for (const SubProgram* s : m_SubPrograms)
    {
        // Only the first table's textures are looked at. The position i in that table selects the
        // input: an ordinary texture at i = 2 binds the first texture coordinate to
        // kVertexCompTexCoord0 + 2.
        const auto& textures = s->GetParameters(0).GetTextureParams();
        for (size_t i = 0; i < textures.size(); ++i)
        {
            FastPropertyName name;
            name.index = textures[i].nameID;
            int dimension = -1;
            // If the look-up leaves this at -1, the texture is treated as an ordinary one and gets
            // the first texture coordinate.
            int texGen = -1;
            PropertySheet::GetTexEnvInfo(sheet, name, dimension, texGen);
            // Sphere and cube maps take their coordinates from the normal.
            if (texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal)
                bindings.Bind(kShaderChannelNormal, kVertexCompNormal);
            else if (texGen != kTexGenObject)
                bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0 + int(i));
        }
    }
}
}  // namespace Pennaform
