/*
 * Sets up one headless GL ES world per process and switches it between the stages of the benchmark
 * cases. GetBenchWorld runs MakeWorld on its first call: context and framebuffer first, then the
 * device, the class registry and the engine's services, and last a copy of the camera pipeline
 * hooks. A case fills in its BenchStage and then calls UseBenchStage, which turns the other stages
 * off and this one on. When set-up fails, the world still exists with ready false, and switching
 * does nothing. LinkPeerProgram stands apart and builds raw GL programs for the comparison loops.
 */
#include "BenchWorld.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Returns false when there is no context or no device; the reason goes to world.error. The context
// must be current before the first GL call, and the framebuffer is complete with its attachments
// before the device is made.
bool MakeFramebuffer(BenchWorld& world)
{
    world.context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &world.error);
    if (world.context == nullptr || !world.context->MakeCurrent(&world.error))
        return false;
    const int size = kBenchFramebufferSize;
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {0, 0};
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    // Depth and stencil share this one packed buffer, which is why it is attached at both points
    // below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, size, size);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    // Tells the engine to treat this framebuffer as the default one, before the device is created.
    SetDefaultFramebufferName(framebuffer);
    SetGfxDevice(CreateGfxDeviceGLES20());
    if (!GetGfxDevice())
    {
        world.error = "no GL ES device";
        return false;
    }
    return true;
}

// Returns a world in either case, so callers test ready and not the pointer. An early return
// leaves ready false and the engine's classes unregistered.
BenchWorld* MakeWorld()
{
    auto* world = new BenchWorld();
    SetConsoleStream(stderr);
    SetCurrentThreadAsMainThread();
    ThreadInitializeTempAllocator(0);
    if (!MakeFramebuffer(*world))
        return world;

    // The list is a member of the world, which is not freed, so the bindings outlive this
    // function.
    std::vector<ClassBinding>& b = world->bindings;
    b.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    b.insert(b.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    b.push_back(GetTextAssetClassBinding());
    b.insert(b.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
    b.push_back(GetBehaviourClassBinding());
    b.insert(b.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
    b.insert(b.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
    b.insert(b.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    b.insert(b.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
    // The order matters: the object tables come first, then the classes are registered, and only
    // then initialised.
    CreateObjectRegistryTables(64);
    RegisterAllClasses(b);
    InitializeAllClasses();
    CallClassInitializers();
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    // The scene side: the behaviour, camera and renderer services.
    std::vector<ClassBinding> services;
    // A narrower list than the one registered above: the serialize, text asset, shader and texture
    // bindings are left out. A binding without an initialize function is skipped.
    services.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    services.push_back(GetBehaviourClassBinding());
    services.insert(services.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
    services.insert(services.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    services.insert(services.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
    for (const ClassBinding& binding : services)
        if (binding.initialize)
            binding.initialize();
    BuildMessageDispatchTable();
    InitializeManagerTableClassIds();
    InitializeShaderRuntime();
    LoadDefaultShaderObject();
    InstallMeshBatchingRoutines();
    InitializeRenderManager();
    // Keeps a culling scene that the steps above have already made.
    if (GetCullingScene() == nullptr)
        InitializeCullingScene();
    // Copied once the services are up, because UseBenchStage overwrites the live hooks and needs
    // this copy to put them back for a stage with sceneHooks.
    world->installedHooks = GetCameraPipelineHooks();
    world->ready = true;
    return world;
}
}  // namespace

// Held through a pointer that is not deleted, so no destructor of the world, its context included,
// runs at exit.
BenchWorld& GetBenchWorld()
{
    static BenchWorld* s_World = MakeWorld();
    return *s_World;
}

// Switches in a fixed order: the old stage's leave, the other stages off, hooks and window set,
// this stage's objects and cameras on, then its enter. So leave still finds its own objects
// active, and enter finds the new ones ready.
void UseBenchStage(BenchStageId stageId)
{
    BenchWorld& world = GetBenchWorld();
    // A second call for the current stage returns here, so cameras and objects added to it after
    // its first use are not switched on by this function.
    if (!world.ready || world.current == stageId)
        return;
    // The index is -1 until the first stage is used, when there is nothing to leave.
    if (world.current >= 0 && world.stages[world.current].leave)
        world.stages[world.current].leave();
    world.current = stageId;
    // Goes through all other stages and not just the previous one, since a stage may have been
    // built with its content active without having been used yet.
    for (int other = 0; other < kBenchStageCount; ++other)
    {
        if (other == stageId)
            continue;
        for (Camera* camera : world.stages[other].cameras)
            camera->SetEnabled(false);
        for (Vorna::GameObject* gameObject : world.stages[other].sceneObjects)
            if (gameObject->IsSelfActive())
                gameObject->Deactivate(0);
    }
    BenchStage& stage = world.stages[stageId];
    // Assigns through the returned reference; a stage without sceneHooks gets default-constructed
    // hooks in place of the installed ones.
    GetCameraPipelineHooks() = stage.sceneHooks ? world.installedHooks : CameraPipelineHooks();
    GetRenderManager().SetWindowRect(Rectf(0, 0, float(stage.windowSize), float(stage.windowSize)));
    for (Vorna::GameObject* gameObject : stage.sceneObjects)
        if (!gameObject->IsSelfActive())
            gameObject->Activate();
    for (Camera* camera : stage.cameras)
        camera->SetEnabled(true);
    // Runs after the activations above, so that registrations they left pending are done before
    // enter and before timing starts.
    if (stage.sceneHooks)
        Renderer::UpdatePendingSceneRegistrations();
    if (stage.enter)
        stage.enter();
}

namespace
{
// Returns the compiled shader, or 0 after deleting one that failed, so the caller has nothing to
// clean up.
GLuint CompilePeerStage(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    glDeleteShader(shader);
    return 0;
}
}  // namespace

unsigned LinkPeerProgram(const char* vertexSource, const char* fragmentSource,
                         std::initializer_list<const char*> attributes)
{
    const GLuint vertex = CompilePeerStage(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = CompilePeerStage(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = 0;
    if (vertex != 0 && fragment != 0)
    {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        GLuint location = 0;
        // Locations follow the order of the names: {"_glesVertex", "_glesMultiTexCoord0"} become 0
        // and 1, the indices the caller passes to glVertexAttribPointer. Binding has to come
        // before the link, as it takes effect only there.
        for (const char* name : attributes)
            glBindAttribLocation(program, location++, name);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Attached shaders live until their program is deleted.
    glDeleteShader(vertex);
    // GL ignores the name 0 here, so a stage that did not compile needs no branch of its own.
    glDeleteShader(fragment);
    return program;
}

// The "vp" text carries both stages, split by VERTEX and FRAGMENT, so the "fp" program holds
// nothing but its header. Without a colour from the material, _Color is white.
const char kBenchUnlitShader[] = R"(Shader "Bench/Unlit" {
    Properties { _Color ("Colour", Color) = (1, 1, 1, 1) }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main () { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
uniform lowp vec4 _Color;
void main () { gl_FragColor = _Color; }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";
