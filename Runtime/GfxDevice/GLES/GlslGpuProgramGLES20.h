#pragma once
// GlslGpuProgramGLES20: the program object of a "!!GLES" text. It splits the
// text into its stages, compiles and links them with the vertex attributes at
// their fixed locations, registers the active uniforms as parameters, and
// uploads values through a per-location cache that skips unchanged ones. Fog
// variants (linear, exp, exp2) are built from the same texts on demand.
//
// GL objects: construction, uploads and destruction happen on the main
// thread with the GL context current. Shader assets build their programs
// while they are integrated on the main thread; the loading thread only
// reads their text.
#include <cstdint>
#include <memory>
#include <string>

#include "Runtime/GfxDevice/GpuProgram.h"

class ChannelBindings;
struct GfxFogParams;
class GpuProgramParameters;
struct GpuProgramPropertyList;

/// The last values uploaded to each uniform location of one GL program.
struct UniformValueCache
{
    struct alignas(16) Entry
    {
        uint32_t bits[4];
    };
    std::unique_ptr<Entry[]> entries;
    int32_t count = 0;

    /// Entries 0 to count - 1, filled with a bit pattern no upload equals.
    void Reset(int32_t entryCount);

    // Upload N components when their bits differ from the cached ones.
    // Integer uniforms get the floats truncated toward zero.
    static void Set1(UniformValueCache& cache, bool integer, int location, const float* value);
    static void Set2(UniformValueCache& cache, bool integer, int location, const float* value);
    static void Set3(UniformValueCache& cache, bool integer, int location, const float* value);
    static void Set4(UniformValueCache& cache, bool integer, int location, const float* value);
};

/// Kinds of PrintLog.
enum GlslLogKind
{
    kGlslLogVertexShader = 0,
    kGlslLogFragmentShader = 1,
    kGlslLogProgram = 2,
};

class GlslGpuProgramGLES20 final : public GpuProgramGL
{
public:
    /// text: the program text after its "!!GLES" prefix.
    GlslGpuProgramGLES20(const std::string& text, GpuProgramCreateInfo& info);
    ~GlslGpuProgramGLES20() override;

    /// The device uploads through ApplyValues.
    void ApplyGpuProgram(const uint8_t*) override {}

    /// Builds fog variant mode (1 to 3) once; the mode, or 0 when it is not
    /// available (never built, or failed before).
    int CreateFogVariant(int fogMode, GpuProgramParameters& table, ChannelBindings& bindings);

    /// Makes the variant of the fog's mode current (variant 0 while that one
    /// was not built: see CreateFogVariant) and uploads the prepared values,
    /// textures through the published device; fog null means no fog. The
    /// variant used, or 0 without a GL program.
    int ApplyValues(const GpuProgramParameters& table, const uint8_t* preparedValues, const GfxFogParams* fog);

    const std::string& GetVertexText() const { return m_VertexText; }
    const std::string& GetFragmentText() const { return m_Text; }
    uint32_t GetVertexShader(int variant) const { return m_VertexShaders[variant]; }
    uint32_t GetFragmentShader(int variant) const { return m_FragmentShaders[variant]; }
    const UniformValueCache& GetUniformCache(int variant) const { return m_UniformCaches[variant]; }

    static void BindUniforms(uint32_t program, GpuProgramParameters& table, GpuProgramPropertyList* list);
    bool CompileAndLink(int variant, const std::string& vertexText, const std::string& fragmentText,
                        ChannelBindings& bindings);
    static void BindAttributes(const std::string& vertexText, ChannelBindings& bindings, uint32_t program);
    /// Binds every active attribute of from at its location in to.
    static void CopyAttributeLocations(uint32_t from, uint32_t to);
    static void PrintLog(uint32_t object, int kind, const char* text);

private:
    bool BuildVariantZero(const std::string& text, ChannelBindings& bindings);
    void BuildUniformCache(int variant, const GpuProgramParameters& table);
    void DeleteVariant(int variant);

    UniformValueCache m_UniformCaches[kFogVariantCount];
    std::string m_VertexText;
    uint32_t m_VertexShaders[kFogVariantCount] = {};
    uint32_t m_FragmentShaders[kFogVariantCount] = {};
    int32_t m_FogColorLocations[kFogVariantCount] = {-1, -1, -1, -1};
    int32_t m_FogParamLocations[kFogVariantCount] = {-1, -1, -1, -1};
    bool m_VariantFailed[kFogVariantCount] = {};
};

/// The program current on the main thread's context as the GLSL programs
/// last set it; glUseProgram is issued only when it differs. Whoever changes
/// the program behind their back (state invalidation) forgets it.
void UseGlslProgram(uint32_t program);
void ForgetCurrentGlslProgram();

/// The factory behind "!!GLES" texts (InstallGlslProgramBuilder).
GpuProgram* BuildGlslGpuProgramGLES20(const std::string& textAfterPrefix, GpuProgramCreateInfo& info);
