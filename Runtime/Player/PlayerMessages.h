#pragma once
// The player library's user-visible texts (log lines and errors), exactly as
// the engine prints them. Tests compare against these byte for byte.
// Each part of the library keeps its texts in one block below.

// --- Quality and build settings ---
/// The player preference that holds the chosen quality level index.
inline constexpr const char kGraphicsQualityPreferenceKey[] = "VornaGraphicsQuality";
/// The file of level 0, which is the global settings file itself.
inline constexpr const char kFirstLevelFileName[] = "mainData";
/// The file of level i + 1.
inline constexpr const char kLevelFileNameFormat[] = "level%d";

// --- Player settings ---
/// GetAutorotationAllowed with an index outside 0 to 3.
inline constexpr const char kOrientationOutOfRange[] = "orientation out of range";

// --- Time manager ---
/// SetTimeScale with a scale outside 0 to 100.
inline constexpr const char kTimeScaleOutOfRange[] = "Time.timeScale is out of range. Needs to be between 0 and 100.";

// --- Built-in resources ---
/// The built-in resource file, as engine code names it (start-up remaps it
/// onto the data folder).
inline constexpr const char kBuiltinResourcesFileName[] = "Library/vorna default resources";
/// A row whose object cannot be loaded: prefix + name + suffix.
inline constexpr const char kBuiltinResourceNotLoadedPrefix[] = "The resource ";
inline constexpr const char kBuiltinResourceNotLoadedSuffix[] = " could not be loaded from the resource file!";

// --- Level loading ---
/// A level in neither the build settings nor a loaded asset bundle: the
/// name and the index asked for (-1 when asked by name).
inline constexpr const char kLevelNotInBuildSettings[] =
    "Level '%s' (%d) couldn't be loaded because it has not been added to the build settings.\n"
    "To add a level to the build settings use the menu File->Build Settings...";
/// Console line after a scene was unloaded, in milliseconds.
inline constexpr const char kUnloadTimeFormat[] = "UnloadTime: %f ms\n";
/// An additive level whose lightmaps mode differs: current, loaded, current.
inline constexpr const char kLightmapsModeMismatch[] =
    "The loaded level has a different lightmaps mode than the current one. Current: %s. Loaded: %s. Will use: %s.";
/// The names of the lightmaps modes 0 to 3 in that warning.
inline constexpr const char* const kLightmapsModeNames[] = {"Single Lightmaps", "Dual Lightmaps",
                                                           "Directional Lightmaps", "RNM"};
/// The scene file of a level that came with an asset bundle, by level name.
inline constexpr const char kBundleLevelFileNameFormat[] = "BuildPlayer-%s";
/// Its shared assets, by level name.
inline constexpr const char kBundleLevelSharedAssetsFormat[] = "BuildPlayer-%s.sharedAssets";
/// The shared assets of level i.
inline constexpr const char kLevelSharedAssetsFormat[] = "sharedassets%d.assets";

// --- Asset cache folder ---
/// The caching root, in the application's library folder.
inline constexpr const char kCachingRootFolderName[] = "VornaCache";
/// The cache folder every download shares.
inline constexpr const char kSharedCacheFolderName[] = "Shared";
/// The folder of scratch folders for downloads in progress.
inline constexpr const char kCacheTempFolderName[] = "Temp";
/// The information file of a cache folder and of each entry.
inline constexpr const char kCacheInfoFileName[] = "__info";
/// The file a download keeps open (and locked) while it writes.
inline constexpr const char kCacheLockFileName[] = "__lock";
/// The cache information file: expiration, format version, oldest entry time.
inline constexpr const char kCacheInfoFileFormat[] = "%llu\n%d\n%llu\n";
/// Appended to an entry name's text for a version other than 0.
inline constexpr const char kCacheEntryVersionFormat[] = "@%d";

// --- Engine start-up and shutdown ---
// Every start-up text, the shell's failure lines included, byte for byte.
/// The global settings file, which also holds the first level.
inline constexpr const char kMainDataFileName[] = "mainData";
/// The first level's shared assets.
inline constexpr const char kFirstSharedAssetsFileName[] = "sharedassets0.assets";
inline constexpr const char kNoMainDataFound[] = "No mainData file was found, quitting player!\n";
inline constexpr const char kInitEngineNoGraphicsSettingsFailed[] = "PlayerInitEngineNoGraphics settings: %s\n";
inline constexpr const char kInitEngineGraphicsFailed[] = "PlayerInitEngineGraphics: %s\n";
inline constexpr const char kInitializeEngineVersion[] = "Initialize engine version: %s\n";
/// The built-in resource files' path names, and where they are found.
inline constexpr const char kDefaultResourcesPathName[] = "library/vorna default resources";
inline constexpr const char kDefaultResourcesFileName[] = "vorna default resources";
inline constexpr const char kBuiltinExtraResourcesPathName[] = "Resources/vorna_builtin_extra";
/// The shell's start-up failure lines: the format and its four messages.
inline constexpr const char kStartupFailureFormat[] = "   %s\n";
inline constexpr const char kMonoInitializationFailed[] = "mono intialization failed";
inline constexpr const char kEngineInitializationFailed[] = "engine intialization failed";
inline constexpr const char kGfxDeviceInitializationFailed[] = "gfx device intialization failed";
inline constexpr const char kGfxInitializationFailed[] = "gfx intialization failed";

// --- Player loop ---
/// PlayerLoop called from inside a frame (an error).
inline constexpr const char kPlayerLoopCalledRecursively[] = "PlayerLoop called recursively!";
/// A frame skipped because the device is lost and does not recover.
inline constexpr const char kSkippedFrameDeviceLost[] =
    "Skipped frame because GfxDevice is in invalid state (device lost)";
/// A frame whose rendering was skipped for the same reason.
inline constexpr const char kSkippedRenderingFrameDeviceLost[] =
    "Skipped rendering frame because GfxDevice is in invalid state (device lost)";

// --- Screenshots ---
/// The frame could not be read back (or the image could not be held).
inline constexpr const char kScreenshotCaptureFailed[] = "Failed to capture screen shot";
/// The writer thread could not encode or write the file.
inline constexpr const char kScreenshotStoreFailed[] = "Failed to store screen shot";
/// A name that would leave the documents folder; %s is the name as given.
inline constexpr const char kScreenshotNameRefusedFormat[] =
    "Screen shot name \"%s\" does not name a file inside the documents folder; no screen shot is taken";

// --- User authorization ---
/// A request while another one waits for its answer.
inline constexpr const char kUserAuthorizationAlreadyPending[] = "A RequestUserAuthorization is already pending.";
/// The script class of the dialog that asks the user.
inline constexpr const char kUserAuthorizationDialogClassName[] = "UserAuthorizationDialog";
