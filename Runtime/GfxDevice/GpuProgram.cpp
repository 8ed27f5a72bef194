/*
 * Recognises a program text by its leading prefix, decides whether a renderer kind may build it,
 * and turns it into a program object. The support check and the creation both switch on the same
 * prefix lookup, so they sort texts alike. Only "!!GLES" texts can yield a program, through a
 * builder held in a file-wide pointer that has to be installed first. Other texts end in null,
 * some with an error in the create info or a console line.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include <algorithm>
#include <cstdio>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace
{
struct TextKindPrefix
{
    const char* prefix;
    GpuProgramTextKind kind;
};

// Searched in order: "!!GLES3" must come before "!!GLES", or a GLSL ES 3 text
// would be taken for a GLSL ES 2.0 one.
constexpr TextKindPrefix kTextKindPrefixes[] = {
    {"!!ARBvp1.0", GpuProgramTextKind::ArbVertex},
    {"3.0-!!ARBvp1.0", GpuProgramTextKind::ArbVertex},
    {"!!ARBfp1.0", GpuProgramTextKind::ArbFragment},
    {"3.0-!!ARBfp1.0", GpuProgramTextKind::ArbFragment},
    {"!!GLSL", GpuProgramTextKind::DesktopGlsl},
    {"!!GLES3", GpuProgramTextKind::Gles3},
    {"!!GLES", GpuProgramTextKind::Gles},
    {"!!ATIfs1.0", GpuProgramTextKind::AtiFragmentShader},
    {"vs_1_1", GpuProgramTextKind::OtherInterface},
    {"vs_2_0", GpuProgramTextKind::OtherInterface},
    {"vs_3_0", GpuProgramTextKind::OtherInterface},
    {"ps_2_0", GpuProgramTextKind::OtherInterface},
    {"ps_3_0", GpuProgramTextKind::OtherInterface},
    {"vs_4_0_level_9", GpuProgramTextKind::OtherInterface},
    {"ps_4_0_level_9", GpuProgramTextKind::OtherInterface},
    {"vs_dx11", GpuProgramTextKind::OtherInterface},
    {"vs_4_0", GpuProgramTextKind::OtherInterface},
    {"vs_5_0", GpuProgramTextKind::OtherInterface},
    {"ps_dx11", GpuProgramTextKind::OtherInterface},
    {"ps_4_0", GpuProgramTextKind::OtherInterface},
    {"ps_5_0", GpuProgramTextKind::OtherInterface},
    {"gs_4_0", GpuProgramTextKind::OtherInterface},
    {"gs_5_0", GpuProgramTextKind::OtherInterface},
    {"hs_5_0", GpuProgramTextKind::OtherInterface},
    {"ds_5_0", GpuProgramTextKind::OtherInterface},
    {"vs_360", GpuProgramTextKind::OtherInterface},
    {"ps_360", GpuProgramTextKind::OtherInterface},
    {"sce_vp_rsx", GpuProgramTextKind::OtherInterface},
    {"sce_fp_rsx", GpuProgramTextKind::OtherInterface},
    {"agal_vs", GpuProgramTextKind::OtherInterface},
    {"agal_ps", GpuProgramTextKind::OtherInterface},
};

// Has to equal the length of the Gles prefix in the table, since creation cuts this many
// characters off before the builder sees the text.
constexpr size_t kGlesPrefixLength = 6;  // "!!GLES"
constexpr size_t kQuotedCharacters = 10;

GlslProgramBuilder s_GlslProgramBuilder = nullptr;

bool IsGlesRenderer(int rendererKind)
{
    return std::find(std::begin(kGpuProgramGlesRendererKinds), std::end(kGpuProgramGlesRendererKinds),
                     rendererKind) != std::end(kGpuProgramGlesRendererKinds);
}
}  // namespace

GpuProgramTextKind FindGpuProgramTextKind(const std::string& text)
{
    // The first match wins and the prefix must start at character 0, case included, so a leading
    // blank or newline makes a text Unknown, as does an empty text.
    for (const TextKindPrefix& row : kTextKindPrefixes)
        if (text.starts_with(row.prefix))
            return row.kind;
    return GpuProgramTextKind::Unknown;
}

GpuProgramCreateInfo::~GpuProgramCreateInfo()
{
    // Deleting null does nothing, so unfilled fields need no test. Code that keeps one of these
    // objects beyond the record must null its field first. The property list is borrowed and
    // therefore left alone.
    delete parameters;
    delete errors;
    delete channelBindings;
}

void GpuProgramCreateInfo::AddError(std::string message, int line, bool warning)
{
    // The list is made on the first error, so a null pointer means that nothing was reported.
    if (errors == nullptr)
        errors = new GpuProgramErrors();
    errors->push_back({std::move(message), line, warning});
}

bool IsGpuProgramSourceSupported(const std::string& text, int rendererKind)
{
    // Kind 4 is answered before the prefix is even looked at.
    if (rendererKind == 4)
        return true;
    switch (FindGpuProgramTextKind(text))
    {
        case GpuProgramTextKind::Unknown:
            return true;
        case GpuProgramTextKind::Gles:
            return IsGlesRenderer(rendererKind);
        case GpuProgramTextKind::AtiFragmentShader:
            PrintConsole("%s", kGfxAtiFsNotSupported);
            return false;
        default:
            return false;
    }
}

GpuProgram* CreateGpuProgramFromSource(const std::string& text, GpuProgramCreateInfo& info, int rendererKind)
{
    switch (FindGpuProgramTextKind(text))
    {
        case GpuProgramTextKind::Unknown:
            // Leaves the switch so that the tests below can tell the error marker, an empty text
            // and an unrecognised one apart.
            break;
        case GpuProgramTextKind::Gles:
            // A missing builder gives the same silent null as a renderer kind outside the GLES
            // list: nothing is added to info.
            if (!IsGlesRenderer(rendererKind) || s_GlslProgramBuilder == nullptr)
                return nullptr;
            return s_GlslProgramBuilder(text.substr(kGlesPrefixLength), info);
        case GpuProgramTextKind::AtiFragmentShader:
            PrintConsole("%s", kGfxAtiFsNotSupported);
            return nullptr;
        default:
            return nullptr;
    }

    if (text == kGfxErrorProgramMarker)
    {
        PrintConsole("%s", kGfxProgramsWithErrors);
        return nullptr;
    }
    if (text.empty())
    {
        info.AddError(kGfxEmptyProgram);
        return nullptr;
    }
    // A text shorter than the limit is quoted whole, and snprintf cuts the message to fit the
    // buffer.
    const std::string quoted = text.substr(0, kQuotedCharacters);
    char message[128];
    std::snprintf(message, sizeof(message), kGfxUnrecognizedProgramFormat, quoted.c_str());
    info.AddError(message);
    return nullptr;
}

void InstallGlslProgramBuilder(GlslProgramBuilder builder)
{
    s_GlslProgramBuilder = builder;
}
