/*
 * Supports particle tests in two ways: it runs Python oracle scripts for reference output, and it
 * gives fixtures a live object model with helpers to build, save and reload objects. The oracle
 * runners share one pipe helper, and ParseNumbers can turn a returned line into doubles. The
 * fixture's helpers depend on the state SetUp builds, so they belong between SetUp and TearDown.
 */
#include "Tests/Support/ClonePath.h"

#include "Tests/Runtime/Particles/ParticleTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleRandom.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Feeds one input entry per line to the script's standard input and returns its standard output
// line by line. An empty result can mean a failed launch, a failing script or a script that
// printed nothing.
std::vector<std::string> RunPythonScript(const char* script, const std::vector<std::string>& input)
{
    // Stays in scope until pclose has waited for the script, which reads its input from this
    // folder.
    ScratchFolder folder;
    std::string text;
    for (const std::string& line : input)
        text += line + "\n";
    const std::string path = folder.WriteFile("cases.txt", text);
    const std::string command = std::string(VORNA_PARTICLES_PYTHON) + " " + script + " < " + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, pipe))
    {
        std::string line(buffer);
        // Strips both LF and CRLF endings. A blank output line is still stored as an empty string,
        // so later results keep their positions.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    // A nonzero exit status discards even the lines already read, so partial output is not
    // compared as if it were complete.
    if (pclose(pipe) != 0)
        lines.clear();
    return lines;
}
}  // namespace

std::vector<std::string> RunCurveOracle(const std::vector<std::string>& input)
{
    return RunPythonScript(VORNA_CURVE_ORACLE, input);
}

std::vector<std::string> RunSimulationOracle(const std::vector<std::string>& input)
{
    return RunPythonScript(VORNA_SIMULATION_ORACLE, input);
}

std::vector<std::string> RunModuleOracle(const std::vector<std::string>& input)
{
    return RunPythonScript(VORNA_MODULE_ORACLE, input);
}

std::vector<double> ParseNumbers(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream stream(line);
    double value;
    // Stops at the first token that is not a number: "1 2.5 x 3" yields 1 and 2.5.
    while (stream >> value)
        numbers.push_back(value);
    return numbers;
}

void ParticleObjectTest::SetUp()
{
    m_Bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    m_Bindings.insert(m_Bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    m_Bindings.insert(m_Bindings.end(), GetParticlesClassBindings().begin(), GetParticlesClassBindings().end());
    const std::vector<ClassBinding> more = MoreClassBindings();
    m_Bindings.insert(m_Bindings.end(), more.begin(), more.end());
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    StartTestObjectModel(m_Bindings);
    // Runs with the object model started but before the dispatch table is built, so a fixture's
    // extra handlers are registered in time.
    RegisterMoreHandlers();
    BuildMessageDispatchTable();
    SetCurrentDirectory(m_Folder.Path());
    CreatePersistentManager();
    ResetParticleSeedCounter();
}

// Destroys the objects first, while the persistent manager and object model still exist.
void ParticleObjectTest::TearDown()
{
    DestroyAllRegisteredObjects();
    CleanupPersistentManager();
    StopTestObjectModel();
    ReleaseMessageHandler();
    ClearCurrentDirectory();
    ResetParticleSeedCounter();
}

Vorna::GameObject* ParticleObjectTest::MakeGameObject(const char* name)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    transform->Reset();
    transform->FinishLoad(kFinishLoadCreatedFromCode);
    // The transform is attached before activation, so the object is never activated without one.
    gameObject->AttachComponent(*transform);
    gameObject->Activate();
    return gameObject;
}

ParticleSystem* ParticleObjectTest::MakeSystem(const char* name)
{
    Vorna::GameObject* gameObject = MakeGameObject(name);
    auto* system = static_cast<ParticleSystem*>(CreateObjectFromCode(ParticleSystem::kClassId, 0, kMemBaseObject, 0));
    system->Reset();
    system->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*system);
    return system;
}

// Skips FinishLoad and has no game object, unlike MakeSystem.
ParticleSystem* ParticleObjectTest::MakeDetachedSystem()
{
    auto* system = static_cast<ParticleSystem*>(CreateObjectFromCode(ParticleSystem::kClassId, 0, kMemBaseObject, 0));
    system->Reset();
    return system;
}

void ParticleObjectTest::WriteFile(const std::string& name, const std::vector<Object*>& objects, bool typeTrees)
{
    SerializedFileWriter writer;
    // Local ids follow vector order from 1, so the third object is loaded with id 3.
    int32_t localId = 1;
    for (Object* object : objects)
        writer.AddObject(*object, localId++);
    SerializedFileWriteOptions options;
    options.typeTrees = typeTrees;
    // A failed assertion returns from this helper only; the calling test continues unless it
    // checks for the failure.
    ASSERT_TRUE(writer.WriteToFile(m_Folder.Join(name), options));
}

Object* ParticleObjectTest::Load(const std::string& name, int32_t localId)
{
    // Takes the bare file name, whereas WriteFile joins it to the folder that SetUp made the
    // current directory.
    return ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId));
}
