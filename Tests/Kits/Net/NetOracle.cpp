/*
 * Runs the oracle script as a child process in a scratch folder and turns the hex text it prints
 * into bytes, so tests can compare them with the kit's output.
 */
#include "Tests/Kits/Net/NetOracle.h"

#include <gtest/gtest.h>

#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

std::string HexOf(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        // The high half of the byte comes first, so 0x5A becomes "5a".
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
    return text;
}

std::vector<uint8_t> OracleBytes(const std::vector<std::string>& arguments)
{
    ScratchFolder scratch;
    std::vector<std::string> all = {VORNA_NET_ORACLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ChildRun run = RunChild(VORNA_NET_PYTHON, all, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> bytes;
    const std::string& hex = run.out;
    // Reads two digits at a time up to the first line end; a single digit left over is ignored.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_FALSE(bytes.empty()) << "the oracle wrote nothing for " << arguments[0];
    return bytes;
}
