// The texture base: sampling settings as they reach the device, the
// program-wide anisotropy and resolution limits, the users list, and the
// reload walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <thread>

#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using TextureSettingsTest = TextureTest;

// Spells the call as the recording device logs it, so a whole call is compared as one string. The
// text must match to the character, including the ", " separators and the bool written as a word;
// the second argument is fixed at 2.
std::string ParamsCall(const Texture& texture, int filter, int wrap, int aniso, bool mips)
{
    return "SetTextureParams(" + std::to_string(texture.GetTextureID().m_ID) + ", 2, " + std::to_string(filter) + ", " +
           std::to_string(wrap) + ", " + std::to_string(aniso) + ", " + (mips ? "true" : "false") + ")";
}
}  // namespace

TEST_F(TextureSettingsTest, EffectiveAnisotropyReachesTheDeviceBoundedByTheMode)
{
    Start();
    struct Case
    {
        const char* name;
        int mode;
        int filter;
        int aniso;
        int expected;
    };
    // In these rows mode 0 turns anisotropy off, 1 uses the texture's own level and 2 forces it
    // up. A level of 4 becomes 9 under mode 2, while under mode 1 a level of 20 is cut to 16 and
    // an unset 0 is raised to 1.
    const Case cases[] = {
        {"point ignores its level", 1, kTexFilterPoint, 8, 1},
        {"an unset level is 1", 1, kTexFilterBilinear, 0, 1},
        {"forced mode raises to 9", 2, kTexFilterTrilinear, 4, 9},
        {"per-texture mode keeps 12", 1, kTexFilterTrilinear, 12, 12},
        {"per-texture mode caps at 16", 1, kTexFilterTrilinear, 20, 16},
        {"disabled mode gives 1", 0, kTexFilterTrilinear, 12, 1},
        {"disabled mode gives 1 to bilinear", 0, kTexFilterBilinear, 4, 1},
    };
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Neighbouring rows share a mode, so the forced variant is used. It sends calls of its own
        // for the textures, which is why the log is cleared further down, right before
        // ApplySettings.
        Texture::SetAnisoLimitForced(c.mode, true);
        // Writing through this reference sends nothing to the device; the new values arrive with
        // the next ApplySettings or a change of mode.
        texture->GetSettingsForWrite().m_FilterMode = c.filter;
        texture->GetSettingsForWrite().m_Aniso = c.aniso;
        Device().ClearLog();
        texture->ApplySettings();
        EXPECT_EQ(Device().CallsNamed("SetTextureParams"),
                  (std::vector<std::string>{ParamsCall(*texture, c.filter, kTexWrapRepeat, c.expected, true)}));
    }
}

TEST_F(TextureSettingsTest, TheModeAppliesEveryTextureOnceUnlessForced)
{
    Start();
    Texture2D* first = NewFilledTexture(4, 4, kTexFormatRGBA32);
    Texture2D* second = NewFilledTexture(8, 8, kTexFormatRGBA32);
    first->GetSettingsForWrite().m_Aniso = 12;
    second->GetSettingsForWrite().m_Aniso = 3;

    Texture::SetAnisoLimit(0);
    // The log has not been cleared since the textures were made, so the count of 2 below also
    // shows that creating them and writing their settings sent no parameters.
    const std::vector<std::string> applied = Device().CallsNamed("SetTextureParams");
    ASSERT_EQ(applied.size(), 2u);
    // Each call is searched for instead of being compared by position, so the test does not depend
    // on the order in which the textures are visited. Levels 12 and 3 both come out as 1 under
    // mode 0.
    EXPECT_NE(std::find(applied.begin(), applied.end(), ParamsCall(*first, 1, 0, 1, false)), applied.end());
    EXPECT_NE(std::find(applied.begin(), applied.end(), ParamsCall(*second, 1, 0, 1, false)), applied.end());

    Device().ClearLog();
    // Setting the current mode again is skipped, the forced variant applies it regardless, and a
    // real change from 0 to 1 goes through without force.
    Texture::SetAnisoLimit(0);
    EXPECT_EQ(Device().CountCalls("SetTextureParams"), 0);
    Texture::SetAnisoLimitForced(0, true);
    EXPECT_EQ(Device().CountCalls("SetTextureParams"), 2);
    Device().ClearLog();
    Texture::SetAnisoLimit(1);
    EXPECT_EQ(Device().CallsNamed("SetTextureParams").size(), 2u);
    EXPECT_EQ(Texture::GetAnisoMode(), 1);
}

// A bad limit is reported and still stored as given; the bounding to at least 1 happens later,
// when the settings are applied.
TEST_F(TextureSettingsTest, LimitsOutOfRangeAreNamedKeptAndNeverReachTheDevice)
{
    Start();
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32);
    texture->GetSettingsForWrite().m_Aniso = 5;
    // The capture has to exist before the limits are set, since both messages are logged during
    // that call.
    LogCapture log;
    Texture::SetGlobalAnisoLimits(0, 17);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, kAnisoMinBelowOne);
    EXPECT_EQ(log.Entries()[1].message, kAnisoMaxAboveSixteen);
    int low = 0, high = 0;
    Texture::GetGlobalAnisoLimits(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 17);

    // Limits (-4, 0) would bound any level to 0 or below; the device still
    // gets at least 1.
    Texture::SetGlobalAnisoLimits(-4, 0);
    Device().ClearLog();
    texture->ApplySettings();
    EXPECT_EQ(Device().CallsNamed("SetTextureParams"),
              (std::vector<std::string>{ParamsCall(*texture, 1, 0, 1, false)}));
}

TEST_F(TextureSettingsTest, TheMasterLimitReloadsOnlyWhenItChangesAndIsAskedTo)
{
    Start();
    // A mip chain is needed here: 8 x 8 has the levels 8, 4, 2 and 1, so a limit of 2 still leaves
    // levels to upload.
    Texture2D* texture = NewFilledTexture(8, 8, kTexFormatRGBA32, true);
    // The texture is uploaded first so that the reload has something to delete and replace.
    texture->UploadTexture(false);
    Device().ClearLog();

    Texture::SetMasterTextureLimit(0, true);  // its value: nothing
    EXPECT_TRUE(Device().GetLog().empty());
    Texture::SetMasterTextureLimit(1, false);  // stored only
    EXPECT_TRUE(Device().GetLog().empty());
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);

    // The stored limit is 1 at this point, so 2 is a change and the flag asks for the reload: one
    // delete, then one upload that skips the two largest levels.
    Texture::SetMasterTextureLimit(2, true);
    EXPECT_EQ(Device().CountCalls("DeleteTexture"), 1);
    ASSERT_EQ(Device().CountCalls("UploadTexture2D"), 1);
    EXPECT_EQ(Device().uploads.back().skip, 2);
}

TEST_F(TextureSettingsTest, ReloadAllWalksTexturesByAscendingInstanceId)
{
    Start();
    // The device knows textures by their texture ids alone, so this map leads from a logged id
    // back to the instance id that sets the order of the walk.
    std::map<int32_t, int32_t> instanceOfTexture;
    std::vector<int32_t> instances;
    for (int i = 0; i < 4; ++i)
    {
        Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32);
        texture->UploadTexture(false);
        instanceOfTexture[texture->GetTextureID().m_ID] = texture->GetInstanceId();
        instances.push_back(texture->GetInstanceId());
    }
    // The ids are sorted because creation order need not be ascending order.
    std::sort(instances.begin(), instances.end());
    // Both the call log and the captured uploads are emptied, so that what follows belongs to the
    // reload and not to the first uploads.
    Device().ClearLog();
    Device().uploads.clear();

    Texture::ReloadAll(true, true, false);
    std::vector<int32_t> deleted;
    for (const GfxCall& call : Device().GetLog())
        if (call.name == "DeleteTexture")
            deleted.push_back(instanceOfTexture[std::stoi(call.args[0])]);
    // Comparing whole vectors checks order and count together: a texture skipped, visited twice or
    // visited out of turn fails.
    EXPECT_EQ(deleted, instances);
    std::vector<int32_t> uploaded;
    for (const CapturedUpload& upload : Device().uploads)
        uploaded.push_back(instanceOfTexture[upload.texture.m_ID]);
    EXPECT_EQ(uploaded, instances);
    // Each comes back with a full upload.
    for (const CapturedUpload& upload : Device().uploads)
        EXPECT_EQ(upload.flags & kUploadTextureFullUpload, kUploadTextureFullUpload);
}

TEST_F(TextureSettingsTest, CheckConsistencyClampsFilterAndWrapOnly)
{
    Start();
    Texture2D* texture = NewTexture();
    GLTextureSettings& settings = texture->GetSettingsForWrite();
    // The fields are filter, anisotropy, mip bias and wrap, in that order. Filter 7 is cut to 2
    // and wrap -1 raised to 0, while the odd anisotropy and bias pass through. As settings is a
    // reference, the corrected values can be read from it after the call.
    settings = {7, -3, -2.5f, -1};
    texture->CheckConsistency();
    EXPECT_EQ(settings.m_FilterMode, 2);
    EXPECT_EQ(settings.m_WrapMode, 0);
    EXPECT_EQ(settings.m_Aniso, -3);
    EXPECT_EQ(settings.m_MipBias, -2.5f);
    settings = {-1, 1, 0.0f, 9};
    texture->CheckConsistency();
    EXPECT_EQ(settings.m_FilterMode, 0);
    EXPECT_EQ(settings.m_WrapMode, 1);
}

TEST_F(TextureSettingsTest, SettersApplyOnlyChangedValues)
{
    Start();
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32);
    using Setter = void (*)(Texture&);
    struct Case
    {
        const char* name;
        Setter same;
        Setter changed;
    };
    // The first setter of a row passes the value a new texture already has, and must therefore run
    // before the second. Rows touch separate settings, so one texture serves them all.
    const Case cases[] = {
        {"filter", [](Texture& t) { t.SetFilterMode(1); }, [](Texture& t) { t.SetFilterMode(0); }},
        {"wrap", [](Texture& t) { t.SetWrapMode(0); }, [](Texture& t) { t.SetWrapMode(1); }},
        {"mip bias", [](Texture& t) { t.SetMipMapBias(0.0f); }, [](Texture& t) { t.SetMipMapBias(-0.5f); }},
        {"lightmap format", [](Texture& t) { t.SetLightmapFormat(0); }, [](Texture& t) { t.SetLightmapFormat(2); }},
        {"colour space", [](Texture& t) { t.SetStoredColorSpace(0); }, [](Texture& t) { t.SetStoredColorSpace(1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Device().ClearLog();
        c.same(*texture);
        EXPECT_EQ(Device().CountCalls("SetTextureParams"), 0);
        c.changed(*texture);
        EXPECT_EQ(Device().CountCalls("SetTextureParams"), 1);
    }
}

// The users list is kept dense by moving its last entry into the gap, and each user stores its own
// index, which has to be updated with the move.
TEST_F(TextureSettingsTest, RemovingAUserMovesTheLastIntoItsPlace)
{
    Start();
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGBA32);
    Texture2D* other = NewFilledTexture(4, 4, kTexFormatRGBA32);
    Pennaform::TexEnv users[3] = {Pennaform::TexEnv(kTexDim2D), Pennaform::TexEnv(kTexDim2D),
                                  Pennaform::TexEnv(kTexDim2D)};
    for (Pennaform::TexEnv& user : users)
        user.SetTexture(texture->GetTextureID(), kTexDim2D, texture, nullptr);
    ASSERT_EQ(texture->GetTexEnvUserCount(), 3);

    // The users sit at 0, 1 and 2. Taking out index 0 moves users[2] from 2 to 0, and users[1]
    // stays at 1.
    users[0].SetTexture(other->GetTextureID(), kTexDim2D, other, nullptr);
    EXPECT_EQ(texture->GetTexEnvUserCount(), 2);
    EXPECT_EQ(users[2].GetUserIndex(), 0);
    EXPECT_EQ(users[1].GetUserIndex(), 1);
    // The moved user still hears the texture; the removed one does not.
    texture->SetMipMapBias(-1.0f);
    EXPECT_EQ(users[2].GetBias(), -1.0f);
    EXPECT_EQ(users[0].GetBias(), 0.0f);

    // Removing the last user shortens the list and leaves it detached.
    users[1].SetTexture(TextureID(), kTexDim2D, nullptr, nullptr);
    EXPECT_EQ(texture->GetTexEnvUserCount(), 1);
    EXPECT_EQ(users[1].GetTexture(), nullptr);

    // Destruction detaches the rest and frees the texture's ids.
    const TextureID id = texture->GetTextureID();
    Device().ClearLog();
    DestroySingleObject(texture);
    EXPECT_EQ(users[2].GetTexture(), nullptr);
    const std::vector<std::string> freed = Device().CallsNamed("FreeTextureID");
    // A texture gives back two ids; the test pins down only that its main one is among them.
    EXPECT_EQ(freed.size(), 2u);
    EXPECT_NE(std::find(freed.begin(), freed.end(), "FreeTextureID(" + std::to_string(id.m_ID) + ")"), freed.end());
}

// Start is not called, since each case installs a device of its own with the support level under
// test. The restricted level allows such sizes only without mip maps.
TEST_F(TextureSettingsTest, NonPowerOfTwoAllowanceFollowsTheSupportLevel)
{
    struct Case
    {
        int support;
        bool withMips;
        bool withoutMips;
    };
    for (const Case& c : {Case{kNPOTNone, false, false}, Case{kNPOTRestricted, false, true},
                          Case{kNPOTFull, true, true}})
    {
        SCOPED_TRACE(c.support);
        GraphicsCaps caps;
        caps.npotTextureSupport = c.support;
        // The capabilities are handed over when the device is made, so the support level must be
        // set before this line.
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        EXPECT_EQ(IsNPOTTextureAllowed(true), c.withMips);
        EXPECT_EQ(IsNPOTTextureAllowed(false), c.withoutMips);
        SetGfxDevice(nullptr);
    }
}

TEST_F(TextureSettingsTest, TheQualitySettingsAndThePreloadStepReachTheTextures)
{
    Start();
    // Installing provides the quality target and the preload hook that the rest of the test calls
    // through; removing it at the end sets the target back to null.
    InstallTextureRuntime();
    Texture2D* texture = NewFilledTexture(8, 8, kTexFormatRGBA32, true);
    texture->GetSettingsForWrite().m_Aniso = 6;
    texture->UploadTexture(false);
    Device().ClearLog();
    Device().uploads.clear();

    ASSERT_NE(GetTextureQualityTarget(), nullptr);
    // Mode 2 lifts the texture's level of 6 to 9, which shows that the call through the target
    // ends in the same path as Texture::SetAnisoLimit.
    GetTextureQualityTarget()->SetGlobalAnisoMode(2);
    EXPECT_EQ(Device().CallsNamed("SetTextureParams"),
              (std::vector<std::string>{ParamsCall(*texture, 1, 0, 9, true)}));
    GetTextureQualityTarget()->SetGlobalTextureQuality(1, true);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].skip, 1);

    // The preload step integrates what the loading thread queued.
    Device().uploads.clear();
    // Joining at once ensures that the loading thread has finished queuing before this thread
    // integrates the queue, and that the captured local outlives its use.
    std::thread([&] { texture->FinishLoadThreaded(); }).join();
    GetPreloadHooks().UploadQueuedTextures();
    EXPECT_EQ(Device().uploads.size(), 1u);

    RemoveTextureRuntime();
    EXPECT_EQ(GetTextureQualityTarget(), nullptr);
}
