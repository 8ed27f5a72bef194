// Blend-tree weights against a plain peer, on fixed data.
//   BlendTree.Directional16/<impl>  the simple-directional weights of a
//                                   16-child fan (15 directions and a centre)
//                                   at 1,000 inputs: against a plain loop
//                                   that picks the same two neighbours and
//                                   solves each 2 x 2 system with Eigen's
//                                   Matrix2f::inverse
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>

#include "Runtime/AnimationRuntime/BlendTree.h"

namespace
{
// With 16 children the ring takes indices 0 to 14 and the centre takes 15, so both loops over the
// ring stop one short of this count.
constexpr uint32_t kChildren = 16;
constexpr uint32_t kInputCount = 1000;

struct DirectionalData
{
    // The seed is fixed, so each run draws the same layout. Ring children stand 24 degrees apart
    // at radii from 0.5 to 2, and inputs fall in a square reaching 1.8 from the centre, so some
    // lie inside the fan and some beyond it.
    DirectionalData()
    {
        std::mt19937 random(161);
        std::uniform_real_distribution<float> radius(0.5f, 2.0f);
        for (uint32_t i = 0; i + 1 < kChildren; ++i)
        {
            const float angle = 2.0f * 3.14159265f * float(i) / float(kChildren - 1);
            const float r = radius(random);
            positions.emplace_back(r * std::cos(angle), r * std::sin(angle));
        }
        positions.emplace_back(0.0f, 0.0f);
        std::uniform_real_distribution<float> u(-1.8f, 1.8f);
        for (uint32_t i = 0; i < kInputCount; ++i)
            inputs.emplace_back(u(random), u(random));
        weights.assign(kChildren, 0.0f);
    }
    std::vector<Vector2f> positions;
    std::vector<Vector2f> inputs;
    std::vector<float> weights;
};

DirectionalData& Directional()
{
    static DirectionalData data;
    return data;
}

void DirectionalVorna(benchmark::State& state)
{
    DirectionalData& d = Directional();
    for (auto _ : state)
    {
        for (const Vector2f& v : d.inputs)
        {
            kelvora::animation::ComputeBlend2DSimpleDirectionalWeights(d.positions.data(), kChildren, v,
                                                                       d.weights.data());
            benchmark::DoNotOptimize(d.weights.data());
        }
        benchmark::ClobberMemory();
    }
}

/// The same choice of neighbours, each pair solved through Eigen's inverse.
void DirectionalEigen(benchmark::State& state)
{
    DirectionalData& d = Directional();
    // The positions are converted once, outside the timed loop, so only the weight computation is
    // measured.
    std::vector<Eigen::Vector2f> p;
    for (const Vector2f& q : d.positions)
        p.emplace_back(q.x, q.y);
    float* w = d.weights.data();
    for (auto _ : state)
    {
        for (const Vector2f& input : d.inputs)
        {
            const Eigen::Vector2f v(input.x, input.y);
            for (uint32_t i = 0; i < kChildren; ++i)
                w[i] = 0.0f;
            int centre = -1, first = -1, second = -1;
            // Both start below any projection these inputs can give, since no input is longer than
            // about 2.55.
            float firstProjection = -100000.0f, secondProjection = -100000.0f;
            for (uint32_t i = 0; i < kChildren; ++i)
            {
                // A child exactly at the origin has no direction, so it is kept out of the
                // neighbour search and later takes what the pair leaves over.
                if (p[i].isZero(0.0f))
                {
                    centre = int(i);
                    continue;
                }
                // Unit directions make the projection compare angles alone; a distant child gains
                // no advantage from its radius.
                const Eigen::Vector2f dir = p[i].normalized();
                const float projection = v.dot(dir);
                // Positive when the input lies counter-clockwise of the child. For input (1, 0),
                // child 14 at -24 degrees becomes first, while child 0 gives zero and becomes
                // second.
                const float side = v.y() * dir.x() - v.x() * dir.y();
                if (side > 0.0f)
                {
                    if (projection > firstProjection)
                        firstProjection = projection, first = int(i);
                }
                else if (projection > secondProjection)
                    secondProjection = projection, second = int(i);
            }
            // If one side has no child, as for an input of zero, the centre keeps the full weight.
            float h = 1.0f;
            if (first >= 0 && second >= 0)
            {
                Eigen::Matrix2f m;
                m.col(0) = p[first];
                m.col(1) = p[second];
                // Solves v = x * p[first] + y * p[second]. With input (1, 0) and child 0 at radius
                // 1.25, the pair is 0 and 0.8, leaving 0.2 for the centre.
                Eigen::Vector2f pair = m.inverse() * v;
                h = 1.0f - pair.x() - pair.y();
                if (h < 0.0f)
                {
                    // The input lies beyond the line joining the two neighbours, so the pair is
                    // scaled to sum to 1: 0.9 and 0.6 become 0.6 and 0.4.
                    h = 0.0f;
                    pair /= pair.x() + pair.y();
                }
                else if (h > 1.0f)
                {
                    h = 1.0f;
                    pair.setZero();
                }
                w[first] = pair.x();
                w[second] = pair.y();
            }
            if (centre >= 0)
                w[centre] = h;
            benchmark::DoNotOptimize(w);
        }
        benchmark::ClobberMemory();
    }
}
}  // namespace

BENCHMARK(DirectionalVorna)->Name("BlendTree.Directional16/vorna");
BENCHMARK(DirectionalEigen)->Name("BlendTree.Directional16/eigen");
