/*
 * Resolves shader names, both for callers at run time and for shaders that name others while they
 * are built. The stored list of shader and name pairs is the source; the multimap is derived from
 * it, so whatever changes the list must rebuild or extend the map. A look-up tries the exact name
 * and then the fixed table of old names. During a build, FindShaderForParsing searches the
 * shader's own dependency list when baked, or else asks the mapper and records what it found.
 * ShaderDependencyScope makes that list reachable from the builder's callback through a static
 * pointer.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/SerializedPairList.h"

namespace
{
constexpr int kHiddenFlags = 13;

// Exact texts: the leading spaces of some old names are part of them.
constexpr LegacyShaderName kLegacyShaderNames[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
};

using StoredObjectToName = SerializedPairList<PPtr<Shader>, std::string>;

/// "m_Shaders": the stored form of the shader list.
struct NameToObjectMap
{
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(objectToName, "m_ObjectToName");
    }
    // Filled from the manager's list for every transfer that does not read, and moved into that
    // list after a read.
    StoredObjectToName objectToName;
};

// The innermost scope alive, linked outwards through m_Outer; null outside a build. It is a plain
// static without a lock, which suits use from one thread.
ShaderDependencyScope* s_CurrentScope = nullptr;

/// The builder's look-up: through the dependency list of the shader being
/// parsed, or a list of its own for text built without one.
Pennaform::ParsedShader* FindParsedShaderForParsing(const std::string& name, std::vector<std::string>&, bool baked)
{
    // Without a scope, whatever the look-up records here is thrown away on return. A baked look-up
    // without a scope searches this empty list and so finds nothing.
    std::vector<PPtr<Shader>> scratch;
    ShaderDependencyScope* scope = ShaderDependencyScope::Current();
    std::vector<PPtr<Shader>>& dependencies = scope != nullptr ? scope->GetDependencies() : scratch;
    // The scope's own baked flag takes precedence over the argument, so that the flag and the list
    // come from the same shader.
    Shader* shader = FindShaderForParsing(name, dependencies, scope != nullptr ? scope->IsBaked() : baked);
    return shader != nullptr ? shader->GetParsedForm() : nullptr;
}
}  // namespace

// --- The manager ---

void ScriptMapper::Reset()
{
    GlobalGameManager::Reset();
    m_ObjectToName.clear();
    m_NameToObject.clear();
}

template <class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    NameToObjectMap stored;
    if constexpr (!TransferFunction::kIsReading)
        stored.objectToName.assign(m_ObjectToName.begin(), m_ObjectToName.end());
    transfer.Transfer(stored, "m_Shaders");
    if constexpr (TransferFunction::kIsRemapping)
    {
        // Only the references are copied back, matched by index. This relies on the copy above
        // having been filled from this same list, and on remapping neither adding nor removing
        // entries.
        for (size_t i = 0; i < m_ObjectToName.size(); ++i)
            m_ObjectToName[i].first = stored.objectToName[i].first;
        // The multimap holds its own copies of the references, which would otherwise still be the
        // ones from before the remap.
        RebuildNameMap();
    }
    if constexpr (TransferFunction::kIsReading)
    {
        m_ObjectToName.clear();
        // Keeps the first name of a shader listed twice: ids 7 "A", 9 "B", 7 "C" become 7 "A", 9
        // "B".
        std::set<int32_t> seen;
        for (auto& [shader, name] : stored.objectToName)
            if (seen.insert(shader.GetInstanceId()).second)
                m_ObjectToName.emplace_back(shader, std::move(name));
        RebuildNameMap();
    }
}

VORNA_INSTANTIATE_TRANSFER(ScriptMapper);

void ScriptMapper::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ScriptMapper::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ScriptMapper::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ScriptMapper::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void ScriptMapper::RebuildNameMap()
{
    m_NameToObject.clear();
    // Equal names keep the order of the list: a multimap appends equal keys.
    for (const auto& [shader, name] : m_ObjectToName)
        m_NameToObject.emplace(name, shader);
}

bool ScriptMapper::AddShader(Shader* shader, const std::string& name)
{
    const PPtr<Shader> reference(shader);
    // The whole list is scanned because the map is keyed by name only. A shader already listed
    // under another name is refused too and keeps its old name.
    for (const auto& entry : m_ObjectToName)
        if (entry.first == reference)
            return false;
    // Both containers append, so shaders of equal name stand in the same order as after a rebuild.
    m_ObjectToName.emplace_back(reference, name);
    m_NameToObject.emplace(name, reference);
    return true;
}

Shader* ScriptMapper::FindShaderInMap(const std::string& name) const
{
    Shader* candidate = nullptr;
    const auto [first, last] = m_NameToObject.equal_range(name);
    for (auto it = first; it != last; ++it)
    {
        Shader* shader = it->second;
        if (shader == nullptr)
            continue;
        // The first that resolves is taken whatever its flags, then each later one that is not
        // hidden replaces it. Hidden A, visible B, visible C gives C; hidden A, hidden B gives A.
        // The flags are compared as a whole, so other combinations count as visible.
        if (candidate == nullptr || shader->GetHideFlags() != kHiddenFlags)
            candidate = shader;
    }
    return candidate;
}

Shader* ScriptMapper::FindShader(const std::string& name) const
{
    // The exact name goes first, so a shader that really carries an old name wins over the table.
    if (Shader* shader = FindShaderInMap(name))
        return shader;
    // One step only, the new name is not looked up in the table again: "Lightmapped/Glossy" leads
    // to "Legacy Shaders/Lightmapped/Specular" and the search ends there.
    if (const char* current = FindLegacyShaderName(name))
        return FindShaderInMap(current);
    return nullptr;
}

ScriptMapper* GetScriptMapper()
{
    return GetManagerByIndexTyped<ScriptMapper>(kScriptMapperSlot);
}

// --- Old names ---

std::span<const LegacyShaderName> GetLegacyShaderNameTable()
{
    return kLegacyShaderNames;
}

const char* FindLegacyShaderName(const std::string& name)
{
    // The comparison includes leading spaces, so " Glossy" is an old name while "Glossy" is not.
    // The result points at a string literal and stays valid for the whole run.
    for (const LegacyShaderName& entry : kLegacyShaderNames)
        if (name == entry.oldName)
            return entry.currentName;
    return nullptr;
}

// --- Look-ups while building ---

Shader* FindShaderForParsing(const std::string& name, std::vector<PPtr<Shader>>& dependencies, bool baked)
{
    Shader* result = nullptr;
    if (baked)
    {
        const char* current = FindLegacyShaderName(name);
        // Parsing a listed shader may add to the list: walk a copy.
        const std::vector<PPtr<Shader>> listed = dependencies;
        for (const PPtr<Shader>& reference : listed)
        {
            Shader* shader = reference;
            if (shader == nullptr)
                continue;
            // Parsing comes before the name is read, because the name compared is the one from the
            // shader's text.
            shader->ParseIfNeeded();
            const std::string& shaderName = shader->GetShaderName();
            // Both names are tested in one pass, so the first listed shader with either wins; the
            // mapper prefers the exact name instead.
            if (shaderName == name || (current != nullptr && shaderName == current))
            {
                result = shader;
                break;
            }
        }
        return result;
    }
    if (ScriptMapper* mapper = GetScriptMapper())
        result = mapper->FindShader(name);
    if (result == nullptr)
        return nullptr;
    // The builder's callback takes the parsed form of the shader returned here, so a parse that
    // was put off has to happen now.
    result->ParseIfNeeded();
    const PPtr<Shader> reference(result);
    // A shader found several times is recorded once. A baked look-up searches nothing but this
    // list, so a shader left out could not be found that way.
    if (std::find(dependencies.begin(), dependencies.end(), reference) == dependencies.end())
        dependencies.push_back(reference);
    return result;
}

// Keeps a reference to the caller's list, which must outlive the scope. The previous scope is
// remembered in the initialisers, before the body replaces it.
ShaderDependencyScope::ShaderDependencyScope(std::vector<PPtr<Shader>>& dependencies, bool baked)
    : m_Dependencies(dependencies), m_Baked(baked), m_Outer(s_CurrentScope)
{
    // Installing on each entry means that a build under a scope has its look-up without any
    // separate start-up call.
    InstallShaderLookupForParsing();
    s_CurrentScope = this;
}

ShaderDependencyScope::~ShaderDependencyScope()
{
    // Correct only when scopes end in the reverse order of their start, as local variables do.
    s_CurrentScope = m_Outer;
}

ShaderDependencyScope* ShaderDependencyScope::Current()
{
    return s_CurrentScope;
}

void InstallShaderLookupForParsing()
{
    Pennaform::InstallFindShaderForParsing(&FindParsedShaderForParsing);
}

namespace
{
constexpr ClassBinding kScriptMapperBinding = BindClass<ScriptMapper>();
}

const ClassBinding& GetScriptMapperClassBinding()
{
    return kScriptMapperBinding;
}
