/*
 * Moves the build's scene list, flags and version text through serialization, and answers lookups
 * between a level's index, data file and scene name. The four transfer overrides share one
 * Transfer template, so they agree on the field order. A read fills just the serialized fields;
 * FinishLoad has to follow it, because the level file names and the packed version are derived
 * there. Changing the levels afterwards through the mutable accessor leaves the file names as they
 * were until FinishLoad runs again.
 */
#include "Runtime/Player/BuildSettings.h"

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// The hashes go as a "map" of (int, unsigned int) pairs: an array in every
// other respect.
template <>
struct SerializeTraits<RuntimeClassHashes>
    : serialize_detail::ArrayTraits<RuntimeClassHashes, std::pair<int32_t, uint32_t>>
{
    static const char* TypeName() { return "map"; }
};

namespace
{
// The release assumed for build settings made from code: older than any
// data the engine reads.
constexpr const char kDefaultBuildVersion[] = "0.1.0a1";

std::string SceneName(const std::string& path)
{
    // The folders go first, so a dot in a folder name cannot count as the extension:
    // "Maps.v2/Town.x" becomes "Town.x", then "Town".
    return DeletePathNameExtension(GetFileName(path));
}
}  // namespace

BuildSettings::BuildSettings(int memoryLabel) : GlobalGameManager(memoryLabel), m_Version(kDefaultBuildVersion)
{
    // Set in the body because m_PackedVersion is declared before m_Version: an initializer would
    // read the text before it is constructed.
    m_PackedVersion = int32_t(ParseVersionNumber(m_Version.c_str()));
}

template <class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields. The serialized order is
    // not the declaration order: the flags follow the levels.
    transfer.SetVersion(2);
    transfer.Transfer(m_Levels, "levels");
    transfer.Transfer(m_HasShadows, "hasShadows");
    transfer.Transfer(m_HasSoftShadows, "hasSoftShadows");
    transfer.Transfer(m_HasLocalLightShadows, "hasLocalLightShadows");
    transfer.Transfer(m_EnableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(m_IsDebugBuild, "isDebugBuild");
    transfer.Transfer(m_UsesOnMouseEvents, "usesOnMouseEvents");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Align();
    transfer.Transfer(m_RuntimeClassHashes, "runtimeClassHashes");
}

VORNA_INSTANTIATE_TRANSFER(BuildSettings);

void BuildSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void BuildSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void BuildSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void BuildSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void BuildSettings::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    // The copy matters for its length; each element is overwritten below.
    m_LevelFileNames = m_Levels;
    if (m_LevelFileNames.empty())
    {
        // A game always has a first level; without a list it is the
        // unnamed one in the global settings file.
        m_LevelFileNames.emplace_back(kFirstLevelFileName);
        // Keeps both lists at one entry, so index 0 is valid in each. A second FinishLoad takes
        // the other branch and ends with the same file name.
        m_Levels.emplace_back();
    }
    else
    {
        m_LevelFileNames[0] = kFirstLevelFileName;
        // With three levels, indices 1 and 2 are formatted with 0 and 1.
        for (size_t i = 1; i < m_LevelFileNames.size(); ++i)
            m_LevelFileNames[i] = FormatString(kLevelFileNameFormat, int(i - 1));
    }
    m_PackedVersion = int32_t(ParseVersionNumber(m_Version.c_str()));
}

std::string BuildSettings::GetLevelFileName(int index) const
{
    // Checked against the derived list, so before FinishLoad no index has a file name.
    if (index < 0 || size_t(index) >= m_LevelFileNames.size())
        return std::string();
    return m_LevelFileNames[size_t(index)];
}

std::string BuildSettings::GetLevelName(int index) const
{
    if (index < 0 || size_t(index) >= m_Levels.size())
        return std::string();
    return SceneName(m_Levels[size_t(index)]);
}

int BuildSettings::FindLevelIndex(std::string_view name) const
{
    // StrICmp needs terminated text, which a string_view does not promise.
    const std::string wanted(name);
    for (size_t i = 0; i < m_Levels.size(); ++i)
        if (StrICmp(SceneName(m_Levels[i]).c_str(), wanted.c_str()) == 0)
            return int(i);
    return -1;
}

void BuildSettings::SetFlags(const bool (&flags)[6])
{
    m_HasShadows = flags[0];
    m_HasSoftShadows = flags[1];
    m_HasLocalLightShadows = flags[2];
    m_EnableDynamicBatching = flags[3];
    m_IsDebugBuild = flags[4];
    m_UsesOnMouseEvents = flags[5];
}

BuildSettings* GetBuildSettings()
{
    return GetManagerByIndexTyped<BuildSettings>(kBuildSettingsSlot);
}

namespace
{
constexpr ClassBinding kBuildSettingsBinding = BindClass<BuildSettings>();
}

const ClassBinding& GetBuildSettingsClassBinding()
{
    return kBuildSettingsBinding;
}
