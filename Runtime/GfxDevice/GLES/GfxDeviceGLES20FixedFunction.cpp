/*
 * Draws without a user program by turning fixed-function state into generated shader programs.
 * SetFixedFunctionStages has the installed reader fill a binding and a colour for each stage that
 * can be bound, and ApplyFixedFunctionStageBindings writes them into the texture unit records. At
 * draw time PrepareFixedFunctionDraw condenses those records and the light, fog and alpha test
 * state into a key, then finds or builds the program for it. Programs and shaders stay cached
 * until the caches are cleared or destroyed, which makes GL calls and so needs the context
 * current.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/FixedFunctionStages.h"
#include "Runtime/GfxDevice/GLES/FixedFunctionProgramGLES20.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"
#include "Runtime/GfxDevice/VertexLightValues.h"

using namespace GLES20Internal;

namespace
{
// Not owned: whoever installs it must keep it alive while it is installed. While null, bindings
// keep their default values and the combiners are the default words.
const FixedFunctionStageReader* s_StageReader = nullptr;

// Stage records of up to this many bytes live on the stack.
constexpr size_t kStackStageBytes = 2000;

/// A GLES handle keeps every stage the pass has: the pass may have more
/// stages than the handle's fixed array, and the device binds as many as it
/// has texture image units.
struct GLESFixedFunctionStages : FixedFunctionStagesHandle
{
    // The vector holds plain pointers, so the stages must outlive their use through the handle.
    std::vector<Pennaform::TexEnv*> allStages;
};

/// Room for count records of T: on the stack below kStackStageBytes, else on
/// the heap under the device's label.
template <typename T>
class StageArray
{
public:
    explicit StageArray(int count)
    {
        // A negative count gives zero bytes and constructs nothing. The limit itself goes to the
        // heap: of 16-byte records, 124 (1,984 bytes) stay on the stack and 125 (2,000 bytes) do
        // not.
        const size_t bytes = sizeof(T) * size_t(std::max(count, 0));
        if (bytes >= kStackStageBytes)
            m_Heap = static_cast<T*>(GetMemoryManager().AllocateMemory(bytes, alignof(T) > 16 ? alignof(T) : 16,
                                                                       kMemGfxDevice));
        m_Data = m_Heap != nullptr ? m_Heap : reinterpret_cast<T*>(m_Stack);
        // Every record gets its default value, so one that no reader fills can still be bound.
        for (int i = 0; i < count; ++i)
            new (&m_Data[i]) T();
    }
    // Gives the memory back without running destructors, so T must be a type that owns nothing.
    ~StageArray()
    {
        if (m_Heap != nullptr)
            GetMemoryManager().FreeMemory(m_Heap, kMemGfxDevice);
    }
    // A copy would point into the other object's stack storage, or free the same heap block twice.
    StageArray(const StageArray&) = delete;
    StageArray& operator=(const StageArray&) = delete;

    T* Data() { return m_Data; }
    bool IsOnHeap() const { return m_Heap != nullptr; }

private:
    alignas(16) unsigned char m_Stack[kStackStageBytes];
    T* m_Heap = nullptr;
    T* m_Data = nullptr;
};

Vector4f ToVector(const ColorRGBAf& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}
}  // namespace

void InstallFixedFunctionStageReader(const FixedFunctionStageReader* reader)
{
    // Takes effect from the next stage setup or combiner lookup; null goes back to the defaults.
    s_StageReader = reader;
}

const FixedFunctionStageReader* GetFixedFunctionStageReader()
{
    return s_StageReader;
}

// --- Caches --------------------------------------------------------------------------

struct GfxDeviceGLES20::FixedFunctionCaches
{
    // All three maps take the whole state as key but order it differently. States that a
    // comparator finds equal share one entry, so several programs can use the same vertex or
    // fragment shader.
    std::map<FixedFunctionStateGLES, uint32_t, FixedFunctionVertexLess> vertexShaders;
    std::map<FixedFunctionStateGLES, uint32_t, FixedFunctionFragmentLess> fragmentShaders;
    std::map<FixedFunctionStateGLES, std::unique_ptr<FixedFunctionProgramGLES20>, FixedFunctionProgramLess> programs;

    void Clear()
    {
        // Programs first: they only hold the shaders, which go after.
        programs.clear();
        for (const auto& entry : vertexShaders)
            GL().glDeleteShader(entry.second);
        for (const auto& entry : fragmentShaders)
            GL().glDeleteShader(entry.second);
        vertexShaders.clear();
        fragmentShaders.clear();
    }
    ~FixedFunctionCaches() { Clear(); }
};

void GfxDeviceGLES20::FixedFunctionCachesDeleter::operator()(FixedFunctionCaches* caches) const
{
    // The struct is complete only in this source file, so the deletion has to happen here and not
    // where the header declares the pointer.
    delete caches;
}

GfxDeviceGLES20::FixedFunctionCaches& GfxDeviceGLES20::GetFixedFunctionCaches()
{
    if (m_FixedFunctionCaches == nullptr)
        m_FixedFunctionCaches.reset(new FixedFunctionCaches());
    return *m_FixedFunctionCaches;
}

void GfxDeviceGLES20::ClearFixedFunctionCaches()
{
    // Empties the caches but keeps the object; with no caches made yet there is nothing to do.
    if (m_FixedFunctionCaches != nullptr)
        m_FixedFunctionCaches->Clear();
}

size_t GfxDeviceGLES20::GetFixedFunctionProgramCount() const
{
    // Counts programs that failed to link too, since they stay in the map.
    return m_FixedFunctionCaches != nullptr ? m_FixedFunctionCaches->programs.size() : 0;
}

size_t GfxDeviceGLES20::GetFixedFunctionShaderCount(bool fragment) const
{
    if (m_FixedFunctionCaches == nullptr)
        return 0;
    return fragment ? m_FixedFunctionCaches->fragmentShaders.size() : m_FixedFunctionCaches->vertexShaders.size();
}

// Nothing to reset: the stage settings live in the texture unit records, and the cached programs
// depend on their key alone, so they survive.
void GfxDeviceGLES20::InvalidateFixedFunctionState() {}

void GfxDeviceGLES20::RecreateFixedFunctionObjects()
{
    // The next fixed-function draw finds the maps empty and generates its shaders again.
    ClearFixedFunctionCaches();
}

// --- Stages --------------------------------------------------------------------------

FixedFunctionStagesHandle* GfxDeviceGLES20::CreateFixedFunctionStages(int stageCount,
                                                                      Pennaform::TexEnv* const* stages,
                                                                      const Pennaform::PropertySheet*, bool, bool)
{
    // Position, colour and normal come before the texture coordinates.
    if (stageCount < 0 || stageCount + kFirstTexCoordAttribute >= m_Caps.maxVertexAttributes)
        return nullptr;
    auto* handle = new GLESFixedFunctionStages();
    handle->stageCount = stageCount;
    if (stages != nullptr)
    {
        // The full list is what binding reads. The handle's fixed array gets only as many as fit,
        // so a longer pass is cut short there but not in allStages.
        handle->allStages.assign(stages, stages + stageCount);
        std::copy(stages, stages + std::min(stageCount, int(FixedFunctionStagesHandle::kMaxStages)), handle->stages);
    }
    else
        handle->allStages.assign(size_t(stageCount), nullptr);
    return handle;
}

void GfxDeviceGLES20::DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle)
{
    // The cast matters: the handle must come from CreateFixedFunctionStages, and deleting it as
    // its real type also destroys allStages. A null handle is fine.
    delete static_cast<GLESFixedFunctionStages*>(handle);
    handle = nullptr;
}

void GfxDeviceGLES20::SetFixedFunctionStages(FixedFunctionStagesHandle* handle, const Pennaform::PropertySheet* props)
{
    // A null handle changes nothing here, so a user program stays set;
    // ApplyFixedFunctionStageBindings treats null as zero stages instead.
    if (handle == nullptr)
        return;
    const auto& stages = static_cast<GLESFixedFunctionStages&>(*handle);
    // Stages beyond the image units are ignored: a pass of 10 stages on a device with 8 units
    // binds the first 8.
    const int count = std::min(stages.stageCount, m_Caps.maxTextureImageUnits);
    StageArray<FixedFunctionStageBinding> bindings(count);
    StageArray<ColorRGBAf> colors(count);
    if (s_StageReader != nullptr)
        for (int i = 0; i < count; ++i)
            s_StageReader->PrepareStage(stages.allStages[size_t(i)], i, props, bindings.Data()[i], colors.Data()[i]);
    ApplyFixedFunctionStageBindings(handle, bindings.Data(), stages.stageCount > 0 ? colors.Data() : nullptr);
}

void GfxDeviceGLES20::ApplyFixedFunctionStageBindings(FixedFunctionStagesHandle* handle,
                                                      const FixedFunctionStageBinding* bindings,
                                                      const ColorRGBAf* colors)
{
    const auto* stages = static_cast<const GLESFixedFunctionStages*>(handle);
    // A null handle counts as no stages: the loop is skipped, but texgen is still switched off on
    // all units and the user program is still dropped.
    const int count = handle != nullptr ? std::min(handle->stageCount, m_Caps.maxTextureImageUnits) : 0;
    m_ActiveTextureUnitCount = count;
    for (int i = 0; i < count; ++i)
    {
        const FixedFunctionStageBinding& binding = bindings[i];
        SetTexture(kGpuProgramFragment, i, i, binding.textureID, binding.GetDimension(), binding.bias);
        // Only kTextureUnitCount units have a record. On a device with 16 image units, stage 8
        // gets its texture but no transform, colour or combiners.
        if (i >= kTextureUnitCount)
            continue;
        Matrix4x4f matrix;
        std::copy(std::begin(binding.matrix), std::end(binding.matrix), matrix.GetPtr());
        SetTextureTransform(i, binding.GetDimension(), binding.GetTexGen(), binding.IsIdentity(), matrix);
        TextureUnit& unit = m_TextureUnits[i];
        // Without colours, the unit keeps the stage colour it had.
        if (colors != nullptr)
        {
            unit.stageColor[0] = colors[i].r;
            unit.stageColor[1] = colors[i].g;
            unit.stageColor[2] = colors[i].b;
            unit.stageColor[3] = colors[i].a;
        }
        // The default words stand when no reader is installed.
        int32_t colorWord = kDefaultStageColorCombiner;
        int32_t alphaWord = kDefaultStageAlphaCombiner;
        if (s_StageReader != nullptr)
            s_StageReader->GetCombiners(stages->allStages[size_t(i)], colorWord, alphaWord);
        unit.colorCombiner = colorWord;
        unit.alphaCombiner = alphaWord;
    }
    // Clears the texgen bits of unused units: with a count of 2, masks of 0xFF become 0x03.
    // Otherwise an earlier pass would still seem to need positions or normals.
    for (int i = count; i < kTextureUnitCount; ++i)
    {
        m_PositionTexGenMask &= ~(1u << i);
        m_NormalTexGenMask &= ~(1u << i);
    }
    // Null is what marks the fixed-function path, so the next draw goes through
    // PrepareFixedFunctionDraw.
    m_UserProgram = nullptr;
    m_UserProgramParams = nullptr;
    // The loop can leave a higher unit active; this ends on a known one.
    ActivateTextureUnit(0);
}

// --- Draw preparation ------------------------------------------------------------------

const BuiltinShaderParamIndices& GfxDeviceGLES20::PrepareFixedFunctionDraw()
{
    BuiltinShaderParamValues& values = GetBuiltinParamValues();
    values.SetVectorParam(kBuiltinVecFFColor, ToVector(m_FFColor));
    // The active count can exceed the records when a device has more than 8 image units, so it is
    // capped before indexing.
    const int units = std::min(m_ActiveTextureUnitCount, int(kTextureUnitCount));
    for (int i = 0; i < units; ++i)
    {
        const float* c = m_TextureUnits[i].stageColor;
        // The stage colours must stay consecutive parameters, since unit i is found by adding i to
        // the first.
        values.SetVectorParam(kBuiltinVecStageColor0 + i, Vector4f(c[0], c[1], c[2], c[3]));
    }

    FixedFunctionKeyInputs inputs;
    inputs.lighting = m_FFLighting;
    inputs.separateSpecular = m_SeparateSpecular;
    inputs.colorMaterial = m_ColorMaterial;
    // Clamped so that the loop below stays inside the light type arrays.
    inputs.lightCount = std::clamp(m_EnabledLightCount, 0, kFixedFunctionMaxUnits);
    for (int i = 0; i < inputs.lightCount; ++i)
        inputs.lightTypes[i] = m_LightTypes[i];
    inputs.drawingPoints = m_DrawPrimitiveType == kPrimitivePoints;
    inputs.vertexColor = m_DrawVertexFlag;
    inputs.fogMode = m_FogParams.mode;
    inputs.alphaTestFunction = m_State.GetAlphaTestFunction();
    inputs.hardwareAlphaTest = m_Caps.hasQcomAlphaTest;
    inputs.unitCount = units;
    for (int i = 0; i < units; ++i)
    {
        const TextureUnit& unit = m_TextureUnits[i];
        FixedFunctionKeyInputs::Unit& in = inputs.units[i];
        in.dimension = unit.dimension;
        // An unknown mode (-1) goes into the key as 0.
        in.texGen = std::max(unit.texGen, 0);
        in.identity = unit.identity;
        in.projected = unit.projected;
        in.colorCombiner = unit.colorCombiner;
        in.alphaCombiner = unit.alphaCombiner;
    }
    // The shader texts are generated from this key, so state that should change them must reach it
    // through the inputs; otherwise a cached program would be used for the wrong state.
    const FixedFunctionStateGLES key = BuildFixedFunctionKey(inputs);

    FixedFunctionCaches& caches = GetFixedFunctionCaches();
    auto found = caches.programs.find(key);
    if (found == caches.programs.end())
    {
        // A new program does not always need new shaders: each one is looked up on its own first
        // and compiled only when its map has no equal state.
        auto vertex = caches.vertexShaders.find(key);
        if (vertex == caches.vertexShaders.end())
        {
            const GLuint shader = GL().glCreateShader(GL_VERTEX_SHADER);
            CompileFixedFunctionShader(shader, false, GenerateFixedFunctionVertexText(key), m_Caps);
            vertex = caches.vertexShaders.emplace(key, shader).first;
        }
        auto fragment = caches.fragmentShaders.find(key);
        if (fragment == caches.fragmentShaders.end())
        {
            const GLuint shader = GL().glCreateShader(GL_FRAGMENT_SHADER);
            CompileFixedFunctionShader(shader, true, GenerateFixedFunctionFragmentText(key), m_Caps);
            fragment = caches.fragmentShaders.emplace(key, shader).first;
        }
        // A program that failed to link is kept too: it is not tried again.
        found = caches.programs
                    .emplace(key, std::make_unique<FixedFunctionProgramGLES20>(vertex->second, fragment->second, m_Caps))
                    .first;
    }
    FixedFunctionProgramGLES20& program = *found->second;
    program.ApplyBuiltinValues(values);
    // The reference points into the cached program, so it holds only until the caches are cleared.
    return program.GetParams().GetBuiltinParams();
}
