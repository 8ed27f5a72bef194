using VornaEngine;

/// The advertising packages' identifiers. The defaults live in the
/// generated half of this class; a level may override them.
public partial class AdvertisingSettings : MonoBehaviour
{
}

/// What answers for the three advertising packages. The packages have no
/// platform side on Linux: with no device installed they answer as a device
/// without network (no video ready, nothing preloaded or cached, calls do
/// nothing); tests install a scripted one.
public interface IAdvertDevice
{
    void SetApplicationKey(string key);
    void Initialize();
    bool HasPreloadedInterstitial();
    void ShowInterstitial();
    void InitializeInterstitials(string applicationId, string signature, bool enabled);
    bool HasCachedInterstitial(string location);
    void CacheInterstitial(string location);
    void ShowInterstitialAt(string location);
    bool IsVideoReady();
    bool CanShowVideo();
    void PlayVideo(string zoneId);
}

/// The seam the packages forward to; null in the player.
public static class AdvertDevice
{
    public static IAdvertDevice current;
}

/// The advertising package: an application key, and preloaded interstitials.
public static class AdvertPackage
{
    public static void SetApplicationKey(string key)
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.SetApplicationKey(key);
    }

    public static void Initialize()
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.Initialize();
    }

    public static bool HasPreloadedInterstitial()
    {
        return AdvertDevice.current != null && AdvertDevice.current.HasPreloadedInterstitial();
    }

    public static void ShowInterstitial()
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.ShowInterstitial();
    }
}

/// The interstitial package; a null location is the package's default one.
/// Off the device it has nothing cached, and caching and showing do nothing.
public static class InterstitialPackage
{
    public static void Initialize(string applicationId, string signature, bool enabled)
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.InitializeInterstitials(applicationId, signature, enabled);
    }

    public static bool HasCachedInterstitial(string location)
    {
        return AdvertDevice.current != null && AdvertDevice.current.HasCachedInterstitial(location);
    }

    public static void CacheInterstitial(string location)
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.CacheInterstitial(location);
    }

    public static void ShowInterstitial(string location)
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.ShowInterstitialAt(location);
    }
}

/// The video-advertising package.
public static class VideoAdvertPackage
{
    public static bool IsReady()
    {
        return AdvertDevice.current != null && AdvertDevice.current.IsVideoReady();
    }

    public static bool CanShow()
    {
        return AdvertDevice.current != null && AdvertDevice.current.CanShowVideo();
    }

    public static void PlayVideo(string zoneId)
    {
        if (AdvertDevice.current != null)
            AdvertDevice.current.PlayVideo(zoneId);
    }
}
