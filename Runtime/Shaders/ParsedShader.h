#pragma once
// The run-time form of one shader text: Pennaform::SubShader (one
// alternative implementation: passes, tags, LOD, and what they imply for
// rendering paths, shadows and queues) and Pennaform::ParsedShader (its
// sub-shaders, default properties, fallback and dependencies, and which
// sub-shader this device uses). Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Shaders/ThreadSharedObject.h"

namespace Pennaform
{
class Pass;
class PropertySheet;
class ParsedShader;

/// Render-path category bits of a sub-shader.
enum SubShaderCategory : uint32_t
{
    kSubShaderVertexLit = 1u << 0,
    kSubShaderLightmappedVertexLit = 1u << 1,
    kSubShaderForward = 1u << 2,
    kSubShaderDeferred = 1u << 3,
};

class SubShader
{
public:
    SubShader() = default;
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;
    /// Releases every pass once.
    ~SubShader();

    /// A copy for a fallback: the same passes (each retained once more), the
    /// tags, channel mask, LOD, shadow facts; the categories and the other
    /// flags cleared, no queue.
    void CopyFrom(const SubShader& other);
    /// Appends, retained, every pass of other named name (upper-cased names);
    /// answers how many.
    int AppendNamedPasses(const SubShader& other, const std::string& name);
    /// Appends the pass, taking over the caller's reference, and counts it
    /// usable.
    void AddPass(Pass* pass);
    /// Before all others, retained, counted usable.
    void InsertPassAtFront(Pass* pass);

    uint32_t ResolveChannels(const PropertySheet* sheet);
    /// Drops the passes this device cannot draw where that still leaves a
    /// useful sub-shader; false when it cannot run.
    bool FilterUnsupportedPasses(const PropertySheet* sheet);
    /// Categories, forward-add facts, shadow passes, shadow casting and the
    /// queue, from the passes and the tags.
    void EvaluateTags();
    /// The first of the usable passes whose "LIGHTMODE" tag names the mode;
    /// -1 for none.
    int FindPassWithLightMode(int lightMode) const;
    void ReleaseDeviceData();

    int GetPassCount() const { return int(m_Passes.size()); }
    Pass* GetPass(int index) const { return m_Passes[size_t(index)]; }
    int GetUsablePassCount() const { return m_UsablePassCount; }
    std::map<int, int>& GetTags() { return m_Tags; }
    const std::map<int, int>& GetTags() const { return m_Tags; }
    /// The tag's value id, or -1.
    int GetTag(int tagID) const;
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    std::vector<int32_t>& GetStatePropertyList() { return m_StateProperties; }
    /// The ids of every property its passes read (program parameters and
    /// states), sorted ascending, each once.
    const std::vector<int32_t>& GetUsedPropertyList() const { return m_UsedProperties; }
    std::vector<int32_t>& GetUsedPropertyList() { return m_UsedProperties; }
    /// Rebuilds the used list from the passes.
    void CollectUsedProperties();
    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    uint32_t GetCategories() const { return m_Categories; }
    bool HasForwardAddPass() const { return m_HasForwardAdd; }
    bool ForwardAddVariesByShadows() const { return m_ForwardAddVariesByShadows; }
    bool HasShadowPassesOnly() const { return m_ShadowPassesOnly; }
    bool MayCastShadows() const { return m_MayCastShadows; }
    int GetShadowCasterPass() const { return m_ShadowCasterPass; }
    int GetShadowCollectorPass() const { return m_ShadowCollectorPass; }
    int GetQueue() const { return m_Queue; }

private:
    std::vector<Pass*> m_Passes;
    int m_UsablePassCount = 0;
    std::map<int, int> m_Tags;
    uint32_t m_ChannelMask = 0;
    std::vector<int32_t> m_StateProperties;
    std::vector<int32_t> m_UsedProperties;
    int m_LOD = 0;
    uint32_t m_Categories = 0;
    bool m_HasForwardAdd = false;
    bool m_ForwardAddVariesByShadows = false;
    bool m_ShadowPassesOnly = false;
    bool m_MayCastShadows = true;
    int m_ShadowCasterPass = -1;
    int m_ShadowCollectorPass = -1;
    int m_Queue = -1;
};

/// "Transparent+1" is 3001, "geometry-10" 1990, "Overlay" 4000; false for
/// text that names no queue.
bool ParseRenderQueue(const std::string& text, int& outQueue);

/// Finds another shader by name while one is being built (UsePass,
/// fallbacks, dependencies): the script mapper's, installed above this
/// layer. The names found go into dependencies; with baked set the list is
/// read instead. Null when no shader of that name exists.
using FindShaderForParsingFunction = ParsedShader* (*)(const std::string& name,
                                                         std::vector<std::string>& dependencies, bool baked);
void InstallFindShaderForParsing(FindShaderForParsingFunction find);
ParsedShader* FindShaderForParsing(const std::string& name, std::vector<std::string>& dependencies, bool baked);

/// The maximum LOD of shaders that keep none of their own (2147483647 at
/// start).
int GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLOD(int lod);

class ParsedShader : public ThreadSharedObject
{
public:
    static constexpr int kPathCount = 4;

    ParsedShader() = default;

    void ReleaseDeviceData();
    /// With activeOnly only the active sub-shader's tags, else the first
    /// sub-shader that has the tag; -1 for none.
    int GetTag(int tagID, bool activeOnly) const;
    int GetQueueForSubShader(int index) const;
    /// A new sheet copied from the defaults (an empty one without them).
    PropertySheet* CreatePropertySheet() const;
    /// The shader name of the first dependency of that exact name, or null.
    const char* FindDependency(const std::string& name) const;
    void SetMaximumLOD(int lod);
    int GetMaximumLOD() const { return m_MaximumLOD; }
    /// The active sub-shader, the sub-shader of each rendering path, the
    /// queue and the ignore-projector flag.
    void SelectSubShaders();
    void ResolveFallback(std::vector<std::string>& dependencies, bool baked);
    void ResolveDependencies(std::vector<std::string>& dependencies, bool baked);
    /// Every pass's states for the hash, made where missing.
    void CreateStatesForHash(uint32_t hash, const PropertySheet* sheet);

    // --- Building ---
    /// Takes the sub-shader.
    void AddSubShader(SubShader* subShader) { m_SubShaders.push_back(subShader); }
    /// Takes the caller's reference.
    void SetDefaultProperties(PropertySheet* sheet);
    void SetName(const std::string& name) { m_Name = name; }
    void SetFallbackName(const std::string& name) { m_FallbackName = name; }
    void SetCustomEditorName(const std::string& name) { m_CustomEditorName = name; }
    std::vector<std::pair<std::string, std::string>>& GetDependencies() { return m_Dependencies; }

    int GetSubShaderCount() const { return int(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[size_t(index)]; }
    int GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
    int GetPathSubShader(int category) const { return m_PathSubShaders[category]; }
    int GetQueue() const { return m_Queue; }
    bool IgnoresProjector() const { return m_IgnoreProjector; }
    const std::vector<int32_t>& GetStatePropertyList() const { return m_StateProperties; }
    const PropertySheet* GetDefaultProperties() const { return m_DefaultProperties; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetFallbackName() const { return m_FallbackName; }
    const std::string& GetCustomEditorName() const { return m_CustomEditorName; }

protected:
    ~ParsedShader() override;  // through Release

private:
    std::vector<SubShader*> m_SubShaders;
    int m_PathSubShaders[kPathCount] = {-1, -1, -1, -1};
    int m_ActiveSubShader = -1;
    int m_Queue = 2000;
    int m_MaximumLOD = -1;
    bool m_IgnoreProjector = false;
    std::vector<int32_t> m_StateProperties;
    PropertySheet* m_DefaultProperties = nullptr;
    std::string m_Name;
    std::string m_FallbackName;
    std::string m_CustomEditorName;
    std::vector<std::pair<std::string, std::string>> m_Dependencies;
};
}  // namespace Pennaform
