/*
 * Tests a log that appends one line per message to system.log in a folder which Open creates if
 * needed. Messages are kept only between Open and Close, and the tests read the file back after
 * closing the log. Line breaks inside a message are escaped, so a message stays on one line, and
 * the stress test relies on that when it checks the output of several threads line by line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Kits/Host/HostMessages.h"
#include "Kits/Host/HostSystemLog.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// std::getline drops the line break, so a file that ends with one gives no extra entry at the end.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps line endings untranslated, so the comparison sees the exact bytes.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
}  // namespace

TEST(HostSystemLog, CreatesTheFolderAndWritesOneLinePerMessage)
{
    ScratchFolder scratch;
    const std::string caches = scratch.Join("Library/Caches");
    HostSystemLog log;
    std::string error;
    log.Write("dropped while closed");
    ASSERT_TRUE(log.Open(caches, error)) << error;
    EXPECT_EQ(log.GetPath(), caches + "/" + kHostSystemLogFileName);
    log.Write("-> registered mono modules 0x1234\n");
    // The break inside the message is written as a backslash and an n, while the two at its end
    // shrink to the single one that ends the line. Backslashes are doubled, as the next message
    // shows, so an escaped break can be told from those two characters in a message.
    log.Write("Stale touch detected! \n(Filename:  Line: 12)\n\n");
    log.Write("C:\\path");
    log.Write("");
    log.Close();
    log.Write("dropped again");

    EXPECT_EQ(ReadAll(caches + "/system.log"),
              "-> registered mono modules 0x1234\n"
              "Stale touch detected! \\n(Filename:  Line: 12)\n"
              "C:\\\\path\n"
              "\n");

    ASSERT_TRUE(log.Open(caches, error)) << error;
    log.Write("appended");
    log.Close();
    EXPECT_EQ(ReadLines(caches + "/system.log").back(), "appended") << "a reopened log appends";
}

TEST(HostSystemLog, ReportsAFolderItCannotCreate)
{
    ScratchFolder scratch;
    // Nothing can be created below a plain file, so Open fails here whatever rights the test runs
    // with.
    const std::string file = scratch.WriteFile("plain", "x");
    HostSystemLog log;
    std::string error;
    EXPECT_FALSE(log.Open(file + "/below", error));
    // rfind from position 0 can match only at the very start, which makes this a prefix check; the
    // reason after the bracket is left open.
    EXPECT_EQ(error.rfind("system log: cannot open '" + file + "/below/system.log' (", 0), 0u) << error;
    EXPECT_FALSE(log.IsOpen());
}

TEST(HostSystemLogStress, ConcurrentWritersNeverInterleaveTheirLines)
{
    ScratchFolder scratch;
    HostSystemLog log;
    std::string error;
    ASSERT_TRUE(log.Open(scratch.Path(), error)) << error;
    constexpr int kThreads = 8;
    constexpr int kMessages = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            // Each thread pads with its own letter, a to h, so a line mixed from two writers shows
            // in its last 200 characters.
            const std::string padding(200, char('a' + t));
            for (int i = 0; i < kMessages; ++i)
                log.Write(std::to_string(t) + " " + std::to_string(i) + " " + padding + "\n");
        });
    for (std::thread& thread : threads)
        thread.join();
    log.Close();

    const std::vector<std::string> lines = ReadLines(scratch.Join("system.log"));
    ASSERT_EQ(lines.size(), size_t(kThreads * kMessages));
    // Holds the message number expected next from each thread. The 8 * 300 = 2400 lines may mix
    // freely between threads, but must count up within one.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines)
    {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << "each writer's lines in its order";
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, char('a' + t))) << "whole lines only";
    }
}
