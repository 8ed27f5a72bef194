/*
 * Declares a material driven by a list of inputs, together with the serialized pieces that
 * describe one input. References to the package and to the output textures are held twice, as a
 * PPtr that names the object by id and as a raw pointer for run-time use, and the setters here
 * touch only one of the two. Inputs likewise have a described value in SubstanceInput and, for
 * images, a separate SubstanceImageInput holding the resolved texture and its pixels. State bits
 * exist on two levels, per material and per input, each with its own numbering. The inputs of all
 * materials share one process-wide lock.
 */
#pragma once
// ProceduralMaterial: a material whose textures the procedural-texture kit
// makes from a package (SubstanceArchive). It keeps its output textures, the
// description and value of every package input, its loading behaviour and
// flags; every generation request goes through the SubstanceSystem, and
// linking is PackSubstances (SubstanceLinking.h).
//
// Not entered in the class registry.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Shaders/Material.h"

class Mutex;
class ProceduralTexture;
class SubstanceArchive;
class Texture2D;
struct ProcTexHandle;
struct SubstanceLinkedData;

// Separate bits that combine in one word. The numbering has gaps, and AddFlags and SetFlags accept
// any value, so a bit without a name here can still be present in m_Flags.
enum ProceduralMaterialFlags : uint32_t
{
    kSubstanceClearedOnRead = 0x1,
    kSubstanceAnimated = 0x4,
    kSubstanceFreshCopy = 0x8,
    kSubstanceConstSizeAndSeed = 0x20,
    kSubstanceGenerateOnDemand = 0x40,
    kSubstanceSharesPackageData = 0x80,
    kSubstanceBroken = 0x800,
    // ProceduralTexture::UploadGeneratedImage tests this to keep a copy of the generated pixels in
    // main memory as the baked image, which it does for the two 32-bit formats.
    kSubstanceKeepImages = 0x1000,
};

// Numbered apart from ProceduralMaterialFlags: 0x4 is kSubstanceInputClearedOnRead here but
// kSubstanceAnimated there, so a mask of one enum must not be tested against the other's word.
enum SubstanceInputFlags : uint32_t
{
    kSubstanceInputChanged = 0x2,
    kSubstanceInputClearedOnRead = 0x4,
    kSubstanceInputResend = 0x8,
    kSubstanceInputClamp = 0x10,
};

// Values of SubstanceInput::type, a different numbering from internalType. An 8 is a texture here,
// while the same 8 as an internalType is kSubstanceInteger2 and an image is 5.
enum SubstanceInputType : int32_t
{
    kSubstanceInputTypeEnum = 7,
    kSubstanceInputTypeTexture = 8,
};

/// Kit value kinds of "internalType".
enum SubstanceValueKind : int32_t
{
    kSubstanceFloat1 = 0,
    kSubstanceFloat4 = 3,
    kSubstanceInteger1 = 4,
    kSubstanceImage = 5,
    kSubstanceInteger2 = 8,
    kSubstanceInteger4 = 10,
};
bool IsSubstanceIntegerKind(int kind);
/// Value components of a kind: 1..4 for the numeric kinds, else 0.
int SubstanceComponentCount(int kind);

// Carries numbers and a texture side by side without a tag saying which one counts; that has to be
// read from the type fields of the SubstanceInput around it.
struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    PPtr<Texture2D> texture;

    static const char* GetTypeString() { return "SubstanceValue"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    std::string text;

    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SubstanceInput
{
    std::string name;
    std::string label;
    std::string group;
    int32_t type = 0;
    SubstanceValue value;
    int32_t internalType = 0;
    // Starts at the largest uint32_t, so an index that was never assigned cannot be mistaken for
    // 0, the first entry.
    uint32_t internalIndex = 0xffffffffu;
    uint32_t internalIdentifier = 0;
    uint32_t linkedIdentifier = 0;  // runtime
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    uint32_t flags = 0;
    // Entries are 32 bits wide, so one can hold only half of a ProceduralTexture's 64-bit output
    // identifier. Adding the same identifier twice leaves a single entry.
    std::set<uint32_t> alteredTexturesUID;
    std::vector<SubstanceEnumItem> enumValues;

    static const char* GetTypeString() { return "SubstanceInput"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Constrains value[0..3] to the input's list or range.
    static void ConstrainValue(const SubstanceInput& input, float value[4]);
};

/// Sixteen bytes carried with the material.
struct SubstanceHash
{
    uint8_t bytes[16] = {};

    static const char* GetTypeString() { return "Hash128"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The resolved texture of an image input and the buffers that carry its
/// pixels for generation.
struct SubstanceImageInput
{
    // A plain pointer that does not own the texture and is not cleared by itself when the texture
    // goes away; the pixels beside it are owned.
    Texture2D* texture = nullptr;
    std::vector<uint8_t> pixels;
};

/// The process-wide lock of every material's inputs (recursive).
Mutex& GetSubstanceInputsLock();

// Final, which fits ResolveExactClass: it compares class ids for equality, so an object of a
// derived class would resolve to null.
class ProceduralMaterial final : public Vorna::Material
{
    VORNA_OBJECT_CLASS(ProceduralMaterial, 185)
public:
    explicit ProceduralMaterial(int memoryLabel);
    ~ProceduralMaterial() override;

    void FinishLoad(int mode) override;
    void FinishLoadThreaded() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void BindReferences(bool threaded);
    void RequestRegeneration();
    void AdvanceTime(float timeSeconds);
    void PostInputValue(const std::string& name, const float value[4]);
    void StoreInputValue(const std::string& name, const SubstanceValue& value);
    void DropLinkedData();
    ProcTexHandle* GetKitHandle() const;
    void MakeOwnOutputs();
    ProceduralMaterial* CreateCopy();
    static void ReloadAllMaterials(bool unload, bool load);

    uint32_t GetFlags() const { return m_Flags; }
    // Replaces the whole word, so bits such as kSubstanceBroken are lost unless the caller passes
    // them again. AddFlags and ClearFlags touch only the given bits: from 0x5, ClearFlags(0x4)
    // leaves 0x1.
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    void AddFlags(uint32_t flags) { m_Flags |= flags; }
    void ClearFlags(uint32_t flags) { m_Flags &= ~flags; }
    bool IsBroken() const { return (m_Flags & kSubstanceBroken) != 0; }
    int GetLoadingBehavior() const { return m_LoadingBehavior; }
    void SetLoadingBehavior(int behavior) { m_LoadingBehavior = behavior; }
    const std::string& GetPrototypeName() const { return m_PrototypeName; }
    void SetPrototypeName(const std::string& name) { m_PrototypeName = name; }
    PPtr<SubstanceArchive> GetPackageReference() const { return m_Package; }
    // Changes the reference only; GetPackage keeps returning the former m_PackagePointer.
    void SetPackageReference(PPtr<SubstanceArchive> package) { m_Package = package; }
    SubstanceArchive* GetPackage() const { return m_PackagePointer; }
    SubstanceLinkedData* GetLinkedData() const { return m_LinkedData; }
    void SetLinkedData(SubstanceLinkedData* data) { m_LinkedData = data; }
    // Editing this list does not update the raw pointers that GetOutputs returns, so the two can
    // differ in length and content.
    std::vector<PPtr<ProceduralTexture>>& GetOutputReferences() { return m_Textures; }
    const std::vector<ProceduralTexture*>& GetOutputs() const { return m_TexturePointers; }
    // Hands out the live vector. Adding or removing elements can move the others and leave
    // pointers to them dangling.
    std::vector<SubstanceInput>& GetInputs() { return m_Inputs; }
    const std::vector<SubstanceImageInput>& GetImageInputs() const { return m_ImageInputs; }
    SubstanceInput* FindInput(const std::string& name);
    int GetUpdateRate() const { return m_AnimationUpdateRate; }
    void SetUpdateRate(int milliseconds) { m_AnimationUpdateRate = milliseconds; }
    int GetLoadBatchStamp() const { return m_LoadBatchStamp; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    const SubstanceHash& GetHash() const { return m_Hash; }
    SubstanceHash& GetHashForWrite() { return m_Hash; }

private:
    PPtr<SubstanceArchive> m_Package;
    SubstanceArchive* m_PackagePointer = nullptr;
    SubstanceLinkedData* m_LinkedData = nullptr;
    std::string m_PrototypeName;
    int32_t m_Width = 9;
    int32_t m_Height = 9;
    std::vector<PPtr<ProceduralTexture>> m_Textures;
    std::vector<ProceduralTexture*> m_TexturePointers;
    std::vector<SubstanceInput> m_Inputs;
    SubstanceHash m_Hash;
    std::vector<SubstanceImageInput> m_ImageInputs;
    int32_t m_AnimationUpdateRate = 42;
    float m_LastTime = 0.0f;
    uint32_t m_Flags = 0;
    int32_t m_LoadingBehavior = 1;
    int32_t m_LoadBatchStamp = 0;
};

/// Whether the engine is playing, as the procedural requests see it; a player
/// always is. Tests set it.
bool IsSubstancePlaying();
void SetSubstancePlaying(bool playing);
