/*
 * Extends Texture2D to a cube map whose square faces lie one after another in the inherited image
 * buffer, each m_CompleteImageSize bytes long. InitCubemap checks the shape before allocating,
 * while upload, mipmap rebuilding and reading check it again, because each steps through the
 * buffer by face. Serialization puts the source textures after the inherited fields.
 */
#include "Runtime/Textures/Cubemap.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
// Zero needs its own test, as 0 & -1 is also 0. For 8, 8 & 7 = 0 passes; for 6, 6 & 5 = 4 fails.
bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
}  // namespace

Cubemap::Cubemap(int memoryLabel) : Texture2D(memoryLabel), m_SourceTextures(kFaceCount)
{
}

Cubemap::~Cubemap() = default;

bool Cubemap::InitCubemap(int width, int height, TextureFormat format, uint32_t creationFlags)
{
    // Tested before squareness, so 64 x 100 is reported as a non-power-of-two size and 64 x 32 as
    // not square.
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
    {
        LogError(kTextureNonPowerOfTwo, GetInstanceId());
        return false;
    }
    if (width != height)
    {
        LogError(kCubemapFacesMustBeSquare, GetInstanceId());
        return false;
    }
    return InitTexture(width, width, format, creationFlags, kFaceCount);
}

void Cubemap::UploadTexture(bool forceFullUpload)
{
    if (m_ImageData == nullptr)
    {
        LogError(kTextureNoMemoryToUpload, GetInstanceId());
        return;
    }
    // Six faces are read from the buffer: one of another shape would be read
    // past its end, so it goes nowhere.
    if (GetGLWidth() != GetGLHeight() || m_ImageCount != kFaceCount)
    {
        LogError(kCubemapUploadBadShape, GetInstanceId());
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_Width == 0)
        return;
    // The first upload is always a full one, whatever the caller asked.
    const uint32_t flags = forceFullUpload || !m_IsUploaded ? uint32_t(kUploadTextureFullUpload) : 0u;
    const size_t total = size_t(m_CompleteImageSize) * size_t(kFaceCount);
    device->UploadTextureCube(GetTextureID(), m_ImageData, total, m_CompleteImageSize, GetGLWidth(), m_TextureFormat,
                              CountMipmaps(), flags, GetDeviceColorSpace());
    // Every upload forces clamping, replacing any wrap mode set earlier.
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    ApplySettings();
    m_IsUploaded = true;
    // A texture that need not stay readable gives up its CPU copy here, so its pixels cannot be
    // uploaded again from memory.
    if (!m_IsReadable)
    {
        ReleaseImageData();
        m_CompleteImageSize = 0;
    }
}

void Cubemap::RebuildMipMap()
{
    if (m_ImageData == nullptr || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        LogError(kTextureRebuildCompressedMips, GetInstanceId());
        return;
    }
    if (m_ImageCount != kFaceCount)
    {
        LogError(kCubemapMustHaveSixFaces, GetInstanceId());
        return;
    }
    // Each face starts one complete image size after the last, so that size has to cover the
    // face's whole mipmap chain.
    for (int face = 0; face < kFaceCount; ++face)
        CreateMipMap(m_ImageData + size_t(face) * size_t(m_CompleteImageSize), m_Width, m_Width, 1,
                     m_TextureFormat);
}

// --- Serialization ---------------------------------------------------------------------

template <class TransferFunction>
void Cubemap::TransferSourceTextures(TransferFunction& transfer)
{
    // Reading, writing and the type tree share this, which keeps their field order and alignment
    // the same.
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
    transfer.Align();
}

void Cubemap::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
    TransferSourceTextures(transfer);
}

void Cubemap::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
    TransferSourceTextures(transfer);
}

void Cubemap::TransferRemap(PPtrRemapTransfer& transfer)
{
    TransferSourceTextures(transfer);
}

void Cubemap::TransferRead(BinaryReadTransfer& transfer)
{
    Texture2D::TransferRead(transfer);
    // Read even when the image is missing, so that the stream is consumed to the end of this
    // object.
    TransferSourceTextures(transfer);
    if (m_ImageData == nullptr)
        return;  // the texture read said why
    if (m_ImageCount != kFaceCount || m_Width != m_Height || !IsPowerOfTwoSide(m_Width))
    {
        // Logged before ClearToEmpty, while the refused sizes are still there to report.
        LogError(FormatLogText(kCubemapReadBadShape, GetName(), m_Width, m_Height, m_ImageCount), GetInstanceId());
        m_TextureFormat = kTexFormatARGB32;
        ClearToEmpty();
        m_ReadRefused = true;
    }
}
