#pragma once
// ClothRenderer (class id 161): draws the InteractiveCloth of its game
// object. The cloth simulates in world space, so the renderer draws with an
// identity world matrix, bounds the simulated vertices, and refills its own
// dynamic vertex buffer whenever the kit produced new data (the cloth's kit
// vertex count, which the renderer clears once it took the data in: a
// sleeping or paused cloth costs no refill). While invisible it pauses the
// cloth, unless "m_PauseWhenNotVisible" is off.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/Renderer.h"

class InteractiveCloth;
class VBO;
struct ClassBinding;

class ClothRenderer : public Renderer
{
    VORNA_OBJECT_CLASS(ClothRenderer, 161)
public:
    explicit ClothRenderer(int memoryLabel);
    /// The device deletes the vertex buffer.
    ~ClothRenderer() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void BecameVisible() override;
    void BecameInvisible() override;
    void UpdateTransformInfo() override;
    void Render(int subsetIndex, const ChannelBindings& channels) override;

    /// The cloth's mesh changes taken in, its new data marked consumed, the
    /// bounds recomputed.
    void UpdateMeshFromCloth();
    void UpdateBounds();
    void FillVertexBuffer(uint32_t neededChannels);

    bool GetPauseWhenNotVisible() const { return m_PauseWhenNotVisible; }
    void SetPauseWhenNotVisible(bool value) { m_PauseWhenNotVisible = value; }
    bool IsPausedByVisibility() const { return m_PausedByVisibility; }
    uint32_t GetFilledChannels() const { return m_FilledChannels; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }
    const AABB& GetBounds() const { return m_Bounds; }
    VBO* GetVertexBuffer() const { return m_VBO; }
    /// Fills of the vertex buffer so far (each refill counts one).
    uint32_t GetFillCount() const { return m_FillCount; }

private:
    InteractiveCloth* GetCloth();

    VBO* m_VBO = nullptr;
    uint32_t m_FilledChannels = 0;   // bit i: channel i written at the last fill
    uint32_t m_MissingChannels = 0;  // asked for by a pass, not in the cloth
    AABB m_Bounds;
    bool m_PauseWhenNotVisible = true;  // "m_PauseWhenNotVisible"
    bool m_PausedByVisibility = false;
    bool m_MeshDirty = true;
    uint32_t m_FillCount = 0;
};

ClassBinding GetClothRendererClassBinding();
