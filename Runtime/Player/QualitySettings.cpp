/*
 * Holds the table of built-in quality levels, repairs and serialises a list of levels, and pushes
 * the current one out to the texture, LOD and screen code. CheckConsistency brings the list and
 * index into range, then FinishLoad replaces the index with the stored preference and applies that
 * level. ApplyCurrentLevel reads the list through m_CurrentQuality, so a caller switching levels
 * sets the new index first and passes the old one as previousIndex. Accessors test the index
 * against the list size each time, because SetCurrentIndex and the mutable GetLevels can change
 * either without a check.
 */
#include "Runtime/Player/QualitySettings.h"

#include <algorithm>
#include <iterator>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Every field of a level carries this flag; "softVegetation" adds bit 0.
constexpr uint32_t kQualityFieldFlags = 0x800;
constexpr uint32_t kSoftVegetationFlags = 0x801;

// The built-in levels, one row per BuiltinQualityLevel.
// clang-format off
const QualitySetting kBuiltinLevels[] = {
    //  name         lights shadows res proj casc distance weights texQ aniso AA  softP  softV  vsync lodBias maxLOD budget
    {"Fastest",      0,     0,      0,  1,   1,   15.0f,   1,      1,   0,    0,  false, false, 0,    0.3f,   0,     4},
    {"Fast",         0,     0,      0,  1,   1,   20.0f,   2,      0,   0,    0,  false, false, 0,    0.4f,   0,     16},
    {"Simple",       1,     1,      0,  1,   1,   20.0f,   2,      0,   1,    0,  false, false, 0,    0.7f,   0,     64},
    {"Good",         2,     2,      1,  1,   2,   40.0f,   2,      0,   1,    0,  false, true,  1,    1.0f,   0,     256},
    {"Beautiful",    3,     2,      2,  1,   2,   70.0f,   4,      0,   2,    2,  true,  true,  1,    1.5f,   0,     1024},
    {"Fantastic",    4,     2,      2,  1,   4,   150.0f,  4,      0,   2,    2,  true,  true,  1,    2.0f,   0,     4096},
};
// clang-format on
static_assert(std::size(kBuiltinLevels) == kBuiltinQualityLevelCount, "one row per built-in level");

// Its member defaults equal the "Fastest" row, so code that asks for a level before the list is
// loaded gets the cheapest options.
const QualitySetting kDefaultLevel{};

// Needs low <= high: the upper bound is applied last and wins, so a range of 0 to -1 would give
// -1.
int ClampInt(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

/// The sample counts the surface can be built with: 0, 2, 4 or 8.
int RepairAntiAliasing(int samples)
{
    // Rounds down to the nearest supported count, so a repair never costs more than the stored
    // value asked for: 1 gives 0, 3 gives 2, 6 gives 4 and 16 gives 8. Negative counts also become
    // 0.
    if (samples <= 1)
        return 0;
    if (samples <= 3)
        return 2;
    if (samples <= 7)
        return 4;
    return 8;
}

// Works in place and gives the same result when run again. Values that have no valid neighbour by
// clamping alone, the 3 in cascades and in blend weights, are clamped first and then lowered to 2.
void RepairLevel(QualitySetting& level)
{
    level.pixelLightCount = std::max(level.pixelLightCount, 0);
    level.shadows = ClampInt(level.shadows, 0, 2);
    level.shadowResolution = ClampInt(level.shadowResolution, 0, 3);
    level.shadowProjection = ClampInt(level.shadowProjection, 0, 1);
    // Cascades split the view in powers of two, so 3 has no layout.
    level.shadowCascades = ClampInt(level.shadowCascades, 1, 4);
    if (level.shadowCascades == 3)
        level.shadowCascades = 2;
    level.antiAliasing = RepairAntiAliasing(level.antiAliasing);
    level.shadowDistance = std::max(level.shadowDistance, 0.0f);
    // Skinning has kernels for 1, 2 and 4 weights only.
    level.blendWeights = ClampInt(level.blendWeights, 1, 4);
    if (level.blendWeights == 3)
        level.blendWeights = 2;
    level.textureQuality = ClampInt(level.textureQuality, 0, 10);
    level.anisotropicTextures = ClampInt(level.anisotropicTextures, 0, 3);
    level.vSyncCount = ClampInt(level.vSyncCount, 0, 2);
    // Written as a negated comparison so that a NaN bias is repaired too.
    if (!(level.lodBias > 0.0f))
        level.lodBias = 0.0f;
    level.maximumLODLevel = ClampInt(level.maximumLODLevel, 0, 7);
}
}  // namespace

// --- QualitySetting ---

template <class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the fields in the binary data, so moving, adding or
    // removing one changes the stored layout.
    transfer.SetVersion(2);
    transfer.Transfer(name, "name", kQualityFieldFlags);
    transfer.Transfer(pixelLightCount, "pixelLightCount", kQualityFieldFlags);
    transfer.Transfer(shadows, "shadows", kQualityFieldFlags);
    transfer.Transfer(shadowResolution, "shadowResolution", kQualityFieldFlags);
    transfer.Transfer(shadowProjection, "shadowProjection", kQualityFieldFlags);
    transfer.Transfer(shadowCascades, "shadowCascades", kQualityFieldFlags);
    transfer.Transfer(shadowDistance, "shadowDistance", kQualityFieldFlags);
    transfer.Transfer(blendWeights, "blendWeights", kQualityFieldFlags);
    transfer.Transfer(textureQuality, "textureQuality", kQualityFieldFlags);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", kQualityFieldFlags);
    transfer.Transfer(antiAliasing, "antiAliasing", kQualityFieldFlags);
    transfer.Transfer(softParticles, "softParticles", kQualityFieldFlags);
    transfer.Transfer(softVegetation, "softVegetation", kSoftVegetationFlags);
    // The two bools before this take one byte each; aligning pads them so that vSyncCount starts
    // on a 4-byte boundary.
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount", kQualityFieldFlags);
    transfer.Transfer(lodBias, "lodBias", kQualityFieldFlags);
    transfer.Transfer(maximumLODLevel, "maximumLODLevel", kQualityFieldFlags);
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget", kQualityFieldFlags);
    transfer.Align();
}

// --- QualitySettings ---

std::vector<QualitySetting> QualitySettings::MakeDefaultLevels()
{
    return std::vector<QualitySetting>(std::begin(kBuiltinLevels), std::end(kBuiltinLevels));
}

template <class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    transfer.SetVersion(5);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality", kQualityFieldFlags);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", kQualityFieldFlags);
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}

// The template bodies are defined only in this file, so other files can link only to the versions
// instantiated here.
VORNA_INSTANTIATE_TRANSFER(QualitySetting);
VORNA_INSTANTIATE_TRANSFER(QualitySettings);

// A virtual function cannot be a template, so these four overrides each fix one transfer type and
// forward to the shared Transfer. That keeps the field order identical for writing, reading,
// remapping and the type tree.
void QualitySettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void QualitySettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void QualitySettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void QualitySettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void QualitySettings::Reset()
{
    GlobalGameManager::Reset();
    m_QualitySettings = MakeDefaultLevels();
    m_CurrentQuality = kQualityGood;
}

void QualitySettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // The list must be filled before the index is clamped, since an empty one would make the upper
    // bound -1. The single level added becomes index 0, so a stored index of 3 ends up as 0.
    if (m_QualitySettings.empty())
        m_QualitySettings.push_back(kBuiltinLevels[kQualityGood]);
    for (QualitySetting& level : m_QualitySettings)
        RepairLevel(level);
    m_CurrentQuality = ClampInt(m_CurrentQuality, 0, int(m_QualitySettings.size()) - 1);
}

void QualitySettings::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    // The serialised index is only the fallback for when no preference is stored. The preference
    // may come from a build with another number of levels, so it is limited again: with six
    // levels, 9 becomes 5 and -2 becomes 0.
    const int stored = PlayerPrefs::GetInt(kGraphicsQualityPreferenceKey, m_CurrentQuality);
    // Kept on a level even for a list the consistency check never saw.
    const int lastIndex = std::max(int(m_QualitySettings.size()) - 1, 0);
    m_CurrentQuality = stored < 0 ? 0 : std::min(stored, lastIndex);
    // There is no earlier level to compare with at load time, so -1 and false skip the surface
    // rebuild and only the texture and LOD options are handed on.
    ApplyCurrentLevel(-1, false);
}

// The reference usually points into m_QualitySettings, so it must not be kept across a change of
// the list such as Reset.
const QualitySetting& QualitySettings::GetCurrent() const
{
    if (m_CurrentQuality < 0 || size_t(m_CurrentQuality) >= m_QualitySettings.size())
        return kDefaultLevel;
    return m_QualitySettings[size_t(m_CurrentQuality)];
}

// With the index on no level the count is dropped, so the shared default record is never modified.
void QualitySettings::SetPixelLightCount(int count)
{
    if (m_CurrentQuality >= 0 && size_t(m_CurrentQuality) < m_QualitySettings.size())
        m_QualitySettings[size_t(m_CurrentQuality)].pixelLightCount = count;
}

void QualitySettings::ApplyCurrentLevel(int previousIndex, bool applyExpensiveChanges)
{
    if (m_CurrentQuality < 0 || size_t(m_CurrentQuality) >= m_QualitySettings.size())
        return;
    const QualitySetting& level = m_QualitySettings[size_t(m_CurrentQuality)];

    if (TextureQualityTarget* textures = GetTextureQualityTarget())
    {
        textures->SetGlobalAnisoMode(level.anisotropicTextures);
        textures->SetGlobalTextureQuality(level.textureQuality, true);
    }

    int maximumLODLevel = level.maximumLODLevel;
    // The levels stripped from the build's meshes cannot be shown, but the
    // editor keeps them, so the floor applies only while playing.
    if (IsPlayModeActive())
        maximumLODLevel = std::max(maximumLODLevel, int(m_StrippedMaximumLODLevel));
    // A higher number is a coarser LOD, so taking the larger value keeps the limit on existing
    // meshes: a level asking for 0 with two levels stripped passes 2.
    if (LODQualityTarget* lod = GetLODQualityTarget())
    {
        lod->SetLODBias(level.lodBias);
        lod->SetMaximumLODLevel(maximumLODLevel);
    }

    if (!applyExpensiveChanges || previousIndex < 0 || size_t(previousIndex) >= m_QualitySettings.size())
        return;
    const QualitySetting& previous = m_QualitySettings[size_t(previousIndex)];
    // Only these two options need a new surface. Going from "Good" to "Beautiful" changes
    // anti-aliasing from 0 to 2 and requests one, while "Beautiful" to "Fantastic" shares both
    // values and does not.
    if (previous.antiAliasing != level.antiAliasing || previous.vSyncCount != level.vSyncCount)
        ReapplyResolution();
}

void QualitySettings::ReapplyResolution()
{
    ScreenManager* screen = GetScreenManager();
    if (!screen)
        return;
    // A requested value of -1 means nothing is pending. A pending request takes precedence over
    // the current state, field by field, because otherwise this call would overwrite a resolution
    // change that has not been carried out yet.
    const int width = screen->GetRequestedWidth() != -1 ? screen->GetRequestedWidth() : screen->GetWidth();
    const int height = screen->GetRequestedHeight() != -1 ? screen->GetRequestedHeight() : screen->GetHeight();
    const bool fullscreen =
        screen->GetRequestedFullscreen() != -1 ? screen->GetRequestedFullscreen() == 1 : screen->IsFullScreen();
    const int refreshRate = screen->GetRequestedRefreshRate() != -1 ? screen->GetRequestedRefreshRate()
                                                                     : screen->GetCurrentResolution().refreshRate;
    screen->RequestResolution(width, height, fullscreen ? 1 : 0, refreshRate);
}

QualitySettings* GetQualitySettings()
{
    return GetManagerByIndexTyped<QualitySettings>(kQualitySettingsSlot);
}

namespace
{
// The class keeps no state of its own between runs; the callbacks mark it
// as one that takes part in class set-up and clean-up.
void InitializeQualitySettingsClass() {}
void CleanupQualitySettingsClass() {}

constexpr ClassBinding kQualitySettingsBinding =
    BindClass<QualitySettings>(&InitializeQualitySettingsClass, nullptr, &CleanupQualitySettingsClass);
}  // namespace

// The binding is a constexpr object with static storage, so the reference stays valid for the
// whole run and can be taken even during static initialisation.
const ClassBinding& GetQualitySettingsClassBinding()
{
    return kQualitySettingsBinding;
}
