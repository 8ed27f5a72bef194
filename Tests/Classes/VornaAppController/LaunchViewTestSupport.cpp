/*
 * Gives a test its own application folder and returns the launch code's process-wide state to a
 * known start. The constructor clears that state and then swaps in a provider for the scratch
 * folder; the destructor clears it again and puts the previous provider back. Because each bundle
 * restores the provider it found, nested bundles must end in reverse order of their creation.
 */
#include "Tests/Classes/VornaAppController/LaunchViewTestSupport.h"

#include "Classes/VornaAppController/ActivityIndicator.h"
#include "Classes/VornaAppController/BundleInfo.h"
#include "Classes/VornaAppController/ShellView.h"
#include "Classes/VornaAppController/SplashScreen.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Platform/SystemInfo.h"

ScratchBundle::ScratchBundle() : m_Provider(m_Folder.Path())
{
    ResetLaunchState();
    m_Previous = SetApplicationFolderProvider(&m_Provider);
    ResetSystemInfoCachesForTests();
}

ScratchBundle::~ScratchBundle()
{
    ResetLaunchState();
    // The provider is a member of this object, so it has to be unregistered before the members are
    // destroyed.
    SetApplicationFolderProvider(m_Previous);
    ResetSystemInfoCachesForTests();
}

void ScratchBundle::WriteInfo(std::string_view json)
{
    m_Folder.WriteFile("Info.json", json);
    ResetMainBundleInfo();
}

std::string ScratchBundle::WriteFile(std::string_view name, std::string_view contents)
{
    return m_Folder.WriteFile(name, contents);
}

void ScratchBundle::ResetLaunchState()
{
    VornaHideActivityIndicator();
    VornaHideSplashScreen();
    SetSplashOrientationFlags({});
    InstallViewControllerHooks(nullptr);
    SetViewAnimationsEnabled(true);
    ResetMainBundleInfo();
    ResetHostConfiguration();
    HostResetScreens();
}

void SetHostDevice(bool pad, float widthPoints, float heightPoints, float scale, const char* systemVersion)
{
    // Starts from the defaults, so nothing from an earlier call carries over.
    HostConfiguration configuration = MakeDefaultHostConfiguration();
    configuration.deviceIdiom = pad ? HostDeviceIdiom::Pad : HostDeviceIdiom::Phone;
    configuration.systemVersion = systemVersion;
    SetHostConfiguration(configuration);
    HostSetMainScreen(widthPoints, heightPoints, scale);
}
