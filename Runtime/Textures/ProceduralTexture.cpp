/*
 * Puts a procedural texture's pixels on the graphics device and records which source they came
 * from. Waking the object uploads a stored baked image if there is one and otherwise a single blue
 * pixel; a generated image later replaces either. m_UploadState names the source on the device and
 * kProceduralTextureUploaded says that something is there; UnloadFromGfxDevice resets both, so the
 * upload methods set them after calling it. m_Uploaded holds the shape of the last real image and
 * decides whether the next generated one can reuse the texture. A copy starts without pixels and
 * takes over the material slots of its source once its first generated image arrives.
 */
#include "Runtime/Textures/ProceduralTexture.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/ProceduralMaterial.h"
#include "Runtime/Textures/SubstanceSystem.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kNoTextureFormat = 60;
// A bit of FinishLoad's mode, not a whole value: mode 4 does not contain it, mode 6 does.
constexpr int kFinishLoadSkipReferences = 2;
constexpr int kUsageNormalMap = 4;
constexpr int kUsageOldNormalMap = 3;
}  // namespace

int GetProceduralTextureFormat(int formatChoice)
{
    return formatChoice != 0 ? kTexFormatRGBA32 : kTexFormatPVRTC_RGBA4;
}

ProceduralTexture::ProceduralTexture(int memoryLabel) : Texture(memoryLabel)
{
    m_TextureFormat = GetProceduralTextureFormat(m_FormatChoice);
}

// The object registry mutex must be held by the caller, since the body unlocks it around the call
// into the system and locks it again before going on.
ProceduralTexture::~ProceduralTexture()
{
    // The pointer is filled in before the system is told, because ForgetTextureMaterial receives
    // nothing but the texture.
    if (m_MaterialPointer == nullptr && m_Material.GetInstanceId() != 0)
        m_MaterialPointer = ResolveExactClass<ProceduralMaterial>(m_Material.GetInstanceId(), true);
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        // The worker may be resolving objects under the registry lock while
        // it finishes this texture's material.
        Mutex& registry = GetObjectRegistryMutex();
        registry.Unlock();
        system->ForgetTextureMaterial(*this);
        registry.Lock();
    }
    UnloadFromGfxDevice(false);
}

void ProceduralTexture::SetFormatChoice(int choice)
{
    // The unsigned cast catches negative numbers too: -1 becomes 4294967295, which is above 1, and
    // ends as 0.
    m_FormatChoice = uint32_t(choice) > 1 ? 0 : choice;
    m_TextureFormat = GetProceduralTextureFormat(m_FormatChoice);
}

// The first material wins, and later calls change nothing. The serialized reference m_Material is
// not touched.
void ProceduralTexture::SetMaterialIfNone(ProceduralMaterial* material)
{
    if (m_MaterialPointer == nullptr)
        m_MaterialPointer = material;
}

// One field list serves writing, reading, remapping and the type tree, so the order of these calls
// is the stored layout. Moving or inserting a line changes how existing data is read.
template <class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Material, "m_SubstanceMaterial");
    transfer.Transfer(m_OutputUid, "m_SubstanceTextureUID");
    transfer.Transfer(m_Type, "Type");
    transfer.Transfer(m_AlphaSource, "AlphaSource");
    transfer.Transfer(m_FormatChoice, "Format");
    if (uint32_t(m_FormatChoice) > 1)
        m_FormatChoice = 0;
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_BakedData, "m_BakedData");
    // The baked image is a run of bytes of any length; padding after it lets the integers that
    // follow start on an aligned position.
    transfer.Align();
    transfer.Transfer(m_BakedParameters, "m_BakedParameters");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}

void ProceduralTexture::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void ProceduralTexture::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void ProceduralTexture::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void ProceduralTexture::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// Derives the pixel format from the stored choice and turns the old normal map number 3 into 4.
// Running it twice gives the same result, so FinishLoad can call it again after a threaded load.
void ProceduralTexture::FinishLoadThreaded()
{
    m_TextureFormat = GetProceduralTextureFormat(m_FormatChoice);
    if (m_LightmapFormat == kUsageOldNormalMap)
        m_LightmapFormat = kUsageNormalMap;
}

void ProceduralTexture::FinishLoad(int mode)
{
    Texture::FinishLoad(mode);
    // Called for the effect of resolving the reference; the result is dropped and
    // m_MaterialPointer stays as it was.
    if ((mode & kFinishLoadSkipReferences) == 0 && m_Material.GetInstanceId() != 0)
        (void)ResolveExactClass<ProceduralMaterial>(m_Material.GetInstanceId(), false);
    // Both halves matter: UploadBakedImage empties the bytes but keeps the parameters, so a second
    // wake without a re-read counts as having no baked image and leaves the uploaded one in place.
    const bool hasBaked = m_BakedParameters.width != 0 && !m_BakedData.empty();
    if (hasBaked)
    {
        // A baked image replaces nothing or the placeholder, but not a generated image that is
        // already showing.
        if (m_UploadState == kProceduralUploadNone || m_UploadState == kProceduralUploadPlaceholder)
            UploadBakedImage();
    }
    else if (m_UploadState == kProceduralUploadNone)
        UploadPlaceholder();
    FinishLoadThreaded();
}

int ProceduralTexture::GetUploadColorSpace() const
{
    // Outside linear colour space 0 is passed, whatever the texture stores.
    return IsLinearColorSpaceActive() ? m_ColorSpace : 0;
}

void ProceduralTexture::UploadBakedImage()
{
    UnloadFromGfxDevice(false);
    if (GfxDevice* device = GetGfxDevice())
        device->UploadTexture2D(GetTextureID(), GetDimension(), m_BakedData.data(), m_BakedData.size(), m_BakedParameters.width,
                                m_BakedParameters.height, m_TextureFormat, m_BakedParameters.mipLevels,
                                kUploadTextureFullUpload, 0, GetUploadColorSpace());
    m_StateFlags |= kProceduralTextureUploaded;
    m_UploadState = kProceduralUploadBaked;
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_BakedParameters.mipLevels != 1);
    // Lets a generated image of the same size, level count and format update the texture without
    // deleting it first.
    m_Uploaded = m_BakedParameters;
    m_BakedData.clear();  // re-read from the file when needed again
}

// m_Uploaded is not changed here, so the reported width and height do not become 1x1.
void ProceduralTexture::UploadPlaceholder()
{
    UnloadFromGfxDevice(false);
    // Opaque blue as ARGB32; a device without that layout (GL ES) takes the
    // same colour as RGBA32.
    static const uint8_t kOpaqueBlueARGB[4] = {0xff, 0x00, 0x00, 0xff};
    static const uint8_t kOpaqueBlueRGBA[4] = {0x00, 0x00, 0xff, 0xff};
    if (GfxDevice* device = GetGfxDevice())
    {
        const bool argb = device->GetCaps().SupportsTextureFormat(kTexFormatARGB32);
        device->UploadTexture2D(GetTextureID(), GetDimension(), argb ? kOpaqueBlueARGB : kOpaqueBlueRGBA, 4, 1, 1,
                                argb ? kTexFormatARGB32 : kTexFormatRGBA32, 1, kUploadTextureFullUpload, 0, 0);
    }
    m_StateFlags |= kProceduralTextureUploaded;
    m_UploadState = kProceduralUploadPlaceholder;
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), false);
}

void ProceduralTexture::UploadGeneratedImage(GeneratedImage& image)
{
    // Written back into the caller's image. A 256x256 image with a count of 0 gets 9 levels, from
    // 256 down to 1.
    if (image.mipCount == 0)
        image.mipCount = uint8_t(CalculateMipMapCount(image.width, image.height, 1));
    const int width = image.width, height = image.height, mips = image.mipCount;
    uint32_t flags = 0;
    // A changed shape needs the old texture deleted and a full upload; otherwise flags stay 0.
    // ForgetUploadedShape sets the recorded size to 0x0, so the next real image takes this branch.
    if (width != m_Uploaded.width || height != m_Uploaded.height || mips != m_Uploaded.mipLevels ||
        m_TextureFormat != m_Uploaded.textureFormat)
    {
        UnloadFromGfxDevice(false);
        flags = kUploadTextureFullUpload;
    }
    // The offset of the level after the last one is the size of the chain: 4x4 RGBA32 with 3
    // levels gives 64 + 16 + 4 = 84 bytes.
    const size_t byteCount = size_t(CalculateMipMapOffset(width, height, TextureFormat(m_TextureFormat), mips));
    // Keeps at least the smallest level: a limit of 3 with 2 levels skips 1, and a negative limit
    // skips none.
    const int skip = std::max(0, std::min(GetMasterTextureLimit(), mips - 1));
    if (GfxDevice* device = GetGfxDevice())
        device->UploadTexture2D(GetTextureID(), GetDimension(), image.pixels, byteCount, width, height, m_TextureFormat, mips, flags,
                                skip, GetUploadColorSpace());
    m_StateFlags |= kProceduralTextureUploaded;
    m_Uploaded = TextureParameters{width, height, mips, m_TextureFormat};
    if (m_MaterialPointer != nullptr && (m_MaterialPointer->GetFlags() & kSubstanceKeepImages) != 0 &&
        (m_TextureFormat == kTexFormatRGBA32 || m_TextureFormat == kTexFormatARGB32))
    {
        // Four bytes per pixel is right only for the 32-bit layouts, hence the format test above;
        // 256x128 copies 131072 bytes.
        m_BakedData.assign(image.pixels, image.pixels + size_t(width) * height * 4);
        m_BakedParameters = m_Uploaded;
    }
    if ((m_StateFlags & kProceduralTextureSlotsShowSource) != 0)
        RebindMaterialSlots();
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), mips != 1);
    m_UploadState = kProceduralUploadGenerated;
}

// Finds the slots that still show the texture this one was copied from, by texture id, and points
// them at this texture. Names are collected first so that SetTexture does not run while the sheet
// is being walked.
void ProceduralTexture::RebindMaterialSlots()
{
    if (m_MaterialPointer != nullptr)
    {
        // A sheet that exists is kept: built again, it would take its
        // textures from the saved references, which cannot name a procedural
        // texture while its class is not registered.
        std::vector<FastPropertyName> matches;
        if (Pennaform::PropertySheet* sheet = m_MaterialPointer->GetProperties())
            for (const auto& entry : sheet->GetTexEnvs())
                if (entry.second.texEnv && entry.second.texEnv->GetAssignedTextureID() == m_CopiedFromTexture)
                    matches.push_back(entry.first);
        for (FastPropertyName name : matches)
            m_MaterialPointer->SetTexture(name, this);
    }
    // Cleared even when there was no material or no match, so the search is made once per copy.
    m_StateFlags &= ~kProceduralTextureSlotsShowSource;
}

// Ignores its argument and does nothing when no upload is recorded, so repeated calls are
// harmless. m_Uploaded survives.
void ProceduralTexture::UnloadFromGfxDevice(bool)
{
    if ((m_StateFlags & kProceduralTextureUploaded) == 0)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(GetTextureID());
    m_StateFlags &= ~kProceduralTextureUploaded;
    m_UploadState = kProceduralUploadNone;
}

void ProceduralTexture::UploadToGfxDevice()
{
    // The baked width outlives the baked bytes and is the sign that a stored image exists. A
    // texture with generated pixels only is not restored here.
    if (m_BakedParameters.width == 0)
        return;
    if (m_BakedData.empty())
    {
        // The baked image was dropped after its last upload; the re-read
        // object uploads it again when it is woken.
        GetPersistentManager().ReloadFromDisk(*this);
        return;
    }
    UploadBakedImage();
}

ProceduralTexture* CreateProceduralTexture(int mode, int memoryLabel)
{
    ProceduralTexture* texture = NewObject<ProceduralTexture>(memoryLabel);
    if (texture == nullptr)
        return nullptr;
    // The object gets its id and enters the registry before Reset and FinishLoad run on it.
    AllocateInstanceIdAndInsert(*texture);
    texture->Reset();
    texture->FinishLoad(mode);
    return texture;
}

// Copies the output's description but not its pixels, baked image or texture settings. The new
// texture shows the placeholder until its own image is generated. Returns null if creation fails;
// a null material is stored as id 0.
ProceduralTexture* ProceduralTexture::CreateCopy(const ProceduralTexture& source, ProceduralMaterial* material)
{
    ProceduralTexture* copy = CreateProceduralTexture(4, kMemSubstance);
    if (copy == nullptr)
        return nullptr;
    copy->m_Material = PPtr<ProceduralMaterial>::FromInstanceId(material ? material->GetInstanceId() : 0);
    copy->m_MaterialPointer = material;
    copy->m_OutputUid = source.m_OutputUid;
    copy->m_Type = source.m_Type;
    copy->m_AlphaSource = source.m_AlphaSource;
    copy->m_FormatChoice = source.m_FormatChoice;
    copy->m_TextureFormat = source.m_TextureFormat;
    // The key RebindMaterialSlots compares slots against, used once the flag set below is seen.
    copy->m_CopiedFromTexture = source.GetTextureID();
    copy->SetName(source.GetName());
    copy->m_StateFlags |= kProceduralTextureSlotsShowSource;
    copy->SetLightmapFormat(source.GetLightmapFormat());
    return copy;
}
