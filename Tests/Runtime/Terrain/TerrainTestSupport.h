#pragma once
// The terrain tests' world: the physics test world with the terrain
// module's classes and the collider's message handler, a recorder for
// "OnTerrainChanged", and small terrain data made from code.
#include <cstdint>
#include <vector>

#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

class TerrainWorldTest : public PhysicsWorldTest
{
protected:
    void SetUp() override;

    /// A registered terrain data with a width x height grid (x-major
    /// samples), levels and scale, and tables of the right size.
    TerrainData* MakeData(int width, int height, const std::vector<int16_t>& samples,
                          Vector3f scale = Vector3f(1, 1, 1), int levels = 0);
    /// A recorder on a new game object that records "OnTerrainChanged <flags>".
    MessageRecorder* MakeUser(TerrainData& data, const char* name);
};
