#pragma once
// ScriptMapper (class id 94, manager slot 4): finds a shader by the name
// written in its text ("Diffuse", the hidden internal shaders, fallback and
// dependency names). It keeps one name per shader as stored and a name to
// shaders multimap rebuilt after every read; several shaders may share a
// name. Names older content used go through a fixed table before a lookup
// gives up. Look-ups are exact and case-sensitive. Main thread only.
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Shaders/Shader.h"

class ScriptMapper : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(ScriptMapper, 94)
public:
    using ObjectToName = std::vector<std::pair<PPtr<Shader>, std::string>>;

    explicit ScriptMapper(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The shader under that exact name, else under the current name of an
    /// old one; null when none resolves.
    Shader* FindShader(const std::string& name) const;
    /// Of the shaders stored under exactly that name, the last that resolves
    /// and is not hidden (flags 13), else the first that resolves.
    Shader* FindShaderInMap(const std::string& name) const;
    /// Adds a shader under a name unless the shader is listed already; false
    /// when it was.
    bool AddShader(Shader* shader, const std::string& name);
    void RebuildNameMap();

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }

private:
    ObjectToName m_ObjectToName;  // read order, one entry per shader
    std::multimap<std::string, PPtr<Shader>> m_NameToObject;
};

/// The manager in slot 4; null when there is none.
ScriptMapper* GetScriptMapper();

struct LegacyShaderName
{
    const char* oldName;
    const char* currentName;
};
/// Old shader names and the names that replaced them.
std::span<const LegacyShaderName> GetLegacyShaderNameTable();
/// The current name of an old one (exact comparison); null otherwise.
const char* FindLegacyShaderName(const std::string& name);

/// The look-up of fallbacks and dependencies while a shader builds: with
/// baked set only the list d is searched (by the names inside the shaders'
/// texts); otherwise the script mapper, and the shader found is appended
/// to d unless it is there already.
Shader* FindShaderForParsing(const std::string& name, std::vector<PPtr<Shader>>& dependencies, bool baked);

/// While it lives, shaders found by a build resolve against (and are
/// added to) this dependency list. Nests: a shader parsed inside the build
/// of another uses its own list and the outer list is back afterwards.
class ShaderDependencyScope
{
public:
    ShaderDependencyScope(std::vector<PPtr<Shader>>& dependencies, bool baked);
    ~ShaderDependencyScope();
    ShaderDependencyScope(const ShaderDependencyScope&) = delete;
    ShaderDependencyScope& operator=(const ShaderDependencyScope&) = delete;

    static ShaderDependencyScope* Current();
    std::vector<PPtr<Shader>>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_Baked; }

private:
    std::vector<PPtr<Shader>>& m_Dependencies;
    bool m_Baked;
    ShaderDependencyScope* m_Outer;
};

/// Hands the shader builder the look-up above (idempotent).
void InstallShaderLookupForParsing();

/// The class binding of ScriptMapper.
const ClassBinding& GetScriptMapperClassBinding();
