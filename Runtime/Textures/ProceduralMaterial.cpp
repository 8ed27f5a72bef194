/*
 * Stores, binds, copies and regenerates materials whose textures are produced through
 * SubstanceSystem. After the stored fields are read, BindReferences turns instance ids into raw
 * pointers and marks the material broken when a needed object is missing. Input changes are posted
 * to the system, while StoreInputValue constrains a value and writes it into the input list under
 * the inputs lock. A copy shares its source's outputs until its first regeneration request gives
 * it its own. A locked set of live materials lets ReloadAllMaterials reach them all.
 */
#include "Runtime/Textures/ProceduralMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Textures/ProceduralTexture.h"
#include "Runtime/Textures/SubstanceArchive.h"
#include "Runtime/Textures/SubstanceLinking.h"
#include "Runtime/Textures/SubstanceSystem.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kFinishLoadSkipReferences = 2;
bool s_Playing = true;

// The live materials: the class is outside the class registry, so the
// registry's queries by class do not see them.
Mutex& LiveMaterialsLock()
{
    // A function-local static is made on first use, so the lock and the set below exist by the
    // time the first material is constructed.
    static Mutex s_Lock;
    return s_Lock;
}
std::set<ProceduralMaterial*>& LiveMaterials()
{
    static std::set<ProceduralMaterial*> s_Live;
    return s_Live;
}

template <class TransferFunction>
void TransferAlignedString(TransferFunction& transfer, std::string& text, const char* name)
{
    transfer.Transfer(text, name);
    transfer.Align();
}
}  // namespace

bool IsSubstancePlaying() { return s_Playing; }
void SetSubstancePlaying(bool playing) { s_Playing = playing; }

Mutex& GetSubstanceInputsLock()
{
    static Mutex s_Lock;
    return s_Lock;
}

bool IsSubstanceIntegerKind(int kind) { return kind == 4 || (kind >= 8 && kind <= 10); }

// Kinds 0 to 3 are floats with 1 to 4 components, kind 4 is one integer, and 8 to 10 are integers
// with 2 to 4, so kind 9 gives 9 - 6 = 3. Other kinds give 0, which makes loops over the
// components do nothing.
int SubstanceComponentCount(int kind)
{
    if (kind >= 0 && kind <= 3)
        return kind + 1;
    if (kind == 4)
        return 1;
    if (kind >= 8 && kind <= 10)
        return kind - 6;
    return 0;
}

// --- Stored form --------------------------------------------------------------------

template <class TransferFunction>
void SubstanceValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(scalar[0], "scalar[0]");
    transfer.Transfer(scalar[1], "scalar[1]");
    transfer.Transfer(scalar[2], "scalar[2]");
    transfer.Transfer(scalar[3], "scalar[3]");
    transfer.Transfer(texture, "texture");
}

template <class TransferFunction>
void SubstanceEnumItem::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(value, "value");
    TransferAlignedString(transfer, text, "text");
}

template <class TransferFunction>
void SubstanceHash::Transfer(TransferFunction& transfer)
{
    // Each byte is a field of its own in the stored form, so these names and their order must not
    // change.
    static const char* const kNames[16] = {"bytes[0]",  "bytes[1]",  "bytes[2]",  "bytes[3]", "bytes[4]",  "bytes[5]",
                                           "bytes[6]",  "bytes[7]",  "bytes[8]",  "bytes[9]", "bytes[10]", "bytes[11]",
                                           "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
    for (int i = 0; i < 16; ++i)
        transfer.Transfer(bytes[i], kNames[i]);
}

namespace
{
// A set of identifiers goes as an array whose type is "set".
struct AlteredTextureIds : std::vector<uint32_t>
{
};
}  // namespace

template <>
struct SerializeTraits<AlteredTextureIds> : serialize_detail::ArrayTraits<AlteredTextureIds, uint32_t>
{
    // The array handling is inherited; only the type name differs.
    static const char* TypeName() { return "set"; }
};

template <class TransferFunction>
void SubstanceInput::Transfer(TransferFunction& transfer)
{
    TransferAlignedString(transfer, name, "name");
    TransferAlignedString(transfer, label, "label");
    TransferAlignedString(transfer, group, "group");
    transfer.Transfer(type, "type");
    transfer.Transfer(value, "value");
    transfer.Transfer(internalType, "internalType");
    transfer.Transfer(internalIndex, "internalIndex");
    transfer.Transfer(internalIdentifier, "internalIdentifier");
    transfer.Transfer(minimum, "minimum");
    transfer.Transfer(maximum, "maximum");
    transfer.Transfer(step, "step");
    transfer.Transfer(flags, "flags");
    // Stored as a count and the identifiers in ascending order.
    AlteredTextureIds altered;
    altered.assign(alteredTexturesUID.begin(), alteredTexturesUID.end());
    transfer.Transfer(altered, "alteredTexturesUID");
    // Gives the same set back after a write; after a read it restores the order and merges
    // duplicates.
    alteredTexturesUID = std::set<uint32_t>(altered.begin(), altered.end());
    transfer.Transfer(enumValues, "enumValues");
    // Not a stored field: it starts again from the stored identifier at each transfer.
    linkedIdentifier = internalIdentifier;
}

template <class TransferFunction>
void ProceduralMaterial::TransferFields(TransferFunction& transfer)
{
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Textures, "m_Textures");
    transfer.Transfer(m_Flags, "m_Flags");
    // Masked on reading only, so writing or remapping a live material does not disturb its flags.
    if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer>)
        m_Flags &= ~kSubstanceClearedOnRead;
    transfer.Transfer(m_LoadingBehavior, "m_LoadingBehavior");
    transfer.Transfer(m_Package, "m_SubstancePackage");
    transfer.Transfer(m_Inputs, "m_Inputs");
    // Values just read have not been sent on yet, so each input is marked for resending, as
    // DropLinkedData does too.
    if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer>)
        for (SubstanceInput& input : m_Inputs)
            input.flags = (input.flags | kSubstanceInputResend) & ~kSubstanceInputClearedOnRead;
    TransferAlignedString(transfer, m_PrototypeName, "m_PrototypeName");
    // An empty prototype name falls back to the object's own name. CreateCopy hands the prototype
    // name on, so copies keep the name of the material they came from.
    if (m_PrototypeName.empty())
        m_PrototypeName = GetName();
    transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
    transfer.Transfer(m_Hash, "m_Hash");
}

void ProceduralMaterial::TransferWrite(BinaryWriteTransfer& transfer)
{
    // The base Material's fields come first in the stream; all four transfer methods must keep
    // this order to agree on the layout.
    Vorna::Material::TransferWrite(transfer);
    TransferFields(transfer);
}
void ProceduralMaterial::TransferRead(BinaryReadTransfer& transfer)
{
    Vorna::Material::TransferRead(transfer);
    TransferFields(transfer);
}
void ProceduralMaterial::TransferRemap(PPtrRemapTransfer& transfer)
{
    Vorna::Material::TransferRemap(transfer);
    TransferFields(transfer);
}
void ProceduralMaterial::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Vorna::Material::TransferTypeTree(transfer);
    TransferFields(transfer);
}

// --- Life -----------------------------------------------------------------------------

ProceduralMaterial::ProceduralMaterial(int memoryLabel) : Vorna::Material(memoryLabel)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        m_LoadBatchStamp = system->GetLoadBatch();
    MutexLock lock(LiveMaterialsLock());
    // ReloadAllMaterials can find the material from here on, but skips it until it has an instance
    // id.
    LiveMaterials().insert(this);
}

ProceduralMaterial::~ProceduralMaterial()
{
    {
        // Leaves the set first, so that ReloadAllMaterials cannot pick up a material that is being
        // destroyed.
        MutexLock lock(LiveMaterialsLock());
        LiveMaterials().erase(this);
    }
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        // The worker may need the registry lock to finish this material.
        Mutex& registry = GetObjectRegistryMutex();
        // The destructor expects the registry mutex to be held on entry and holds it again on
        // return; it is given up only around ForgetMaterial, where waiting with it held could
        // deadlock.
        registry.Unlock();
        system->ForgetMaterial(*this);
        registry.Lock();
    }
    // Follows ForgetMaterial, since work still under way for this material could be using the
    // linked data.
    DropLinkedData();
    // Outputs that outlive the material must not keep a pointer to it.
    for (const PPtr<ProceduralTexture>& reference : m_Textures)
        if (ProceduralTexture* output = ResolveExactClass<ProceduralTexture>(reference.GetInstanceId(), false))
            output->ClearMaterialIf(this);
}

void ProceduralMaterial::FinishLoad(int mode)
{
    Vorna::Material::FinishLoad(mode);
    SubstanceSystem* system = GetSubstanceSystem();
    // Tests a single bit: mode 4 binds the references, while modes 2, 3 and 6 skip both binding
    // and the first generation.
    if ((mode & kFinishLoadSkipReferences) == 0)
    {
        BindReferences(false);
        // Behaviour 0 generates nothing at load; MakeOwnOutputs marks such a material for
        // generation on demand.
        if (m_LoadingBehavior != 0 && system)
            system->RequestGeneration(*this);
    }
    if (system)
        system->TrackAnimated(*this);
}

void ProceduralMaterial::FinishLoadThreaded()
{
    BindReferences(true);
    // Linking is requested early only for behaviours other than 0, 2 and 3.
    if (m_LoadingBehavior != 0 && m_LoadingBehavior != 2 && m_LoadingBehavior != 3)
        if (SubstanceSystem* system = GetSubstanceSystem())
            system->RequestLinking(*this);
}

void ProceduralMaterial::BindReferences(bool threaded)
{
    // Without outputs there is nothing to generate. This method only sets the broken flag and
    // never clears it.
    if (m_Textures.empty())
    {
        m_Flags |= kSubstanceBroken;
        return;
    }
    m_PackagePointer = ResolveExactClass<SubstanceArchive>(m_Package.GetInstanceId(), threaded);
    if (m_PackagePointer == nullptr)
        m_Package = PPtr<SubstanceArchive>();
    // Behaviour 3 may do without its package, because RequestRegeneration does not generate such a
    // material during play.
    if (m_PackagePointer == nullptr && m_LoadingBehavior != 3)
    {
        m_Flags |= kSubstanceBroken;
        return;
    }
    size_t imageIndex = 0;
    for (SubstanceInput& input : m_Inputs)
    {
        if (input.internalType != kSubstanceImage)
            continue;
        // Slots are numbered among the image inputs alone: for inputs float, image, float, image,
        // the two images take slots 0 and 1.
        if (m_ImageInputs.size() <= imageIndex)
            m_ImageInputs.resize(imageIndex + 1);
        // The threaded path has to use the thread-safe resolve; the other dereferences directly. A
        // texture that cannot be found has its reference cleared below.
        Texture2D* texture = input.value.texture.GetInstanceId() == 0
                                 ? nullptr
                                 : (threaded ? ObjectCast<Texture2D>(ResolveInstanceIdThreadSafe(input.value.texture.GetInstanceId()))
                                             : input.value.texture.Dereference());
        if (texture == nullptr)
            input.value.texture = PPtr<Texture2D>();
        m_ImageInputs[imageIndex++].texture = texture;
    }
    // New slots start as null, so those after a missing output, where the loop stops, hold no
    // stray pointer.
    m_TexturePointers.resize(m_Textures.size(), nullptr);
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        ProceduralTexture* texture = ResolveExactClass<ProceduralTexture>(m_Textures[i].GetInstanceId(), threaded);
        m_TexturePointers[i] = texture;
        if (texture == nullptr)
        {
            m_Textures[i] = PPtr<ProceduralTexture>();
            m_Flags |= kSubstanceBroken;
            return;
        }
        texture->SetMaterialIfNone(this);
    }
}

// Returns the first match as a pointer into m_Inputs, good only until the list changes; both
// callers here hold the inputs lock while they use it.
SubstanceInput* ProceduralMaterial::FindInput(const std::string& name)
{
    for (SubstanceInput& input : m_Inputs)
        if (input.name == name)
            return &input;
    return nullptr;
}

void SubstanceInput::ConstrainValue(const SubstanceInput& input, float value[4])
{
    // Enum inputs accept only listed values. The fraction is ignored for the comparison, so 2.7
    // matches an item of value 2; with no match the first item's value is used. An enum without
    // items is treated as a plain number below.
    if (input.type == kSubstanceInputTypeEnum && !input.enumValues.empty())
    {
        const int32_t chosen = int32_t(value[0]);
        for (const SubstanceEnumItem& item : input.enumValues)
            if (item.value == chosen)
                return;
        value[0] = float(input.enumValues.front().value);
        return;
    }
    const int components = SubstanceComponentCount(input.internalType);
    const bool integer = IsSubstanceIntegerKind(input.internalType);
    for (int c = 0; c < components; ++c)
    {
        if (integer)
        {
            int32_t v = int32_t(value[c] + 0.5f);
            if ((input.flags & kSubstanceInputClamp) != 0)
            {
                // The limits lose their fraction too: with a maximum of 7.9, a value of 9.2
                // becomes 9 and is then held at 7.
                const int32_t low = int32_t(input.minimum), high = int32_t(input.maximum);
                if (v < low)
                    v = low;
                else if (v > high)
                    v = high;
            }
            value[c] = float(v);
        }
        else if ((input.flags & kSubstanceInputClamp) != 0)
            value[c] = std::min(std::max(value[c], input.minimum), input.maximum);
    }
}

void ProceduralMaterial::StoreInputValue(const std::string& name, const SubstanceValue& value)
{
    MutexLock lock(GetSubstanceInputsLock());
    SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return;
    float scalars[4];
    // Constraining works on a local copy, as the caller's value is const.
    std::memcpy(scalars, value.scalar, sizeof(scalars));
    SubstanceInput::ConstrainValue(*input, scalars);
    // A texture input takes only the reference and keeps its scalars; other inputs take only
    // scalars.
    if (input->type == kSubstanceInputTypeTexture)
        input->value.texture = value.texture;
    else
    {
        const int kind = input->internalType;
        int count = 0;
        if (kind == 0 || kind == 4)
            count = 1;
        else if (kind == 1 || kind == 8)
            count = 2;
        else if (kind == 2 || kind == 9)
            count = 3;
        else if (kind == 3 || kind == 10)
            count = 4;
        // Copies just the components the kind has. A kind outside the list above copies none, and
        // the stored scalars stay as they were.
        std::memcpy(input->value.scalar, scalars, size_t(count) * sizeof(float));
    }
    input->flags |= kSubstanceInputChanged;
    // Once size or seed is set, the data linked under the constant flag no longer fits, so it is
    // dropped and packed again. The flag is cleared first, so later changes to either input skip
    // this step.
    if ((m_Flags & kSubstanceConstSizeAndSeed) != 0 && (name == "$outputsize" || name == "$randomseed"))
    {
        m_Flags &= ~kSubstanceConstSizeAndSeed;
        DropLinkedData();
        PackSubstances({this});
    }
}

void ProceduralMaterial::PostInputValue(const std::string& name, const float value[4])
{
    MutexLock lock(GetSubstanceInputsLock());
    // An unknown name is dropped without a message. The value is neither stored nor constrained
    // here; StoreInputValue does both.
    if (FindInput(name) == nullptr)
        return;
    SubstanceValue posted;
    std::memcpy(posted.scalar, value, sizeof(posted.scalar));
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->PostInputChange(*this, name, posted);
}

void ProceduralMaterial::AdvanceTime(float t)
{
    if (m_AnimationUpdateRate < 1)
        return;
    // The rate is in milliseconds. With a rate of 40 and a last time of 2.0, a t of 2.03 is
    // ignored and 2.05 goes on; a t before the last time goes on at once, so a clock set back does
    // not stall the animation.
    if (!(t < m_LastTime || t > m_LastTime + float(m_AnimationUpdateRate) / 1000.0f))
        return;
    m_LastTime = t;
    const float value[4] = {t, 0, 0, 0};
    // Posted before the request, so that the regeneration it leads to can use the new time.
    PostInputValue("$time", value);
    RequestRegeneration();
}

void ProceduralMaterial::RequestRegeneration()
{
    // A fresh copy still refers to its source's outputs, so generating now would overwrite them;
    // it gets its own first, and MakeOwnOutputs requests linking in place of this generation.
    if ((m_Flags & kSubstanceFreshCopy) != 0)
    {
        MakeOwnOutputs();
        return;
    }
    if (IsSubstancePlaying() && m_LoadingBehavior == 3)
        return;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->RequestGeneration(*this);
}

void ProceduralMaterial::DropLinkedData()
{
    if (m_LinkedData != nullptr)
        ReleaseSubstanceLinkedData(m_LinkedData);
    m_LinkedData = nullptr;
    // Whatever is linked next has not received any input values, so all of them must be sent
    // again.
    for (SubstanceInput& input : m_Inputs)
        input.flags |= kSubstanceInputResend;
}

ProcTexHandle* ProceduralMaterial::GetKitHandle() const { return m_LinkedData ? m_LinkedData->handle : nullptr; }

void ProceduralMaterial::MakeOwnOutputs()
{
    // Cleared even when the next test returns, so a behaviour 3 copy goes on sharing its source's
    // outputs during play.
    m_Flags &= ~kSubstanceFreshCopy;
    if (IsSubstancePlaying() && m_LoadingBehavior == 3)
        return;
    for (PPtr<ProceduralTexture>& reference : m_Textures)
    {
        ProceduralTexture* source = ResolveExactClass<ProceduralTexture>(reference.GetInstanceId(), false);
        ProceduralTexture* copy = source ? ProceduralTexture::CreateCopy(*source, this) : nullptr;
        // A source that is missing or cannot be copied leaves id 0 here, and BindReferences then
        // finds no output and marks the material broken.
        reference = PPtr<ProceduralTexture>::FromInstanceId(copy ? copy->GetInstanceId() : 0);
    }
    // These pointers still name the source's outputs; clearing them makes BindReferences start
    // from null slots.
    m_TexturePointers.clear();
    for (SubstanceInput& input : m_Inputs)
        input.flags |= kSubstanceInputResend;
    BindReferences(false);
    if (m_LoadingBehavior == 0)
        m_Flags |= kSubstanceGenerateOnDemand;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->RequestLinking(*this);
}

ProceduralMaterial* ProceduralMaterial::CreateCopy()
{
    ProceduralMaterial* copy = NewObject<ProceduralMaterial>(kMemSubstance);
    if (copy == nullptr)
        return nullptr;
    AllocateInstanceIdAndInsert(*copy);
    copy->Reset();
    // Any broken flag set here, because no textures are assigned yet, is replaced when m_Flags is
    // assigned below.
    copy->FinishLoad(4);
    copy->m_Package = m_Package;
    copy->m_PrototypeName = m_PrototypeName;
    copy->m_Width = m_Width;
    copy->m_Height = m_Height;
    copy->m_Textures = m_Textures;
    copy->m_AnimationUpdateRate = m_AnimationUpdateRate;
    {
        // The lock keeps StoreInputValue from changing an input while the list is being copied.
        MutexLock lock(GetSubstanceInputsLock());
        copy->m_Inputs = m_Inputs;
    }
    copy->m_LoadingBehavior = m_LoadingBehavior;
    // In effect the source's flags without the constant size and seed bit, and with the sharing
    // and fresh-copy bits set.
    copy->m_Flags = (m_Flags & ~(kSubstanceConstSizeAndSeed | kSubstanceSharesPackageData | kSubstanceFreshCopy)) |
                    kSubstanceSharesPackageData | kSubstanceFreshCopy;
    copy->BindReferences(false);
    return copy;
}

void ProceduralMaterial::ReloadAllMaterials(bool unload, bool load)
{
    std::vector<ProceduralMaterial*> found;
    {
        // The pointers are collected first and the lock released before any waiting, because
        // constructing or destroying a material takes the same lock.
        MutexLock lock(LiveMaterialsLock());
        for (ProceduralMaterial* material : LiveMaterials())
            if (material->GetInstanceId() != 0)
                found.push_back(material);
    }
    // The set is ordered by address, which differs from run to run; sorting by instance id gives a
    // steady order.
    std::sort(found.begin(), found.end(),
              [](const ProceduralMaterial* a, const ProceduralMaterial* b) { return a->GetInstanceId() < b->GetInstanceId(); });
    if (found.empty())
        return;
    SubstanceSystem* system = GetSubstanceSystem();
    // Lets the current batch finish before the outputs are touched.
    if (system)
        system->WaitForCurrentBatch(nullptr);
    for (ProceduralMaterial* material : found)
    {
        for (ProceduralTexture* output : material->m_TexturePointers)
            if (output)
                output->ForgetUploadedShape();
        // Behaviour 3, or an unload without a load, works on the existing outputs directly. Other
        // materials regenerate: with both unload and load set, a behaviour 1 material takes the
        // else branch.
        if (material->m_LoadingBehavior == 3 || (unload && !load))
        {
            for (ProceduralTexture* output : material->m_TexturePointers)
            {
                if (!output)
                    continue;
                if (unload)
                    output->UnloadFromGfxDevice(false);
                if (load)
                    output->UploadToGfxDevice();
            }
        }
        else
            material->RequestRegeneration();
    }
    if (system)
    {
        // Waits for the work requested in the loop; the usage scope covers only this wait.
        WorkerUsageScope usage(3);
        system->WaitForCurrentBatch(nullptr);
    }
}
