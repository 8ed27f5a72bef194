using VornaEngine;

/// The advertising packages' identifiers. The defaults live in the
/// generated half of this class; a level may override them.
public partial class AdvertisingSettings : MonoBehaviour
{
}

/// The advertising package: an application key, and preloaded interstitials.
public static class AdvertPackage
{
    public static void SetApplicationKey(string key) {}
    public static void Initialize() {}
    public static bool HasPreloadedInterstitial() { return false; }
    public static void ShowInterstitial() {}
}

/// The interstitial package; a null location is the package's default one.
/// Off the device it has nothing cached, and caching and showing do nothing.
public static class InterstitialPackage
{
    public static void Initialize(string applicationId, string signature, bool enabled) {}
    public static bool HasCachedInterstitial(string location) { return false; }
    public static void CacheInterstitial(string location) {}
    public static void ShowInterstitial(string location) {}
}

/// The video-advertising package.
public static class VideoAdvertPackage
{
    public static bool IsReady() { return false; }
    public static bool CanShow() { return false; }
    public static void PlayVideo(string zoneId) {}
}
