#pragma once
// ProceduralTexture: one output texture of a ProceduralMaterial. Its pixels
// come from the generation system, or from a baked image stored with it, or,
// while neither exists, from a 1x1 blue placeholder. It carries its output's
// identifier in the package (high word) and in the linked data (low word).
//
// Not entered in the class registry.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Textures/Texture.h"

class ProceduralMaterial;

/// A generated image: levels one after another in the output's format.
struct GeneratedImage
{
    uint8_t* pixels = nullptr;  // owned by the request that carries it
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t mipCount = 0;  // 0: the full chain for the size
    /// The bytes allocated at pixels when the buffer came from the generation
    /// system's free buffers, which take it back once it is integrated; 0
    /// for a buffer of unknown size, which is freed.
    size_t capacity = 0;
};

struct TextureParameters
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;
    int32_t textureFormat = 60;  // one past the last format: none

    static const char* GetTypeString() { return "TextureParameters"; }
    static constexpr size_t kMinSerializedBytes = 16;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
        transfer.Transfer(mipLevels, "mipLevels");
        transfer.Transfer(textureFormat, "textureFormat");
    }
};

enum ProceduralTextureState : uint32_t
{
    kProceduralTextureAltered = 0x1,
    kProceduralTextureUploaded = 0x2,
    kProceduralTextureSlotsShowSource = 0x4,
};

enum ProceduralUploadState : int32_t
{
    kProceduralUploadNone = 0,
    kProceduralUploadPlaceholder = 1,
    kProceduralUploadBaked = 3,
    kProceduralUploadGenerated = 4,
};

/// RGBA32 for a non-zero format choice, else PVRTC_RGBA4.
int GetProceduralTextureFormat(int formatChoice);

class ProceduralTexture final : public Texture
{
    VORNA_OBJECT_CLASS(ProceduralTexture, 186)
public:
    explicit ProceduralTexture(int memoryLabel);
    ~ProceduralTexture() override;

    void FinishLoad(int mode) override;
    void FinishLoadThreaded() override;
    bool IsPrefabObject() const override { return false; }

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(const ImageDescriptor&, int) const override { return false; }
    int GetDataWidth() const override { return m_Uploaded.width; }
    int GetDataHeight() const override { return m_Uploaded.height; }
    bool HasMipMap() const override { return m_Uploaded.mipLevels != 1; }
    int CountMipmaps() const override { return m_Uploaded.mipLevels; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;

    static ProceduralTexture* CreateCopy(const ProceduralTexture& source, ProceduralMaterial* material);
    void UploadGeneratedImage(GeneratedImage& image);
    void ForgetUploadedShape() { m_Uploaded = TextureParameters{}; }

    ProceduralMaterial* GetMaterial() const { return m_MaterialPointer; }
    PPtr<ProceduralMaterial> GetMaterialReference() const { return m_Material; }
    /// Gives the texture its material when it has none yet.
    void SetMaterialIfNone(ProceduralMaterial* material);
    /// Forgets a material that is being destroyed.
    void ClearMaterialIf(const ProceduralMaterial* material)
    {
        if (m_MaterialPointer == material)
            m_MaterialPointer = nullptr;
    }
    uint64_t GetOutputUid() const { return m_OutputUid; }
    uint32_t GetPackageUid() const { return uint32_t(m_OutputUid >> 32); }
    uint32_t GetLinkedUid() const { return uint32_t(m_OutputUid); }
    void SetLinkedUid(uint32_t uid) { m_OutputUid = (m_OutputUid & 0xffffffff00000000ull) | uid; }
    void SetOutputUid(uint64_t uid) { m_OutputUid = uid; }
    uint32_t GetPreLinkUid() const { return m_PreLinkUid; }
    void SetPreLinkUid(uint32_t uid) { m_PreLinkUid = uid; }
    int GetType() const { return m_Type; }
    void SetType(int type) { m_Type = type; }
    int GetAlphaSource() const { return m_AlphaSource; }
    void SetAlphaSource(int source) { m_AlphaSource = source; }
    uint32_t GetStateFlags() const { return m_StateFlags; }
    void SetStateFlag(uint32_t flag, bool on) { m_StateFlags = on ? (m_StateFlags | flag) : (m_StateFlags & ~flag); }
    int GetUploadState() const { return m_UploadState; }
    int GetFormatChoice() const { return m_FormatChoice; }
    void SetFormatChoice(int choice);
    int GetTextureFormat() const { return m_TextureFormat; }
    const TextureParameters& GetUploadedShape() const { return m_Uploaded; }
    std::vector<uint8_t>& GetBakedData() { return m_BakedData; }
    TextureParameters& GetBakedParameters() { return m_BakedParameters; }
    TextureID GetCopiedFromTextureId() const { return m_CopiedFromTexture; }

private:
    void UploadBakedImage();
    void UploadPlaceholder();
    void RebindMaterialSlots();
    int GetUploadColorSpace() const;

    PPtr<ProceduralMaterial> m_Material;
    ProceduralMaterial* m_MaterialPointer = nullptr;
    uint64_t m_OutputUid = 0;
    uint32_t m_PreLinkUid = 0;
    int32_t m_Type = 0;
    int32_t m_AlphaSource = 0;
    uint32_t m_StateFlags = 0;
    int32_t m_UploadState = kProceduralUploadNone;
    int32_t m_FormatChoice = 0;
    int32_t m_TextureFormat = 0;
    TextureParameters m_Uploaded;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
    TextureID m_CopiedFromTexture;
};

/// Makes an empty procedural texture as objects are made from code, with a
/// run-time instance id, reset and woken with mode (which uploads the
/// placeholder).
ProceduralTexture* CreateProceduralTexture(int mode, int memoryLabel);

/// Resolves an instance id to an object of exactly class T (the procedural
/// classes are outside the class registry, so class casts cannot see them).
template <class T>
T* ResolveExactClass(int32_t instanceId, bool threaded)
{
    Object* object = threaded ? ResolveInstanceIdThreadSafe(instanceId) : ResolveInstanceId(instanceId);
    return object && object->GetClassIdVirtual() == T::kClassId ? static_cast<T*>(object) : nullptr;
}
