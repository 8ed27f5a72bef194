#pragma once
// Shader (class id 48): the asset that carries shader-language text. It
// parses the text into a Pennaform::ParsedShader and keeps the shaders the
// text depends on. Whenever parsing fails or nothing of the text can run on
// this device it uses the built-in default shader's parsed form, which draws
// everything in opaque magenta; that form is shared by every such shader and
// never deleted through one of them. Main thread only (a shader read by the
// loading thread selects its sub-shaders in FinishLoad).
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Mono/TextAsset.h"

namespace Pennaform
{
class ParsedShader;
class Pass;
class PropertySheet;
}  // namespace Pennaform

class Shader : public TextAsset
{
    VORNA_OBJECT_CLASS(Shader, 48)
public:
    /// The first shader ever made initialises the shader runtime and parses
    /// the default text. Every shader starts with the default parsed form.
    explicit Shader(int memoryLabel);
    ~Shader() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    /// The name written in the text once parsed; before that the asset's.
    const char* GetName() const override
    {
        return m_ShaderName.empty() ? TextAsset::GetName() : m_ShaderName.c_str();
    }
    bool ReleaseResources() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Stores and parses the text; true when it did not end in the default
    /// form.
    bool SetScript(const std::string& text, bool containsBinaryData) override;
    bool SetScript(const std::string& text) override { return SetScript(text, false); }
    void Parse(const std::string& text);
    /// Reparses the stored text when the parsed form was dropped (PostLoad,
    /// UnloadAllParsed).
    void ParseIfNeeded();
    /// A shader read from a file that still has the default form drops it,
    /// to be parsed on first use.
    void PostLoad();
    void UpdateShadowPasses();

    bool IsSupported() const;
    Pennaform::ParsedShader* GetParsedForm() const { return m_Parsed; }
    const std::string& GetShaderName() const { return m_ShaderName; }
    bool NeedsReparse() const { return m_NeedsReparse; }

    Pennaform::PropertySheet* CreatePropertySheet() const;
    const ChannelBindings* ApplyPass(int passIndex, int subShaderIndex, uint32_t propertyHash,
                                     const Pennaform::PropertySheet* sheet);
    /// -1 without a parsed form.
    int GetActiveSubShaderIndex() const;
    int GetPassCount(int subShaderIndex) const;
    /// The first sub-shader whose tag has that value; -1 for none.
    int GetSubShaderWithTagValue(int tagID, int valueID) const;
    /// The shader the text names as dependency name; null when none.
    Shader* GetDependency(const std::string& name);
    int GetQueue() const;

    Pennaform::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    Pennaform::Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }
    /// Null when the sub-shader may not cast shadows; else its own caster
    /// pass or the shader's.
    Pennaform::Pass* GetShadowCasterPassToUse(int subShaderIndex) const;
    Pennaform::Pass* GetShadowCollectorPassToUse(int subShaderIndex) const;
    /// The first pass, in sub-shader order, whose "LIGHTMODE" tag names the
    /// mode (case-insensitive); null for none.
    Pennaform::Pass* FindPassWithLightMode(const char* lightModeName) const;

    void SetMaximumLOD(int lod);
    int GetMaximumLOD() const;

    std::vector<PPtr<Shader>>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }

    // --- The default shader and every loaded shader ---
    /// The hidden (flags 13) default shader object, made on first call.
    static Shader* GetDefault();
    /// Parses the default text into the shared default form.
    static void LoadDefaultParsedShader();
    static Pennaform::ParsedShader* GetDefaultParsedForm();
    /// Deletes the default form and detaches it from the default object.
    static void CleanupDefault();
    static void UnloadAllParsed();
    static void ReparseAll();
    static void ReloadAllShaders();

private:
    void DropParsedForm();
    void UseDefaultForm();

    Pennaform::ParsedShader* m_Parsed = nullptr;
    Pennaform::Pass* m_ShadowCasterPass = nullptr;
    Pennaform::Pass* m_ShadowCollectorPass = nullptr;
    std::string m_ShaderName;
    std::vector<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked = false;
    bool m_NeedsReparse = false;
};

/// The default shader's text (150 bytes).
extern const char kDefaultShaderText[];
extern const size_t kDefaultShaderTextLength;

/// The renderer kind shader text is parsed for: the device's, or GL ES
/// without a device.
int GetShaderParsePlatform();

/// The class binding of Shader.
const ClassBinding& GetShaderClassBinding();
