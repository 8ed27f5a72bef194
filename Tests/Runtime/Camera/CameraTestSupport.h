#pragma once
// Cameras over a fresh object model on the recording device (over the Null
// device): the shader runtime's classes, Behaviour and Camera, a render
// manager, and pipeline hooks that record each camera's cull and render.
// Target textures are real render textures, whose surfaces the Null device
// records.
#include <gtest/gtest.h>

#include "Runtime/Textures/BuiltinTextures.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

class CameraTest : public testing::Test
{
public:
    void Record(const char* what, Camera& camera) { m_Trace.push_back(std::string(what) + " " + m_Names[camera.GetInstanceId()]); }
    static inline CameraTest* s_Current = nullptr;

protected:
    void SetUp() override
    {
        std::unique_ptr<RecordingGfxDevice> recording = MakeDevice();
        ASSERT_NE(recording, nullptr);
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        m_More = {GetBehaviourClassBinding(), GetQualitySettingsClassBinding()};
        m_More.insert(m_More.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
        m_More.insert(m_More.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        AddClassBindings(m_More);
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        // Messages as start-up gives them: ids first, then the camera's
        // handler, then the table.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        InitializeMoreClasses();
        BuildMessageDispatchTable();
        InitializeRenderManager();
        GetCameraPipelineHooks() = {};
        s_Current = this;
        GetCameraPipelineHooks().cull = [](Camera& camera, CullResults&) { s_Current->Record("cull", camera); };
        GetCameraPipelineHooks().runRenderLoop = [](Camera& camera, CullResults&, int) {
            s_Current->Record("render", camera);
            if (s_Current->m_DuringRender)
                s_Current->m_DuringRender(camera);
        };
        m_Device->ClearLog();
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        GetCameraPipelineHooks() = {};
        StopShaderAssetObjectModel();
        // The render settings' class start-up made them; they went with
        // the object model.
        ForgetBuiltinTextures();
        ReleaseMessageHandler();
        CleanupRenderManager();
        SetGfxDevice(nullptr);
        s_Current = nullptr;
    }
    /// A fixture's own classes, after the camera's.
    virtual void AddClassBindings(std::vector<ClassBinding>&) {}
    /// Their message handlers, before the dispatch table is built.
    virtual void InitializeMoreClasses() {}
    /// A test's own capability changes, before the device is made.
    virtual void ConfigureCaps(GraphicsCaps&) {}
    /// The recording device over the Null device, with back-buffer records
    /// as the shell makes them.
    virtual std::unique_ptr<RecordingGfxDevice> MakeDevice()
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.shaderCapsLevel = 30;
        caps.renderTextureCapable = true;
        caps.hasFramebufferObjects = true;
        caps.maxRenderBufferSize = 4096;
        caps.renderTextureFormatSupported[kRTFormatARGB32] = true;
        ConfigureCaps(caps);
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_BackBufferColor.backBuffer = m_BackBufferDepth.backBuffer = 1;
        m_BackBufferColor.colorSurface = 1;
        recording->SetBackBufferColorSurface(&m_BackBufferColor);
        recording->SetBackBufferDepthSurface(&m_BackBufferDepth);
        return recording;
    }

    /// An active game object with a transform at position and an enabled
    /// camera of that depth, named for the traces.
    Camera* MakeCamera(const std::string& name, float depth = 0.0f, Vector3f position = Vector3f(0, 0, 0),
                       bool active = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        camera->Reset();
        camera->SetDepthField(depth);
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*camera);
        if (active)
            gameObject->Activate();
        m_Names[camera->GetInstanceId()] = name;
        return camera;
    }
    std::vector<std::string> TakeTrace() { return std::exchange(m_Trace, {}); }
    /// One frame as the player loop runs it: off-screen cameras, then the
    /// others.
    void RenderFrame()
    {
        GetRenderManager().RenderOffscreenCameras();
        GetRenderManager().RenderCameras();
    }
    std::vector<std::string> Names(const RenderManager::CameraList& list)
    {
        std::vector<std::string> out;
        for (PPtr<Camera> camera : list)
            out.push_back(m_Names[camera.GetInstanceId()]);
        return out;
    }
    void WriteFile(const std::string& name, const std::vector<Object*>& objects)
    {
        SerializedFileWriter writer;
        int32_t localId = 1;
        for (Object* object : objects)
            writer.AddObject(*object, localId++);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join(name), SerializedFileWriteOptions{}));
    }
    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }
    std::string FilePath(const std::string& name) const { return m_Folder.Join(name); }

    /// A render texture of the size, as scripts make one; its instance id.
    int32_t AddRenderTexture(int width, int height)
    {
        auto* texture = static_cast<RenderTexture*>(
            CreateObjectFromCode(RenderTexture::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->FinishLoad(kFinishLoadMadeAtRunTime);
        return texture->GetInstanceId();
    }
    Object* Load(const std::string& name, int32_t localId)
    {
        return ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId));
    }

    RecordingGfxDevice* m_Device = nullptr;
    RenderSurfaceGLES m_BackBufferColor;
    RenderSurfaceGLES m_BackBufferDepth;
    std::function<void(Camera&)> m_DuringRender;
    std::map<int32_t, std::string> m_Names;
    std::vector<std::string> m_Trace;

private:
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};
