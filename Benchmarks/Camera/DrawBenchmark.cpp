// Draw.Meshes1k: one camera drawing 1,000 visible cubes with 10 unlit
// materials into a 64 x 64 framebuffer on a headless llvmpipe context,
// ended by glFinish.
//
//   vorna  Camera::Render over the cull results of the 1,000 mesh renderers:
//          set-up, the render queues, their sort, the forward pass lists,
//          batching and the draws through the GL ES device;
//   gl     one program, the cube's buffers bound once, and per cube its
//          matrix and colour uniforms and glDrawElements.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
constexpr int kSize = 64;
// PositionOf lays the cubes out as 10 x 10 x 10, so this count and that function have to change
// together.
constexpr int kCubes = 1000;
// Cube i takes material i % 10, so each material is on 100 cubes and neighbours in index order
// never share one.
constexpr int kMaterials = 10;


const char kGlVertex[] = "attribute vec4 position;\nuniform mat4 mvp;\n"
                         "void main () { gl_Position = mvp * position; }\n";
const char kGlFragment[] = "uniform lowp vec4 color;\nvoid main () { gl_FragColor = color; }\n";

struct Cube
{
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices;
};

/// 24 vertices, 36 indices, clockwise front faces.
Cube MakeCube()
{
    Cube cube;
    // Each row is a normal and two in-plane axes whose cross product, second by third, equals the
    // normal. That lets one index order serve all six faces; a row breaking it would wind its face
    // the other way.
    const float faces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                                  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}},
                                  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int f = 0; f < 6; ++f)
    {
        // Taken before the corners are added, so it is the index of this face's first vertex: 0,
        // 4, 8 up to 20.
        const uint16_t base = uint16_t(cube.vertices.size());
        for (const auto& c : corners)
        {
            float p[3];
            // Half the normal plus or minus half of each axis: face 0 with corner (-1, -1) gives
            // (0.5, -0.5, -0.5).
            for (int i = 0; i < 3; ++i)
                p[i] = 0.5f * faces[f][0][i] + 0.5f * c[0] * faces[f][1][i] + 0.5f * c[1] * faces[f][2][i];
            cube.vertices.emplace_back(p[0], p[1], p[2]);
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. Face 1, with base 4, gets
        // 4, 6, 5 and 4, 7, 6.
        for (int i : {0, 2, 1, 0, 3, 2})
            cube.indices.push_back(uint16_t(base + i));
    }
    return cube;
}

/// Cube i's place: a 10 x 10 x 10 block in front of the camera at the origin.
Vector3f PositionOf(int i)
{
    // The digits of i are the coordinates, and i / 100 must stay an integer division to give whole
    // layers. Cube 237 lands at (2.5, -1.5, 17); the block spans -4.5 to 4.5 across and 15 to 24
    // in depth.
    return Vector3f(float(i % 10) - 4.5f, float((i / 10) % 10) - 4.5f, 15.0f + float(i / 100));
}

// Scene shared by both cases. When ready is false, only error is meaningful and camera and results
// are still null.
struct Bench
{
    Camera* camera = nullptr;
    std::unique_ptr<CullResults> results;
    std::string error;
    bool ready = false;
};

Bench* MakeBench()
{
    auto* bench = new Bench();
    BenchWorld& world = GetBenchWorld();
    if (!world.ready)
    {
        bench->error = world.error;
        return bench;
    }
    BenchStage& stage = world.stages[kBenchStageDraw];
    stage.windowSize = kSize;
    UseBenchStage(kBenchStageDraw);

    // The caller casts the result by hand, so the class id passed in must match the type in its
    // static_cast.
    auto make = [](int classId) {
        Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return object;
    };
    auto* shader = static_cast<Shader*>(make(Shader::kClassId));
    shader->SetScript(kBenchUnlitShader);
    std::vector<Material*> materials;
    for (int m = 0; m < kMaterials; ++m)
    {
        auto* material = static_cast<Material*>(make(Material::kClassId));
        material->SetShader(shader);
        // The gl loop repeats this formula for its colour uniform; change both or the two cases
        // draw different pictures.
        material->SetColor(FastPropertyName("_Color"), ColorRGBAf(float(m) / kMaterials, 0.4f, 0.8f, 1.0f));
        materials.push_back(material);
    }
    auto* mesh = static_cast<Mesh*>(make(Mesh::kClassId));
    const Cube cube = MakeCube();
    MeshScripting::SetVertices(*mesh, cube.vertices.data(), cube.vertices.size());
    // Widened from 16 to 32 bits because the mesh takes its indices as ints.
    std::vector<int32_t> indices(cube.indices.begin(), cube.indices.end());
    mesh->SetIndicesFromInts(indices.data(), indices.size(), 0, kMeshTriangles);

    // Filled by hand instead of by Camera::Cull, so culling stays out of the timing and the list
    // holds all the cubes.
    bench->results = std::make_unique<CullResults>();
    bench->results->visibleNodes.reserve(kCubes);
    for (int i = 0; i < kCubes; ++i)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("cube");
        auto* transform = static_cast<Transform*>(make(Transform::kClassId));
        gameObject->AttachComponent(*transform);
        transform->SetPosition(PositionOf(i));
        // Halves the unit cube, which leaves gaps of 0.5 between cubes placed 1 apart.
        transform->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
        auto* filter = static_cast<MeshFilter*>(make(MeshFilter::kClassId));
        gameObject->AttachComponent(*filter);
        auto* renderer = static_cast<MeshRenderer*>(make(MeshRenderer::kClassId));
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        stage.sceneObjects.push_back(gameObject);
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtr(0, PPtr<Material>(materials[size_t(i % kMaterials)]));
        // The returned box is dropped, so the call matters only for what it does inside the
        // renderer. Keep it after the mesh is set and before the transform information is read.
        renderer->GetWorldAABB();
        VisibleNode node;
        // Fills only the TransformInfo part of the node, and as a copy: moving a cube later would
        // not change its node. The gl case reads worldMatrix from here.
        static_cast<TransformInfo&>(node) = renderer->GetTransformInfo();
        node.renderer = renderer;
        bench->results->visibleNodes.push_back(node);
    }

    Vorna::GameObject* eye = Vorna::CreateGameObjectFromCode("camera");
    eye->AttachComponent(*static_cast<Transform*>(make(Transform::kClassId)));
    bench->camera = static_cast<Camera*>(make(Camera::kClassId));
    bench->camera->SetClearFlags(kCameraClearSolidColor);
    bench->camera->SetRenderingPathField(kRenderPathForward);
    eye->AttachComponent(*bench->camera);
    eye->Activate();
    bench->camera->ResetAspect();
    stage.cameras.push_back(bench->camera);
    bench->ready = true;
    return bench;
}

Bench& GetBench()
{
    // Built once by whichever case runs first and never deleted. A failed set-up is kept too, so
    // later calls report the same error without trying again.
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

bool Ready(benchmark::State& state, Bench& bench)
{
    if (!bench.ready)
    {
        state.SkipWithError(("no GL context: " + bench.error).c_str());
        return false;
    }
    // Chosen again on every run, since benchmarks in other files switch the shared world to their
    // own stages.
    UseBenchStage(kBenchStageDraw);
    return true;
}

void BM_Meshes1k_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
    {
        // The same cull results go in each time, so every iteration draws the same frame. glFinish
        // then holds the clock until the drawing is done, not just submitted.
        bench.camera->Render(*bench.results, kRenderFlagSetRenderTarget);
        glFinish();
    }
}

void BM_Meshes1k_gl(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    // The vertex set-up below feeds attribute index 0, so position has to be linked there.
    const GLuint program = LinkPeerProgram(kGlVertex, kGlFragment, {"position"});
    if (program == 0)
    {
        state.SkipWithError("the peer's program does not link");
        return;
    }
    const GLint mvpLocation = glGetUniformLocation(program, "mvp");
    const GLint colorLocation = glGetUniformLocation(program, "color");
    const Cube cube = MakeCube();
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cube.vertices.size() * sizeof(Vector3f)), cube.vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cube.indices.size() * sizeof(uint16_t)), cube.indices.data(),
                 GL_STATIC_DRAW);
    // Three floats feed a vec4 attribute; GL sets the absent w to 1, which lets the matrix's
    // translation apply. The null pointer is offset 0 in the bound buffer.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3f), nullptr);
    glEnableVertexAttribArray(0);
    glUseProgram(program);
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // GL's default front face is counter-clockwise, while MakeCube winds clockwise; without this,
    // culling would drop the outer faces.
    glFrontFace(GL_CW);
    // Taken from the camera of the vorna case, so both see the same view. Vectors multiply on the
    // right, hence projection, then view, then world.
    const Matrix4x4f viewProjection = bench.camera->GetProjectionMatrix() * bench.camera->GetWorldToCameraMatrix();
    // Computed ahead of the timed loop, so the gl case pays for uploads and draws but not for
    // matrix products.
    std::vector<Matrix4x4f> mvps(kCubes);
    for (int i = 0; i < kCubes; ++i)
        mvps[size_t(i)] = viewProjection * bench.results->visibleNodes[size_t(i)].worldMatrix;
    for (auto _ : state)
    {
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        // Without the depth clear, each frame after the first would be tested against the depths
        // of the one before.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        for (int i = 0; i < kCubes; ++i)
        {
            const int m = i % kMaterials;
            // GL ES 2 accepts only GL_FALSE for the transpose argument, so the matrix must already
            // be stored column by column.
            glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, mvps[size_t(i)].GetPtr());
            glUniform4f(colorLocation, float(m) / kMaterials, 0.4f, 0.8f, 1.0f);
            glDrawElements(GL_TRIANGLES, GLsizei(cube.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    // Unbound first, because GL only marks a program for deletion while it is still in use.
    glUseProgram(0);
    glDeleteProgram(program);
    // The raw loop went behind the device's back.
    GetGfxDevice()->InvalidateState();
}
}  // namespace

// No unit is set, so the library reports both cases in its default, nanoseconds.
BENCHMARK(BM_Meshes1k_vorna)->Name("Draw.Meshes1k/vorna");
BENCHMARK(BM_Meshes1k_gl)->Name("Draw.Meshes1k/gl");
