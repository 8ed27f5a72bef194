/*
 * Describes, repairs and publishes the project-wide player options. One Transfer template spells
 * out the stored layout, and the four virtual overrides run it for writing, reading, reference
 * remapping and type-tree building, so these passes share one field order. CheckConsistency then
 * brings enumerated values into range, and FinishLoad hands the default cursor to the global
 * cursor record. When the settings load before a graphics device exists, the class binding's
 * post-initialisation makes that hand-over later. Other code reaches the settings through the
 * manager table.
 */
#include "Runtime/Player/PlayerSettings.h"

#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/GlobalCursorRecord.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// The hotspot is stored with this mark in its type-tree node (and so in
// its "x" and "y").
constexpr uint32_t kCursorHotspotMetaFlags = 0x200000;

/// "defaultCursor" as a reference to class 28. Texture2D is declared here
/// only, so the view names the class for the type tree itself.
struct CursorTextureReference
{
    // Borrowed from the settings object being transferred, so the view must not outlive that
    // Transfer call. Null reads as instance id 0, and writing through it does nothing.
    PPtr<Texture2D>* reference = nullptr;
};
}  // namespace

// Makes the view behave as an object reference: ids are read and written through its pointer, so a
// read lands directly in the settings object with no copying back. The specialisation has to stand
// before its first use in PlayerSettings::Transfer.
template <>
struct SerializeTraits<CursorTextureReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Texture2D>"; }
    static int32_t GetInstanceId(const CursorTextureReference& view)
    {
        return view.reference ? view.reference->GetInstanceId() : 0;
    }
    static void SetInstanceId(CursorTextureReference& view, int32_t id)
    {
        if (view.reference)
            view.reference->SetInstanceId(id);
    }
    // The address of the real field, not of the view, which is a local variable of Transfer.
    static const void* FieldAddress(const CursorTextureReference& view) { return view.reference; }
};

namespace
{
// Data that still carries the first name fills the field now stored under the second. The second
// name must therefore match the string that Transfer uses.
void RegisterPlayerSettingsRenamings()
{
    RegisterFieldRenaming(PlayerSettings::kClassName, "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterFieldRenaming(PlayerSettings::kClassName, "defaultWebScreenHeight", "defaultScreenHeightWeb");
}

// Covers settings that were read before the device existed, when FinishLoad had to skip the
// cursor. If no settings are loaded it does nothing.
void ApplyDefaultCursorOfLoadedSettings()
{
    if (const PlayerSettings* settings = GetPlayerSettings())
        settings->ApplyDefaultCursor();
}

// Empty because the class keeps no static state here; it only fills the cleanup place in the
// binding.
void CleanupPlayerSettingsClass()
{
}

// A constant with static storage, so the reference that GetPlayerSettingsClassBinding returns
// stays valid for the whole run.
constexpr ClassBinding kPlayerSettingsBinding =
    BindClass<PlayerSettings>(&RegisterPlayerSettingsRenamings, &ApplyDefaultCursorOfLoadedSettings,
                              &CleanupPlayerSettingsClass);

// Older data stored the device's resolution choices under other numbers.
int32_t ConvertTargetResolution(int32_t value)
{
    // Neither result is itself converted again: 1 becomes 6 and stays 6, 2 becomes 0 and stays 0.
    // This has to hold because Transfer converts on every pass, not only when reading.
    switch (value)
    {
    case 1:
        return 6;
    case 2:
        return 0;
    default:
        return value;
    }
}

// Needs low <= high. With the range 0 to 2, -1 gives 0 and 7 gives 2.
int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}
}  // namespace

// The strings are the stored names, colons included. Five one-byte flags are padded by the final
// Align, which makes the 8 bytes that kMinSerializedBytes states.
template <class TransferFunction>
void AspectRatios::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(aspect4by3, "4:3");
    transfer.Transfer(aspect5by4, "5:4");
    transfer.Transfer(aspect16by10, "16:10");
    transfer.Transfer(aspect16by9, "16:9");
    transfer.Transfer(others, "Others");
    transfer.Align();
}

// The sequence of calls is the stored layout. Moving, adding or dropping a field or an Align
// shifts whatever follows it for data that is read by position, and changes the type tree as well.
template <class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    transfer.SetVersion(kTypeTreeVersion);
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    // A single flag would leave the integer after it off its boundary; the later Align calls after
    // runs of flags serve the same purpose.
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(targetGlesGraphics, "targetGlesGraphics");
    transfer.Transfer(targetResolution, "targetResolution");
    // Follows the field's transfer directly, so a value just read is in the current numbering
    // before other code sees it.
    targetResolution = ConvertTargetResolution(targetResolution);
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    // A short-lived view over defaultCursor; the next call reads or writes the field through it.
    CursorTextureReference cursor{&defaultCursor};
    transfer.Transfer(cursor, "defaultCursor");
    transfer.Transfer(cursorHotspot, "cursorHotspot", kCursorHotspotMetaFlags);
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_MobileRenderingPath, "m_MobileRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    transfer.Transfer(m_MobileMTRendering, "m_MobileMTRendering");
    transfer.Transfer(m_UseDX11, "m_UseDX11");
    transfer.Align();
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(use24BitDepthBuffer, "use24BitDepthBuffer");
    transfer.Align();
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    // The stored names of this field and the next contain spaces and differ from the members. The
    // members can be renamed freely, the strings cannot.
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(enableHWStatistics, "enableHWStatistics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(stripPhysics, "stripPhysics");
    transfer.Transfer(forceSingleInstance, "forceSingleInstance");
    transfer.Transfer(resizableWindow, "resizableWindow");
    transfer.Transfer(gpuSkinning, "gpuSkinning");
    transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
    transfer.Align();
    transfer.Transfer(macFullscreenMode, "macFullscreenMode");
    transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(wiiHio2Usage, "wiiHio2Usage");
    transfer.Transfer(wiiLoadingScreenRectPlacement, "wiiLoadingScreenRectPlacement");
    transfer.Transfer(wiiLoadingScreenBackground, "wiiLoadingScreenBackground");
    transfer.Transfer(wiiLoadingScreenPeriod, "wiiLoadingScreenPeriod");
    transfer.Transfer(wiiLoadingScreenFileName, "wiiLoadingScreenFileName");
    // The file name before this has any length, so its end must be padded before the rectangle.
    transfer.Align();
    transfer.Transfer(wiiLoadingScreenRect, "wiiLoadingScreenRect");
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Transfer(iPhoneBundleIdentifier, "iPhoneBundleIdentifier");
    transfer.Align();
    transfer.Transfer(metroEnableIndependentInputSource, "metroEnableIndependentInputSource");
    transfer.Transfer(metroEnableLowLatencyPresentationAPI, "metroEnableLowLatencyPresentationAPI");
    transfer.Align();
}

// The template bodies exist only in this file, so the transfer types used elsewhere have to be
// instantiated here.
VORNA_INSTANTIATE_TRANSFER(AspectRatios);
VORNA_INSTANTIATE_TRANSFER(PlayerSettings);

// A virtual function cannot be a template, so each kind of transfer gets its own override that
// forwards to the shared one.
void PlayerSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void PlayerSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void PlayerSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void PlayerSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// Out-of-range values move to the nearest limit and loading goes on: a stored rendering path of 7
// becomes 2, a colour space of -1 becomes 0.
void PlayerSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    m_RenderingPath = Clamp(m_RenderingPath, 0, 2);
    m_ActiveColorSpace = Clamp(m_ActiveColorSpace, 0, 1);
}

// The base class finishes first. Modes other than the two tested leave the cursor record alone.
void PlayerSettings::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    // Without a device no cursor can be shown; the class's post-initialisation
    // applies it later from the loaded settings.
    if ((mode == kFinishLoadLoaded || mode == 2) && HasGraphicsDevice())
        ApplyDefaultCursor();
}

// Texture2D is only declared here, so the object is handled as a plain Object and its class is
// checked by id instead of by a cast.
void PlayerSettings::ApplyDefaultCursor() const
{
    Object* texture = ResolveInstanceId(defaultCursor.GetInstanceId());
    // A damaged file may name an object of another class.
    if (texture && !IsDerivedFrom(texture->GetClassId(), kTexture2DClassId))
        texture = nullptr;
    SetGlobalComponentRecord(texture, cursorHotspot.x, cursorHotspot.y);
}

bool PlayerSettings::GetAutorotationAllowed(int index) const
{
    switch (index)
    {
    case 0:
        return allowedAutorotateToPortrait;
    case 1:
        return allowedAutorotateToPortraitUpsideDown;
    case 2:
        return allowedAutorotateToLandscapeRight;
    case 3:
        return allowedAutorotateToLandscapeLeft;
    default:
        LogError(kOrientationOutOfRange);
        return false;
    }
}

// Worked out on each call, so m_ActiveColorSpace keeps the project's choice: a stored 1 answers 1
// with sRGB textures and 0 without them.
int PlayerSettings::GetEffectiveColorSpace() const
{
    return HasSRGBTextureSupport() ? m_ActiveColorSpace : 0;
}

// Looks the slot up each time. Callers test for null and should not keep the pointer across
// shutdown, which deletes the object.
PlayerSettings* GetPlayerSettings()
{
    return GetManagerByIndexTyped<PlayerSettings>(kPlayerSettingsSlot);
}

const ClassBinding& GetPlayerSettingsClassBinding()
{
    return kPlayerSettingsBinding;
}
