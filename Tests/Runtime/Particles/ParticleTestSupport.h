#pragma once
// The particle tests' helpers: field walks of one value into bytes and back,
// the Python reference (curve_oracle.py, on Debian's numpy and scipy), and an
// object model with the particle system's class, the message table and a
// persistent manager over a scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tests/Support/ScratchFolder.h"

/// One value's field walk into bytes.
template <class T>
std::vector<uint8_t> WriteField(T& value)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "value");
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/// The value read back from bytes, as a file's reader would.
template <class T>
void ReadField(T& value, const std::vector<uint8_t>& data)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(data.begin(), data.end());
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.Transfer(value, "value");
    transfer.GetCachedReader().End();
}

/// A copy made by writing and reading: what loading the value gives.
template <class T>
T Reloaded(T& value)
{
    T loaded;
    ReadField(loaded, WriteField(value));
    return loaded;
}

/// The lines curve_oracle.py prints for the input lines.
std::vector<std::string> RunCurveOracle(const std::vector<std::string>& input);
/// The lines simulation_oracle.py (numpy) prints for the input lines.
std::vector<std::string> RunSimulationOracle(const std::vector<std::string>& input);
/// The lines module_oracle.py (numpy, scipy.stats) prints for the input lines.
std::vector<std::string> RunModuleOracle(const std::vector<std::string>& input);
/// The floats of one line.
std::vector<double> ParseNumbers(const std::string& line);

/// Core, serialization and particle classes; message ids and handlers with
/// the dispatch table; a persistent manager over a scratch folder.
class ParticleObjectTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    /// Called after the classes' own handlers and before the table is built.
    virtual void RegisterMoreHandlers() {}
    /// Classes beyond the core's, serialization's and particles' (a
    /// manager a test needs).
    virtual std::vector<ClassBinding> MoreClassBindings() { return {}; }

    /// An active game object with a transform and a particle system.
    ParticleSystem* MakeSystem(const char* name);
    /// A system on no game object: the target of a read, whose stored
    /// game-object link the read overwrites.
    ParticleSystem* MakeDetachedSystem();
    /// An active game object with a transform only.
    Vorna::GameObject* MakeGameObject(const char* name);
    /// Writes the objects with the writer library (local ids 1, 2 ...), with
    /// type trees when asked.
    void WriteFile(const std::string& name, const std::vector<Object*>& objects, bool typeTrees = false);
    Object* Load(const std::string& name, int32_t localId);
    const ScratchFolder& Folder() const { return m_Folder; }

private:
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};
