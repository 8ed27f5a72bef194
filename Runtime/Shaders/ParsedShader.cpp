/*
 * Prepares a parsed shader for drawing by gathering its sub-shaders, dropping those the device
 * cannot run and choosing one for each rendering path. ResolveFallback appends another shader's
 * sub-shaders, ResolveDependencies filters the whole list and collects channels and properties,
 * and SelectSubShaders evaluates tags and stores indices into that list. They have to run in that
 * order, because a later append or erase would leave the stored indices out of date. Passes are
 * reference counted and may be shared between shaders, while a sub-shader belongs to one shader.
 * The shader lookup hook and the global LOD limit are shared by all shaders.
 */
#include "Runtime/Shaders/ParsedShader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShadersMessages.h"

namespace Pennaform
{
namespace
{
struct RenderQueueName
{
    const char* name;
    int queue;
};
// Names are upper case because ParseRenderQueue upper-cases its input first. None is a prefix of
// another, so the order of the entries does not matter.
const RenderQueueName kRenderQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};

// Until a function is installed, FindShaderForParsing returns null, and the resolve methods report
// the shader as not found.
FindShaderForParsingFunction s_FindShader = nullptr;
int s_GlobalMaximumLOD = std::numeric_limits<int>::max();

int TagID(const char* name)
{
    return GetShaderTagID(name);
}

// Changes only a to z and leaves other bytes alone, so the result does not depend on the locale.
std::string UpperCasedASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// A missing tag gives false, whatever value is asked for.
bool TagIs(const std::map<int, int>& tags, const char* name, const char* value)
{
    const auto found = tags.find(TagID(name));
    return found != tags.end() && found->second == TagID(value);
}

bool IsShadowPass(const Pass& pass)
{
    const int value = pass.GetTag(TagID("LIGHTMODE"));
    return value != -1 && (value == TagID("SHADOWCASTER") || value == TagID("SHADOWCOLLECTOR"));
}

void LogUndefinedQueue(const char* value)
{
    LogError(std::string(kUndefinedQueuePrefix) + value + kUndefinedQueueSuffix);
}
}  // namespace

// --- Queues, lookups and the global LOD ---

bool ParseRenderQueue(const std::string& text, int& outQueue)
{
    const std::string upper = UpperCasedASCII(text);
    for (const RenderQueueName& entry : kRenderQueueNames)
    {
        const size_t length = std::strlen(entry.name);
        if (upper.compare(0, length, entry.name) != 0)
            continue;
        if (upper.size() == length)
        {
            outQueue = entry.queue;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        errno = 0;
        const long offset = std::strtol(rest, &end, 10);
        // strtol leaves end at rest when it finds no digits, which tells "GEOMETRYX" from a real
        // offset of 0.
        if (end == rest)
            continue;
        // An offset past the int range saturates rather than wrapping.
        const long long queue = (long long)entry.queue + (long long)offset;
        if (queue > std::numeric_limits<int>::max())
            outQueue = std::numeric_limits<int>::max();
        else if (queue < std::numeric_limits<int>::min())
            outQueue = std::numeric_limits<int>::min();
        else
            outQueue = int(queue);
        return true;
    }
    return false;
}

void InstallFindShaderForParsing(FindShaderForParsingFunction find)
{
    s_FindShader = find;
}

ParsedShader* FindShaderForParsing(const std::string& name, std::vector<std::string>& dependencies, bool baked)
{
    return s_FindShader != nullptr ? s_FindShader(name, dependencies, baked) : nullptr;
}

int GetGlobalMaximumShaderLOD()
{
    return s_GlobalMaximumLOD;
}

// Stores the limit only. A shader takes it up the next time its SelectSubShaders runs, and only if
// it has no maximum of its own.
void SetGlobalMaximumShaderLOD(int lod)
{
    s_GlobalMaximumLOD = lod;
}

// --- SubShader ---

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

// Shares the passes instead of cloning them, taking a reference to each. Meant for an empty
// target, since passes are appended and the copied shadow pass indices must still match their
// positions. Categories, queue and forward-add flags are reset for EvaluateTags to work out, and
// the used properties are not copied, so CollectUsedProperties has to run too.
void SubShader::CopyFrom(const SubShader& other)
{
    for (Pass* pass : other.m_Passes)
    {
        pass->Retain();
        m_Passes.push_back(pass);
    }
    // Counts every pass again, including shadow passes that filtering had left uncounted in the
    // source.
    m_UsablePassCount = int(m_Passes.size());
    m_Tags = other.m_Tags;
    m_ChannelMask = other.m_ChannelMask;
    m_LOD = other.m_LOD;
    m_MayCastShadows = other.m_MayCastShadows;
    m_ShadowCasterPass = other.m_ShadowCasterPass;
    m_ShadowCollectorPass = other.m_ShadowCollectorPass;
    m_Categories = 0;
    m_HasForwardAdd = false;
    m_ForwardAddVariesByShadows = false;
    m_ShadowPassesOnly = false;
    m_Queue = -1;
}

// Appends a shared reference to every pass of that name, not just the first, and returns how many
// there were; 0 means no match. The other sub-shader must not be this one, as push_back would
// invalidate the loop.
int SubShader::AppendNamedPasses(const SubShader& other, const std::string& name)
{
    int appended = 0;
    for (Pass* pass : other.m_Passes)
        if (pass->GetName() == name)
        {
            pass->Retain();
            m_Passes.push_back(pass);
            ++appended;
        }
    m_UsablePassCount += appended;
    return appended;
}

// Takes over the caller's reference: there is no Retain here, yet the destructor releases the
// pass.
void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    ++m_UsablePassCount;
}

// Unlike AddPass, takes a reference of its own, so the caller keeps its one. Every pass index
// moves up by one, so shadow pass indices found earlier hold only after EvaluateTags runs again.
void SubShader::InsertPassAtFront(Pass* pass)
{
    pass->Retain();
    m_Passes.insert(m_Passes.begin(), pass);
    ++m_UsablePassCount;
}

int SubShader::GetTag(int tagID) const
{
    const auto found = m_Tags.find(tagID);
    return found != m_Tags.end() ? found->second : -1;
}

uint32_t SubShader::ResolveChannels(const PropertySheet* sheet)
{
    m_ChannelMask = 0;
    for (Pass* pass : m_Passes)
        m_ChannelMask |= pass->ResolveChannels(sheet);
    return m_ChannelMask;
}

// Merges the ids used by programs and by render states into one sorted list without duplicates:
// {7, 3} and {3, 5} become {3, 5, 7}.
void SubShader::CollectUsedProperties()
{
    m_UsedProperties.clear();
    for (Pass* pass : m_Passes)
    {
        const std::vector<int32_t>& programIds = pass->GetPropertyList().ids;
        m_UsedProperties.insert(m_UsedProperties.end(), programIds.begin(), programIds.end());
        const std::vector<int32_t>& stateIds = pass->GetState().GetStatePropertyList();
        m_UsedProperties.insert(m_UsedProperties.end(), stateIds.begin(), stateIds.end());
    }
    std::sort(m_UsedProperties.begin(), m_UsedProperties.end());
    m_UsedProperties.erase(std::unique(m_UsedProperties.begin(), m_UsedProperties.end()), m_UsedProperties.end());
}

// Returns false when the sub-shader has to go as a whole. Passes may already have been released
// and erased by then, so the caller should delete it, as ResolveDependencies does.
bool SubShader::FilterUnsupportedPasses(const PropertySheet* sheet)
{
    // The default shader's sub-shader must run whatever this device lacks;
    // its passes still make what the device draws them with (a fixed-function
    // pass its texture stages), or they would draw nothing.
    if (TagIs(m_Tags, "ForceSupported", "True"))
    {
        for (Pass* pass : m_Passes)
            pass->IsSupported(sheet);
        return true;
    }
    GfxDevice* device = GetGfxDevice();
    const bool fixedFunction = device != nullptr && device->GetCaps().hasFixedFunction;
    bool removed = false;
    // The index advances only when a pass stays; after an erase the next pass has moved into the
    // same slot.
    for (size_t index = 0; index < m_Passes.size();)
    {
        Pass* pass = m_Passes[index];
        if (pass->IsSupported(sheet))
        {
            ++index;
            continue;
        }
        // Tested before the device rules, so an unsupported shadow pass never rejects the
        // sub-shader.
        if (IsShadowPass(*pass))
        {
            // Kept in the list, no longer counted.
            --m_UsablePassCount;
            ++index;
            continue;
        }
        if (fixedFunction)
        {
            // With fixed function, any other unsupported pass rejects the sub-shader at once. A
            // VertexLMRGBM pass is merely dropped, without setting removed, so the rest stays
            // usable.
            if (pass->GetTag(TagID("LIGHTMODE")) != TagID("VertexLMRGBM"))
                return false;
        }
        else
            removed = true;
        pass->Release();
        m_Passes.erase(m_Passes.begin() + long(index));
        --m_UsablePassCount;
    }
    if (!removed)
        return true;
    if (m_Passes.empty())
        return false;
    // Once a pass was removed, the sub-shader survives only if shadow passes alone are left. An
    // unsupported normal pass beside a shadow caster leaves a shadow-only sub-shader; with a
    // second, supported normal pass the whole sub-shader is rejected.
    for (Pass* pass : m_Passes)
        if (!IsShadowPass(*pass))
            return false;
    m_ShadowPassesOnly = true;
    return true;
}

// Derives the path categories, shadow pass indices and queue from the tags. SelectSubShaders calls
// it on every selection, so categories and queue start afresh each time.
void SubShader::EvaluateTags()
{
    m_Categories = 0;
    m_ForwardAddVariesByShadows = false;
    bool hasAlways = false;
    for (Pass* pass : m_Passes)
    {
        switch (pass->ResolveLightMode())
        {
            case kLightModeVertex:
                m_Categories |= kSubShaderVertexLit;
                break;
            case kLightModeVertexLM:
            case kLightModeVertexLMRGBM:
                m_Categories |= kSubShaderLightmappedVertexLit;
                break;
            case kLightModeForwardBase:
                m_Categories |= kSubShaderForward;
                break;
            case kLightModePrepassBase:
            case kLightModePrepassFinal:
                m_Categories |= kSubShaderDeferred;
                break;
            // Sets no category: a forward-add pass alone does not make the sub-shader eligible for
            // the forward path.
            case kLightModeForwardAdd:
                m_HasForwardAdd = true;
                for (int slot = 0; slot < kShaderStateSlotCount; ++slot)
                    if (Program* program = pass->GetState().GetProgram(slot))
                    {
                        // Has to come before HasShadowVariants, which is asked about the result.
                        // One program with variants in any slot is enough.
                        program->DetectShadowVariants();
                        if (program->HasShadowVariants())
                            m_ForwardAddVariesByShadows = true;
                    }
                break;
            case kLightModeAlways:
                hasAlways = true;
                break;
            default:
                break;
        }
    }
    // Always passes count only when no other pass gave a category: ForwardBase plus Always stays
    // forward only, while Always alone serves both vertex-lit and forward.
    if (m_Categories == 0 && hasAlways)
        m_Categories = kSubShaderVertexLit | kSubShaderForward;
    m_ShadowCasterPass = FindPassWithLightMode(kLightModeShadowCaster);
    m_ShadowCollectorPass = FindPassWithLightMode(kLightModeShadowCollector);
    if (TagIs(m_Tags, "ForceNoShadowCasting", "true"))
        m_MayCastShadows = false;
    // Stays -1 when the tag is missing or unreadable, and GetQueueForSubShader then uses the
    // shader's queue.
    m_Queue = -1;
    const int queueValue = GetTag(TagID("QUEUE"));
    if (queueValue != -1)
    {
        const char* text = GetShaderTagName(queueValue);
        int queue = -1;
        if (ParseRenderQueue(text, queue))
            m_Queue = queue;
        else
            LogUndefinedQueue(text);
    }
}

// Returns the first match among the leading m_UsablePassCount entries, or -1. The count is capped
// by the list size, so the index is always valid.
int SubShader::FindPassWithLightMode(int lightMode) const
{
    const int wanted = TagID(GetLightModeName(lightMode));
    const int lightModeTag = TagID("LIGHTMODE");
    const int usable = std::min(m_UsablePassCount, int(m_Passes.size()));
    for (int i = 0; i < usable; ++i)
        if (m_Passes[size_t(i)]->GetTag(lightModeTag) == wanted)
            return i;
    return -1;
}

void SubShader::ReleaseDeviceData()
{
    for (Pass* pass : m_Passes)
        pass->ReleaseDeviceData();
}

// --- ParsedShader ---

ParsedShader::~ParsedShader()
{
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    for (SubShader* subShader : m_SubShaders)
        delete subShader;
}

// Takes over the caller's reference to the new sheet and drops the one to the old sheet. Null
// leaves the shader without defaults.
void ParsedShader::SetDefaultProperties(PropertySheet* sheet)
{
    if (m_DefaultProperties != nullptr)
        m_DefaultProperties->Release();
    m_DefaultProperties = sheet;
}

void ParsedShader::ReleaseDeviceData()
{
    for (SubShader* subShader : m_SubShaders)
        subShader->ReleaseDeviceData();
}

// With activeOnly, only the selected sub-shader is asked. Otherwise the first sub-shader in list
// order that has the tag answers, even one above the LOD limit. -1 means not found.
int ParsedShader::GetTag(int tagID, bool activeOnly) const
{
    if (activeOnly)
    {
        if (m_ActiveSubShader < 0 || m_ActiveSubShader >= int(m_SubShaders.size()))
            return -1;
        return m_SubShaders[size_t(m_ActiveSubShader)]->GetTag(tagID);
    }
    for (const SubShader* subShader : m_SubShaders)
    {
        const int value = subShader->GetTag(tagID);
        if (value != -1)
            return value;
    }
    return -1;
}

// An index out of range also gets the shader's queue, which comes from the active sub-shader.
int ParsedShader::GetQueueForSubShader(int index) const
{
    if (index < 0 || index >= int(m_SubShaders.size()))
        return m_Queue;
    const int own = m_SubShaders[size_t(index)]->GetQueue();
    return own != -1 ? own : m_Queue;
}

// Each call makes a new sheet for the caller, so changing it leaves the shader's defaults alone.
PropertySheet* ParsedShader::CreatePropertySheet() const
{
    return m_DefaultProperties != nullptr ? new PropertySheet(*m_DefaultProperties) : new PropertySheet();
}

// The returned text belongs to the dependency entry and is valid only while that entry stays
// unchanged.
const char* ParsedShader::FindDependency(const std::string& name) const
{
    for (const auto& [dependency, shader] : m_Dependencies)
        if (dependency == name)
            return shader.c_str();
    return nullptr;
}

// A limit of -1 hands the choice back to the global LOD. Setting the current value again does not
// reselect.
void ParsedShader::SetMaximumLOD(int lod)
{
    if (lod == m_MaximumLOD)
        return;
    m_MaximumLOD = lod;
    SelectSubShaders();
}

// For each path, takes the first sub-shader within the LOD limit whose category bit is set; list
// order is therefore priority. The active sub-shader is the first one within the limit, whatever
// its categories.
void ParsedShader::SelectSubShaders()
{
    for (SubShader* subShader : m_SubShaders)
        subShader->EvaluateTags();
    const int lod = m_MaximumLOD != -1 ? m_MaximumLOD : s_GlobalMaximumLOD;

    m_ActiveSubShader = -1;
    for (int category = 0; category < kPathCount; ++category)
    {
        m_PathSubShaders[category] = -1;
        for (int index = 0; index < int(m_SubShaders.size()); ++index)
        {
            const SubShader& subShader = *m_SubShaders[size_t(index)];
            if (subShader.GetLOD() > lod)
                continue;
            // Settled during the first category's scan, which starts at index 0; later categories
            // find it already set.
            if (m_ActiveSubShader == -1)
                m_ActiveSubShader = index;
            if ((subShader.GetCategories() & (1u << category)) != 0)
            {
                m_PathSubShaders[category] = index;
                break;
            }
        }
        // A path is offered only by a sub-shader that no sub-shader of an
        // earlier path precedes; the lightmapped vertex-lit path is exempt.
        if (category != 1 && m_PathSubShaders[category] != -1)
            for (int earlier = 0; earlier < category; ++earlier)
                if (m_PathSubShaders[earlier] != -1 && m_PathSubShaders[earlier] < m_PathSubShaders[category])
                {
                    m_PathSubShaders[category] = -1;
                    break;
                }
    }
    // When every sub-shader is above the limit the first becomes active anyway, though no path is
    // offered. The size check below covers an empty list.
    if (m_ActiveSubShader == -1)
        m_ActiveSubShader = 0;

    // The same value as GEOMETRY in the table, kept when the tag is missing or unreadable.
    m_Queue = 2000;
    m_IgnoreProjector = false;
    if (m_ActiveSubShader < int(m_SubShaders.size()))
    {
        const SubShader& active = *m_SubShaders[size_t(m_ActiveSubShader)];
        const int queueValue = active.GetTag(TagID("QUEUE"));
        if (queueValue != -1)
        {
            const char* text = GetShaderTagName(queueValue);
            int queue = 2000;
            if (ParseRenderQueue(text, queue))
                m_Queue = queue;
            else
                LogUndefinedQueue(text);
        }
        m_IgnoreProjector = TagIs(active.GetTags(), "IGNOREPROJECTOR", "true");
    }
}

// Copies go behind the shader's own sub-shaders, which therefore win in SelectSubShaders. Must run
// before ResolveDependencies, so that the copies are filtered and get their used properties as
// well. A fallback that is not found is reported and leaves the list as it was.
void ParsedShader::ResolveFallback(std::vector<std::string>& dependencies, bool baked)
{
    if (m_FallbackName.empty())
        return;
    ParsedShader* fallback = FindShaderForParsing(m_FallbackName, dependencies, baked);
    if (fallback == nullptr)
    {
        PrintConsole(kFallbackShaderNotFound, m_Name.c_str(), m_FallbackName.c_str());
        return;
    }
    for (const SubShader* subShader : fallback->m_SubShaders)
    {
        auto* copy = new SubShader();
        copy->CopyFrom(*subShader);
        m_SubShaders.push_back(copy);
    }
}

// A dependency that is not found is only reported; the shader is still prepared.
void ParsedShader::ResolveDependencies(std::vector<std::string>& dependencies, bool baked)
{
    for (const auto& [dependency, shader] : m_Dependencies)
        if (FindShaderForParsing(shader, dependencies, baked) == nullptr)
            PrintConsole(kDependencyShaderNotFound, m_Name.c_str(), dependency.c_str(), shader.c_str());

    // Runs from the back so that an erase does not shift the entries still to be visited.
    for (size_t index = m_SubShaders.size(); index-- > 0;)
        if (!m_SubShaders[index]->FilterUnsupportedPasses(m_DefaultProperties))
        {
            delete m_SubShaders[index];
            m_SubShaders.erase(m_SubShaders.begin() + long(index));
        }

    // Comes after the filtering, so removed passes add neither channels nor properties.
    for (SubShader* subShader : m_SubShaders)
    {
        subShader->ResolveChannels(m_DefaultProperties);
        for (int i = 0; i < subShader->GetPassCount(); ++i)
            subShader->GetPass(i)->GetState().CollectStateProperties(m_DefaultProperties, m_StateProperties);
        subShader->CollectUsedProperties();
    }
}

// Covers the passes of every sub-shader, not just the active one, and skips kinds other than
// kNormal.
void ParsedShader::CreateStatesForHash(uint32_t hash, const PropertySheet* sheet)
{
    for (SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); ++i)
        {
            Pass* pass = subShader->GetPass(i);
            if (pass->GetKind() == Pass::kNormal)
                pass->GetState().GetStatesForHash(hash, sheet);
        }
}
}  // namespace Pennaform
