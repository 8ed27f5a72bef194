/*
 * Moves the baked-lighting settings through one Transfer template, keeps a table of device texture
 * ids parallel to the lightmap list, and gives level loading a service for joining one level's
 * lightmaps to another's. References stay plain instance ids until RebuildTextureIDs resolves
 * them, which FinishLoad and an append that adds entries both run. The service receives settings
 * as plain Object references and casts them back before use, with a neutral answer for any other
 * class.
 */
#include "Runtime/Textures/LightmapSettings.h"

#include <algorithm>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TexturesMessages.h"

template <class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    // The third lightmap is never stored nor remapped.
    transfer.Transfer(m_Lightmap, "m_Lightmap");
    transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
}

template <class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LightProbes, "m_LightProbes");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    // Remapping concerns object references alone, so the numbers and the flag below are left out
    // of that pass at compile time.
    if constexpr (TransferFunction::kIsRemapping)
        return;
    else
    {
        transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
        transfer.Transfer(m_BakedColorSpace, "m_BakedColorSpace");
        transfer.Transfer(m_UseDualLightmapsInForward, "m_UseDualLightmapsInForward");
        // The bool can leave the stream unaligned; the padding is part of the stored form, so
        // reading and writing must both pass it.
        transfer.Align();
    }
}

VORNA_INSTANTIATE_TRANSFER(LightmapSettings);

void LightmapSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}

void LightmapSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
    // The list is exactly what was stored, without spare capacity.
    m_Lightmaps.shrink_to_fit();
}

void LightmapSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}

void LightmapSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void LightmapSettings::FinishLoad(int mode)
{
    LevelGameManager::FinishLoad(mode);
    // Resolves the references that were just read, so the list must be complete before this runs.
    RebuildTextureIDs();
}

Object* LightmapSettings::GetLightProbes() const
{
    return m_LightProbes.GetInstanceId() != 0 ? ResolveInstanceId(m_LightProbes.GetInstanceId()) : nullptr;
}

namespace
{
TextureID TextureIDOf(const PPtr<Texture2D>& reference)
{
    if (reference.GetInstanceId() == 0)
        return TextureID();
    // Cast to the base Texture, so a reference that resolves to another kind of texture still
    // yields an id; a failed resolve gives the default id.
    auto* texture = dynamic_cast<Texture*>(ResolveInstanceId(reference.GetInstanceId()));
    return texture != nullptr ? texture->GetTextureID() : TextureID();
}
}  // namespace

void LightmapSettings::RebuildTextureIDs()
{
    // Built aside and swapped in at the end, so the old table stays whole while references are
    // being resolved.
    std::vector<LightmapTextureIDs> table(m_Lightmaps.size());
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        table[i].lightmap = TextureIDOf(m_Lightmaps[i].m_Lightmap);
        table[i].indirectLightmap = TextureIDOf(m_Lightmaps[i].m_IndirectLightmap);
        table[i].thirdLightmap = TextureIDOf(m_Lightmaps[i].m_ThirdLightmap);
    }
    m_TextureIDs.swap(table);
    ++m_RebuildCount;
}

void LightmapSettings::AppendLightmaps(const std::vector<LightmapData>& lightmaps)
{
    const int current = int(m_Lightmaps.size());
    int appended = int(std::min<size_t>(lightmaps.size(), size_t(INT32_MAX)));
    // The sum is taken in 64 bits because appended may be as large as INT32_MAX. With 250 entries
    // present and 10 given, 260 exceeds 254, so fits is 4 and the first four are added. A list
    // already past the limit, which SetLightmaps allows, gives 0 and not a negative count.
    if (current + int64_t(appended) > kMaxLightmaps)
    {
        const int fits = std::max(kMaxLightmaps - current, 0);
        LogError(FormatLogText(kLightmapAppendPastLimit, appended, kMaxLightmaps, fits));
        appended = fits;
    }
    // Leaves the table and its rebuild count alone when there is nothing to add or no room.
    if (appended <= 0)
        return;
    // Copied first: the given list may be this one's own.
    const std::vector<LightmapData> added(lightmaps.begin(), lightmaps.begin() + appended);
    m_Lightmaps.insert(m_Lightmaps.end(), added.begin(), added.end());
    RebuildTextureIDs();
}

LightmapSettings* GetLightmapSettings()
{
    return dynamic_cast<LightmapSettings*>(GetManagerFromTable(kLightmapSettingsSlot));
}

Texture2D* CastToTexture2D(Object* object)
{
    return ObjectCast<Texture2D>(object);
}

// --- Level loading's side ----------------------------------------------------------

namespace
{
class TextureLightmapService final : public LightmapSettingsService
{
public:
    Object* GetCurrentSettings() override { return GetLightmapSettings(); }
    int GetLightmapsMode(Object& settings) override
    {
        auto* lightmaps = dynamic_cast<LightmapSettings*>(&settings);
        return lightmaps != nullptr ? lightmaps->GetLightmapsMode() : kLightmapsModeDual;
    }
    int GetLightmapCount(Object& settings) override
    {
        auto* lightmaps = dynamic_cast<LightmapSettings*>(&settings);
        return lightmaps != nullptr ? int(lightmaps->GetLightmaps().size()) : 0;
    }
    void AppendLightmaps(Object& destination, Object& source) override
    {
        auto* to = dynamic_cast<LightmapSettings*>(&destination);
        auto* from = dynamic_cast<LightmapSettings*>(&source);
        // Settings appended to themselves would double their own list, so the same object on both
        // sides is passed over.
        if (to != nullptr && from != nullptr && to != from)
            to->AppendLightmaps(from->GetLightmaps());
    }
};

TextureLightmapService s_LightmapService;
}  // namespace

void InstallLightmapSettingsService()
{
    SetLightmapSettingsService(&s_LightmapService);
}

void RemoveLightmapSettingsService()
{
    // Clears the slot only while it holds this service, so one installed later by other code stays
    // in place.
    if (GetLightmapSettingsService() == &s_LightmapService)
        SetLightmapSettingsService(nullptr);
}
