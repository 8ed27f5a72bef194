/*
 * Runs File against real files in a temporary folder, covering open modes, retries, position
 * tracking, closing and large offsets. A FakeClock records the waits between open attempts and a
 * LogCapture collects messages; both take effect by being constructed, so they must exist before
 * the call they observe. What File wrote is mostly checked through the standard library, after the
 * File has been closed or destroyed, so buffered bytes have reached the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Files/File.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Reads without using File, so a fault in File cannot hide itself. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string ReadWithStd(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

TEST(FileOpen, RetryAndSilentBitsDecideAttemptsAndMessage)
{
    struct Case
    {
        // A bit mask: the retry bit decides the number of waits and the silent bit decides whether
        // the failure is logged, each without affecting the other.
        int behaviour;
        size_t expectedSleeps;
        bool expectMessage;
    };
    const Case cases[] = {
        {0, 0, true},
        {kFileOpenSilent, 0, false},
        {kFileOpenRetry, 4, true},
        {kFileOpenRetry | kFileOpenSilent, 4, false},
    };
    ScratchFolder scratch;
    const std::string missing = scratch.Join("missing.bin");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        FakeClock clock;
        LogCapture log;
        // Declared after the clock and the log, so it is destroyed before them.
        File file;
        EXPECT_FALSE(file.Open(missing, kFileRead, c.behaviour));
        EXPECT_FALSE(file.IsOpen());

        // Five attempts in all means four waits between them.
        EXPECT_EQ(clock.Sleeps(), std::vector<double>(c.expectedSleeps, 0.2));
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (c.expectMessage)
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, std::string(kFailedToOpenFileAtPath) + missing);
            EXPECT_EQ(entries[0].type, LogType_Error);
        }
        else
        {
            EXPECT_TRUE(entries.empty());
        }
    }
}

// A clock whose second wait makes the missing file appear, as another
// process finishing its write would.
class FileAppearsClock : public FakeClock
{
public:
    explicit FileAppearsClock(std::string path) : m_Path(std::move(path)) {}
    void Sleep(double seconds) override
    {
        // The base call comes first because it records the wait; the count below then includes the
        // current one.
        FakeClock::Sleep(seconds);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next open attempt.
        if (Sleeps().size() == 2)
            std::ofstream(m_Path) << "late";
    }

private:
    std::string m_Path;
};

TEST(FileOpen, RetrySucceedsOnceTheFileAppears)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("late.txt");
    FileAppearsClock clock(path);
    LogCapture log;
    File file;
    ASSERT_TRUE(file.Open(path, kFileRead, kFileOpenRetry));
    // Attempts one and two fail, each followed by a wait. The file appears during the second wait,
    // so attempt three succeeds and no further wait is recorded.
    EXPECT_EQ(clock.Sleeps().size(), 2u);
    // Failed attempts that end in success must leave no message, even though the silent bit is not
    // set.
    EXPECT_TRUE(log.Entries().empty());
    char buffer[8] = {};
    EXPECT_EQ(file.Read(0, buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST(FileOpen, ModeIndexOutsideTheTableFailsWithoutRetrying)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("a.txt", "abc");
    for (int mode : {-1, 4, 100})
    {
        SCOPED_TRACE(mode);
        FakeClock clock;
        LogCapture log;
        File file;
        // The file exists and retrying is requested, so only the mode can cause the failure.
        // Waiting cannot repair a bad mode, hence no sleeps and a single message.
        EXPECT_FALSE(file.Open(path, mode, kFileOpenRetry));
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_EQ(log.Count(kFailedToOpenFileAtPath), 1);
        EXPECT_EQ(OpenFileWithMode(path, mode), nullptr);
    }
}

TEST(FileOpen, AppendModeStartsAtTheEndAndWriteModeTruncates)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("hundred.bin", std::string(100, 'x'));
    {
        File file;
        ASSERT_TRUE(file.Open(path, kFileAppend));
        // The position must be the file's length straight after opening, before any write: 100
        // here, then 102 once two bytes are added.
        EXPECT_EQ(file.GetPosition(), 100);
        EXPECT_TRUE(file.WriteAtPosition("yz", 2));
        EXPECT_EQ(file.GetPosition(), 102);
    }
    EXPECT_EQ(ReadWithStd(path), std::string(100, 'x') + "yz");

    // The earlier File went out of scope above, so its stream is closed before the same path is
    // opened again.
    File file;
    ASSERT_TRUE(file.Open(path, kFileWrite));
    EXPECT_EQ(file.GetPosition(), 0);
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileOpen, RelativePathResolvesAgainstTheCurrentDirectory)
{
    ScratchFolder scratch;
    scratch.WriteFile("rel.txt", "relative");
    SetCurrentDirectory(scratch.Path());
    File file;
    const bool opened = file.Open("rel.txt", kFileRead);
    // Must come before the assertion: a failing ASSERT_TRUE returns from the test and would leave
    // the directory set for later tests.
    ClearCurrentDirectory();
    ASSERT_TRUE(opened);
    // The path is kept as the caller gave it, not in its resolved form.
    EXPECT_EQ(file.GetPath(), "rel.txt");
    char buffer[8];
    EXPECT_EQ(file.Read(0, buffer, 8), 8u);
}

TEST(FileClose, EmptiesThePathAndAlwaysSucceeds)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("a.txt", "abc");
    LogCapture log;
    File file;
    EXPECT_TRUE(file.Close());  // nothing open
    ASSERT_TRUE(file.Open(path, kFileRead));
    EXPECT_EQ(file.GetPath(), path);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
    EXPECT_TRUE(log.Entries().empty());
}

TEST(FileClose, DestructorFlushesAndClosesAnOpenStream)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("out.txt");
    {
        // The inner scope makes the destructor run before the contents are read back; no explicit
        // Close is involved.
        File file;
        ASSERT_TRUE(file.Open(path, kFileWrite));
        ASSERT_TRUE(file.Write(0, "buffered", 8));
    }
    EXPECT_EQ(ReadWithStd(path), "buffered");
}

TEST(FileReadWrite, UnopenedFileLogsAndFails)
{
    LogCapture log;
    File file;
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 0u);
    EXPECT_FALSE(file.Write(0, "ab", 2));
    EXPECT_FALSE(file.WriteAtPosition("ab", 2));
    const std::vector<LogCapture::Entry> entries = log.Entries();
    // One message per failed call: the read has its own text and both kinds of write share
    // another.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, kReadingFailedFileNotOpened);
    EXPECT_EQ(entries[1].message, kWritingFailedFileNotOpened);
    EXPECT_EQ(entries[2].message, kWritingFailedFileNotOpened);
}

TEST(FileReadWrite, ReadAtTheEndReturnsZeroSilentlyAndKeepsThePosition)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("ten.bin", "0123456789");
    LogCapture log;
    File file;
    ASSERT_TRUE(file.Open(path, kFileRead));
    char buffer[16];
    // Ten bytes minus offset 6 leaves 4, so a request for 16 is cut short and the position ends at
    // 10, not 22.
    EXPECT_EQ(file.Read(6, buffer, 16), 4u);  // short read at the end
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.GetPosition(), 10);
    EXPECT_EQ(file.Read(10, buffer, 4), 0u);
    EXPECT_EQ(file.GetPosition(), 10);
    // A read further back still works after the stream hit its end.
    EXPECT_EQ(file.Read(2, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(file.GetPosition(), 5);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(FileReadWrite, FailedSeekSetsPositionMinusOneAndTheNextCallSeeksAgain)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("ten.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path, kFileReadWrite));
    char buffer[4];
    // A negative offset makes the seek fail. The position becomes -1, meaning unknown, so a later
    // call cannot assume the stream is where it was.
    EXPECT_EQ(file.Read(-5, buffer, 4), 0u);
    EXPECT_EQ(file.GetPosition(), -1);
    // The offset equals the stored position of -1. A plain comparison of the two would skip the
    // seek and let the write through, yet the call has to fail.
    EXPECT_FALSE(file.Write(-1, "x", 1));
    EXPECT_EQ(file.GetPosition(), -1);
    // A valid offset after the failures seeks afresh and brings the position back to a real value.
    EXPECT_EQ(file.Read(0, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.GetPosition(), 4);
}

TEST(FileReadWrite, ReadOfADirectoryStreamFailsWithPositionMinusOne)
{
    ScratchFolder scratch;
    File file;
    ASSERT_TRUE(file.Open(scratch.Path(), kFileRead));  // Linux opens a directory for reading
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 0u);
    // A read error differs from reaching the end: at the end the position is kept, whereas here it
    // becomes unknown.
    EXPECT_EQ(file.GetPosition(), -1);
}

// C streams opened for update need a seek or flush when switching between writing and reading,
// even if the offset already matches. The positions run 2, 4, 6, 7, 8 with no gaps, so each switch
// happens at the known position.
TEST(FileReadWrite, AlternatingWritesAndReadsAtTheKnownPositionStayInPlace)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("mix.bin", "abcdefgh");
    File file;
    ASSERT_TRUE(file.Open(path, kFileReadWrite));
    char buffer[2];
    ASSERT_EQ(file.Read(0, buffer, 2), 2u);
    ASSERT_TRUE(file.Write(2, "XY", 2));  // no seek needed: position is 2
    ASSERT_EQ(file.Read(4, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    // Lands at offset 6, where the previous read stopped, and replaces "g".
    ASSERT_TRUE(file.WriteAtPosition("Z", 1));
    EXPECT_EQ(file.GetPosition(), 7);
    ASSERT_EQ(file.Read(7, buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'h');
    file.Close();
    EXPECT_EQ(ReadWithStd(path), "abXYefZh");
}

TEST(FileReadWrite, OffsetsBeyondTwoGibibytesWork)
{
    ScratchFolder scratch;
    const std::string path = scratch.Join("sparse.bin");
    // This is 3221225477, above the signed 32-bit maximum of 2147483647, so an offset narrowed to
    // 32 bits anywhere on the way would fail the checks.
    const int64_t farOffset = (int64_t(3) << 30) + 5;
    {
        File file;
        ASSERT_TRUE(file.Open(path, kFileWrite));
        // Writing past the end leaves a gap that reads as zeros; file systems with sparse files
        // store little more than the three bytes.
        ASSERT_TRUE(file.Write(farOffset, "far", 3));
        EXPECT_EQ(file.GetPosition(), farOffset + 3);
    }
    EXPECT_EQ(std::filesystem::file_size(path), uint64_t(farOffset + 3));
    EXPECT_EQ(GetFileLength(path), farOffset + 3);

    File file;
    ASSERT_TRUE(file.Open(path, kFileAppend));
    EXPECT_EQ(file.GetPosition(), farOffset + 3);
    // Opens again without a Close in between, so one object moves from append mode to read mode.
    ASSERT_TRUE(file.Open(path, kFileRead));
    char buffer[3];
    ASSERT_EQ(file.Read(farOffset, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "far");
}
}  // namespace
