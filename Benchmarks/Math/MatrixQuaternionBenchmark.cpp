// Matrix and quaternion kernels against GLM on the same seeded inputs. Each
// iteration runs over a batch of inputs, so the figure is throughput of the
// kernel, not of one call's latency.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Matrix4x4Simd.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Runs each matrix or quaternion kernel over a batch of 256 inputs, once with the engine's
// functions and once with GLM's. GetInputs() creates the data on first use and converts the
// engine's values to GLM types, so both sides compute on equal numbers. The benchmarks only read
// this shared data and write to their own output vectors, allocated before timing. A table at the
// end pairs names with functions and is registered during static initialisation, before main runs.
constexpr int kBatch = 256;

// Parallel arrays of kBatch elements: element i of a GLM vector holds the same value as element i
// of its engine counterpart.
struct Inputs
{
    std::vector<Matrix4x4f> affine;
    std::vector<Matrix4x4f> projective;
    std::vector<Quaternionf> rotationsA, rotationsB;
    std::vector<Vector3f> vectors;
    std::vector<float> times;

    std::vector<glm::mat4> glmAffine, glmProjective;
    std::vector<glm::quat> glmRotationsA, glmRotationsB;
    std::vector<glm::vec3> glmVectors;
};

// GLM is indexed by column first while Get takes the row first, hence the swapped order. The
// element at row 0, column 3 lands in r[3][0].
glm::mat4 ToGlm(const Matrix4x4f& m)
{
    glm::mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[c][row] = m.Get(row, c);
    return r;
}

const Inputs& GetInputs()
{
    static const Inputs inputs = [] {
        Inputs in;
        std::mt19937 engine(1234);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto rotation = [&] {
            for (;;)
            {
                // Draws again when the squared length is 0.01 or less, since normalising a nearly
                // zero quaternion would magnify rounding errors or divide by zero.
                const Quaternionf q(unit(engine), unit(engine), unit(engine), unit(engine));
                if (SqrMagnitude(q) > 0.01f)
                    return Normalize(q);
            }
        };
        // The compiler may evaluate the three arguments in any order, so the values can differ
        // between compilers. Both libraries still see equal inputs, because the GLM data is
        // converted from these results.
        auto vector = [&](float scale) { return Vector3f(unit(engine) * scale, unit(engine) * scale, unit(engine) * scale); };
        for (int i = 0; i < kBatch; ++i)
        {
            Matrix4x4f affine;
            // The scales stay within 0.2 of 1.5, 0.75 and 1.25, so none falls below 0.55 and every
            // matrix can be inverted.
            affine.SetTRS(vector(10), rotation(), Vector3f(1.5f, 0.75f, 1.25f) + vector(0.2f));
            Matrix4x4f projection;
            // Varies the first argument between 40 and 80, so the projections are not all alike.
            projection.SetPerspective(60.0f + unit(engine) * 20.0f, 1.5f, 0.3f, 1000.0f);
            in.affine.push_back(affine);
            // With the projection in front, the bottom row is no longer 0, 0, 0, 1. These matrices
            // therefore need the full inverse, while the affine ones can use the shorter one.
            in.projective.push_back(projection * affine);
            in.rotationsA.push_back(rotation());
            in.rotationsB.push_back(rotation());
            in.vectors.push_back(vector(10));
            // Maps the range from -1 to 1 onto 0 to 1, the span of an interpolation.
            in.times.push_back(0.5f + 0.5f * unit(engine));
        }
        for (int i = 0; i < kBatch; ++i)
        {
            in.glmAffine.push_back(ToGlm(in.affine[i]));
            in.glmProjective.push_back(ToGlm(in.projective[i]));
            const Quaternionf& a = in.rotationsA[i];
            const Quaternionf& b = in.rotationsB[i];
            // This GLM constructor takes w first, unlike the engine's order of x, y, z, w.
            in.glmRotationsA.push_back(glm::quat(a.w, a.x, a.y, a.z));
            in.glmRotationsB.push_back(glm::quat(b.w, b.x, b.y, b.z));
            in.glmVectors.push_back(glm::vec3(in.vectors[i].x, in.vectors[i].y, in.vectors[i].z));
        }
        return in;
    }();
    return inputs;
}

// --- Matrix4x4.Multiply ---

void MultiplyVorna(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<Matrix4x4f> out(kBatch);
    for (auto _ : state)
    {
        // The right operand comes from the next element, since projective[i] already contains
        // affine[i]. The remainder wraps the last index: i = 255 uses element 0.
        for (int i = 0; i < kBatch; ++i)
            MultiplyMatrices4x4(in.projective[i], in.affine[(i + 1) % kBatch], out[i]);
        // Handing out the pointer and then clobbering memory forces the compiler to store all
        // results in every iteration; without the pair it could drop the work as unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts single operations, so the reported rate is per matrix or quaternion and not per
    // batch.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void MultiplyGlm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::mat4> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = in.glmProjective[i] * in.glmAffine[(i + 1) % kBatch];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- Matrix4x4.InvertAffine ---

// The public inverses run the best path the processor has; the SSE2 rows
// show the baseline path on the same data.
template <bool (*kInvert)(const Matrix4x4f&, Matrix4x4f&)>
void InvertAffineVorna(benchmark::State& state)
{
    // The inverse is a template argument and not a run-time pointer, so each instance calls one
    // function known at compile time, as the GLM version does.
    const Inputs& in = GetInputs();
    std::vector<Matrix4x4f> out(kBatch);
    for (auto _ : state)
    {
        // The success flags are kept like the outputs, once per batch: a
        // barrier per call would hold back only this side.
        bool succeeded = true;
        // &= evaluates its right side even after a failure, so all 256 inversions run; && would
        // stop at the first one that fails.
        for (int i = 0; i < kBatch; ++i)
            succeeded &= kInvert(in.affine[i], out[i]);
        benchmark::DoNotOptimize(succeeded);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void InvertAffineGlm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::mat4> out(kBatch);
    for (auto _ : state)
    {
        // affineInverse takes the bottom row to be 0, 0, 0, 1, which holds for these inputs as
        // they consist of translation, rotation and scale.
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::affineInverse(in.glmAffine[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- Matrix4x4.InvertFull ---

template <bool (*kInvert)(const Matrix4x4f&, Matrix4x4f&)>
void InvertFullVorna(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<Matrix4x4f> out(kBatch);
    for (auto _ : state)
    {
        // The success flags are kept like the outputs, once per batch: a
        // barrier per call would hold back only this side.
        bool succeeded = true;
        // Uses the projective inputs, whose bottom row rules out the affine shortcut.
        for (int i = 0; i < kBatch; ++i)
            succeeded &= kInvert(in.projective[i], out[i]);
        benchmark::DoNotOptimize(succeeded);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void InvertFullGlm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::mat4> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::inverse(in.glmProjective[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- Quaternion.Slerp ---

void SlerpVorna(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<Quaternionf> out(kBatch);
    for (auto _ : state)
    {
        // The two rotations of a pair are drawn independently, so their dot product can have
        // either sign and the angles between them vary over the batch.
        for (int i = 0; i < kBatch; ++i)
            out[i] = Slerp(in.rotationsA[i], in.rotationsB[i], in.times[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void SlerpGlm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::quat> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::slerp(in.glmRotationsA[i], in.glmRotationsB[i], in.times[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- Quaternion.RotateVector ---

void RotateVectorVorna(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<Vector3f> out(kBatch);
    for (auto _ : state)
    {
        // The rotations were normalised when created, which matters because rotating by a
        // quaternion keeps a vector's length only if the quaternion has unit length.
        for (int i = 0; i < kBatch; ++i)
            out[i] = RotateVectorByQuat(in.rotationsA[i], in.vectors[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void RotateVectorGlm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::vec3> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = in.glmRotationsA[i] * in.glmVectors[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One row per case and implementation.
struct Case
{
    const char* name;
    // A plain function pointer, so ordinary functions and instances of the templates fit the same
    // table.
    void (*function)(benchmark::State&);
    // A path for instructions the processor lacks is not registered.
    bool (*available)() = nullptr;
};
// Rows without a third entry have a null check and are registered on every machine. Only the AVX2
// row has one; SSE2 belongs to the x86-64 baseline.
const Case kCases[] = {
    {"Matrix4x4.Multiply/vorna", MultiplyVorna},
    {"Matrix4x4.Multiply/glm", MultiplyGlm},
    {"Matrix4x4.InvertAffine/vorna", InvertAffineVorna<InvertMatrix4x4Affine>},
    {"Matrix4x4.InvertAffine/vorna-sse2", InvertAffineVorna<matrix4x4simd::InvertAffineSse2>},
    {"Matrix4x4.InvertAffine/glm", InvertAffineGlm},
    {"Matrix4x4.InvertFull/vorna", InvertFullVorna<InvertMatrix4x4Full>},
    {"Matrix4x4.InvertFull/vorna-avx2", InvertFullVorna<matrix4x4simd::InvertFullAvx2>, matrix4x4simd::CpuHasAvx2},
    {"Matrix4x4.InvertFull/vorna-sse2", InvertFullVorna<matrix4x4simd::InvertFullSse2>},
    {"Matrix4x4.InvertFull/glm", InvertFullGlm},
    {"Quaternion.Slerp/vorna", SlerpVorna},
    {"Quaternion.Slerp/glm", SlerpGlm},
    {"Quaternion.RotateVector/vorna", RotateVectorVorna},
    {"Quaternion.RotateVector/glm", RotateVectorGlm},
};

// The variable exists for its initialiser, which registers the rows before main starts the
// benchmarks. Leaving out a path that the processor lacks keeps a run from ending in an illegal
// instruction.
const bool s_Registered = [] {
    for (const Case& c : kCases)
    {
        if (c.available == nullptr || c.available())
            benchmark::RegisterBenchmark(c.name, c.function);
    }
    return true;
}();
}  // namespace
