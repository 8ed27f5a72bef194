#pragma once
// PlayerSettings: the project-wide options of the built player (class id
// 129, manager-table slot 0), read from the global settings file. The shell
// and the engine read the fields directly, so they are public and carry
// their serialized names; after loading only "runInBackground" changes.
//
// Loaded values are repaired in CheckConsistency (rendering path 0..2,
// colour space 0..1); readers never validate again.
#include <cstdint>
#include <string>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Texture2D;  // the textures library's class (id 28), above this one

/// The aspect ratios a desktop player offers ("m_SupportedAspectRatios").
struct AspectRatios
{
    bool aspect4by3 = true;    // "4:3"
    bool aspect5by4 = true;    // "5:4"
    bool aspect16by10 = true;  // "16:10"
    bool aspect16by9 = true;   // "16:9"
    bool others = true;        // "Others"

    static const char* GetTypeString() { return "AspectRatios"; }
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 8;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class PlayerSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(PlayerSettings, 129)
public:
    static constexpr int kTexture2DClassId = 28;
    static constexpr int kTypeTreeVersion = 2;

    explicit PlayerSettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Index 0 portrait, 1 portrait upside down, 2 landscape right, 3
    /// landscape left; any other index logs "orientation out of range" and
    /// answers false.
    bool GetAutorotationAllowed(int index) const;
    /// "m_ActiveColorSpace" when the graphics device has sRGB textures, else
    /// 0 (gamma).
    int GetEffectiveColorSpace() const;
    int GetMobileRenderingPath() const { return m_MobileRenderingPath; }
    bool GetRunInBackground() const { return runInBackground; }
    void SetRunInBackground(bool value) { runInBackground = value; }

    /// Hands the default cursor's texture and hotspot to the global cursor
    /// record; an unset or missing texture leaves the record as it is.
    void ApplyDefaultCursor() const;

    // --- Serialized fields, in serialized order ---
    bool AndroidProfiler = false;
    int32_t defaultScreenOrientation = 0;  // 0..5, as ScreenManager orientations; 4 asks for auto-rotation
    int32_t targetDevice = 2;
    int32_t targetGlesGraphics = 1;
    int32_t targetResolution = 0;  // stored 1 and 2 read as 6 and 0
    int32_t accelerometerFrequency = 60;  // Hz
    std::string companyName;
    std::string productName;
    PPtr<Texture2D> defaultCursor;
    Vector2f cursorHotspot;
    int32_t defaultScreenWidth = 1024;
    int32_t defaultScreenHeight = 768;
    int32_t defaultScreenWidthWeb = 960;
    int32_t defaultScreenHeightWeb = 600;
    int32_t m_RenderingPath = 1;         // 0..2
    int32_t m_MobileRenderingPath = 1;
    int32_t m_ActiveColorSpace = 0;      // 0 gamma, 1 linear
    bool m_MTRendering = true;
    bool m_MobileMTRendering = false;
    bool m_UseDX11 = false;
    int32_t iosShowActivityIndicatorOnLoading = -1;
    int32_t androidShowActivityIndicatorOnLoading = -1;
    int32_t displayResolutionDialog = 1;
    bool allowedAutorotateToPortrait = true;
    bool allowedAutorotateToPortraitUpsideDown = true;
    bool allowedAutorotateToLandscapeRight = true;
    bool allowedAutorotateToLandscapeLeft = true;
    bool useOSAutorotation = true;
    bool use32BitDisplayBuffer = true;
    bool use24BitDepthBuffer = true;
    bool defaultIsFullScreen = true;
    bool defaultIsNativeResolution = true;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    bool overrideIPodMusic = false;       // "Override IPod Music"
    bool prepareIOSForRecording = false;  // "Prepare IOS For Recording"
    bool enableHWStatistics = true;
    bool usePlayerLog = true;
    bool stripPhysics = false;
    bool forceSingleInstance = false;
    bool resizableWindow = false;
    bool gpuSkinning = false;
    bool xboxPIXTextureCapture = false;
    bool xboxEnableAvatar = false;
    bool xboxEnableKinect = false;
    bool xboxEnableKinectAutoTracking = false;
    bool xboxEnableFitness = false;
    int32_t macFullscreenMode = 2;
    uint32_t xboxSpeechDB = 0;
    bool xboxEnableHeadOrientation = false;
    bool xboxEnableGuest = false;
    int32_t wiiHio2Usage = -1;
    int32_t wiiLoadingScreenRectPlacement = 0;
    ColorRGBAf wiiLoadingScreenBackground{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t wiiLoadingScreenPeriod = 1000;  // milliseconds
    std::string wiiLoadingScreenFileName;
    Rectf wiiLoadingScreenRect;
    AspectRatios m_SupportedAspectRatios;
    std::string iPhoneBundleIdentifier = "com.Company.ProductName";
    bool metroEnableIndependentInputSource = false;
    bool metroEnableLowLatencyPresentationAPI = false;

    // --- Run-time fields (not serialized; nothing in this player sets them) ---
    std::string absoluteURL;
    std::string srcValue;
};

/// The manager in table slot 0; null before the settings are loaded.
PlayerSettings* GetPlayerSettings();

/// The class binding of PlayerSettings, for RegisterAllClasses.
const ClassBinding& GetPlayerSettingsClassBinding();
