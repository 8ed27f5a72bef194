#pragma once
// python-bitstring's bytes of a kit message (Tools/NetFixtures/net_oracle.py).
#include <cstdint>
#include <string>
#include <vector>

/// The oracle's bytes for the command and its arguments; fails the running
/// test (and returns nothing) when the script does not answer.
std::vector<uint8_t> OracleBytes(const std::vector<std::string>& arguments);
std::string HexOf(const uint8_t* data, size_t size);
inline std::string HexOf(const std::vector<uint8_t>& bytes)
{
    return HexOf(bytes.data(), bytes.size());
}
