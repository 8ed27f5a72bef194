/*
 * Checks the one-time hardware report from its parts up to the sent request. Table tests pin the
 * escaping, the driver removal, the flag bits, the hash and the endpoint rule; the fixture device
 * and a fixed salt then give a body that is compared with a stored file. The sending tests run
 * SendHardwareStatistics against process-wide state: the host configuration, the command line, the
 * done preference and the request factory. SetUp puts all four into a state in which a send goes
 * through, and TearDown resets them so that no test inherits another's.
 */
#include "Runtime/Platform/HardwareStatistics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/PlatformWWW.h"
#include "Runtime/Platform/ShellWWWConnections.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The device of Tests/Fixtures/HardwareStatistics/device.json.
HardwareStatisticsFacts FixtureDevice()
{
    HardwareStatisticsFacts facts;
    facts.os = "Linux 7.0";
    facts.cpu = "x86_64";
    facts.gfxName = "llvmpipe (LLVM 15.0.6, 256 bits)";
    facts.gfxVendor = "Mesa/X.org";
    facts.gfxVersion = "OpenGL ES 3.2 Mesa 22.3.6";
    facts.gfxDriver = "Mesa 22.3.6";
    facts.cpuCount = 8;
    facts.ramMB = 24041;
    facts.vramMB = 8192.75f;
    facts.screenWidth = 960;
    facts.screenHeight = 640;
    facts.uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    facts.model = "x86_64";
    // The space and the ampersand are deliberate: StatsURLEscape turns this into
    // com.vorna.Sky+%26+Sea, where a raw ampersand would start a new form field.
    facts.appId = "com.vorna.Sky & Sea";
    facts.engineVersion = "Vorna 1.0.0";
    facts.hasBuildSettings = true;
    facts.applicationVersion = "1.0";
    facts.depthTextures = true;
    facts.shadowSamplers = false;
    return facts;
}
// 28 characters, ten digits and the letters a to r, the same length that the default
// configuration's salt is checked for below.
constexpr char kFixtureSalt[] = "0123456789abcdefghijklmnopqr";

std::string ReadFixture(const char* name)
{
    // Binary mode keeps the bytes as stored, since the body is compared byte for byte. A file that
    // can't be opened gives an empty string, not an error.
    std::ifstream in(std::string(VORNA_HARDWARE_STATISTICS_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST(HardwareStatistics, TheBodyMatchesTheIndependentEncoderByteForByte)
{
    const std::string expected = ReadFixture("body.txt");
    // Stops here when the fixture is missing, so that the failure names the cause instead of
    // showing a long body against nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(BuildHardwareStatisticsBody(FixtureDevice(), kFixtureSalt), expected);
}

TEST(HardwareStatistics, EscapingTable)
{
    struct Case
    {
        // A std::string, because one case holds a zero byte that a plain C string would end at.
        std::string input;
        const char* escaped;
    };
    // Hex digits are lower case and a space becomes a plus, so a real plus must become %2b. A
    // percent sign is escaped too, so text that is already escaped is escaped again. The byte 0xe9
    // checks that values above 127 give two digits even where char is signed. Brackets, commas,
    // dollar signs and the like pass unchanged, which a stricter encoder would not allow.
    const Case cases[] = {
        {" ", "+"},
        {"&", "%26"},
        {"\xe9", "%e9"},
        {"@&;:<>=?\"'/\\!#%+", "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b"},
        {std::string("\x01\x1f\x7f", 3), "%01%1f%7f"},
        {std::string("a\0b", 3), "a%00b"},
        {"Az09-_.~$,()*[]{}|^`", "Az09-_.~$,()*[]{}|^`"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatsURLEscape(c.input), c.escaped) << c.input;
}

TEST(HardwareStatistics, DriverRemovalTable)
{
    struct Case
    {
        const char* version;
        const char* driver;
        const char* reported;
    };
    // The driver is cut together with the character before it: in the first case it starts at
    // position 14, and the 13 characters of "OpenGL ES 3.2" remain. At position 0 there is no
    // character before it, and at position 1 the cut would leave nothing, so both keep the whole
    // version. A driver that is empty or not found changes nothing either.
    const Case cases[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", "Mesa 22.3.6", "OpenGL ES 3.2"},
        {"OpenGL ES 2.0 APPLE-8.0.57", "APPLE-8.0.57", "OpenGL ES 2.0"},
        {"APPLE-8.0.57 OpenGL ES 2.0", "APPLE-8.0.57", "APPLE-8.0.57 OpenGL ES 2.0"},  // begins with it
        {"xAPPLE", "APPLE", "xAPPLE"},                                              // position 1
        {"OpenGL ES 2.0", "n/a", "OpenGL ES 2.0"},
        {"OpenGL ES 2.0", "", "OpenGL ES 2.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveDriverFromVersion(c.version, c.driver), c.reported) << c.version;
}

TEST(HardwareStatistics, FlagsTable)
{
    // The base 192 + 2048 = 2240 is present whatever the arguments are. The first argument adds 2,
    // giving 2242; the second adds bit 24 and the third bit 25.
    EXPECT_EQ(ComputeHardwareStatisticsFlags(true, false, false), 2u + 192u + 2048u);
    EXPECT_EQ(ComputeHardwareStatisticsFlags(false, false, false), 192u + 2048u);
    EXPECT_EQ(ComputeHardwareStatisticsFlags(false, true, false), 192u + 2048u + (1u << 24));
    EXPECT_EQ(ComputeHardwareStatisticsFlags(false, false, true), 192u + 2048u + (1u << 25));
}

TEST(HardwareStatistics, TheHashIsTheMD5OfTheFieldsWithNothingBetween)
{
    HardwareStatisticsFacts facts;
    // With the salt "a" in front, the joined text is "abc". A separator, or the os placed before
    // the uuid, would change the digest. The empty fields add no bytes, so their order is not
    // tested here.
    facts.uuid = "b";
    facts.os = "c";
    facts.cpu = "";
    facts.gfxName = "";
    facts.gfxVendor = "";
    facts.gfxVersion = "";
    // md5("abc"), RFC 1321.
    EXPECT_EQ(ComputeHardwareStatisticsHash("a", facts), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HardwareStatistics, EndpointTable)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://stats.example.com/HWStats.cgi", true},
        {"http://127.0.0.1:8080/HWStats.cgi", true},
        {"http://localhost/HWStats.cgi", true},
        {"http://[::1]:99/HWStats.cgi", true},
        {"http://stats.example.com/HWStats.cgi", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedStatisticsEndpoint(c.url), c.allowed) << c.url;
}

namespace
{
// A request that records nothing and completes never: the report's answer is
// never read.
class SilentRequest : public WWW
{
public:
    SilentRequest() : WWW(false, 0, 0) {}
    const uint8_t* GetData() override { return nullptr; }
    const uint8_t* GetPartialData() const override { return nullptr; }
    size_t GetSize() override { return 0; }
    size_t GetPartialSize() const override { return 0; }
    double GetETA() const override { return 0.0; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override {}
    float GetProgress() const override { return 0.0f; }
    float GetUploadProgress() const override { return 0.0f; }
    // No error together with IsDone() false makes the request look pending, neither failed nor
    // finished, for as long as it lives.
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return "http://127.0.0.1/"; }
    bool IsDownloadDone() const override { return false; }
    void FinishWebStream() override {}
    bool IsDone() const override { return false; }
};

struct SentRequest
{
    // Held by value, because the factory gets references and the tests read these after the send
    // has returned.
    std::string url;
    std::string body;
    StatisticsHeaders headers;
};

class HardwareStatisticsSending : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostConfiguration host = MakeDefaultHostConfiguration();
        // Loopback, so the endpoint rule accepts it without https.
        host.statisticsEndpoint = "http://127.0.0.1:9/HWStats.cgi";
        host.statisticsHashSalt = kFixtureSalt;
        SetHostConfiguration(host);
        // An empty value counts as not yet reported; "yes" would block the send.
        GetPreferencesStore().SetString(kStatsDonePreference, "");
        SetupCommandLine(0, nullptr);
        InstallStatisticsRequestFactory(
            [this](const std::string& url, const std::string& body, const StatisticsHeaders& headers) -> WWW* {
                m_Sent.push_back({url, body, headers});
                // The new request ends up in m_Slot and is given up through ReleaseWWWReference.
                return new SilentRequest();
            });
    }
    void TearDown() override
    {
        // The slot may already be null here, either because a test released it or because nothing
        // was sent.
        ReleaseWWWReference(m_Slot);
        // The installed factory captures this fixture, so it must be gone before the fixture is
        // destroyed.
        InstallStatisticsRequestFactory(nullptr);
        ResetHostConfiguration();
        SetupCommandLine(0, nullptr);
        GetPreferencesStore().SetString(kStatsDonePreference, "");
    }

    void Send(bool enable = true)
    {
        SendHardwareStatistics(m_Slot, enable, [this] {
            // Counting the calls shows whether the device was queried at all, not just whether
            // something was sent.
            ++m_Gathered;
            return FixtureDevice();
        });
    }

    WWW* m_Slot = nullptr;
    std::vector<SentRequest> m_Sent;
    int m_Gathered = 0;
};
}  // namespace

TEST_F(HardwareStatisticsSending, SendsOnePostOnceAndRemembersIt)
{
    Send();
    ASSERT_EQ(m_Sent.size(), 1u);
    EXPECT_EQ(m_Sent[0].url, "http://127.0.0.1:9/HWStats.cgi");
    EXPECT_EQ(m_Sent[0].body, ReadFixture("body.txt"));
    EXPECT_EQ(m_Sent[0].headers, (StatisticsHeaders{{"Content-Type", "application/x-www-form-urlencoded"}}));
    EXPECT_NE(m_Slot, nullptr);
    // SilentRequest never completes, so the preference must have been written at the time of
    // sending and not on an answer.
    EXPECT_EQ(GetPreferencesStore().GetString(kStatsDonePreference, ""), "yes");

    Send();  // a second start of the process
    EXPECT_EQ(m_Sent.size(), 1u);
    // Still one: the second call stopped before gathering the facts.
    EXPECT_EQ(m_Gathered, 1);
    ReleaseWWWReference(m_Slot);
    EXPECT_EQ(m_Slot, nullptr);
}

TEST_F(HardwareStatisticsSending, AFailedReportIsNotRepeated)
{
    // Replaces the recording factory and shares m_Gathered with the gather callback, so the total
    // covers both.
    InstallStatisticsRequestFactory([this](const std::string&, const std::string&, const StatisticsHeaders&) -> WWW* {
        ++m_Gathered;
        return nullptr;  // no request could be made
    });
    Send();
    // A failed attempt counts as done as well, which is what keeps the next start from trying
    // again.
    EXPECT_EQ(GetPreferencesStore().GetString(kStatsDonePreference, ""), "yes");
    Send();
    EXPECT_EQ(m_Gathered, 2);  // one gather, one failed request, nothing more
}

TEST_F(HardwareStatisticsSending, NothingIsBuiltOrSentWhenAConditionFails)
{
    struct Case
    {
        const char* name;
        const char* argument;  // a command-line switch, or null
        bool enable;
        const char* storedDone;
        const char* endpoint;
        const char* doneAfter;
    };
    // Each row breaks a single condition and leaves the others fulfilled. Apart from the row that
    // starts with "yes", the preference must stay empty, so a later start under better conditions
    // can still report.
    const Case cases[] = {
        {"already done", nullptr, true, "yes", "http://127.0.0.1:9/HWStats.cgi", "yes"},
        {"batch mode", "-batchmode", true, "", "http://127.0.0.1:9/HWStats.cgi", ""},
        {"automated", "-automated", true, "", "http://127.0.0.1:9/HWStats.cgi", ""},
        {"setting off", nullptr, false, "", "http://127.0.0.1:9/HWStats.cgi", ""},
        {"no endpoint (the default)", nullptr, true, "", "", ""},
        {"plain http elsewhere", nullptr, true, "", "http://stats.example.com/HWStats.cgi", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts from the current configuration, so the salt from SetUp stays and just the
        // endpoint varies.
        HostConfiguration host = GetHostConfiguration();
        host.statisticsEndpoint = c.endpoint;
        SetHostConfiguration(host);
        const char* arguments[] = {"player", c.argument};
        // Without a switch the count is 1, which keeps the null second entry out of the command
        // line.
        SetupCommandLine(c.argument ? 2 : 1, arguments);
        GetPreferencesStore().SetString(kStatsDonePreference, c.storedDone);
        // Made anew for each row, so a message logged by one row can't satisfy the check of
        // another.
        LogCapture log;
        Send(c.enable);
        EXPECT_TRUE(m_Sent.empty());
        EXPECT_EQ(m_Gathered, 0);
        EXPECT_EQ(m_Slot, nullptr);
        EXPECT_EQ(GetPreferencesStore().GetString(kStatsDonePreference, ""), c.doneAfter);
        // An empty endpoint means the report is turned off and is skipped silently; a filled-in
        // endpoint that breaks the rule is logged.
        EXPECT_EQ(log.Contains(kStatisticsEndpointRefused), std::string(c.name) == "plain http elsewhere");
    }
}

TEST(HardwareStatistics, TheDefaultConfigurationSendsNothing)
{
    EXPECT_TRUE(MakeDefaultHostConfiguration().statisticsEndpoint.empty());
    EXPECT_EQ(MakeDefaultHostConfiguration().statisticsHashSalt.size(), 28u);
}

TEST(HardwareStatistics, NoAdvertisingIdentifierLeavesOnlyTheTrackingPair)
{
    HardwareStatisticsFacts facts = FixtureDevice();
    std::string body = BuildHardwareStatisticsBody(facts, kFixtureSalt);
    EXPECT_EQ(body.find("&adid="), std::string::npos);
    // The ampersands on both sides pin the whole pair, so a value such as 01 would not match.
    EXPECT_NE(body.find("&adtrack=0&"), std::string::npos);
    facts.advertisingIdentifier = "A B";
    facts.advertisingTrackingEnabled = true;
    body = BuildHardwareStatisticsBody(facts, kFixtureSalt);
    // One long search text also fixes the order: model, adid, adtrack, then vorna. The space in "A
    // B" arrives as a plus.
    EXPECT_NE(body.find("&model=x86_64&adid=A+B&adtrack=1&vorna="), std::string::npos);
}

namespace
{
// The shell's connections as the platform request reaches them: records each
// POST and keeps it open (the report's answer is never read).
struct RecordedPost
{
    WWWHeaders headers;
    std::string url;
    std::string body;
};
// The connection callbacks below capture nothing, so they record into these statics. The values
// outlive a test and are reset before use.
std::vector<RecordedPost> s_Posts;
int s_Gets = 0;
int s_Destroyed = 0;
}  // namespace

TEST_F(HardwareStatisticsSending, WithoutAFactoryThePlatformRequestPostsTheFormOnce)
{
    // Takes out the factory from SetUp, so the send falls through to the platform's own request.
    InstallStatisticsRequestFactory(nullptr);
    s_Posts.clear();
    s_Gets = 0;
    s_Destroyed = 0;
    ShellWWWConnections connections;
    // Its address serves as a non-null handle; the value is never read.
    static int s_Handle = 0;
    connections.startGet = [](WWWConnectionClient*, const WWWHeaders&, const char*) -> WWWConnectionHandle {
        ++s_Gets;
        return &s_Handle;
    };
    connections.startPost = [](WWWConnectionClient*, const WWWHeaders& headers, const char* url, const void* body,
                               int length) -> WWWConnectionHandle {
        // The body comes as a pointer and a length, so it is copied by length and not up to a
        // terminator.
        s_Posts.push_back({headers, url, std::string(static_cast<const char*>(body), size_t(length))});
        return &s_Handle;
    };
    connections.destroy = [](WWWConnectionHandle) { ++s_Destroyed; };
    SetShellWWWConnections(&connections);

    Send();
    ASSERT_EQ(s_Posts.size(), 1u);
    EXPECT_EQ(s_Gets, 0);
    EXPECT_EQ(s_Posts[0].url, "http://127.0.0.1:9/HWStats.cgi");
    EXPECT_EQ(s_Posts[0].body, ReadFixture("body.txt"));
    EXPECT_EQ(s_Posts[0].headers, (WWWHeaders{{"Content-Type", "application/x-www-form-urlencoded"}}));
    ASSERT_NE(m_Slot, nullptr);
    EXPECT_FALSE(m_Slot->IsCached());
    // Done while the connections are still registered, so that the destroy callback is reached and
    // counted.
    ReleaseWWWReference(m_Slot);  // clean-up releases the request and its connection
    EXPECT_EQ(m_Slot, nullptr);
    EXPECT_EQ(s_Destroyed, 1);
    // The connections object is a local, so its address must be withdrawn before the test returns.
    SetShellWWWConnections(nullptr);
}
