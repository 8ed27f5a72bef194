#pragma once
// LightmapSettings (class 157, manager slot 20): the level's baked lighting
// data. Entry i of the lightmap list is lightmap index i, the index every
// renderer carries in one byte (255 no lightmap, below 254 a lightmap), so
// appending never takes the list past kMaxLightmaps.
//
// Beside the stored data it keeps the device TextureIDs of every entry's
// textures, rebuilt after loading and after an append only, so that render
// loops bind a renderer's lightmaps without resolving references while
// drawing. A texture destroyed or reloaded later keeps its old id in the
// table until then. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/TextureID.h"

class Texture2D;
class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

/// Names the light-probe set's class in references, before that class
/// exists in this engine.
struct LightProbesClassName
{
    static constexpr const char* kClassName = "LightProbes";
};

enum LightmapsMode : int
{
    kLightmapsModeSingle = 0,
    kLightmapsModeDual = 1,
    kLightmapsModeDirectional = 2,
    kLightmapsModeRNM = 3,
};

/// One entry of the list: the lightmap, the indirect lightmap, and a third
/// lightmap that is never stored (set only by an append that brings one).
struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
    PPtr<Texture2D> m_ThirdLightmap;

    static const char* GetTypeString() { return "LightmapData"; }
    static constexpr size_t kMinSerializedBytes = 16;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The device textures of one entry (0 where a texture is missing).
struct LightmapTextureIDs
{
    TextureID lightmap;
    TextureID indirectLightmap;
    TextureID thirdLightmap;
};

class LightmapSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(LightmapSettings, 157)
public:
    static constexpr int kMaxLightmaps = 254;

    explicit LightmapSettings(int memoryLabel) : LevelGameManager(memoryLabel) {}

    int GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int mode) { m_LightmapsMode = mode; }
    /// Only dual lightmaps can be used by forward rendering too.
    bool UseDualLightmapsInForward() const
    {
        return m_LightmapsMode == kLightmapsModeDual && m_UseDualLightmapsInForward;
    }
    void SetUseDualLightmapsInForward(bool use) { m_UseDualLightmapsInForward = use; }
    int GetBakedColorSpace() const { return m_BakedColorSpace; }
    void SetBakedColorSpace(int colorSpace) { m_BakedColorSpace = colorSpace; }

    /// The light-probe set, loaded on demand; null when none or missing.
    Object* GetLightProbes() const;
    void SetLightProbesInstanceId(int32_t id) { m_LightProbes.SetInstanceId(id); }
    int32_t GetLightProbesInstanceId() const { return m_LightProbes.GetInstanceId(); }

    const std::vector<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    /// Replaces the list (the table is rebuilt at the next load or append).
    void SetLightmaps(std::vector<LightmapData> lightmaps) { m_Lightmaps = std::move(lightmaps); }
    /// Appends what fits below kMaxLightmaps, complaining about the rest,
    /// then rebuilds the table; an empty list changes nothing.
    void AppendLightmaps(const std::vector<LightmapData>& lightmaps);

    /// The table; callers test index against the count.
    int GetLightmapTextureIDCount() const { return int(m_TextureIDs.size()); }
    const LightmapTextureIDs& GetLightmapTextureIDs(int index) const { return m_TextureIDs[size_t(index)]; }
    /// How often the table was rebuilt (tests watch that an empty append
    /// leaves it alone).
    int GetTextureIDRebuildCount() const { return m_RebuildCount; }

    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void RebuildTextureIDs();

    std::vector<LightmapTextureIDs> m_TextureIDs;
    PPtr<LightProbesClassName> m_LightProbes;
    std::vector<LightmapData> m_Lightmaps;
    int32_t m_LightmapsMode = kLightmapsModeDual;
    int32_t m_BakedColorSpace = 0;  // stored, not interpreted
    bool m_UseDualLightmapsInForward = false;
    int m_RebuildCount = 0;
};

/// The current level's lightmap settings (manager slot 20); null when none.
LightmapSettings* GetLightmapSettings();

/// object when its class derives from Texture2D, else null (also for null).
Texture2D* CastToTexture2D(Object* object);

/// Installs the lightmap side of level loading (LightmapSettingsService).
void InstallLightmapSettingsService();
void RemoveLightmapSettingsService();
