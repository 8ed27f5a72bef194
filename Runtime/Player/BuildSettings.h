#pragma once
// BuildSettings: the game as it was built (class id 141, manager-table slot
// 10): the levels in build order, the data file of each level, the engine
// release that produced the data and the build flags that rendering,
// batching, the player loop and the scripts consult. Loaded once with the
// global settings and never changed or written back by the player.
//
// Level 0 lives in the global settings file "mainData" itself, level i + 1
// in the file "level<i>". Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

/// Class id -> 32-bit hash, serialized as a "map" and kept in the order
/// read (duplicates included); the player only carries it.
struct RuntimeClassHashes : std::vector<std::pair<int32_t, uint32_t>>
{
    using std::vector<std::pair<int32_t, uint32_t>>::vector;
};

class BuildSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(BuildSettings, 141)
public:
    explicit BuildSettings(int memoryLabel);

    /// Derives the level file names (and the one unnamed level of a build
    /// without levels) and the packed version.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int GetLevelCount() const { return int(m_Levels.size()); }
    /// The data file of the level; "" for an index on no level.
    std::string GetLevelFileName(int index) const;
    /// The level's scene name: its path's last component without the
    /// extension; "" for an index on no level.
    std::string GetLevelName(int index) const;
    /// The first level whose scene name equals name, A-Z folded; -1 when none.
    int FindLevelIndex(std::string_view name) const;

    const std::vector<std::string>& GetLevels() const { return m_Levels; }
    std::vector<std::string>& GetLevels() { return m_Levels; }
    const RuntimeClassHashes& GetRuntimeClassHashes() const { return m_RuntimeClassHashes; }
    RuntimeClassHashes& GetRuntimeClassHashes() { return m_RuntimeClassHashes; }

    bool HasShadows() const { return m_HasShadows; }
    bool HasSoftShadows() const { return m_HasSoftShadows; }
    bool HasLocalLightShadows() const { return m_HasLocalLightShadows; }
    bool IsDynamicBatchingEnabled() const { return m_EnableDynamicBatching; }
    bool IsDebugBuild() const { return m_IsDebugBuild; }
    bool UsesOnMouseEvents() const { return m_UsesOnMouseEvents; }
    /// The release text packed by ParseVersionNumber; 0 for an empty text.
    int32_t GetPackedVersion() const { return m_PackedVersion; }
    const std::string& GetVersion() const { return m_Version; }

    /// The flags in serialized order: shadows, soft shadows, local-light
    /// shadows, dynamic batching, debug build, mouse events. For tests and
    /// tools that make build settings; the player only reads them.
    void SetFlags(const bool (&flags)[6]);
    /// Takes effect for the packed version at the next FinishLoad.
    void SetVersion(std::string version) { m_Version = std::move(version); }

private:
    std::vector<std::string> m_Levels;          // scene paths in build order
    std::vector<std::string> m_LevelFileNames;  // not serialized; one per level after FinishLoad
    RuntimeClassHashes m_RuntimeClassHashes;
    bool m_HasShadows = true;
    bool m_HasSoftShadows = true;
    bool m_HasLocalLightShadows = true;
    bool m_EnableDynamicBatching = true;
    bool m_IsDebugBuild = true;
    bool m_UsesOnMouseEvents = true;
    int32_t m_PackedVersion = 0;  // derived from m_Version
    std::string m_Version;
};

/// The manager in slot 10; null until the global settings are loaded.
BuildSettings* GetBuildSettings();

/// The class binding of BuildSettings, for RegisterAllClasses.
const ClassBinding& GetBuildSettingsClassBinding();
