/*
 * Turns a shader's text into a parsed form and answers queries from it, falling back to one shared
 * default form when the text cannot be used. Loading and SetScript run Parse and then
 * UpdateShadowPasses; where parsing has to wait, m_NeedsReparse leaves it to ParseIfNeeded. A
 * shader owns its form unless that is s_DefaultParsed, which the statics own, so a form is
 * compared with it before being released. The functions at the end replace, drop or rebuild forms
 * across the loaded shaders, and clear pointers to a form before it goes.
 */
#include "Runtime/Shaders/Shader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShadersMessages.h"

using Pennaform::ParsedShader;
using Pennaform::Pass;

// Draws in the constant colour (1,0,1,1), opaque magenta, so that objects with an unusable shader
// stand out.
const char kDefaultShaderText[] =
    "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull Off SetTexture[_Dummy] { "
    "constantColor (1,0,1,1) combine constant }}}\t \n}";
// The array's size counts the terminating zero, which is not part of the text the builder is
// given.
const size_t kDefaultShaderTextLength = sizeof(kDefaultShaderText) - 1;

namespace
{
constexpr int kGlesRendererKind = 8;
constexpr int kHiddenDefaultFlags = 13;

// Shaders on the default form only borrow this pointer; its one release is made by
// LoadDefaultParsedShader or CleanupDefault.
ParsedShader* s_DefaultParsed = nullptr;
Shader* s_DefaultShader = nullptr;
bool s_RuntimeStarted = false;

/// The name after the keyword Shader, for texts the parser gave no tree
/// for: what "Unsupported: " names.
std::string NameWrittenInText(const std::string& text)
{
    // A text starting with Shader "A/B" gives A/B; without the keyword or either quote the name is
    // empty.
    const size_t keyword = text.find("Shader");
    if (keyword == std::string::npos)
        return std::string();
    const size_t open = text.find('"', keyword);
    if (open == std::string::npos)
        return std::string();
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
        return std::string();
    return text.substr(open + 1, close - open - 1);
}

// Folds only the letters a to z and so does not depend on the locale. The last comparison rejects
// prefixes: "SHADOW" against "SHADOWCASTER" stops with one string at its end and the other at C.
bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = char(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = char(cb - 'a' + 'A');
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

template <class Visit>
void ForEachLoadedShader(Visit visit)
{
    // The list is complete before the first visit, so shaders that a visit creates are not visited
    // themselves.
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(Shader::kClassId, &objects, true);
    for (Object* object : objects)
        visit(*static_cast<Shader*>(object));
}
}  // namespace

int GetShaderParsePlatform()
{
    GfxDevice* device = GetGfxDevice();
    // Without a device the platform falls back to a fixed renderer kind, so callers get a usable
    // value either way.
    return device != nullptr ? device->GetRendererKind() : kGlesRendererKind;
}

// --- Life ---

Shader::Shader(int memoryLabel) : TextAsset(memoryLabel)
{
    // Without a device (the data builder, tools) there is nothing to build
    // programs for: shaders keep their text until one exists.
    if (!s_RuntimeStarted && GetGfxDevice() != nullptr)
    {
        // Set before the two calls, so that a shader constructed during them would not start the
        // runtime a second time.
        s_RuntimeStarted = true;
        PennaformInitialize();
        LoadDefaultParsedShader();
    }
    m_Parsed = s_DefaultParsed;
}

Shader::~Shader()
{
    DropParsedForm();
    // Otherwise GetDefault would go on returning a destroyed object.
    if (s_DefaultShader == this)
        s_DefaultShader = nullptr;
}

// The shadow passes are plain pointers into a form, so they are cleared together with it. Callers
// that need a form afterwards have to set m_Parsed themselves.
void Shader::DropParsedForm()
{
    if (m_Parsed != nullptr && m_Parsed != s_DefaultParsed)
        m_Parsed->Release();
    m_Parsed = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

void Shader::UseDefaultForm()
{
    DropParsedForm();
    m_Parsed = s_DefaultParsed;
}

void Shader::Reset()
{
    TextAsset::Reset();
    m_Dependencies.clear();
    m_ShaderIsBaked = false;
}

void Shader::FinishLoad(int mode)
{
    TextAsset::FinishLoad(mode);
    // A shader made from code gets its text through SetScript.
    if (mode == kFinishLoadCreatedFromCode && GetScript().empty())
        return;
    // A shader loaded from a file gets here even with an empty text and then ends on the default
    // form.
    Parse(GetScript());
    UpdateShadowPasses();
}

bool Shader::ReleaseResources()
{
    // Frees what the form holds on the device but keeps the form. The default form is left alone
    // because other shaders may be using it.
    if (m_Parsed != nullptr && m_Parsed != s_DefaultParsed)
        m_Parsed->ReleaseDeviceData();
    return true;
}

// --- Serialization ---

template <class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the fields in the file, so it has to stay the same
    // for reading and writing.
    TextAsset::Transfer(transfer);
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    // Remapping is about references, and the flag holds none.
    if constexpr (!TransferFunction::kIsRemapping)
    {
        transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
        // Pads after the one-byte flag so that whatever follows starts aligned.
        transfer.Align();
    }
}

VORNA_INSTANTIATE_TRANSFER(Shader);

void Shader::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Shader::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Shader::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Shader::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Parsing ---

bool Shader::SetScript(const std::string& text, bool containsBinaryData)
{
    TextAsset::SetScript(text, containsBinaryData);
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    Parse(GetScript());
    UpdateShadowPasses();
    // True only when the text gave a form of its own; without a device the parse is put off and
    // the result is false.
    return m_Parsed != s_DefaultParsed;
}

void Shader::Parse(const std::string& text)
{
    // Cleared before building, so a look-up that leads back to this shader during its own build
    // returns from ParseIfNeeded at once instead of recursing.
    m_NeedsReparse = false;
    DropParsedForm();
    if (GetGfxDevice() == nullptr)
    {
        // The name is still taken from the text, so the shader can be identified by it before a
        // device exists.
        m_ShaderName = NameWrittenInText(text);
        m_Parsed = s_DefaultParsed;
        m_NeedsReparse = true;
        return;
    }

    std::vector<std::string> foundNames;
    std::unique_ptr<Pennaform::ParserShaderNode> tree;
    ParsedShader* parsed = nullptr;
    bool everySubShaderDropped = false;
    {
        // Fallbacks and dependencies found while building resolve against
        // this shader's own list.
        ShaderDependencyScope scope(m_Dependencies, m_ShaderIsBaked);
        ShaderErrorList errors;
        parsed = Pennaform::BuildParsedShader(text.c_str(), text.size(), foundNames, m_ShaderIsBaked, tree, errors,
                                              GetShaderParsePlatform());
        // The builder gives nothing both for text that does not parse and
        // for sound text of which this device can run no sub-shader; only
        // the first has errors of its own.
        if (parsed == nullptr && tree != nullptr && !tree->subShaders.empty())
        {
            // Assumed until a record speaks against it. Warnings and the message that no
            // sub-shader can run leave it true; any other error means the text itself is at fault.
            everySubShaderDropped = true;
            for (const ShaderErrorRecord& record : errors.GetRecords())
                if (!record.warning && record.message != kNoSubShadersCanRun)
                    everySubShaderDropped = false;
        }
    }
    // Needs the tree but not the form, so a sound text that this device cannot run still gets its
    // parsed name for the messages below.
    m_ShaderName = tree != nullptr ? tree->name : NameWrittenInText(text);

    GfxDevice* device = GetGfxDevice();
    const bool fixedFunction = device != nullptr && device->GetCaps().hasFixedFunction;
    // Without fixed-function support a form can have an active sub-shader of which no pass is
    // usable. Such a form is kept, with the default shader's first pass put in front so that
    // something visible is drawn.
    if (!fixedFunction && parsed != nullptr && s_DefaultParsed != nullptr && parsed->GetSubShaderCount() > 0)
    {
        // The active index read next is the outcome of this selection.
        parsed->SelectSubShaders();
        const int active = parsed->GetActiveSubShaderIndex();
        if (active >= 0)
        {
            Pennaform::SubShader& subShader = parsed->GetSubShader(active);
            // With 2 passes and none usable the magenta pass is inserted; with 1 of the 2 usable
            // the sub-shader stays as it is.
            if (subShader.GetPassCount() > 0 && subShader.GetUsablePassCount() <= 0)
            {
                PrintConsole(kShaderUnsupportedFormat, m_ShaderName.c_str());
                const int defaultActive = s_DefaultParsed->GetActiveSubShaderIndex();
                Pennaform::SubShader& magenta = s_DefaultParsed->GetSubShader(defaultActive < 0 ? 0 : defaultActive);
                if (magenta.GetPassCount() > 0)
                    subShader.InsertPassAtFront(magenta.GetPass(0));
            }
        }
    }

    // Decides between three outcomes: text that does not parse prints to the console and takes the
    // default form, sound text without a runnable sub-shader logs an error naming this object and
    // takes it too, and anything else keeps its own form.
    if (parsed == nullptr && !everySubShaderDropped)
    {
        PrintConsole(kShaderUnsupportedFormat, m_ShaderName.c_str());
        m_Parsed = s_DefaultParsed;
    }
    else if (parsed == nullptr || parsed->GetSubShaderCount() == 0)
    {
        char message[256];
        // Output is cut to 255 characters and a terminator, so a very long name is shortened and
        // does not overrun the buffer.
        std::snprintf(message, sizeof(message), kNoValidSubShadersFormat, m_ShaderName.c_str());
        LogError(message, GetInstanceId());
        // A form without sub-shaders never reaches m_Parsed, so it has to be released here.
        if (parsed != nullptr)
            parsed->Release();
        m_Parsed = s_DefaultParsed;
    }
    else
        m_Parsed = parsed;
}

void Shader::ParseIfNeeded()
{
    if (!m_NeedsReparse)
        return;
    // While there is still no device, Parse sets the flag again and a later call gets another try.
    Parse(GetScript());
    UpdateShadowPasses();
}

// A shader that ended on the default form is returned to the unparsed state, and the next
// ParseIfNeeded tries its text again. One with a form of its own keeps it.
void Shader::PostLoad()
{
    if (m_Parsed != s_DefaultParsed)
        return;
    // Assigned directly, without a release, because the default form is only borrowed.
    m_Parsed = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    m_NeedsReparse = true;
}

void Shader::UpdateShadowPasses()
{
    if (m_Parsed == nullptr)
        return;
    // Selection runs first, so the searches below see the form after its sub-shaders have been
    // chosen.
    m_Parsed->SelectSubShaders();
    m_ShadowCasterPass = FindPassWithLightMode("SHADOWCASTER");
    m_ShadowCollectorPass = FindPassWithLightMode("SHADOWCOLLECTOR");
}

// Searches the sub-shaders in order, not just the active one, and returns the first match. The
// pointer belongs to the parsed form and must not be kept beyond it.
Pass* Shader::FindPassWithLightMode(const char* lightModeName) const
{
    if (m_Parsed == nullptr)
        return nullptr;
    const int lightModeTag = GetShaderTagID("LIGHTMODE");
    for (int s = 0; s < m_Parsed->GetSubShaderCount(); ++s)
    {
        const Pennaform::SubShader& subShader = m_Parsed->GetSubShader(s);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
        {
            Pass* pass = subShader.GetPass(p);
            const int value = pass->GetTag(lightModeTag);
            // A value of -1 means the pass has no such tag. Otherwise the value is an id whose
            // text is compared, so "ShadowCaster" matches "SHADOWCASTER".
            if (value != -1 && EqualsIgnoringCase(GetShaderTagName(value), lightModeName))
                return pass;
        }
    }
    return nullptr;
}

// --- Queries ---

bool Shader::IsSupported() const
{
    return m_Parsed != s_DefaultParsed;
}

Pennaform::PropertySheet* Shader::CreatePropertySheet() const
{
    return m_Parsed != nullptr ? m_Parsed->CreatePropertySheet() : nullptr;
}

const ChannelBindings* Shader::ApplyPass(int passIndex, int subShaderIndex, uint32_t propertyHash,
                                         const Pennaform::PropertySheet* sheet)
{
    // Indices out of range apply nothing and give null, as does a shader whose form is gone.
    if (m_Parsed == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return nullptr;
    Pennaform::SubShader& subShader = m_Parsed->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return nullptr;
    return subShader.GetPass(passIndex)->ApplyPass(propertyHash, sheet);
}

int Shader::GetActiveSubShaderIndex() const
{
    return m_Parsed != nullptr ? m_Parsed->GetActiveSubShaderIndex() : -1;
}

int Shader::GetPassCount(int subShaderIndex) const
{
    if (m_Parsed == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return 0;
    return m_Parsed->GetSubShader(subShaderIndex).GetPassCount();
}

int Shader::GetSubShaderWithTagValue(int tagID, int valueID) const
{
    if (m_Parsed == nullptr)
        return -1;
    for (int s = 0; s < m_Parsed->GetSubShaderCount(); ++s)
        if (m_Parsed->GetSubShader(s).GetTag(tagID) == valueID)
            return s;
    return -1;
}

Shader* Shader::GetDependency(const std::string& name)
{
    if (m_Parsed == nullptr)
        return nullptr;
    const char* shaderName = m_Parsed->FindDependency(name);
    if (shaderName == nullptr || *shaderName == '\0')
        return nullptr;
    // Outside a baked shader this can append the shader found to m_Dependencies, so even a plain
    // query may change the list.
    return FindShaderForParsing(shaderName, m_Dependencies, m_ShaderIsBaked);
}

int Shader::GetQueue() const
{
    return m_Parsed != nullptr ? m_Parsed->GetQueue() : 2000;
}

Pass* Shader::GetShadowCasterPassToUse(int subShaderIndex) const
{
    if (m_Parsed == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return nullptr;
    const Pennaform::SubShader& subShader = m_Parsed->GetSubShader(subShaderIndex);
    // A sub-shader can rule out casting altogether, and then not even the shader-wide pass is
    // used.
    if (!subShader.MayCastShadows())
        return nullptr;
    const int own = subShader.GetShadowCasterPass();
    // The sub-shader's own pass comes first; the fallback may belong to another sub-shader, and is
    // null when the shader has none.
    return own >= 0 ? subShader.GetPass(own) : m_ShadowCasterPass;
}

Pass* Shader::GetShadowCollectorPassToUse(int subShaderIndex) const
{
    if (m_Parsed == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return nullptr;
    const Pennaform::SubShader& subShader = m_Parsed->GetSubShader(subShaderIndex);
    const int own = subShader.GetShadowCollectorPass();
    return own >= 0 ? subShader.GetPass(own) : m_ShadowCollectorPass;
}

void Shader::SetMaximumLOD(int lod)
{
    // The limit is kept in the parsed form, so it is lost when the form is dropped and has no
    // effect while there is none.
    if (m_Parsed != nullptr)
        m_Parsed->SetMaximumLOD(lod);
}

int Shader::GetMaximumLOD() const
{
    return m_Parsed != nullptr ? m_Parsed->GetMaximumLOD() : -1;
}

// --- The default shader and all shaders ---

Shader* Shader::GetDefault()
{
    // After CleanupDefault the object stays, detached, until the runtime
    // starts again.
    if (s_DefaultParsed == nullptr && s_DefaultShader != nullptr)
        LoadDefaultParsedShader();
    if (s_DefaultShader != nullptr)
        return s_DefaultShader;
    Object* object = CreateObjectFromCode(kClassId, 0, kMemShader, kCreateObjectDefault);
    auto* shader = static_cast<Shader*>(object);
    if (shader == nullptr)
        return nullptr;
    shader->Reset();
    // The constructor loads the default form only when it starts the runtime, so it may still be
    // absent here.
    if (s_DefaultParsed == nullptr)
        LoadDefaultParsedShader();
    shader->DropParsedForm();
    shader->m_Parsed = s_DefaultParsed;
    shader->UpdateShadowPasses();
    shader->m_ShaderName = s_DefaultParsed != nullptr ? s_DefaultParsed->GetName() : std::string("Default");
    shader->SetHideFlags(kHiddenDefaultFlags);
    s_DefaultShader = shader;
    return shader;
}

void Shader::LoadDefaultParsedShader()
{
    // Leaves the current default form untouched, so callers must still expect a null one.
    if (GetGfxDevice() == nullptr)
        return;
    if (!IsPennaformInitialized())
        PennaformInitialize();
    std::vector<std::string> noDependencies;
    std::unique_ptr<Pennaform::ParserShaderNode> tree;
    ShaderErrorList errors;
    ParsedShader* parsed = Pennaform::BuildParsedShader(kDefaultShaderText, kDefaultShaderTextLength, noDependencies,
                                                        false, tree, errors, GetShaderParsePlatform());
    // An error is only logged: when the builder gave nothing, the default form becomes null and
    // shaders relying on it have no form.
    if (errors.HasErrors() || parsed == nullptr)
        LogError(kDefaultShaderHasErrors);
    if (parsed != nullptr)
        parsed->SelectSubShaders();
    // The old form is held until the loaded shaders have moved to the new one; releasing it
    // earlier would leave them with dangling pointers.
    ParsedShader* old = s_DefaultParsed;
    s_DefaultParsed = parsed;
    s_RuntimeStarted = true;
    if (s_DefaultShader != nullptr)
    {
        // After CleanupDefault there is no old form and the loop below does not run, so the
        // default shader has to be attached here.
        s_DefaultShader->m_Parsed = s_DefaultParsed;
        s_DefaultShader->UpdateShadowPasses();
    }
    // Shaders still pointing at the old form move to the new one.
    if (old != nullptr)
    {
        ForEachLoadedShader([&](Shader& shader) {
            if (shader.m_Parsed == old)
                shader.m_Parsed = s_DefaultParsed;
        });
        old->Release();
    }
}

ParsedShader* Shader::GetDefaultParsedForm()
{
    return s_DefaultParsed;
}

void Shader::CleanupDefault()
{
    ParsedShader* old = s_DefaultParsed;
    if (old == nullptr)
        return;
    s_DefaultParsed = nullptr;
    // The borrowed pointers are cleared before the single release below, so no loaded shader is
    // left pointing at the freed form.
    ForEachLoadedShader([&](Shader& shader) {
        if (shader.m_Parsed == old)
        {
            shader.m_Parsed = nullptr;
            shader.m_ShadowCasterPass = nullptr;
            shader.m_ShadowCollectorPass = nullptr;
        }
    });
    old->Release();
    // The next shader made (after a restart of the runtime) parses it again.
    s_RuntimeStarted = false;
}

void Shader::UnloadAllParsed()
{
    ForEachLoadedShader([](Shader& shader) {
        if (shader.m_Parsed != s_DefaultParsed)
        {
            shader.DropParsedForm();
            // The text stays, so ParseIfNeeded or ReparseAll can build the form again.
            shader.m_NeedsReparse = true;
        }
    });
    // Materials are handled after the forms are dropped, since passes they cached may have
    // belonged to those forms.
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(Vorna::Material::kClassId, &materials, true);
    for (Object* material : materials)
        static_cast<Vorna::Material*>(material)->ClearPassCache();
}

void Shader::ReparseAll()
{
    ForEachLoadedShader([](Shader& shader) {
        // The default shader is made without a text of its own; its form comes from
        // LoadDefaultParsedShader, and parsing its empty script would not restore it.
        if (&shader == s_DefaultShader)
            return;
        shader.Parse(shader.GetScript());
        shader.UpdateShadowPasses();
    });
}

void Shader::ReloadAllShaders()
{
    // Dropping all forms first keeps a shader being rebuilt from taking over parts of a fallback's
    // old form; the flag set there lets look-ups parse a fallback on demand.
    UnloadAllParsed();
    ReparseAll();
}

namespace
{
constexpr ClassBinding kShaderBinding = BindClass<Shader>();
}

const ClassBinding& GetShaderClassBinding()
{
    return kShaderBinding;
}
