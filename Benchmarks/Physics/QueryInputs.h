#pragma once
// The query cases' inputs, shared by the kit's, the engine's and Bullet's
// cases so that each ratio compares the same work: shapes scattered in a
// 100 m cube (spheres and boxes in turn), rays from random points in random
// directions, and segment batches in a 20 m cube.
#include <LinearMath/btVector3.h>

#include <random>
#include <vector>

namespace QueryBench
{
constexpr int kShapes = 1000;
constexpr int kRays = 10000;
constexpr float kRayLength = 200;
constexpr int kBatchShapes = 200;
constexpr int kBatchSegments = 256;

struct QueryInputs
{
    std::vector<btVector3> positions;
    std::vector<btVector3> origins, directions;
};

inline const QueryInputs& GetQueryInputs()
{
    static const QueryInputs inputs = [] {
        QueryInputs in;
        std::mt19937 random(91);
        std::uniform_real_distribution<float> coordinate(-50, 50), unit(-1, 1);
        for (int i = 0; i < kShapes; ++i)
            in.positions.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        for (int i = 0; i < kRays; ++i)
        {
            in.origins.emplace_back(coordinate(random), coordinate(random), coordinate(random));
            btVector3 d(unit(random), unit(random), unit(random));
            in.directions.push_back(d.length2() > 1e-6f ? d.normalized() : btVector3(1, 0, 0));
        }
        return in;
    }();
    return inputs;
}

/// 200 unit boxes in a 20 m cube and 256 segments of up to 6 m through it.
struct BatchInputs
{
    std::vector<btVector3> boxes;
    std::vector<btVector3> starts, ends;
};

inline const BatchInputs& GetBatchInputs()
{
    static const BatchInputs inputs = [] {
        BatchInputs in;
        std::mt19937 random(104);
        std::uniform_real_distribution<float> coordinate(-10, 10), step(-3, 3);
        for (int i = 0; i < kBatchShapes; ++i)
            in.boxes.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        for (int i = 0; i < kBatchSegments; ++i)
        {
            const btVector3 start(coordinate(random), coordinate(random), coordinate(random));
            in.starts.push_back(start);
            in.ends.push_back(start + btVector3(step(random), step(random), step(random)));
        }
        return in;
    }();
    return inputs;
}
}  // namespace QueryBench
