#pragma once
// Cubemap (class 89): a Texture2D whose storage holds exactly six square,
// power-of-two images, one per cube face in the device's face order,
// uploaded as one cube-map device texture that always clamps. The texture
// list it was made from is stored with it but not used at run time.
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Textures/Texture2D.h"

class Cubemap : public Texture2D
{
    VORNA_OBJECT_CLASS(Cubemap, 89)
public:
    static constexpr int kFaceCount = 6;

    explicit Cubemap(int memoryLabel);
    ~Cubemap() override;

    int GetDimension() const override { return kTexDimCube; }
    /// Uploads the six faces at once; no master-limit skipping and no
    /// resizing. A storage that is not six square faces uploads nothing.
    void UploadTexture(bool forceFullUpload) override;
    void RebuildMipMap() override;
    /// Six square faces of width (a power of two) in the format; false after
    /// naming the reason otherwise.
    virtual bool InitCubemap(int width, int height, TextureFormat format, uint32_t creationFlags);

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    const std::vector<PPtr<Texture2D>>& GetSourceTextures() const { return m_SourceTextures; }
    std::vector<PPtr<Texture2D>>& GetSourceTexturesForWrite() { return m_SourceTextures; }

private:
    template <class TransferFunction>
    void TransferSourceTextures(TransferFunction& transfer);

    std::vector<PPtr<Texture2D>> m_SourceTextures;
};
