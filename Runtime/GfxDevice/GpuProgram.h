#pragma once
// GPU programs as the device sees them: how a program text announces its kind,
// whether this device can run it, the base classes of the program objects and
// the record through which a new program reports what it found.
//
// Programs own GL objects, so they are made, used and destroyed on the main
// thread, the one that owns the GL context. Shader assets parse and build their
// programs while they are integrated on the main thread; the loading thread
// only reads the shader text.
#include <cstdint>
#include <string>
#include <vector>

class ChannelBindings;
class GpuProgramParameters;
struct GpuProgramPropertyList;

/// What the kind prefix at the start of a program text says it is.
enum class GpuProgramTextKind
{
    Unknown,
    ArbVertex,
    ArbFragment,
    DesktopGlsl,
    Gles3,
    Gles,
    AtiFragmentShader,
    OtherInterface,
};

/// The kind named by the text's prefix (a plain comparison of the prefix's
/// characters); Unknown when no prefix matches.
GpuProgramTextKind FindGpuProgramTextKind(const std::string& text);

/// One error a program factory reports against the text it was handed. The
/// shader runtime copies these into the shader's own error list.
struct GpuProgramError
{
    std::string message;
    int line = -1;
    bool warning = false;
};
using GpuProgramErrors = std::vector<GpuProgramError>;

/// Abstract base of every program object; it holds no data.
class GpuProgram
{
public:
    GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;
    virtual ~GpuProgram() = default;
    /// Whether the program built and fits the device's limits.
    virtual bool IsSupported() const { return true; }
};

/// Base of the GL-family program objects.
class GpuProgramGL : public GpuProgram
{
public:
    static constexpr int kFogVariantCount = 4;  // none, linear, exp, exp2
    static constexpr int kImplementationGlslES = 6;

    ~GpuProgramGL() override = default;
    /// Uploads a prepared value buffer (GpuProgramParameters::PrepareValues).
    virtual void ApplyGpuProgram(const uint8_t* preparedValues) = 0;
    bool IsSupported() const override { return !m_NotSupported; }

    int GetImplementationKind() const { return m_ImplementationKind; }
    const std::string& GetText() const { return m_Text; }
    /// The GL program of a fog variant; 0 when it was not built.
    uint32_t GetGLProgram(int fogVariant) const { return m_GLPrograms[fogVariant]; }

protected:
    int32_t m_ImplementationKind = -1;
    bool m_NotSupported = false;
    std::string m_Text;
    uint32_t m_GLPrograms[kFogVariantCount] = {};
};

/// What program creation hands back. The caller creates it cleared and owns
/// everything in it afterwards, except the property list, which it lends.
struct GpuProgramCreateInfo
{
    GpuProgramCreateInfo() = default;
    GpuProgramCreateInfo(const GpuProgramCreateInfo&) = delete;
    GpuProgramCreateInfo& operator=(const GpuProgramCreateInfo&) = delete;
    /// Deletes the parameters, the errors and the channel bindings.
    ~GpuProgramCreateInfo();

    /// Set by a program that keeps one parameter table per fog variant.
    bool perFogModeParameters = false;
    GpuProgramParameters* parameters = nullptr;
    GpuProgramErrors* errors = nullptr;  // created by the factory when it rejects a text
    ChannelBindings* channelBindings = nullptr;
    GpuProgramPropertyList* propertyList = nullptr;  // borrowed; may be null

    /// Creates the error list when needed and appends one error.
    void AddError(std::string message, int line = -1, bool warning = false);
};

/// Renderer kinds on which "!!GLES" texts run.
inline constexpr int kGpuProgramGlesRendererKinds[] = {8, 10};

/// Whether the device of that renderer kind would try to build the text. Texts
/// of no known kind answer true so that the factory reports them, once.
bool IsGpuProgramSourceSupported(const std::string& text, int rendererKind);

/// Makes the program of a text, or null (with the reason in info or on the
/// console). Main thread only: the program makes GL objects.
GpuProgram* CreateGpuProgramFromSource(const std::string& text, GpuProgramCreateInfo& info, int rendererKind);

/// Builds the GL ES 2.0 program of a "!!GLES" text (given without its prefix).
/// The GL ES device installs its builder; null (the default) makes no program.
using GlslProgramBuilder = GpuProgram* (*)(const std::string& textAfterPrefix, GpuProgramCreateInfo& info);
void InstallGlslProgramBuilder(GlslProgramBuilder builder);
