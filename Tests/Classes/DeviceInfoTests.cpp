/*
 * Checks what the shell reports about its device: model, generation, screen density, system texts,
 * render target size and the identifier kept on disk. The answers are cached for the process, so a
 * test changes the host configuration first and then resets the caches, which acts as a restart.
 * StartOn does this for a machine text and UseInstallation for a folder. The configuration,
 * screens, caches and installed hooks are global, so the fixture restores them around each test.
 * The last test asks the same questions through the engine's own functions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Classes/Vorna/DeviceIdentifier.h"
#include "Classes/Vorna/DeviceInfo.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ShellDeviceQueries.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace
{
class DeviceInfo : public testing::Test
{
protected:
    // Restoring before the test as well as after it keeps out state left by tests that do not use
    // this fixture.
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    static void Restore()
    {
        RemoveHostFolderProvider();
        ResetHostConfiguration();
        HostResetScreens();
        ResetDeviceInfoCachesForTests();
        ResetSystemInfoCachesForTests();
        SetTargetSurfaceSources(nullptr);
        SetShellDeviceQueries(nullptr);
    }

    /// A fresh process on a device with this machine text.
    static void StartOn(const std::string& machine, float scale = 1.0f)
    {
        // Works on a copy of the current configuration, so that settings made earlier in the test,
        // such as the folder root, survive.
        HostConfiguration host = GetHostConfiguration();
        host.deviceModel = machine;
        SetHostConfiguration(host);
        HostSetMainScreen(320.0f, 480.0f, scale);
        // The reset comes last. Without it, a second StartOn in the same test would still get the
        // answers of the first machine.
        ResetDeviceInfoCachesForTests();
    }
};

TEST_F(DeviceInfo, GenerationAndDensityTable)
{
    struct Case
    {
        const char* machine;
        int generation;
        float dpiAtScale1;
    };
    // The number after the comma can split a family: iPhone5,2 gives 13 and iPhone5,3 gives 17,
    // while a missing number gives 13. An unlisted machine of a known family gets 10001 for
    // iPhone, 10002 for iPad and 10003 for iPod; other texts, including a lower-case one, get 0.
    // For iPad2,10 the decimal 10 is above 4 and gives 15, whereas compared as text "10" would
    // sort before "5".
    const Case kCases[] = {
        {"iPhone2,1", 3, 160},     {"iPhone2,2", 10001, 160},  // only that exact machine is generation 3
        {"iPhone3,3", 8, 160},     {"iPhone4,1", 11, 160},      {"iPhone6,2", 18, 160},
        {"iPhone5,2", 13, 160},    {"iPhone5,3", 17, 160},      {"iPhone5,", 13, 160},
        {"iPhone7,2", 10001, 160}, {"iPod1,1", 4, 160},         {"iPod2,1", 5, 160},
        {"iPod3,1", 6, 160},       {"iPod4,1", 9, 160},         {"iPod4,2", 10003, 160},
        {"iPod5,1", 14, 160},      {"iPod7,1", 10003, 160},     {"iPad1,1", 7, 130},
        {"iPad1,2", 10002, 130},   {"iPad2,4", 10, 130},        {"iPad2,5", 15, 163},
        {"iPad2,10", 15, 163},  // the number is read as a decimal, not compared as text
        {"iPad3,3", 12, 130},      {"iPad3,4", 16, 130},        {"iPad4,3", 19, 130},
        {"iPad4,4", 20, 130},      {"iPad5,1", 10002, 130},     {"AppleTV2,1", 0, 160},
        {"iphone5,1", 0, 160},     {"x86_64", 0, 160},          {"", 0, 160},
    };
    for (const Case& c : kCases)
    {
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(std::string(c.machine) + " at scale " + std::to_string(scale));
            StartOn(c.machine, scale);
            EXPECT_EQ(VornaGetDeviceGeneration(), c.generation);
            // The density is the table value times the screen scale, so iPad2,5 gives 163 at scale
            // 1 and 326 at scale 2.
            EXPECT_FLOAT_EQ(VornaGetScreenDPI(), c.dpiAtScale1 * scale);
        }
    }
}

TEST_F(DeviceInfo, ARetinaPhoneReports320Dpi)
{
    StartOn("iPhone4,1", 2.0f);
    EXPECT_FLOAT_EQ(VornaGetScreenDPI(), 320.0f);
}

TEST_F(DeviceInfo, ValuesAreComputedOnceForTheProcess)
{
    StartOn("iPad2,5", 2.0f);
    EXPECT_STREQ(VornaGetDeviceModel(), "iPad2,5");
    EXPECT_EQ(VornaGetDeviceGeneration(), 15);
    EXPECT_FLOAT_EQ(VornaGetScreenDPI(), 326.0f);
    EXPECT_STREQ(VornaGetSystemVersion(), "7.0");

    // The host changes here without a cache reset, so the old answers must remain. Computed
    // afresh, they would be generation 17 and 160 dpi.
    HostConfiguration host = GetHostConfiguration();
    host.deviceModel = "iPhone5,3";
    host.systemVersion = "8.1";
    SetHostConfiguration(host);
    HostSetMainScreen(320.0f, 480.0f, 1.0f);
    EXPECT_STREQ(VornaGetDeviceModel(), "iPad2,5");
    EXPECT_EQ(VornaGetDeviceGeneration(), 15);
    EXPECT_FLOAT_EQ(VornaGetScreenDPI(), 326.0f);
    EXPECT_STREQ(VornaGetSystemVersion(), "7.0");
}

TEST_F(DeviceInfo, SystemTextsComeFromTheDevice)
{
    EXPECT_STREQ(VornaGetSystemName(), "Linux");
    EXPECT_STREQ(VornaGetSystemVersion(), "7.0");
    // A name the query does not know gives null, as a null name does.
    EXPECT_EQ(VornaQueryDeviceString("model"), nullptr);
    EXPECT_EQ(VornaQueryDeviceString(nullptr), nullptr);

    // Starts from a default configuration, not from a copy of the current one. The empty system
    // name in it must come back as null, not as an empty text.
    HostConfiguration host;
    host.systemName = "";
    host.systemVersion = "6.1.3";
    SetHostConfiguration(host);
    ResetDeviceInfoCachesForTests();
    EXPECT_EQ(VornaGetSystemName(), nullptr);
    EXPECT_STREQ(VornaGetSystemVersion(), "6.1.3");
}

TEST_F(DeviceInfo, TargetSurfaceSize)
{
    struct Case
    {
        const char* machine;  // generation 8, 7 or another
        int targetResolution;
        float screenWidth, screenHeight;
        int width, height;
    };
    // Resolution 3 scales the screen by 0.6 for generation 8, by 0.5 for generation 7 and by 0.75
    // for iPhone5,1; resolution 4 uses 0.8, 0.75 and 1. Resolutions 5, 6 and 7 give fixed sizes,
    // and 0 and 2 keep the screen's own. The fraction is cut after scaling: 641.9 x 0.6 is 385.14
    // and gives 385, while cutting first would give 641 x 0.6 = 384.6 and so 384.
    const Case kCases[] = {
        {"iPhone3,1", 3, 640, 960, 384, 576},     {"iPad1,1", 3, 768, 1024, 384, 512},
        {"iPhone5,1", 3, 640, 1136, 480, 852},    {"iPhone3,1", 4, 640, 960, 512, 768},
        {"iPad1,1", 4, 768, 1024, 576, 768},      {"iPhone5,1", 4, 640, 1136, 640, 1136},
        {"iPhone5,1", 5, 640, 1136, 320, 480},    {"iPhone3,1", 6, 320, 480, 640, 960},
        {"iPad1,1", 7, 2048, 1536, 768, 1024},    {"iPhone3,1", 0, 640, 960, 640, 960},
        {"iPhone3,1", 2, 640, 960, 640, 960},     {"iPhone3,1", 3, 641.9f, 961.9f, 385, 577},  // whole part only
        {"iPhone3,1", 0, -1, 0, 0, 0},  // no usable screen
    };
    // Static variables can be used in the lambdas below without a capture, and the loop changes
    // them before each query.
    static int s_Resolution;
    static float s_Width, s_Height;
    TargetSurfaceSources sources;
    sources.getTargetResolution = [] { return s_Resolution; };
    sources.getMainScreenSize = [](float& outWidth, float& outHeight) {
        outWidth = s_Width;
        outHeight = s_Height;
    };
    SetTargetSurfaceSources(&sources);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.machine) + " resolution " + std::to_string(c.targetResolution));
        StartOn(c.machine);
        s_Resolution = c.targetResolution;
        s_Width = c.screenWidth;
        s_Height = c.screenHeight;
        // Starting at -1 shows that the 0 x 0 expected for an unusable screen was really written.
        int width = -1;
        int height = -1;
        VornaGetTargetSurfaceSize(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// No sources are installed here, so the size comes from the host's screen: 320 x 480 points at
// scale 2 make 640 x 960 pixels.
TEST_F(DeviceInfo, TargetSurfaceSizeDefaultsToTheMainScreensPixels)
{
    StartOn("iPhone3,1", 2.0f);
    int width = 0;
    int height = 0;
    VornaGetTargetSurfaceSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 960);
}

/// The library folder of an installation below a scratch folder root.
std::string UseInstallation(const ScratchFolder& root)
{
    HostConfiguration host = GetHostConfiguration();
    host.folderRoot = root.Path();
    SetHostConfiguration(host);
    InstallHostFolderProvider();
    // Without the reset, an identifier cached from an earlier folder would be returned and this
    // one not consulted.
    ResetDeviceInfoCachesForTests();
    return root.Join("Library");
}

// Reads at most 256 bytes, enough for the 36 characters of an identifier. A file that cannot be
// opened gives the same empty text as an empty file.
std::string ReadText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[256];
        text.assign(buffer, std::fread(buffer, 1, sizeof(buffer), file));
        std::fclose(file);
    }
    return text;
}

TEST_F(DeviceInfo, UniqueIdentifierIsStableAcrossRestartsAndDiffersBetweenInstallations)
{
    ScratchFolder first;
    const std::string library = UseInstallation(first);
    const std::string identifier = VornaGetDeviceUniqueIdentifier();
    EXPECT_TRUE(IsUuidText(identifier)) << identifier;
    // Index 14 is the first character of the third group: 8 digits, a hyphen, 4 digits and a
    // hyphen come before it.
    EXPECT_EQ(identifier[14], '4');  // a random (version 4) UUID
    EXPECT_EQ(ReadText(library + "/" + kDeviceIdentifierFileName), identifier);
    // Written atomically: nothing but the identifier is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(library))
        ++entries;
    EXPECT_EQ(entries, 1);

    ResetDeviceInfoCachesForTests();  // a restart
    EXPECT_EQ(VornaGetDeviceUniqueIdentifier(), identifier);

    ScratchFolder second;
    UseInstallation(second);
    EXPECT_NE(VornaGetDeviceUniqueIdentifier(), identifier);
}

TEST_F(DeviceInfo, UniqueIdentifierIsTheVendorIdentifierWithoutAdvertising)
{
    ScratchFolder root;
    UseInstallation(root);
    // The copy is taken after UseInstallation, so it carries the folder root and the loop below
    // stays in the same installation.
    HostConfiguration host = GetHostConfiguration();
    for (const char* version : {"6.1", "7.0", "8.0"})
    {
        SCOPED_TRACE(version);
        host.systemVersion = version;
        SetHostConfiguration(host);
        ResetDeviceInfoCachesForTests();
        const std::string identifier = VornaGetDeviceUniqueIdentifier();
        EXPECT_EQ(ReadText(root.Join("Library/VornaDeviceIdentifier")), identifier);
    }
    EXPECT_EQ(VornaGetAdvertisingIdentifier(), nullptr);
    EXPECT_FALSE(VornaIsAdvertisingTrackingEnabled());
}

TEST_F(DeviceInfo, ACorruptIdentifierFileIsLoggedAndReplaced)
{
    struct Case
    {
        const char* name;
        std::string contents;
    };
    // Each text breaks one property of the form: the cut one has 35 characters instead of 36, and
    // the one with trailing bytes is valid up to its last two. The binary text is given its length
    // because its first byte is a zero, which would otherwise end the string at once.
    const Case kCases[] = {
        {"empty", ""},
        {"cut short", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"},
        {"not hex", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"hyphen moved", "E621E1F8C-36C-495A-93FC-0C247A3E6E5F"},
        {"trailing bytes", "E621E1F8-C36C-495A-93FC-0C247A3E6E5Fxx"},
        {"binary", std::string("\0\1\2\3", 4)},
        {"large", std::string(100000, 'A')},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder root;
        const std::string library = UseInstallation(root);
        fs::create_directories(library);
        const std::string path = root.WriteFile("Library/VornaDeviceIdentifier", c.contents);

        // The capture starts once the file is in place, so the count below covers the identifier
        // query alone.
        LogCapture log;
        const std::string identifier = VornaGetDeviceUniqueIdentifier();
        EXPECT_TRUE(IsUuidText(identifier));
        const std::string expected = FormatLogText(kDeviceIdentifierCorrupt, path.c_str());
        EXPECT_EQ(log.Count(expected), 1);
        EXPECT_EQ(ReadText(path), identifier);
    }
}

TEST_F(DeviceInfo, AStoredIdentifierIsReadBackAsItIs)
{
    ScratchFolder root;
    fs::create_directories(root.Join("Library"));
    UseInstallation(root);
    // Lower-case digits and a closing newline are accepted: the case is kept and the newline
    // dropped, unlike the trailing letters in the corrupt cases.
    root.WriteFile("Library/VornaDeviceIdentifier", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f\n");
    LogCapture log;
    EXPECT_STREQ(VornaGetDeviceUniqueIdentifier(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(DeviceInfo, AnIdentifierThatCannotBeStoredIsLoggedAndStillAnswers)
{
    ScratchFolder root;
    // A plain file with the folder's name keeps the folder from being created, so the identifier
    // has nowhere to go.
    root.WriteFile("Library", "a file where the folder should be");
    UseInstallation(root);
    LogCapture log;
    const std::string identifier = VornaGetDeviceUniqueIdentifier();
    EXPECT_TRUE(IsUuidText(identifier));
    const std::string path = root.Join("Library/VornaDeviceIdentifier");
    EXPECT_EQ(log.Count(FormatLogText(kDeviceIdentifierNotStored, path.c_str())), 1);
    // Kept for the process.
    EXPECT_EQ(VornaGetDeviceUniqueIdentifier(), identifier);
}

TEST_F(DeviceInfo, TheEngineAsksTheShellOnceInstalled)
{
    StartOn("iPhone5,3");
    ScratchFolder root;
    UseInstallation(root);
    // The host already has a model, but the engine answers with an empty text until the shell's
    // queries are installed.
    EXPECT_EQ(GetDeviceModel(), "");
    InstallShellDeviceQueries();
    EXPECT_EQ(GetDeviceModel(), "iPhone5,3");
    EXPECT_EQ(GetDeviceGeneration(), 17);
    EXPECT_EQ(GetOperatingSystemString(), "Linux 7.0");
    // The range includes its lower end and excludes its upper one: version 7.0 lies in 7.0 to 8.0
    // but not in 4.2 to 7.0.
    EXPECT_TRUE(IsSystemVersionInRange("7.0", "8.0"));
    EXPECT_FALSE(IsSystemVersionInRange("4.2", "7.0"));
    EXPECT_EQ(GetDeviceUniqueIdentifier(), VornaGetDeviceUniqueIdentifier());
}
}  // namespace
