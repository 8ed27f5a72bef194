#pragma once
// Helpers for the quality and build settings tests: a fresh object model
// with the player's classes over a scratch data folder and a persistent
// manager, empty player preferences, a writer of mainData-like files, and
// a byte builder that spells out expected layouts independently of the
// transfer code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Tests/Support/ScratchFolder.h"

class Object;

/// Little-endian bytes as a field walk should write them.
class ExpectedBytes
{
public:
    ExpectedBytes& Int32(int32_t value);
    ExpectedBytes& UInt32(uint32_t value);
    ExpectedBytes& Float(float value);
    ExpectedBytes& Bool(bool value);
    /// Count, bytes, then padding to 4.
    ExpectedBytes& String(const std::string& text);
    /// Zero bytes to the next multiple of 4.
    ExpectedBytes& Align();
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

/// Core, serialization and player classes registered; the current folder is
/// a scratch data folder with a persistent manager over it; preferences,
/// play mode, screen manager and quality targets as a fresh player has them.
class PlayerSettingsFileTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes the objects (local ids 1, 2, ... in order) into the data
    /// folder's file with the writer library and opens nothing. Answers
    /// where each object's data starts in the file.
    std::vector<size_t> WriteDataFile(const std::string& name, const std::vector<Object*>& objects);
    /// Overwrites 4 bytes of the data folder's file at offset.
    void PatchDataFile(const std::string& name, size_t offset, uint32_t value);
    /// The object of the file under localId, loaded on demand through the
    /// persistent manager and the class factory.
    Object* LoadFromFile(const std::string& name, int32_t localId);
    /// A new object of the class made by the class factory, not reset.
    Object* NewObject(int classId);

    ScratchFolder m_Data;
};
