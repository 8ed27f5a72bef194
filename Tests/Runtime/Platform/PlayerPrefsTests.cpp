/*
 * Checks the player preferences end to end: values set through PlayerPrefs land in the
 * process-wide HostUserDefaults under escaped keys, and reach disk only when a file path is
 * installed, on Sync or at shut-down. Tests of persistence run a body in a forked child, then
 * install the same path in the parent and read back. Because the defaults are shared, the fixture
 * empties them around each test, and a test that installs a path shuts down before installing
 * again. Damaged files are made by encoding a good store and altering bytes at known offsets.
 */
#include "Runtime/Platform/PlayerPrefs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/PreferencesInstall.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Every test starts from empty in-memory defaults and leaves them so.
class PlayerPrefsTest : public testing::Test
{
protected:
    void SetUp() override { HostUserDefaults::Standard().Reset(); }
    // Detached first: the scratch file a test used is gone by now.
    void TearDown() override
    {
        // The order matters because shut-down saves to an installed path, and a test's local
        // ScratchFolder has already been destroyed when TearDown runs.
        HostUserDefaults::Standard().Reset();
        ShutdownPlayerPreferences();
    }
};

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Names four folders below one root and creates none, so TheFileLivesInTheLibraryFolder can tell
// that GetPlayerPrefsFilePath made the Library folder itself.
class ScratchFolderProvider final : public ApplicationFolderProvider
{
public:
    explicit ScratchFolderProvider(std::string root) : m_Root(std::move(root)) {}
    std::string GetBundlePath() override { return m_Root + "/Bundle"; }
    std::string GetDocumentsDirectory() override { return m_Root + "/Documents"; }
    std::string GetLibraryDirectory() override { return m_Root + "/Library"; }
    std::string GetCachesDirectory() override { return m_Root + "/Library/Caches"; }

private:
    std::string m_Root;
};

// Runs body in a child process, as a second run of the player would, and
// answers its exit status. The child leaves through _exit so nothing of the
// parent's (test framework, sanitizers) runs twice.
int RunInChildProcess(void (*body)(const std::string&), const std::string& path)
{
    // The child gets a copy of the parent's memory, so callers fork with no path installed. A
    // failed gtest expectation would be recorded only in that copy, which is why the bodies report
    // by exit code: 0 for success, 2 for a failed set-up, 3 for a wrong result.
    const pid_t child = fork();
    if (child == 0)
    {
        body(path);
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no exit status (0 to 255) can equal, so a crash
    // does not pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

// Escaping turns '@' into '_' and leaves '_' alone, so several spellings name one entry. Getters
// and setters both escape: either spelling finds the value, and the last write wins.
TEST_F(PlayerPrefsTest, KeysDifferingOnlyByAtAndUnderscoreShareAnEntry)
{
    EXPECT_EQ(PlayerPrefs::EscapeKey("a@b@@c_"), "a_b__c_");
    PlayerPrefs::SetInt("level@best", 7);
    EXPECT_EQ(PlayerPrefs::GetInt("level_best", 0), 7);
    EXPECT_TRUE(PlayerPrefs::HasKey("level_best"));
    EXPECT_TRUE(PlayerPrefs::HasKey("level@best"));
    PlayerPrefs::SetString("name_", "x");
    EXPECT_EQ(PlayerPrefs::GetString("name@", ""), "x");
    PlayerPrefs::SetInt("level_best", 8);
    EXPECT_EQ(PlayerPrefs::GetInt("level@best", 0), 8);
    EXPECT_EQ(HostUserDefaults::Standard().Snapshot().GetEntries().size(), 2u);
}

TEST_F(PlayerPrefsTest, OnlyIntegerTypeCodesReadAsIntegers)
{
    struct Case
    {
        const char* name;
        HostValue stored;
        int expected;  // GetInt with default -1
    };
    // The entries are planted past the setters, to give GetInt types that SetInt does not write.
    // No row stores -1, so reading -1 means the type was refused. The wide row is 2^32 + 5;
    // dropping its high 32 bits leaves 5.
    const Case cases[] = {
        {"char", HostValue::Integer(5, 'c'), 5},
        {"unsigned char", HostValue::Integer(5, 'C'), 5},
        {"int", HostValue::Integer(-5, 'i'), -5},
        {"unsigned int", HostValue::Integer(5, 'I'), 5},
        {"short", HostValue::Integer(5, 's'), 5},
        {"unsigned short", HostValue::Integer(5, 'S'), 5},
        {"long", HostValue::Integer(5, 'l'), 5},
        {"unsigned long", HostValue::Integer(5, 'L'), 5},
        {"long long", HostValue::Integer(5, 'q'), 5},
        {"unsigned long long", HostValue::Integer(5, 'Q'), 5},
        {"bool", HostValue::Bool(true), 1},
        {"long long past int, low 32 bits", HostValue::Integer(0x100000005LL, 'q'), 5},
        {"float", HostValue::Real(5.0, 'f'), -1},
        {"double", HostValue::Real(5.0, 'd'), -1},
        {"text 5", HostValue::String("5"), -1},
        {"data", HostValue::Data({5}), -1},
        {"array", HostValue::Array({HostValue::Integer(5)}), -1},
        {"dictionary", HostValue::Dictionary({{"k", HostValue::Integer(5)}}), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostUserDefaults::Standard().Set("entry", c.stored);
        EXPECT_EQ(PlayerPrefs::GetInt("entry", -1), c.expected);
        // Whatever its type, the entry exists.
        EXPECT_TRUE(PlayerPrefs::HasKey("entry"));
        EXPECT_EQ(PlayerPrefs::GetString("entry", "default"), c.stored.IsString() ? "5" : "default");
    }
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 42), 42);
    EXPECT_FALSE(PlayerPrefs::HasKey("missing"));
    EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
}

TEST_F(PlayerPrefsTest, SettersStoreAnIntNumberAndAString)
{
    EXPECT_TRUE(PlayerPrefs::SetInt("n", 12));
    EXPECT_TRUE(PlayerPrefs::SetString("s", "twelve"));
    EXPECT_EQ(HostUserDefaults::Standard().Get("n"), HostValue::Integer(12, 'i'));
    EXPECT_EQ(HostUserDefaults::Standard().Get("s"), HostValue::String("twelve"));
    // A number is not a text, and a text is not a number.
    EXPECT_EQ(PlayerPrefs::GetString("n", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetInt("s", 3), 3);
}

TEST_F(PlayerPrefsTest, CorePreferencesGoThroughTheSameEscapedEntries)
{
    // Shut-down must put this very object back, hence the comparison of addresses further down.
    PreferencesStore* before = &GetPreferencesStore();
    ASSERT_TRUE(InstallPlayerPreferences(""));
    // Core yes/no preferences are kept as the texts "yes" and "no", so true set under "seen@intro"
    // reads as a string under seen_intro, and a "no" written as a string reads as false even with
    // a default of true.
    SetPrefYesNo("seen@intro", true);
    EXPECT_EQ(PlayerPrefs::GetString("seen_intro", ""), "yes");
    PlayerPrefs::SetString("sound@off", "no");
    EXPECT_FALSE(GetPrefYesNo("sound_off", true));
    EXPECT_EQ(GetPreferencesStore().GetString("seen_intro", ""), "yes");

    ShutdownPlayerPreferences();
    EXPECT_EQ(&GetPreferencesStore(), before);
    EXPECT_FALSE(PlayerPrefs::HasKey("seen_intro")) << "shut-down empties the defaults";
}

// First run of the restart test. It leaves without shut-down, because shut-down saves too and
// would carry "unsaved" into the file.
void WriteAndSyncInChild(const std::string& path)
{
    if (!InstallPlayerPreferences(path))
        _exit(2);
    PlayerPrefs::SetInt("score@best", 1234);
    PlayerPrefs::SetString("player", "N\xC3\xA9mo");
    SetPrefYesNo("tutorialDone", true);
    PlayerPrefs::Sync();
    // Written after the last Sync: a later run must not see it.
    PlayerPrefs::SetInt("unsaved", 1);
    _exit(0);
}

// Second run: requires the 1234 of the first, then saves 99 through shut-down alone. Returning
// normally makes RunInChildProcess exit with 0.
void OverwriteInChild(const std::string& path)
{
    if (!InstallPlayerPreferences(path) || PlayerPrefs::GetInt("score_best", 0) != 1234)
        _exit(2);
    PlayerPrefs::SetInt("score_best", 99);
    ShutdownPlayerPreferences();
}

TEST_F(PlayerPrefsTest, ValuesSurviveARestartInASecondProcess)
{
    ScratchFolder folder;
    const std::string path = folder.Join(kPlayerPrefsFileName);
    ASSERT_EQ(RunInChildProcess(WriteAndSyncInChild, path), 0);

    ASSERT_TRUE(InstallPlayerPreferences(path));
    EXPECT_EQ(PlayerPrefs::GetInt("score_best", 0), 1234);
    EXPECT_EQ(PlayerPrefs::GetString("player", ""), "N\xC3\xA9mo");
    EXPECT_TRUE(GetPrefYesNo("tutorialDone", false));
    EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
    // Empties the defaults before the next fork, so the install after it has to take 99 from the
    // file and not from memory.
    ShutdownPlayerPreferences();

    // Shut-down saves too.
    ASSERT_EQ(RunInChildProcess(OverwriteInChild, path), 0);
    ASSERT_TRUE(InstallPlayerPreferences(path));
    EXPECT_EQ(PlayerPrefs::GetInt("score@best", 0), 99);
    EXPECT_TRUE(GetPrefYesNo("tutorialDone", false));
}

// The text that takes a store holding only "big" to exactly the largest file
// a load accepts, plus extra bytes: its header, the top dictionary's tag and
// count, the entry's key length and key, and the string's tag and length.
std::string BigText(size_t extra)
{
    // Beside the header that is 17 bytes. The 3 is the length of "big", so the sum holds only for
    // that key in a store without other entries, and a change of encoding must be carried over
    // here.
    const size_t overhead = HostUserDefaults::kHeaderSize + 5 + 4 + 3 + 5;
    return std::string(HostUserDefaults::kMaxFileSize - overhead + extra, 'x');
}

// Each child answers 0 when everything it was told to expect held.
void FillToTheLimitInChild(const std::string& path)
{
    if (!InstallPlayerPreferences(path) || !PlayerPrefs::SetString("big", BigText(0)))
        _exit(2);
    PlayerPrefs::Sync();
    _exit(0);
}

// The loaded store is exactly full, so one more byte of text or one small entry would exceed the
// limit. The size is judged when a value is set: the setters answer false, log one refusal per key
// and leave the old value standing.
void GoOneBytePastTheLimitInChild(const std::string& path)
{
    if (!InstallPlayerPreferences(path) || PlayerPrefs::GetString("big").size() != BigText(0).size())
        _exit(2);
    LogCapture log;
    const bool longer = PlayerPrefs::SetString("big", BigText(1));
    const bool another = PlayerPrefs::SetInt("one more", 1);
    if (longer || another || log.Count(FormatLogText(kPlayerPrefsValueRefused, "big")) != 1 ||
        log.Count(FormatLogText(kPlayerPrefsValueRefused, "one more")) != 1 || log.Entries().size() != 2 ||
        PlayerPrefs::GetString("big").size() != BigText(0).size() || PlayerPrefs::HasKey("one more"))
        _exit(3);
    // Shut-down saves: what it writes must still load.
    ShutdownPlayerPreferences();
    _exit(0);
}

TEST_F(PlayerPrefsTest, AStoreAtTheFileLimitSurvivesARestartAndOneBytePastItIsRefused)
{
    ScratchFolder folder;
    const std::string path = folder.Join(kPlayerPrefsFileName);
    ASSERT_EQ(RunInChildProcess(FillToTheLimitInChild, path), 0);
    // Confirms the sum in BigText; without an exact fit, the next child's extra byte would prove
    // nothing.
    ASSERT_EQ(std::filesystem::file_size(path), HostUserDefaults::kMaxFileSize);

    ASSERT_TRUE(InstallPlayerPreferences(path)) << "a file the store wrote is a file it reads";
    EXPECT_EQ(PlayerPrefs::GetString("big"), BigText(0));
    ShutdownPlayerPreferences();

    ASSERT_EQ(RunInChildProcess(GoOneBytePastTheLimitInChild, path), 0);
    LogCapture log;
    ASSERT_TRUE(InstallPlayerPreferences(path)) << "the refused values did not replace the file";
    EXPECT_EQ(PlayerPrefs::GetString("big"), BigText(0));
    EXPECT_FALSE(PlayerPrefs::HasKey("one more"));
    EXPECT_TRUE(log.Entries().empty());
}

// The setters refuse such a value, so the image comes straight from EncodeFile, which applies no
// limit. Apart from its size it is well formed.
TEST_F(PlayerPrefsTest, AFileOneBytePastTheLimitIsRefusedAsTooLarge)
{
    ScratchFolder folder;
    const std::string path = folder.Join(kPlayerPrefsFileName);
    HostValue store = HostValue::Dictionary({{"big", HostValue::String(BigText(1))}});
    const std::vector<uint8_t> image = HostUserDefaults::EncodeFile(store);
    ASSERT_EQ(image.size(), HostUserDefaults::kMaxFileSize + 1);
    WriteBytes(path, image);
    LogCapture log;
    EXPECT_FALSE(InstallPlayerPreferences(path));
    EXPECT_EQ(log.Count(FormatLogText(kPlayerPrefsFileUnreadable, path.c_str(), kPlayerPrefsFileTooLarge)), 1);
    EXPECT_FALSE(PlayerPrefs::HasKey("big"));
}

// A failed install still attaches the path: the store begins empty, setting values leaves the bad
// bytes alone, and Sync replaces them with a file that loads.
TEST_F(PlayerPrefsTest, AnUnreadableFileLogsOneErrorStartsEmptyAndIsKeptUntilSync)
{
    ScratchFolder folder;
    const std::string path = folder.Join(kPlayerPrefsFileName);
    HostValue saved = HostValue::Dictionary({{"k", HostValue::Integer(1, 'i')}});
    const std::vector<uint8_t> good = HostUserDefaults::EncodeFile(saved);
    std::vector<uint8_t> flipped = good;
    // The last byte belongs to the payload, so the length still agrees and only the checksum can
    // notice.
    flipped.back() ^= 1;
    std::vector<uint8_t> newer = good;
    // Byte 8 belongs to the version. The checksum covers bytes from 20 on, so it stays valid when
    // the header is altered.
    newer[8] = 2;
    // Builds a payload that passes the length and checksum tests but does not decode. An empty
    // dictionary takes 5 bytes, tag and count; 'Z' makes it 6, the low length byte at 12 goes from
    // 5 to 6, and the checksum is computed anew and stored at 16 to 19, lowest byte first.
    const std::vector<uint8_t> malformed = [] {
        std::vector<uint8_t> image = HostUserDefaults::EncodeFile(HostValue::Dictionary());
        image.push_back('Z');
        image[12] += 1;
        const uint32_t crc = HostUserDefaults::Crc32(image.data() + 20, image.size() - 20);
        for (int i = 0; i < 4; ++i)
            image[16 + i] = uint8_t(crc >> (8 * i));
        return image;
    }();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The reasons also fix the order of the checks. The other format's 13 bytes are fewer than a
    // 20-byte header, yet it is called not preferences, so the opening bytes are judged before the
    // header's length. A cut payload is truncated rather than a checksum mismatch, so length comes
    // before checksum.
    const Case cases[] = {
        {"empty", {}, kPlayerPrefsFileTruncated},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 12), kPlayerPrefsFileTruncated},
        {"cut in the payload", std::vector<uint8_t>(good.begin(), good.end() - 2), kPlayerPrefsFileTruncated},
        {"flipped byte", flipped, kPlayerPrefsFileChecksumMismatch},
        {"another format", {'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n'},
         kPlayerPrefsFileNotPreferences},
        {"newer version", newer, kPlayerPrefsFileUnsupportedVersion},
        {"malformed payload", malformed, kPlayerPrefsFileMalformed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        LogCapture log;
        EXPECT_FALSE(InstallPlayerPreferences(path));
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, FormatLogText(kPlayerPrefsFileUnreadable, path.c_str(), c.reason));
        EXPECT_EQ(entries[0].type, LogType_Error);
        EXPECT_FALSE(PlayerPrefs::HasKey("k"));

        PlayerPrefs::SetInt("fresh", 5);
        EXPECT_EQ(ReadBytes(path), c.bytes) << "the bad file is kept until the next Sync";
        PlayerPrefs::Sync();
        EXPECT_EQ(log.Entries().size(), 1u) << "saving over it is not an error";
        ShutdownPlayerPreferences();

        ASSERT_TRUE(InstallPlayerPreferences(path));
        EXPECT_EQ(PlayerPrefs::GetInt("fresh", 0), 5);
        ShutdownPlayerPreferences();
    }
}

TEST_F(PlayerPrefsTest, FileSystemErrorsAreLoggedWithTheFileAndTheSystemText)
{
    ScratchFolder folder;
    const std::string asFolder = folder.Join("prefs-folder");
    std::filesystem::create_directory(asFolder);
    {
        LogCapture log;
        EXPECT_FALSE(InstallPlayerPreferences(asFolder));
        EXPECT_EQ(log.Count(FormatLogText(kPlayerPrefsFileUnreadable, asFolder.c_str(), std::strerror(EISDIR))), 1);
    }
    // Runs outside the capture's scope, so whatever shut-down logs about the folder path counts
    // for neither capture.
    ShutdownPlayerPreferences();

    // The folder "gone" is not created. A missing file is an ordinary first run and installs
    // without error; Sync then cannot create the file and reports ENOENT.
    const std::string inMissingFolder = folder.Join("gone/prefs");
    ASSERT_TRUE(InstallPlayerPreferences(inMissingFolder));
    PlayerPrefs::SetInt("k", 1);
    LogCapture log;
    PlayerPrefs::Sync();
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, FormatLogText(kPlayerPrefsSaveFailed, inMissingFolder.c_str(), std::strerror(ENOENT)));
    EXPECT_EQ(PlayerPrefs::GetInt("k", 0), 1) << "the values stay in memory";
}

TEST_F(PlayerPrefsTest, TheFileLivesInTheLibraryFolder)
{
    ScratchFolder folder;
    ScratchFolderProvider provider(folder.Path());
    ApplicationFolderProvider* previous = SetApplicationFolderProvider(&provider);
    const std::string path = GetPlayerPrefsFilePath();
    // Put back before the checks, as the provider lives on this function's stack and must not stay
    // registered.
    SetApplicationFolderProvider(previous);

    EXPECT_EQ(path, folder.Path() + "/Library/" + kPlayerPrefsFileName);
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "/Library")) << "the library folder is created";
}
