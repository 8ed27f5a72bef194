/*
 * Turns shader text into a ParsedShader. The single entry point at the end parses the text into a
 * tree, then the helpers above it walk that tree downwards, from shader to sub-shaders, passes,
 * programs and keyword variants. A context of references travels along, so the helpers add to the
 * caller's dependency and error lists directly. Property ids are gathered on the way, into lists
 * of the pass and of the sub-shader. Fallback and dependencies are resolved once the shader's own
 * sub-shaders are in place, and only then is it decided whether the result is usable.
 */
#include "Runtime/Shaders/ParsedShaderBuild.h"

#include <cstdio>
#include <map>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShadersMessages.h"

namespace Pennaform
{
namespace
{
// Renderer kind of the Null device, which accepts every program.
constexpr int kNullRendererKind = 4;

// Passed by reference through one build. It holds references to the caller's lists, so it must not
// outlive the BuildParsedShader call that made it.
struct BuildContext
{
    std::vector<std::string>& dependencies;
    bool baked;
    ShaderErrorList& errors;
    int platform;
};

// The parsed array is indexed by target and holds the source, with -1 for a target left unbound;
// Bind takes them in the opposite order, source first.
ChannelBindings ToChannelBindings(const ParserChannelBindings& parsed)
{
    ChannelBindings bindings;
    for (int target = 0; target < ParserChannelBindings::kTargetCount; ++target)
        if (parsed.source[target] != -1)
            bindings.Bind(parsed.source[target], target);
    return bindings;
}

// Adds to whatever the table already holds. The list goes along with every parameter, which is how
// the property ids of a program reach the list of its pass.
void RegisterParameters(const ParserSubProgram& parsed, GpuProgramParameters& table, GpuProgramPropertyList* list)
{
    for (const ParserValueParameter& value : parsed.values)
        table.AddVectorParam(value.index, value.type, value.count, value.name.c_str(), list);
    for (const ParserMatrixParameter& matrix : parsed.matrices)
        table.AddMatrixParam(matrix.index, matrix.name.c_str(), matrix.rows, 4, list);
    for (const ParserTextureParameter& texture : parsed.textures)
        table.AddTextureParam(texture.index, texture.sampler, texture.name.c_str(), texture.dimension, list);
    for (const ParserBufferParameter& buffer : parsed.buffers)
        table.AddBufferParam(buffer.index, buffer.name.c_str(), list);
}

SubProgram* CompileSubProgram(const ParserSubProgram& parsed, GpuProgramPropertyList& propertyList,
                              BuildContext& context)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    // Works in both directions: the device receives the property list and may fill in the bindings
    // and the parameter table. The null tests below supply only what it left out, so they have to
    // follow CreateGpuProgram.
    GpuProgramCreateInfo info;
    info.propertyList = &propertyList;
    GpuProgram* program = device->CreateGpuProgram(parsed.text, info);
    // A program that reports the vertex inputs it reads (GLSL attributes)
    // keeps them; otherwise the text's bindings, or the position alone.
    if (info.channelBindings == nullptr)
    {
        info.channelBindings = new ChannelBindings(ToChannelBindings(parsed.bindings));
        if (info.channelBindings->GetInputSlotMask() == 0)
            info.channelBindings->Bind(kShaderChannelVertex, kVertexCompVertex);
    }
    if (info.parameters == nullptr)
        info.parameters = new GpuProgramParameters();
    RegisterParameters(parsed, *info.parameters, &propertyList);
    return new SubProgram(program, info, &context.errors);
}

// Sorts the variants of one program block by keyword mask, then keeps for each mask either its
// supported variants or, if it has none, its unsupported ones. The caller owns the returned
// reference and must release it.
Program* BuildProgram(const ParserProgram& block, GpuProgramPropertyList& propertyList, BuildContext& context)
{
    static const ShaderKeyword s_ShadowsNative = ShaderKeywordMap::Create("SHADOWS_NATIVE");
    GfxDevice* device = GetGfxDevice();
    const bool nativeShadows =
        context.platform == kNullRendererKind || (device != nullptr && device->GetCaps().hasShadowSamplers);

    // Masks numbered in order of first appearance; each number keeps its
    // supported and its unsupported variants apart.
    std::vector<uint64_t> masks;
    std::map<uint64_t, size_t> numbers;
    std::vector<std::vector<SubProgram*>> supported;
    std::vector<std::vector<SubProgram*>> unsupported;
    for (const ParserSubProgram& parsed : block)
    {
        // The emplace succeeds only for a mask not seen before, and gives it the next free index.
        // Masks 1, 4, 1 get numbers 0, 1, 0. The three vectors must grow together here, since one
        // number indexes them all.
        if (numbers.emplace(parsed.keywords, masks.size()).second)
        {
            masks.push_back(parsed.keywords);
            supported.emplace_back();
            unsupported.emplace_back();
        }
        const size_t number = numbers[parsed.keywords];
        // Variants skipped here or by the shadow test below are never compiled. Their mask keeps
        // its number, but if nothing else shares it both its lists stay empty and it adds nothing
        // to the program.
        if (!IsGpuProgramSourceSupported(parsed.text, context.platform))
            continue;
        // The range test comes first because shifting a 64-bit value by a negative count or by 64
        // and more is undefined. The shift binds tighter than the &: with keyword index 5, mask
        // 0x20 gives 0x20 >> 5 & 1 = 1.
        const bool usesNativeShadows =
            s_ShadowsNative >= 0 && s_ShadowsNative < 64 && (parsed.keywords >> s_ShadowsNative & 1u) != 0;
        if (usesNativeShadows && !nativeShadows)
            continue;
        SubProgram* sub = CompileSubProgram(parsed, propertyList, context);
        if (sub->IsGpuProgramSupported())
            supported[number].push_back(sub);
        else
            unsupported[number].push_back(sub);
    }

    // Must choose between the lists exactly as the loop below does. A mask with 2 supported and 1
    // unsupported variants counts 2, another with 0 and 3 counts 3, so the capacity is 5.
    size_t capacity = 0;
    for (size_t number = 0; number < masks.size(); ++number)
        capacity += !supported[number].empty() ? supported[number].size() : unsupported[number].size();
    auto* program = new Program(int(capacity));
    for (size_t number = 0; number < masks.size(); ++number)
    {
        // With no supported variant the unsupported ones are added, so the mask is still
        // represented. The list not taken is owned by nobody else and is deleted below.
        std::vector<SubProgram*>& taken = !supported[number].empty() ? supported[number] : unsupported[number];
        std::vector<SubProgram*>& other = !supported[number].empty() ? unsupported[number] : supported[number];
        // The 64-bit mask is handed over as its low and high halves: 0x0000000200000001 becomes 1
        // and 2.
        for (SubProgram* sub : taken)
            program->AddSubProgram(sub, uint32_t(masks[number]), uint32_t(masks[number] >> 32));
        for (SubProgram* sub : other)
            delete sub;
    }
    return program;
}

Pass* BuildNormalPass(const ParserPass& parsed, SubShader& subShader, BuildContext& context)
{
    auto* pass = new Pass(Pass::kNormal);
    // Collects the state properties of this pass alone, while the sub-shader's list passed beside
    // it is shared by all its passes. The state block fills it first, the texture stages add to
    // it, and the last loop reads it.
    PassPropertyMap stateProperties;
    pass->GetState().Build(parsed.state, subShader.GetStatePropertyList(), stateProperties);
    pass->GetChannels() = ToChannelBindings(parsed.state.bindings);
    pass->GetTags() = parsed.state.tags;
    pass->SetName(parsed.state.name);

    // Slot s of the state block holds the program of parse-tree slot s - 1.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        if (parsed.programs[slot] == nullptr)
            continue;
        Program* program = BuildProgram(*parsed.programs[slot], pass->GetPropertyList(), context);
        pass->GetState().AttachProgram(slot + 1, program);
        pass->AddSourceChannels(program->GetSourceChannels());
        // Gives up the reference made by BuildProgram, leaving the program to the state block it
        // was attached to. Reads such as GetSourceChannels belong before this line.
        program->Release();
    }

    for (const ParserTextureStage& parsedStage : parsed.stages)
    {
        ShaderTextureStage stage;
        stage.textureProperty = parsedStage.texture;
        stage.matrixProperty = parsedStage.matrix;
        stage.colorCombiner = parsedStage.colorCombiner;
        stage.alphaCombiner = parsedStage.alphaCombiner;
        RegisterStateProperty(stage.textureProperty, 80, subShader.GetStatePropertyList(), stateProperties);
        RegisterStateProperty(stage.matrixProperty, 64, subShader.GetStatePropertyList(), stateProperties);
        if (parsedStage.hasConstantColor)
        {
            stage.constantColor = VectorValue::FromParser(parsedStage.constantColor);
            // A colour can come from one property as a whole or from a property for each
            // component, so both forms are registered.
            if (stage.constantColor.property != -1)
                RegisterStateProperty(stage.constantColor.property, 16, subShader.GetStatePropertyList(),
                                      stateProperties);
            for (const SettingValue& component : stage.constantColor.components)
                RegisterStateProperty(component.property, 4, subShader.GetStatePropertyList(), stateProperties);
        }
        pass->GetTextureStages().push_back(stage);
    }
    // Has to follow the stages, or their properties would be missing. The programs have already
    // put their own ids into this list while compiling, so it ends up covering programs and states
    // alike.
    for (const auto& [id, size] : stateProperties.sizes)
        pass->GetPropertyList().Insert(id);
    return pass;
}

Pass* BuildGrabPass(const ParserGrabPass& parsed)
{
    auto* pass = new Pass(Pass::kGrab);
    pass->SetName(parsed.name);
    pass->GetTags() = parsed.tags;
    // Without a texture name the pass keeps the grab name it was constructed with.
    if (!parsed.textureName.empty())
        pass->SetGrabName(FastPropertyName(parsed.textureName.c_str()).index);
    return pass;
}

/// Appends the passes a use-pass reference names; false when it names none.
bool AppendUsedPasses(const ParserUsePass& parsed, SubShader& subShader, BuildContext& context)
{
    const std::string& reference = parsed.reference;
    // The last slash separates the two names, because shader names may contain slashes themselves:
    // "Custom/Glow/BASE" is pass "BASE" of shader "Custom/Glow". A slash at position 0 would leave
    // the shader name empty and is refused like a missing one.
    const size_t slash = reference.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        context.errors.Add(std::string(kUsePassCannotSeparatePrefix) + reference + kUsePassCannotSeparateSuffix, -1,
                           false);
        return false;
    }
    ParsedShader* shader = FindShaderForParsing(reference.substr(0, slash), context.dependencies, context.baked);
    // Only the first sub-shader of the other shader is searched. A shader that isn't found, or has
    // no sub-shaders, makes the reference fail without an error being added here.
    if (shader == nullptr || shader->GetSubShaderCount() == 0)
        return false;
    return subShader.AppendNamedPasses(shader->GetSubShader(0), reference.substr(slash + 1)) > 0;
}

// Passes are added in the order of the text. Null means a use-pass reference failed, and the
// caller then leaves this sub-shader out.
SubShader* BuildSubShader(const ParserSubShaderNode& parsed, BuildContext& context)
{
    auto* subShader = new SubShader();
    for (const auto& node : parsed.passes)
    {
        switch (node->kind)
        {
            case ParserBasePass::kNormal:
                subShader->AddPass(BuildNormalPass(static_cast<const ParserPass&>(*node), *subShader, context));
                break;
            case ParserBasePass::kGrab:
                subShader->AddPass(BuildGrabPass(static_cast<const ParserGrabPass&>(*node)));
                break;
            case ParserBasePass::kUse:
                if (!AppendUsedPasses(static_cast<const ParserUsePass&>(*node), *subShader, context))
                {
                    // One failed reference discards the whole sub-shader. The destructor releases
                    // the passes gathered so far, including those shared with another shader.
                    delete subShader;
                    return nullptr;
                }
                break;
            default:
                break;
        }
    }
    subShader->GetTags() = parsed.tags;
    subShader->SetLOD(parsed.lod);
    return subShader;
}

PropertySheet* BuildDefaultProperties(const ParserShaderNode& tree)
{
    auto* sheet = new PropertySheet();
    for (const ParserPropertyDef& property : tree.properties)
    {
        const FastPropertyName name(property.name.c_str());
        const float* value = property.defaultValue;
        switch (property.type)
        {
            case ParserPropertyDef::kColor:
                sheet->MarkColor(name);
                sheet->SetVectorComponents(name, value[0], value[1], value[2], value[3]);
                break;
            case ParserPropertyDef::kVector:
                sheet->SetVectorComponents(name, value[0], value[1], value[2], value[3]);
                break;
            case ParserPropertyDef::kFloat:
            case ParserPropertyDef::kRange:
                sheet->SetFloat(name, value[0]);
                break;
            case ParserPropertyDef::kTexture:
            {
                const ParserTextureDefault& texture = property.texture;
                // Empty names are passed as null, so the sheet can tell "no name given" from a
                // real one.
                sheet->DeclareTexEnv(name, texture.dimension, texture.name.empty() ? nullptr : texture.name.c_str(),
                                     texture.matrixName.empty() ? nullptr : texture.matrixName.c_str(),
                                     texture.texGen);
                break;
            }
            default:
                break;
        }
    }
    return sheet;
}

ParsedShader* BuildShader(const ParserShaderNode& tree, BuildContext& context)
{
    // A baked list is input that the lookups read, so it must survive. Otherwise it's emptied
    // before any sub-shader is built, since use-pass lookups already add to it.
    if (!context.baked)
        context.dependencies.clear();
    auto* shader = new ParsedShader();
    shader->SetName(tree.name);
    // A shader naming itself as fallback gets a message and keeps an empty fallback name, so
    // ResolveFallback never sees the self-reference.
    if (tree.fallback.empty() || tree.fallback != tree.name)
        shader->SetFallbackName(tree.fallback);
    else
    {
        char message[512];
        std::snprintf(message, sizeof(message), kFallbackToSameShader, tree.name.c_str());
        context.errors.Add(message, 0, true);
    }
    shader->SetCustomEditorName(tree.customEditor);
    shader->GetDependencies() = tree.dependencies;
    shader->SetDefaultProperties(BuildDefaultProperties(tree));
    for (const auto& parsedSubShader : tree.subShaders)
        if (SubShader* subShader = BuildSubShader(*parsedSubShader, context))
            shader->AddSubShader(subShader);
    shader->ResolveFallback(context.dependencies, context.baked);
    shader->ResolveDependencies(context.dependencies, context.baked);
    return shader;
}
}  // namespace

// Returns a reference the caller owns, or null. The tree is handed out in either case, even when
// parsing reported errors, and the error list is emptied first, so earlier entries are lost.
ParsedShader* BuildParsedShader(const char* text, size_t length, std::vector<std::string>& dependencies, bool baked,
                                std::unique_ptr<ParserShaderNode>& outTree, ShaderErrorList& errors, int platform)
{
    errors.Clear();
    outTree = ParseShaderText(text, length, platform, errors);
    if (outTree == nullptr || errors.HasErrors())
        return nullptr;
    BuildContext context{dependencies, baked, errors, platform};
    ParsedShader* shader = BuildShader(*outTree, context);
    // Messages added while building don't fail the build by themselves; only the sub-shader count,
    // taken after the fallback was resolved, decides.
    if (shader->GetSubShaderCount() > 0)
        return shader;
    // A text that turns its fallback off gets null without this message, so callers must test the
    // result and not just the error list.
    if (!outTree->fallbackOff)
        errors.Add(kNoSubShadersCanRun, -1, true);
    shader->Release();
    return nullptr;
}
}  // namespace Pennaform
