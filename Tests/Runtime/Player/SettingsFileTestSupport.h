#pragma once
// The settings managers over real files: a fresh object model with the
// core's, the serialization library's and the player library's classes (and
// whatever stand-ins a test adds), a persistent manager over a scratch data
// folder, and the manager table's class ids. Files are written by the writer
// library and read back through the class factory and the persistent
// manager, as the player reads its global settings file.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Tests/Support/ScratchFolder.h"

class Object;

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    /// Bindings registered after the libraries' ones, for classes no linked
    /// library binds (a stand-in texture ...).
    virtual std::vector<ClassBinding> ExtraBindings() const { return {}; }
    /// Classes outside the engine's list (a module's initialiser); null for
    /// none.
    virtual void (*RegisterMoreClasses() const)() { return nullptr; }

    /// A registered object made by the class factory, as the manager table
    /// makes a missing manager: Reset, then FinishLoad(created from code).
    template <class T>
    T* New()
    {
        return static_cast<T*>(NewByClassId(T::kClassId));
    }
    Object* NewByClassId(int classId);

    /// Writes the objects into the data folder under name, with local ids 1,
    /// 2 ... in the given order.
    void WriteSettingsFile(const std::string& name, const std::vector<Object*>& objects);
    /// The instance id the persistent manager gives the file's object.
    int32_t InstanceIdOf(const std::string& name, int32_t localId);
    /// Loads the file's object through the persistent manager (null when it
    /// cannot be read).
    Object* Load(const std::string& name, int32_t localId);

    const ScratchFolder& DataFolder() const { return m_Data; }

private:
    ScratchFolder m_Data;
    std::vector<ClassBinding> m_Bindings;
};

struct InspectOutput
{
    int exitCode = -1;
    std::string out;
    std::string err;
};
/// Runs vorna-inspect --json on the file; stderr goes through a file in folder.
InspectOutput RunInspectJson(const std::string& path, const ScratchFolder& folder);
