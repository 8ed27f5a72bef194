#pragma once
// The texts the shell's engine-side entry points print, byte for byte.

/// The screen manager refuses a size other than the native one on a device
/// that cannot render into textures whose sides are not powers of two.
inline constexpr const char kNPOTResolutionRefused[] = "NPOT RTs are not supported: ignoring SetResolution\n";
/// VornaRequestRenderingResolution (width, height).
inline constexpr const char kRequestingResolutionFormat[] = "Requesting Resolution: %ux%u\n";

/// A GL call raised an error: the code, the source file's name and the line.
inline constexpr const char kOpenGLESErrorFormat[] = "OpenGLES error 0x%04X in %s:%i\n";

// --- Bundle settings, launch views and view controllers ---
/// The bundle's settings file could not be read (its path, the reason).
inline constexpr const char kBundleInfoUnreadableFormat[] = "Bundle settings '%s' could not be read: %s";
/// The bundle's settings file is not a JSON object the shell can use (its
/// path, the reason).
inline constexpr const char kBundleInfoMalformedFormat[] = "Bundle settings '%s' are malformed: %s";
inline constexpr const char kSupportedInterfaceOrientationsKey[] = "UISupportedInterfaceOrientations";
inline constexpr const char kStatusBarHiddenKey[] = "UIStatusBarHidden";
inline constexpr const char kStatusBarStyleKey[] = "UIStatusBarStyle";
inline constexpr const char kStatusBarStyleBlackOpaque[] = "UIStatusBarStyleBlackOpaque";
inline constexpr const char kStatusBarStyleBlackTranslucent[] = "UIStatusBarStyleBlackTranslucent";
inline constexpr const char kInterfaceOrientationPortraitName[] = "UIInterfaceOrientationPortrait";
inline constexpr const char kInterfaceOrientationPortraitUpsideDownName[] = "UIInterfaceOrientationPortraitUpsideDown";
inline constexpr const char kInterfaceOrientationLandscapeRightName[] = "UIInterfaceOrientationLandscapeRight";
inline constexpr const char kInterfaceOrientationLandscapeLeftName[] = "UIInterfaceOrientationLandscapeLeft";
/// The launch image: the format filled with the orientation suffix and the
/// scale suffix, of type "png".
inline constexpr const char kSplashImageFormat[] = "Default%s%s";
inline constexpr const char kSplashImageType[] = "png";
inline constexpr const char kSplashSuffixPortrait[] = "-Portrait";
inline constexpr const char kSplashSuffixLandscape[] = "-Landscape";
inline constexpr const char kSplashSuffixTallPhone[] = "-568h";
inline constexpr const char kSplashSuffixRetina[] = "@2x";
/// Posted by the main window's controller around a rotation, with the
/// controller as object.
inline constexpr const char kViewWillRotateNotification[] = "kVornaViewWillRotate";
inline constexpr const char kViewDidRotateNotification[] = "kVornaViewDidRotate";

// --- On-screen keyboard ---
/// A second keyboard delegate is refused.
inline constexpr const char kKeyboardSecondInstance[] = "You can have only one instance of KeyboardDelegate";
/// Initialize after the delegate exists (Instance made one first) is refused.
inline constexpr const char kKeyboardInitializeAfterCreate[] = "[KeyboardDelegate Initialize] called after creating keyboard";
/// The keyboard's frame changes arrive under this name, looked up at run time.
inline constexpr const char kKeyboardDidChangeFrameNotificationName[] = "UIKeyboardDidChangeFrameNotification";

// --- Video player, ads, full-screen movies, web view and opening URLs ---
/// The video player's failures: the category, then the text.
inline constexpr const char kVideoPlayerErrorFormat[] = "[%s]Error: %s\n";
inline constexpr const char kVideoPrepareAssetCategory[] = "prepareAsset";
inline constexpr const char kVideoPrepareReaderCategory[] = "prepareReader";
inline constexpr const char kVideoItemCannotBePlayed[] = "Item cannot be played";
inline constexpr const char kVideoNonFileURL[] = "non-file url. no video to texture.";
inline constexpr const char kVideoCannotAddOutput[] = "canAddOutput returned false";
/// The asset properties loaded before a movie plays.
inline constexpr const char kVideoAssetTracksKey[] = "tracks";
inline constexpr const char kVideoAssetPlayableKey[] = "playable";
/// A banner or interstitial that failed to load (the error's description).
inline constexpr const char kADBannerErrorFormat[] = "ADBannerView error: %s\n";
inline constexpr const char kADInterstitialErrorFormat[] = "ADInterstitialAd error: %s\n";
/// A movie the platform cannot open (its URL); the player resumes.
inline constexpr const char kMovieCannotBePlayedFormat[] = "Movie '%s' cannot be played on this device";
/// The web view's page when a load fails (the escaped error description).
inline constexpr const char kWebViewErrorPageFormat[] =
    "<html><center><font size=+5 color='red'>An error occurred:<br>%s</font></center></html>";
inline constexpr const char kWebViewCloseTitle[] = "Close";
/// Why every page fails to load on this host.
inline constexpr const char kWebViewNoPageRenderer[] = "Web pages cannot be shown on this device.";
/// OpenURLExternally's refusals and failures.
inline constexpr const char kOpenURLMalformed[] =
    "OpenURL: not opened, the text is not a URL (a scheme, then ':', and no control characters)";
/// The scheme, lower-cased.
inline constexpr const char kOpenURLSchemeRefusedFormat[] =
    "OpenURL: not opened, URLs of the scheme '%s' are refused; only http, https and mailto are opened";
/// The system's error text.
inline constexpr const char kOpenURLSpawnFailedFormat[] = "OpenURL: xdg-open could not be started (%s)";

// --- HTTP connections ---
/// The configured connection-delegate class or request provider is unknown.
inline constexpr const char kWWWMustSubclassDelegate[] = "You MUST subclass VornaWWWConnectionDelegate";
inline constexpr const char kWWWMustImplementProvider[] = "You MUST implement VornaWWWRequestProvider protocol";
inline constexpr const char kWWWConnectionDelegateClassName[] = "VornaWWWConnectionDelegate";
inline constexpr const char kWWWSelfSignedCertDelegateClassName[] = "VornaWWWConnectionSelfSignedCertDelegate";
inline constexpr const char kWWWRequestDefaultProviderClassName[] = "VornaWWWRequestDefaultProvider";
inline constexpr const char kWWWMethodGet[] = "GET";
inline constexpr const char kWWWMethodPost[] = "POST";
/// A POST states its body's length with this header, formatted so.
inline constexpr const char kWWWContentLengthHeader[] = "Content-Length";
inline constexpr const char kWWWContentLengthFormat[] = "%d";
/// One line of the response-header text per header (name, value).
inline constexpr const char kWWWResponseHeaderLineFormat[] = "%s: %s\n";
