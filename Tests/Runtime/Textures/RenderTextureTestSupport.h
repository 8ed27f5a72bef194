#pragma once
// Render textures, cube maps, volumes and the built-in textures over the
// texture object model, on a recording device over the Null device whose
// capabilities each test edits. The defaults describe a device that renders
// into textures of any power-of-two size up to 4096, into cube maps, and
// generates mip chains, in every colour format; everything else is off until
// a test turns it on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture3D.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"

using CapsEdit = std::function<void(GraphicsCaps&)>;

inline GraphicsCaps RenderTextureTestCaps(const CapsEdit& edit)
{
    GraphicsCaps caps;
    caps.hasFixedFunction = true;
    caps.npotTextureSupport = kNPOTFull;
    caps.hasFramebufferObjects = true;
    caps.renderTextureCapable = true;
    caps.npotRenderTextureSupport = kNPOTFull;
    caps.maxRenderBufferSize = 4096;
    caps.maxTextureSize = 4096;
    caps.hasRenderToCubemap = true;
    caps.hasAutoMipMapGeneration = true;
    // Every colour format; the depth formats where a test asks for them.
    caps.renderTextureFormatSupported.fill(true);
    caps.renderTextureFormatSupported[kRTFormatDepth] = false;
    caps.renderTextureFormatSupported[kRTFormatShadowMap] = false;
    if (edit)
        edit(caps);
    return caps;
}

/// Camera answers for the pool's size-0 requests.
class FakeCameraServices final : public Pennaform::GrabPassServices
{
public:
    bool CanGrab() override { return true; }
    bool HasCurrentCamera() override { return hasCamera; }
    void GetCameraPixelRect(float outRect[4]) override
    {
        for (int i = 0; i < 4; ++i)
            outRect[i] = rect[i];
    }
    Matrix4x4f GetCameraProjection() override
    {
        Matrix4x4f matrix;
        return matrix.SetIdentity();
    }
    bool IsCameraHDR() override { return false; }
    bool IsProjectionInverted() override { return false; }
    bool GetActiveRenderTextureSize(int&, int&) override { return false; }
    Pennaform::GrabTexture* GetTemporaryTexture(int, int, int, int) override { return nullptr; }
    void ReleaseTemporaryTexture(Pennaform::GrabTexture*) override {}
    void GrabPixels(Pennaform::GrabTexture*, int, int, int, int) override {}
    Pennaform::TexEnv* PublishGrabTexture(Pennaform::GrabTexture*, int) override { return nullptr; }

    bool hasCamera = false;
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class RenderTextureTest : public testing::Test
{
protected:
    void TearDown() override
    {
        if (!m_Started)
            return;
        Pennaform::InstallGrabPassServices(nullptr);
        DestroyTempRenderTexturePool();
        RenderTexture::SetActive(nullptr);
        ForgetBuiltinTextures();
        Texture::SetMasterTextureLimit(0, false);
        StopShaderAssetObjectModel();
        SetGfxDevice(nullptr);
    }

    CapturingGfxDevice& Start(const CapsEdit& edit = {})
    {
        auto device = std::make_unique<CapturingGfxDevice>(RenderTextureTestCaps(edit));
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
        // The volume texture is no class of the player's list.
        RegisterClass(Texture3D::kClassId, Texture::kClassId, Texture3D::kClassName, int(sizeof(Texture3D)),
                      &ProduceObject<Texture3D>, false);
        InitializeAllClasses();
        m_Started = true;
        m_Device->ClearLog();
        return *m_Device;
    }
    CapturingGfxDevice& Device() { return *m_Device; }

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        return static_cast<T*>(object);
    }
    /// A render texture as scripts make one: set up, then FinishLoad.
    RenderTexture* NewRenderTexture(int width, int height, RenderTextureFormat format = kRTFormatARGB32,
                                    int depth = kRTDepth24, int dimension = kTexDim2D)
    {
        RenderTexture* texture = New<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(format);
        texture->SetDepthFormat(depth);
        texture->SetDimension(dimension);
        texture->FinishLoad(kFinishLoadMadeAtRunTime);
        return texture;
    }
    bool IsAlive(int32_t id) { return FindLoadedObject(id) != nullptr; }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    CapturingGfxDevice* m_Device = nullptr;
    bool m_Started = false;
};
