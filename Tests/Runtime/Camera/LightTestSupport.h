/*
 * Gives light tests their surroundings and a record of what the lights did. SetUp installs the two
 * recorders as the halo and flare services, then puts fresh render and quality settings in their
 * manager slots. A test builds lights with MakeLight, changes them or the settings, and reads back
 * the recorders' call logs and stored arguments. The services are pointers to members of the
 * fixture, so TearDown clears them before the base fixture is torn down.
 */
#pragma once
// Lights over the camera fixture: render settings in their slot, a quality
// level of our choosing, and halo and flare managers that record what the
// lights ask of them.
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightHaloFlare.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"

/// Records every call; hands out handles 1, 2, ...
class RecordingHalos final : public LightHaloService
{
public:
    struct Update
    {
        int32_t handle;
        Vector3f position;
        ColorRGBA32 color;
        float size;
        uint32_t layerMask;
    };
    int32_t AddHalo() override
    {
        // Logged before the refusal is decided, so a refused request still shows in the calls.
        calls.push_back("add");
        // A light without a halo holds handle 0, so 0 is the refusal and the first real handle is
        // 1.
        return refuse ? 0 : ++next;
    }
    void UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size,
                    uint32_t layerMask) override
    {
        calls.push_back("update " + std::to_string(handle));
        updates.push_back({handle, position, color, size, layerMask});
    }
    void DeleteHalo(int32_t handle) override { calls.push_back("delete " + std::to_string(handle)); }

    // Adds, updates and deletes share one list, so a test can check their order as well as their
    // number.
    std::vector<std::string> calls;
    std::vector<Update> updates;
    int32_t next = 0;
    bool refuse = false;
};

class RecordingFlares final : public LightFlareService
{
public:
    struct Update
    {
        int32_t handle;
        Object* flare;
        Vector3f position;
        bool infinite;
        float brightness;
        ColorRGBAf color;
        float fadeSpeed;
        uint32_t layerMask;
        uint32_t ignoredLayers;
    };
    int32_t AddFlare() override
    {
        calls.push_back("add");
        // Flare handles start at 0, unlike halo handles, because a light without a flare holds -1.
        return next++;
    }
    void UpdateFlare(int32_t handle, Object* flare, const Vector3f& position, bool infinite, float brightness,
                     const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask, uint32_t ignoredLayers) override
    {
        calls.push_back("update " + std::to_string(handle));
        updates.push_back({handle, flare, position, infinite, brightness, color, fadeSpeed, layerMask, ignoredLayers});
    }
    void DeleteFlare(int32_t handle) override { calls.push_back("delete " + std::to_string(handle)); }

    std::vector<std::string> calls;
    std::vector<Update> updates;
    int32_t next = 0;
};

class LightTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        InstallLightHaloService(&m_Halos);
        InstallLightFlareService(&m_Flares);
        m_Settings = New<RenderSettings>();
        SetManagerByIndex(kRenderSettingsSlot, m_Settings);
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        // A fatal failure here makes googletest skip the test body, so tests can use
        // GetLightManager() without checking it.
        ASSERT_NE(GetLightManagerPtr(), nullptr) << "the render settings' class start-up makes it";
    }
    void TearDown() override
    {
        InstallLightHaloService(nullptr);
        InstallLightFlareService(nullptr);
        RenderSettings::ForgetSpotCookie();
        CameraTest::TearDown();
    }
    // Adds the light's class binding to what the base fixture initializes; MakeLight creates
    // lights by class id and casts the result unchecked.
    void InitializeMoreClasses() override { GetLightClassBinding().initialize(); }

    /// An active game object with a transform at position and rotation and
    /// an enabled light of the type.
    Light* MakeLight(const std::string& name, int type, Vector3f position = Vector3f(0, 0, 0),
                     Quaternionf rotation = Quaternionf(0, 0, 0, 1), bool active = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPositionAndRotation(position, rotation);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        // Reset sets the type to point along with the other defaults, so SetType has to come after
        // it.
        light->Reset();
        light->SetType(type);
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        // Activation comes last, when the transform and light are in place. Passing false lets a
        // test set the halo, flare or layer before the light is first shown.
        if (active)
            gameObject->Activate();
        return light;
    }
    Texture2D* MakeTexture(int width, int height)
    {
        auto* texture = New<Texture2D>();
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1));
        return texture;
    }
    Cubemap* MakeCubemap(int size)
    {
        auto* cube = New<Cubemap>();
        EXPECT_TRUE(cube->InitCubemap(size, size, kTexFormatAlpha8, 0));
        return cube;
    }
    // Returns a reference into the current level, so a write through it changes what the lights
    // read from then on.
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }

    RecordingHalos m_Halos;
    RecordingFlares m_Flares;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};
