// Pass.ApplyCached: 10,000 applications of one normal pass with GLSL vertex
// and fragment programs, eight sheet properties the program reads and blend
// factors from properties, with an unchanged sheet, on an 8 x 8 framebuffer
// of a headless llvmpipe context.
//
//   vorna   Pass::ApplyPass: fog, programs (values prepared from the sheet),
//           lighting, colour, the cached state objects;
//   direct  the device calls that ends in, issued straight: the same state
//           objects made once, the programs with values prepared once, the
//           material and colour resolved once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/Shaders/BenchGLContext.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderProgram.h"

using namespace Pennaform;

namespace
{
constexpr int kSize = 8;
constexpr int kApplications = 10000;

// The two blend properties feed both the Blend line and the fragment program. There their sum is
// multiplied by 0.0, so the program names them without changing the colour.
const char kShaderText[] = R"(Shader "Bench/Pass" {
    Properties {
        _Color ("C", Color) = (1, 0.5, 0.25, 1)
        _Tint ("T", Color) = (0.5, 0.5, 0.5, 1)
        _Offset ("O", Vector) = (0, 0, 0, 0)
        _Gain ("G", Float) = 1
        _Bias ("B", Float) = 0
        _Fade ("F", Range(0, 1)) = 0.5
        _SrcBlend ("S", Float) = 5
        _DstBlend ("D", Float) = 10
    }
    SubShader {
        Pass {
            Blend [_SrcBlend] [_DstBlend]
            Program "vp" {
                SubProgram "gles " {
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform vec4 _Offset;
uniform float _Gain;
uniform float _Bias;
void main () { gl_Position = glstate_matrix_mvp * (_glesVertex * _Gain + _Offset + vec4(_Bias)); }
#endif
#ifdef FRAGMENT
uniform lowp vec4 _Color;
uniform lowp vec4 _Tint;
uniform lowp float _Fade;
uniform lowp float _SrcBlend;
uniform lowp float _DstBlend;
void main () { gl_FragColor = _Color * _Tint * _Fade + vec4(_SrcBlend + _DstBlend) * 0.0; }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";

// The shader is given up through Release, not delete. unique_ptr does not call its deleter on
// null, so a failed build needs no test here.
struct ShaderReleaser
{
    void operator()(ParsedShader* shader) const { shader->Release(); }
};

// Holds the shader and, for the direct case, everything ApplyPass would otherwise look up. Several
// members point into others, so they are usable only while the shader and the sheet stay as they
// are.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    std::unique_ptr<ParsedShader, ShaderReleaser> shader;
    PropertySheet* sheet = nullptr;
    // Belongs to the shader. Null also means the set-up did not finish, which is what Ready tests.
    Pass* pass = nullptr;
    // Computed once from the sheet's values for the properties the pass state uses. It stays right
    // only because no case changes the sheet.
    uint32_t hash = 0;
    // What the direct case issues.
    GpuProgram* programs[kGpuProgramKindCount] = {};
    const GpuProgramParameters* tables[kGpuProgramKindCount] = {};
    // Indexed by program kind, like programs and tables. Only the vertex entry is filled; the
    // others stay null.
    const uint8_t* values[kGpuProgramKindCount] = {};
    // The storage behind the vertex entry of values. Resizing it after that pointer is taken would
    // leave the pointer dangling.
    std::vector<uint8_t> preparedValues;
    const ShaderState::StateEntry* states = nullptr;
    std::string error;
};

// Each step uses the one before: device, parsed shader, sheet, pass, state objects, programs and
// their values. An early return leaves pass null and, except where GL context creation fails, puts
// a fixed reason in error.
Bench* MakeBench()
{
    auto* bench = new Bench();
    SetConsoleStream(stderr);
    bench->context = MakeBenchGLContext(kSize, bench->error);
    if (bench->context == nullptr)
        return bench;
    SetGfxDevice(CreateGfxDeviceGLES20());
    PennaformInitialize();

    ShaderErrorList errors;
    std::unique_ptr<ParserShaderNode> tree;
    std::vector<std::string> dependencies;
    // The length leaves out the literal's terminating zero. The renderer kind comes from the
    // device, so the device must be set before the build.
    bench->shader.reset(BuildParsedShader(kShaderText, sizeof(kShaderText) - 1, dependencies, false, tree, errors,
                                          GetGfxDevice()->GetRendererKind()));
    if (bench->shader == nullptr || bench->shader->GetSubShaderCount() == 0)
    {
        bench->error = "the shader did not build";
        return bench;
    }
    bench->sheet = bench->shader->CreatePropertySheet();
    bench->pass = bench->shader->GetSubShader(0).GetPass(0);
    if (!bench->pass->IsSupported(bench->sheet))
    {
        bench->error = "the pass is not supported";
        // The pass was already stored, so it is cleared to make Ready skip both cases.
        bench->pass = nullptr;
        return bench;
    }
    std::vector<int32_t> stateProperties;
    // First the properties the state depends on are collected, then their values in the sheet are
    // hashed, and the hash picks the state objects. In this shader only the Blend line names
    // properties, _SrcBlend and _DstBlend.
    bench->pass->GetState().CollectStateProperties(bench->sheet, stateProperties);
    bench->hash = ComputePropertyListHash(stateProperties, bench->sheet);
    bench->states = &bench->pass->GetState().GetStatesForHash(bench->hash, bench->sheet);

    SubProgram* vertex = bench->pass->GetState().GetProgram(kShaderStateSlotVertex)->GetMatchingSubProgram();
    SubProgram* fragment = bench->pass->GetState().GetProgram(kShaderStateSlotFragment)->GetMatchingSubProgram();
    bench->programs[kGpuProgramVertex] = vertex->GetGpuProgram();
    bench->programs[kGpuProgramFragment] = fragment->GetGpuProgram();
    // The same variant number is used for both stages, and the direct case turns fog off to go
    // with it.
    GpuProgramParameters& table = vertex->PrepareFogVariant(0);
    bench->tables[kGpuProgramVertex] = &table;
    bench->tables[kGpuProgramFragment] = &fragment->PrepareFogVariant(0);
    // Sized before PrepareValues, which writes through the raw pointer and cannot grow the vector.
    bench->preparedValues.resize(size_t(table.GetValuesSize()) + 16);
    // Only the vertex table gets values: the "vp" program carries the GLSL of both stages, while
    // the "fp" program is just a header.
    table.PrepareValues(PropertySheetValueSource(bench->sheet), bench->preparedValues.data());
    bench->values[kGpuProgramVertex] = bench->preparedValues.data();
    return bench;
}

// Built on the first call and shared by both cases, so they work on the same pass, sheet and state
// objects.
Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

// False means the case has been marked as skipped and must return before its loop. One test covers
// each early return of MakeBench, as pass is set only after the context and shader checks.
bool Ready(benchmark::State& state, Bench& bench)
{
    if (bench.pass == nullptr)
    {
        state.SkipWithError(("no pass: " + bench.error).c_str());
        return false;
    }
    return true;
}

void BM_PassApplyCached_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    // One iteration is 10,000 applications, so the reported time divided by 10,000 is the cost of
    // one. Nothing is drawn, and the hash and sheet stay the same throughout.
    for (auto _ : state)
        for (int i = 0; i < kApplications; ++i)
            benchmark::DoNotOptimize(bench.pass->ApplyPass(bench.hash, bench.sheet));
    // The timer stops when the loop ends, so this wait is not measured. It keeps queued work from
    // running into the next case.
    GL().glFinish();
}
BENCHMARK(BM_PassApplyCached_vorna)->Name("Pass.ApplyCached/vorna")->Unit(benchmark::kMicrosecond);

void BM_PassApplyCached_direct(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    // The cast holds because MakeBench installed a device made by CreateGfxDeviceGLES20.
    auto& device = static_cast<GfxDeviceGLES20&>(*GetGfxDevice());
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    const ColorRGBAf black(0.0f, 0.0f, 0.0f, 0.0f);
    for (auto _ : state)
        for (int i = 0; i < kApplications; ++i)
        {
            // The order follows ApplyPass as described at the top: fog, programs, lighting,
            // colour, then state objects. Keep the two in step, or the cases stop being
            // comparable.
            device.DisableFog();
            device.SetShadersThreadable(bench.programs, bench.tables, bench.values);
            device.SetFFLighting(false, false, 0);
            device.SetMaterial(black, white, black, black, 0.0f);
            device.SetColor(white);
            device.SetBlendState(bench.states->blend, 0.0f);
            device.SetDepthState(bench.states->depth);
            device.SetRasterState(bench.states->raster);
        }
    GL().glFinish();
}
BENCHMARK(BM_PassApplyCached_direct)->Name("Pass.ApplyCached/direct")->Unit(benchmark::kMicrosecond);
}  // namespace
