#pragma once
// Culling over the real renderer scene: a fresh object model with cameras,
// meshes and mesh renderers on the recording device. A mesh filter beside
// each renderer stands in for a script: it journals "OnBecameVisible",
// "OnBecameInvisible", "OnWillRenderObject" and "OnPreCull", and runs a
// test's own handler for the last two.
#include <gtest/gtest.h>

#include "Runtime/Textures/BuiltinTextures.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Culling.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

class CullingTest : public testing::Test
{
public:
    static inline CullingTest* s_Current = nullptr;
    /// Handlers the tests set; called with the mesh filter's game object.
    std::function<void(Vorna::GameObject&)> onWillRenderObject;
    std::function<void(Vorna::GameObject&)> onPreCull;
    /// "<message> <object name>" in the order sent.
    std::vector<std::string> journal;

protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings{GetBehaviourClassBinding(), GetQualitySettingsClassBinding()};
            bindings.insert(bindings.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            bindings.insert(bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return bindings;
        }();
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), more);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        GetLODGroupClassBinding().initialize();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        s_Current = this;
        Journal(kOnBecameVisible, "OnBecameVisible", nullptr);
        Journal(kOnBecameInvisible, "OnBecameInvisible", nullptr);
        Journal(kOnWillRenderObject, "OnWillRenderObject", &CullingTest::onWillRenderObject);
        Journal(kOnPreCull, "OnPreCull", &CullingTest::onPreCull);
        BuildMessageDispatchTable();
        InitializeRenderManager();
        InitializeCullingScene();
        m_Device->ClearLog();
    }
    void TearDown() override
    {
        CleanupCullingScene();
        DestroyLODGroupManager();
        StopShaderAssetObjectModel();
        // The render settings' class start-up made them; they went with
        // the object model.
        ForgetBuiltinTextures();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        CleanupRenderManager();
        SetGfxDevice(nullptr);
        s_Current = nullptr;
    }

    using Handler = std::function<void(Vorna::GameObject&)> CullingTest::*;
    static std::map<int, std::pair<const char*, Handler>>& JournalTable()
    {
        static std::map<int, std::pair<const char*, Handler>> table;
        return table;
    }
    static void Journal(const MessageIdentifier& message, const char* text, Handler handler)
    {
        JournalTable()[message.messageId] = {text, handler};
        RegisterMessageHandler(
            MeshFilter::kClassId, message,
            [](Object& receiver, int messageId, MessageData&) {
                Vorna::GameObject& gameObject = *static_cast<MeshFilter&>(receiver).GetGameObject();
                const auto& [name, member] = JournalTable()[messageId];
                s_Current->journal.push_back(std::string(name) + " " + gameObject.GetName());
                if (member && s_Current->*member)
                    (s_Current->*member)(gameObject);
            },
            0);
    }

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    /// A unit cube mesh (bounds centre 0, extent 0.5), made once per test.
    Mesh* Cube()
    {
        if (m_Cube)
            return m_Cube;
        m_Cube = New<Mesh>();
        std::vector<Vector3f> positions;
        for (int i = 0; i < 8; ++i)
            positions.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        MeshScripting::SetVertices(*m_Cube, positions.data(), positions.size());
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
        m_Cube->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
        return m_Cube;
    }

    /// An active game object named name with a transform at position, a
    /// mesh filter (the journal) holding the cube and a mesh renderer,
    /// registered in the scene with its will-render flag set.
    MeshRenderer* MakeRenderer(const std::string& name, Vector3f position, int layer = 0)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->SetLayer(layer);
        gameObject->Activate();
        filter->SetSharedMesh(PPtr<Mesh>(Cube()));
        Renderer::UpdatePendingSceneRegistrations();
        // The journal stands in for a script with an "OnWillRenderObject".
        if (renderer->GetSceneHandle() >= 0)
            Scene().SetNodeNeedsWillRenderObject(renderer->GetSceneHandle(), 1);
        return renderer;
    }

    /// A camera at position looking down +z (near 0.3, far 1000, 60°),
    /// with a mesh filter beside it for "OnPreCull".
    Camera* MakeCamera(const std::string& name, Vector3f position = Vector3f(0, 0, 0))
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        camera->Reset();
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*camera);
        gameObject->Activate();
        camera->SetAspect(1.0f);
        return camera;
    }

    static CullingScene& Scene() { return *GetCullingScene(); }
    static Transform& TransformOf(Vorna::Component& component) { return *component.GetGameObject()->GetTransform(); }

    /// The names of the game objects of the visible nodes, in order.
    static std::vector<std::string> VisibleNames(const CullResults& results)
    {
        std::vector<std::string> names;
        for (const VisibleNode& node : results.visibleNodes)
            names.push_back(static_cast<Renderer*>(node.renderer)->GetGameObject()->GetName());
        return names;
    }

    /// One frame for one camera as the player loop runs it: the invisible
    /// notices, then the camera's cull inside the scene's bracket.
    std::vector<std::string> Frame(Camera& camera)
    {
        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        CullResults results;
        camera.Cull(results);
        Scene().EndCameraRender();
        return VisibleNames(results);
    }

    RecordingGfxDevice* m_Device = nullptr;

private:
    Mesh* m_Cube = nullptr;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};
