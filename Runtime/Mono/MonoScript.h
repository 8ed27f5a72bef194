#pragma once
// MonoScript (class id 115): the script asset. It names a managed class by
// class name, namespace and assembly; once awakened it holds the class's
// script cache, which the behaviours running the script share. The
// scripting manager keeps every script asset in "m_Scripts".
#include <cstdint>
#include <string>

#include "Runtime/Mono/ScriptingTypes.h"
#include "Runtime/Mono/TextAsset.h"

class MonoScriptCache;

class MonoScript : public TextAsset
{
    VORNA_OBJECT_CLASS(MonoScript, 115)
public:
    explicit MonoScript(int memoryLabel) : TextAsset(memoryLabel) {}
    ~MonoScript() override;

    /// The text asset's finish, then Rebuild unless the mode has bit 2. A
    /// script read on a loading thread builds its cache here instead, over
    /// the class that thread found (or finds it now when the thread could
    /// not).
    void FinishLoad(int mode) override;
    /// On the thread that read the script: finds its class. The cache over
    /// it waits for FinishLoad, since building it fills the scripting
    /// manager's method cache, which belongs to the main thread.
    void FinishLoadThreaded() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const std::string& GetScriptClassName() const override { return m_ClassName; }

    /// Resolves the class through the runtime's manager and rebuilds the
    /// cache with it (null when it does not resolve).
    void Rebuild();
    /// The class the names give, through the runtime's manager; null when
    /// it does not resolve or there is no runtime.
    ScriptingClassPtr FindClass() const;
    /// Drops the old cache and builds one for klass (which may be null).
    void SetClass(ScriptingClassPtr klass);
    /// The names from the class, the assembly that holds it when it is one
    /// of the loaded script assemblies, order 0, not an editor script.
    void InitFromClass(ScriptingClassPtr klass);

    /// Null without a cache.
    ScriptingClassPtr GetClass() const;
    /// The cache's kind; -1 without a cache.
    int GetScriptKind() const;
    /// Not retained for the caller; null before the first build.
    MonoScriptCache* GetScriptCache() const { return m_ScriptCache; }
    /// The class name, qualified by the namespace when there is one.
    std::string GetScriptFullClassName() const;

    int GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int order) { m_ExecutionOrder = order; }
    uint32_t GetPropertiesHash() const { return m_PropertiesHash; }
    const std::string& GetNamespace() const { return m_Namespace; }
    const std::string& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    void SetNames(const std::string& className, const std::string& namespaceName, const std::string& assemblyName)
    {
        m_ClassName = className;
        m_Namespace = namespaceName;
        m_AssemblyName = assemblyName;
    }

private:
    int32_t m_ExecutionOrder = 0;
    uint32_t m_PropertiesHash = 0;
    MonoScriptCache* m_ScriptCache = nullptr;
    /// Set by FinishLoadThreaded, for the FinishLoad that integrates the
    /// script: the class it found (null: not found, or not looked for).
    ScriptingClassPtr m_ThreadedClass = nullptr;
    bool m_ThreadedLoadPending = false;
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    bool m_IsEditorScript = false;
};

/// A script asset for a class that has none: a new run-time object, named
/// from the class, entered into "m_Scripts" and awakened (which builds its
/// cache). Null for a null class or without a scripting manager.
MonoScript* CreateRuntimeScript(ScriptingClassPtr klass);

/// The class binding of MonoScript, for RegisterAllClasses.
const ClassBinding& GetMonoScriptClassBinding();
