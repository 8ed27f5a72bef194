#pragma once
// QualitySettings: the game's graphics quality levels, lowest first, and the
// index of the level in use (class id 47, manager-table slot 11). Rendering,
// skinning, particles and the shell read the current level's fields
// directly; the options that live outside the renderer (texture resolution,
// anisotropy, LOD) are pushed to their owners by ApplyCurrentLevel
// (QualityTargets.h).
//
// After loading, the level index comes from the player preference
// "VornaGraphicsQuality" when one is stored. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

/// One quality level: a named bundle of rendering options.
struct QualitySetting
{
    std::string name = "Fastest";
    int32_t pixelLightCount = 0;      // 0 or more
    int32_t shadows = 0;              // 0 none, 1 hard, 2 soft
    int32_t shadowResolution = 0;     // 0 to 3
    int32_t shadowProjection = 1;     // 0 to 1
    int32_t shadowCascades = 1;       // 1, 2 or 4
    float shadowDistance = 15.0f;     // 0 or more
    int32_t blendWeights = 1;         // bone weights per vertex: 1, 2 or 4
    int32_t textureQuality = 1;       // 0 full resolution to 10
    int32_t anisotropicTextures = 0;  // 0 to 3
    int32_t antiAliasing = 0;         // samples: 0 (none), 2, 4 or 8
    bool softParticles = false;
    bool softVegetation = false;
    int32_t vSyncCount = 0;           // 0 to 2
    float lodBias = 0.3f;             // greater than 0 once repaired, else 0
    int32_t maximumLODLevel = 0;      // 0 to 7
    int32_t particleRaycastBudget = 4;

    static const char* GetTypeString() { return "QualitySetting"; }
    static constexpr bool kHoldsNoReferences = true;
    /// Empty name, ten 4-byte values, the two bools padded, four more values.
    static constexpr size_t kMinSerializedBytes = 64;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    friend bool operator==(const QualitySetting&, const QualitySetting&) = default;
};

/// Indices of the built-in levels in MakeDefaultLevels.
enum BuiltinQualityLevel : int
{
    kQualityFastest = 0,
    kQualityFast,
    kQualitySimple,
    kQualityGood,
    kQualityBeautiful,
    kQualityFantastic,
    kBuiltinQualityLevelCount,
};

class QualitySettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(QualitySettings, 47)
public:
    explicit QualitySettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    /// The six built-in levels, "Fastest" to "Fantastic".
    static std::vector<QualitySetting> MakeDefaultLevels();

    /// Takes the level index from the preference, then applies the level.
    void FinishLoad(int mode) override;
    /// Repairs loaded values: no empty level list, every option in range,
    /// the index on a level.
    void CheckConsistency() override;
    /// The built-in levels, "Good" current; the stripped LOD level stays.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Hands the current level's anisotropy, texture quality and LOD options
    /// to their targets. With applyExpensiveChanges, also rebuilds the
    /// rendering surface when anti-aliasing or vsync differ from the level
    /// at previousIndex (an index on no level compares as nothing changed).
    void ApplyCurrentLevel(int previousIndex, bool applyExpensiveChanges);
    /// Requests the current resolution again from the screen manager, so
    /// that the surface is rebuilt at the end of the frame.
    static void ReapplyResolution();

    /// The level in use. Before the levels are loaded or repaired (an empty
    /// list) the default record.
    const QualitySetting& GetCurrent() const;
    int GetCurrentIndex() const { return m_CurrentQuality; }
    float GetShadowDistance() const { return GetCurrent().shadowDistance; }
    /// Stores the count in the current level, unchecked and without
    /// re-applying anything.
    void SetPixelLightCount(int count);

    const std::vector<QualitySetting>& GetLevels() const { return m_QualitySettings; }
    std::vector<QualitySetting>& GetLevels() { return m_QualitySettings; }
    void SetCurrentIndex(int index) { m_CurrentQuality = index; }
    int GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }
    void SetStrippedMaximumLODLevel(int level) { m_StrippedMaximumLODLevel = level; }

private:
    std::vector<QualitySetting> m_QualitySettings;  // lowest quality first
    int32_t m_StrippedMaximumLODLevel = 0;  // while playing, the LOD limit is never below it
    int32_t m_CurrentQuality = 0;           // index into m_QualitySettings
};

/// The manager in slot 11; null until the global managers are loaded.
QualitySettings* GetQualitySettings();

/// The class binding of QualitySettings, for RegisterAllClasses.
const ClassBinding& GetQualitySettingsClassBinding();
