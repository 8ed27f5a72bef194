#pragma once
// Programs of a pass and their keyword-selected variants. A program block of
// the shader text compiles into one sub-program per keyword combination the
// shader declares; at draw time the program picks the variant that best
// fits GlobalShaderKeywords.
//
// Main thread only: a sub-program makes its GPU program, and with it GL
// objects, while it is constructed. Shader assets build their programs when
// they are integrated on the main thread; the loading thread only reads the
// shader text and must never construct a sub-program.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ThreadSharedObject.h"

class GpuProgram;
struct GpuProgramCreateInfo;
class GpuProgramParameters;
struct GpuProgramPropertyList;
class ShaderErrorList;

namespace Pennaform
{
class PropertySheet;

/// One variant of a program: the device's program object, its parameter
/// tables (one per fog mode, or one shared by all four) and the vertex
/// channels it reads.
class SubProgram
{
public:
    static constexpr int kFogModeCount = 4;  // none, linear, exp, exp2

    /// Asks the device to make the program of source (GfxDevice::
    /// CreateGpuProgram). Its parameters' names go into propertyList (the
    /// pass's; may be null). Errors the device reports replace the contents of
    /// errors (may be null).
    SubProgram(const std::string& source, ShaderErrorList* errors, GpuProgramPropertyList* propertyList);
    /// Takes program (may be null) and what its creation reported in info;
    /// info keeps nothing of what the sub-program takes.
    SubProgram(GpuProgram* program, GpuProgramCreateInfo& info, ShaderErrorList* errors);
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    GpuProgram* GetGpuProgram() const { return m_Program; }
    /// Whether the program exists and says it can run.
    bool IsGpuProgramSupported() const;

    /// The table of fog mode 0 to 3 (other values: the first).
    GpuProgramParameters& GetParameters(int fogMode) const;
    bool HasPerFogParameters() const { return m_Parameters[1] != m_Parameters[0]; }
    /// The table to draw with under fogMode, after making sure the program's
    /// variant for that fog mode exists; the first table when there is no such
    /// variant (its build failed, or the program keeps one table for all).
    GpuProgramParameters& PrepareFogVariant(int fogMode);

    const ChannelBindings& GetChannels() const { return m_Channels; }

private:
    void Adopt(GpuProgram* program, GpuProgramCreateInfo& info, ShaderErrorList* errors);

    GpuProgramParameters* m_Parameters[kFogModeCount] = {};
    ChannelBindings m_Channels;
    GpuProgram* m_Program = nullptr;
};

/// The variants of one program block and the choice among them.
class Program : public ThreadSharedObject
{
public:
    /// capacity: how many variants the shader text declares.
    explicit Program(int capacity);

    /// Keeps s for keyword set (low word, high word) when its program exists
    /// and is supported; deletes it otherwise. Null is ignored.
    void AddSubProgram(SubProgram* s, uint32_t keywordsLow, uint32_t keywordsHigh);

    /// The variant for GlobalShaderKeywords, or null when none is kept.
    SubProgram* GetMatchingSubProgram();
    /// The variant for keywords: the most keywords used, each keyword it needs
    /// that is not enabled costing 16; the first of equals wins.
    SubProgram* GetMatchingSubProgram(const ShaderKeywordSet& keywords);

    /// Detects shadow variants, then the OR of the kept variants' source
    /// channels.
    uint32_t GetSourceChannels();
    /// True when a variant was offered and none was rejected.
    bool IsSupported() const { return m_HasSubPrograms && !m_HasUnsupportedVariant; }
    /// Sets the shadow flag when a kept variant uses a shadow keyword.
    void DetectShadowVariants();
    bool HasShadowVariants() const { return m_HasShadowVariants; }

    /// Binds, for every texture parameter i of every kept variant, the
    /// channel its texture's texgen mode needs: the normal for sphere and
    /// cube maps, nothing for object space, else the first texture
    /// coordinate to the input of unit i.
    void BindTextureChannels(ChannelBindings& bindings, const PropertySheet* sheet) const;

    int GetSubProgramCount() const { return int(m_SubPrograms.size()); }
    SubProgram* GetSubProgram(int index) const { return m_SubPrograms[size_t(index)]; }
    const ShaderKeywordSet& GetKeywords(int index) const { return m_Keywords[size_t(index)]; }

protected:
    ~Program() override;  // through Release

private:
    std::vector<SubProgram*> m_SubPrograms;
    std::vector<ShaderKeywordSet> m_Keywords;
    ShaderKeywordSet m_CachedKeywords;
    int m_CachedIndex = -1;
    bool m_HasSubPrograms = false;
    bool m_HasUnsupportedVariant = false;
    bool m_HasShadowVariants = false;
};
}  // namespace Pennaform
