// The animation runtime's vocabulary against plain peers, on fixed data.
//   ValueArray.Blend4x256/<impl>  ValueArrayBlend of 4 inputs of 256
//                                 positions and 256 quaternions each, full
//                                 mask, total weight 0.9 (so the identity
//                                 default enters): against a plain scalar
//                                 loop of the same formulas with 1/sqrtf
//   Skeleton.Global128/<impl>     SkeletonPoseComputeGlobal of a 128-node
//                                 chain-and-fan skeleton: against Eigen's
//                                 Quaternionf and Vector3f products in the
//                                 same order
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/Skeleton.h"
#include "Runtime/AnimationRuntime/ValueArray.h"

namespace
{
using kelvora::math::float4;
using kelvora::math::xform;

constexpr uint32_t kInputs = 4;
constexpr uint32_t kValues = 256;
constexpr uint32_t kNodes = 128;
// The weights add up to 0.9, which leaves about 0.1 for the default value. Weights that reached 1
// would skip the identity step in the scalar loop.
const float kWeights[kInputs] = {0.1f, 0.2f, 0.35f, 0.25f};

class HeapAllocator final : public kelvora::memory::Allocator
{
public:
    void* Allocate(size_t size, size_t align) override
    {
        // Alignment is raised to at least 16 and the size rounded up to a multiple of 16, as
        // aligned_alloc wants the two to fit: 20 bytes at alignment 4 become 32 bytes at 16.
        return std::aligned_alloc(align < 16 ? 16 : align, (size + 15) / 16 * 16);
    }
    // Memory from aligned_alloc is released with plain free, so no separate bookkeeping is needed.
    void Deallocate(void* pointer) override { std::free(pointer); }
};

// Four independent normal values, scaled to unit length, point in a direction spread evenly over
// the sphere of unit quaternions, which uniform components would not do.
float4 RandomQuaternion(std::mt19937& random)
{
    std::normal_distribution<float> n;
    return kelvora::math::normalize(float4(n(random), n(random), n(random), n(random)));
}

struct BlendData
{
    BlendData()
    {
        // The type list holds 256 positions followed by 256 quaternions. The inputs, output and
        // mask are all created from the one constant, so index i means the same value in each of
        // them.
        std::vector<uint32_t> types(kValues, kelvora::kPositionType);
        types.insert(types.end(), kValues, kelvora::kQuaternionType);
        constant = kelvora::CreateValueArrayConstant(types.data(), uint32_t(types.size()), allocator);
        std::mt19937 random(142);
        std::uniform_real_distribution<float> u(-5.0f, 5.0f);
        for (uint32_t k = 0; k < kInputs; ++k)
        {
            inputs[k] = kelvora::CreateValueArray(*constant, allocator);
            for (uint32_t i = 0; i < kValues; ++i)
            {
                // The fourth lane is set to 0 so that the scalar loop, which sums all four lanes,
                // works on defined numbers.
                inputs[k]->m_PositionValues.Get()[i] = float4(u(random), u(random), u(random), 0.0f);
                inputs[k]->m_QuaternionValues.Get()[i] = RandomQuaternion(random);
            }
        }
        output = kelvora::CreateValueArray(*constant, allocator);
        mask = kelvora::CreateValueArrayMask(*constant, allocator);
        // Switches on the whole mask, so neither version skips a value; the scalar loop still
        // tests it per value.
        kelvora::ValueArrayMaskSet(*mask, true);
    }
    HeapAllocator allocator;
    kelvora::ValueArrayConstant* constant;
    kelvora::ValueArray* inputs[kInputs];
    kelvora::ValueArray* output;
    kelvora::ValueArrayMask* mask;
};

BlendData& Blend()
{
    // One data set for both versions. They write to the same output, but neither reads it as
    // input, so the order in which they run does not change the results.
    static BlendData data;
    return data;
}

void BlendVorna(benchmark::State& state)
{
    BlendData& d = Blend();
    // An array of pointers to const, filled once before timing starts.
    const kelvora::ValueArray* inputs[kInputs] = {d.inputs[0], d.inputs[1], d.inputs[2], d.inputs[3]};
    for (auto _ : state)
    {
        kelvora::ValueArrayBlend(nullptr, *d.output, *d.mask, inputs, kWeights, kInputs);
        // Makes the compiler treat memory as read here, so the writes to the output cannot be
        // dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
}

// Must keep the layout of float4, four floats in the order x, y, z, w, because BlendScalar reads
// and writes the value arrays through pointers cast to this type.
struct Vec4
{
    float x, y, z, w;
};

/// The formulas as a plain loop: weighted sums, hemisphere flips, the
/// identity for the missing weight, a normalisation by 1/sqrtf.
void BlendScalar(benchmark::State& state)
{
    BlendData& d = Blend();
    const Vec4* positions[kInputs];
    const Vec4* quaternions[kInputs];
    for (uint32_t k = 0; k < kInputs; ++k)
    {
        positions[k] = reinterpret_cast<const Vec4*>(d.inputs[k]->m_PositionValues.Get());
        quaternions[k] = reinterpret_cast<const Vec4*>(d.inputs[k]->m_QuaternionValues.Get());
    }
    Vec4* outPositions = reinterpret_cast<Vec4*>(d.output->m_PositionValues.Get());
    Vec4* outQuaternions = reinterpret_cast<Vec4*>(d.output->m_QuaternionValues.Get());
    const uint8_t* positionMask = d.mask->m_PositionValues.Get();
    const uint8_t* quaternionMask = d.mask->m_QuaternionValues.Get();
    for (auto _ : state)
    {
        float total = 0.0f;
        for (float w : kWeights)
            total += w;
        // About 0.1 with the weights above. The sum is inside the timed loop because the weights
        // are an input of the blend.
        const float rest = 1.0f - total;
        for (uint32_t i = 0; i < kValues; ++i)
        {
            // A value that is masked out keeps whatever the output held before.
            if (!positionMask[i])
                continue;
            Vec4 r{0, 0, 0, 0};
            for (uint32_t k = 0; k < kInputs; ++k)
            {
                const Vec4& v = positions[k][i];
                // The sum is not divided by the total weight: four inputs that all hold 1 give
                // 0.9, so the missing weight pulls the result towards the zero default.
                r.x += kWeights[k] * v.x, r.y += kWeights[k] * v.y, r.z += kWeights[k] * v.z, r.w += kWeights[k] * v.w;
            }
            outPositions[i] = r;  // plus rest times a zero default
        }
        for (uint32_t i = 0; i < kValues; ++i)
        {
            if (!quaternionMask[i])
                continue;
            Vec4 r{0, 0, 0, 0};
            // Adds one weighted quaternion, negated if it points away from the sum so far, since q
            // and -q are the same rotation and would otherwise cancel. The first input meets a
            // zero sum, is never negated and so decides the side for the rest.
            auto add = [&r](float w, const Vec4& v) {
                Vec4 t{w * v.x, w * v.y, w * v.z, w * v.w};
                if (r.x * t.x + r.y * t.y + r.z * t.z + r.w * t.w < 0.0f)
                    t = Vec4{-t.x, -t.y, -t.z, -t.w};
                r.x += t.x, r.y += t.y, r.z += t.z, r.w += t.w;
            };
            for (uint32_t k = 0; k < kInputs; ++k)
                add(kWeights[k], quaternions[k][i]);
            // The identity goes through the same sign test and comes last, so it adapts to the
            // side the inputs have chosen.
            if (rest > 0.0f)
                add(rest, Vec4{0, 0, 0, 1});
            // The length cannot reach zero for unit inputs: after the sign test no addition
            // shortens the sum, so it stays at least as long as the largest weight, 0.35.
            const float inverse = 1.0f / std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
            outQuaternions[i] = Vec4{r.x * inverse, r.y * inverse, r.z * inverse, r.w * inverse};
        }
        benchmark::ClobberMemory();
    }
}

/// A chain of 8 from the root, then fans: each later node hangs off one of
/// the previous 8, so the skeleton has chains and siblings.
struct SkeletonData
{
    SkeletonData()
    {
        std::mt19937 random(128);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.8f, 1.2f);
        for (uint32_t i = 0; i < kNodes; ++i)
        {
            // Node 8 gets parent 7 - 0 = 7, node 9 gets 8 - 5 = 3 and node 10 gets 9 - 2 = 7. From
            // node 8 on, at most 7 is taken from at least 7, so the unsigned result never wraps. A
            // parent always has a lower index than its child, which the Eigen loop needs.
            nodes[i].m_ParentId = i == 0 ? -1 : int32_t(i < 8 ? i - 1 : i - 1 - (i * 5) % 8);
            nodes[i].m_AxesId = -1;
            ids[i] = i;
            xform& x = local[i];
            x.t = float4(u(random), u(random), u(random), 0);
            x.q = RandomQuaternion(random);
            // Scales stay close to 1, so products along a chain of parents neither vanish nor blow
            // up.
            x.s = float4(s(random), s(random), s(random), 1);
        }
        skeleton.m_Count = kNodes;
        // Each Set is given an array member of this same object; Skeleton() keeps the one instance
        // in a static, where it never moves.
        skeleton.m_Node.Set(nodes);
        skeleton.m_ID.Set(ids);
        localPose.m_Count = kNodes;
        localPose.m_X.Set(local);
        globalPose.m_Count = kNodes;
        globalPose.m_X.Set(global);
    }
    kelvora::skeleton::Node nodes[kNodes];
    uint32_t ids[kNodes];
    xform local[kNodes];
    xform global[kNodes];
    kelvora::skeleton::Skeleton skeleton;
    kelvora::skeleton::SkeletonPose localPose;
    kelvora::skeleton::SkeletonPose globalPose;
};

SkeletonData& Skeleton()
{
    static SkeletonData data;
    return data;
}

void GlobalVorna(benchmark::State& state)
{
    SkeletonData& d = Skeleton();
    for (auto _ : state)
    {
        // Only the global pose is written. The local pose stays unchanged, so each iteration does
        // the same work.
        kelvora::skeleton::SkeletonPoseComputeGlobal(d.skeleton, d.localPose, d.globalPose);
        benchmark::ClobberMemory();
    }
}

void GlobalEigen(benchmark::State& state)
{
    SkeletonData& d = Skeleton();
    struct Transform
    {
        Eigen::Vector3f t;
        Eigen::Quaternionf q;
        Eigen::Vector3f s;
    };
    // The conversion to Eigen types is done before timing, so the loop measures only the products.
    std::vector<Transform> local(kNodes), global(kNodes);
    std::vector<int> parents(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        const xform& x = d.local[i];
        // Eigen's four-number quaternion constructor takes w first, while xform keeps it last,
        // hence the changed order.
        local[i] = {Eigen::Vector3f(x.t.x, x.t.y, x.t.z), Eigen::Quaternionf(x.q.w, x.q.x, x.q.y, x.q.z),
                    Eigen::Vector3f(x.s.x, x.s.y, x.s.z)};
        parents[i] = d.nodes[i].m_ParentId;
    }
    for (auto _ : state)
    {
        // The root has no parent, so its global transform is its local one. Starting the loop at 1
        // also keeps its parent index of -1 from being used.
        global[0] = local[0];
        for (uint32_t i = 1; i < kNodes; ++i)
        {
            // The parent was finished in an earlier step of this loop because its index is lower.
            const Transform& p = global[size_t(parents[i])];
            const Transform& l = local[i];
            Transform& g = global[i];
            // The child's offset is scaled by the parent, then rotated, then moved. With parent
            // position (1, 0, 0), scale 2 and no rotation, an offset of (0, 1, 0) ends at (1, 2,
            // 0).
            g.t = p.t + p.q * p.s.cwiseProduct(l.t);
            // Normalising at each node keeps rounding errors from growing along a chain of
            // parents.
            g.q = (p.q * l.q).normalized();
            // Scales multiply per axis, without regard to rotation: 1.2 under 0.8 gives 0.96.
            g.s = p.s.cwiseProduct(l.s);
        }
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
}
}  // namespace

BENCHMARK(BlendVorna)->Name("ValueArray.Blend4x256/vorna");
BENCHMARK(BlendScalar)->Name("ValueArray.Blend4x256/scalar");
BENCHMARK(GlobalVorna)->Name("Skeleton.Global128/vorna");
BENCHMARK(GlobalEigen)->Name("Skeleton.Global128/eigen");
