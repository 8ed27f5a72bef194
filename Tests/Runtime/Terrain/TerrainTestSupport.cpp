/*
 * Prepares the world that the terrain tests run in. SetUp hands the terrain classes and message
 * handlers to the physics test world; after that MakeData fills a TerrainData field by field, and
 * MakeUser puts a recorder into that data's user set, so a change message sent to its users shows
 * up in the recorder's received list.
 */
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"

#include <string>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Terrain/TerrainModule.h"

namespace
{
void RecordTerrainChanged(Object& receiver, int, MessageData& data)
{
    static_cast<MessageRecorder&>(receiver).received.push_back("OnTerrainChanged " + std::to_string(data.GetInt()));
}

void RegisterTerrainTestHandlers()
{
    RegisterTerrainColliderMessageHandlers();
    RegisterMessageHandler(MessageRecorder::kClassId, kOnTerrainChanged, &RecordTerrainChanged, kMessageParameterInt);
}
} // namespace

void TerrainWorldTest::SetUp()
{
    // Set before the base SetUp, so both functions are in place while it builds the world.
    GetPhysicsTestExtras() = {&RegisterTerrainModuleClasses, &RegisterTerrainTestHandlers};
    PhysicsWorldTest::SetUp();
}

TerrainData* TerrainWorldTest::MakeData(int width, int height, const std::vector<int16_t>& samples, Vector3f scale,
                                        int levels)
{
    auto* data = static_cast<TerrainData*>(CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, 0));
    Heightmap& map = data->GetHeightmap();
    map.m_Width = width;
    map.m_Height = height;
    map.m_Levels = levels;
    map.m_Scale = scale;
    map.m_Heights = samples;
    const size_t nodes = size_t(Heightmap::NodeCount(levels));
    map.m_PrecomputedError.assign(nodes, 0.0f);
    // Two entries per node, where the error table has one.
    map.m_MinMaxPatchHeights.assign(nodes * 2, 0.0f);
    return data;
}

MessageRecorder* TerrainWorldTest::MakeUser(TerrainData& data, const char* name)
{
    Vorna::GameObject* object = MakeObject(name);
    MessageRecorder* recorder = AddRecorder(*object, 0);
    data.GetUsers().insert(recorder->GetInstanceId());
    return recorder;
}
