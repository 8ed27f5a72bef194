/*
 * Links the packages of a batch of materials into one block of data, opens an engine handle on it
 * and shares both among the materials through a reference count. PackSubstances drives this: it
 * pushes each package, has ShuffleOutputs build the output channels, selects the outputs, links,
 * and finds every input again in the result by its identifier. Meanwhile LinkerUIDCallback records
 * changed identifiers on the material held in s_CurrentMaterial, so that variable must be set
 * before a push. ReleaseSubstanceLinkedData gives a reference back.
 */
#include "Runtime/Textures/SubstanceLinking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Kits/ProcTex/ProcTexKit.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Textures/ProceduralMaterial.h"
#include "Runtime/Textures/ProceduralTexture.h"
#include "Runtime/Textures/SubstanceArchive.h"
#include "Runtime/Textures/SubstanceMessages.h"
#include "Runtime/Textures/SubstanceSystem.h"

namespace
{
constexpr uint32_t kLinkerOptions = 19;
constexpr uint32_t kNotFound = 0xffffffffu;
constexpr int kUsageNormalMap = 4;
constexpr int kOutputTypeOwnAlphaFromRed = 5;

// The callback's arguments name no material, so it finds its target here. The variable is shared
// by all linking, which therefore must not run twice at once.
ProceduralMaterial* s_CurrentMaterial = nullptr;

bool IsLinkTimeConstant(const std::string& name) { return name == "$outputsize" || name == "$randomseed"; }

ProcTexEngine* KitEngine()
{
    SubstanceSystem* system = GetSubstanceSystem();
    return system ? system->GetKitEngine() : nullptr;
}

uint32_t KitFormat(int textureFormat)
{
    return textureFormat == kTexFormatPVRTC_RGBA4 ? kProcTexFormatPVRTC4 : kProcTexFormatRGBA8;
}

/// A linker context and handle, released on every path.
struct ScopedLinker
{
    ProcTexLinkerContext* context = nullptr;
    ProcTexLinkerHandle* handle = nullptr;
    bool Open(ProcTexUidCallback callback)
    {
        if (procTexLinkerContextInit(&context, kProcTexApiVersion, kLinkerOptions) != kProcTexOk)
            return false;
        if (callback && procTexLinkerContextSetCallback(context, kProcTexUidCallbacks, callback) != kProcTexOk)
            return false;
        return procTexLinkerHandleInit(&handle, context) == kProcTexOk;
    }
    void Release()
    {
        // The handle was made from the context and goes first. The nulls let the destructor run
        // after an explicit Release without releasing anything twice.
        if (handle)
            procTexLinkerHandleRelease(handle);
        if (context)
            procTexLinkerContextRelease(context);
        handle = nullptr;
        context = nullptr;
    }
    ~ScopedLinker() { Release(); }
};

/// The package identifiers of a material's inputs, read from a link of the
/// whole package; false when the linker cannot be used.
bool FillInputIdentifiers(ProceduralMaterial& material)
{
    // Links the package alone and without a uid callback, then reads the uid at each input's
    // internalIndex, which must still be the position in such a whole-package link.
    SubstanceArchive* package = material.GetPackage();
    ScopedLinker linker;
    if (!package || !linker.Open(nullptr) ||
        substanceLinkerHandlePushAssemblyMemory(linker.handle, package->GetPackageBytes(), package->GetPackageByteCount()) != kProcTexOk)
        return false;
    const uint8_t* data = nullptr;
    size_t count = 0;
    if (substanceLinkerHandleLink(linker.handle, &data, &count) != kProcTexOk)
        return false;
    ProcTexHandle* handle = nullptr;
    if (substanceHandleInit(&handle, KitEngine(), data, count, 0) != kProcTexOk)
        return true;
    for (SubstanceInput& input : material.GetInputs())
    {
        ProcTexInputDesc desc;
        if (procTexHandleGetInputDesc(handle, input.internalIndex, &desc) == kProcTexOk)
            input.internalIdentifier = desc.uid;
    }
    procTexHandleRelease(handle);
    return true;
}

void MarkBroken(const std::vector<ProceduralMaterial*>& materials)
{
    for (ProceduralMaterial* material : materials)
        material->AddFlags(kSubstanceBroken);
}

void ResetPackageState(const std::vector<ProceduralMaterial*>& materials)
{
    for (ProceduralMaterial* material : materials)
        if (SubstanceArchive* package = material->GetPackage())
        {
            package->m_Pushed = false;
            package->m_PushedPrototypes.clear();
        }
    s_CurrentMaterial = nullptr;
}

void FreeLinkedRecord(SubstanceLinkedData* record)
{
    // The handle was opened on the data, so it goes first. Data that is not owned belongs to a
    // package's cache and stays there.
    if (record->handle)
        procTexHandleRelease(record->handle);
    if (record->ownsData)
        FreeLinkedBlock(record->data);
    delete record;
}
}  // namespace

void SetLinkerCurrentMaterial(ProceduralMaterial* material) { s_CurrentMaterial = material; }

void ReleaseSubstanceLinkedData(SubstanceLinkedData* linked)
{
    if (linked == nullptr)
        return;
    // The last holder frees the record: with three materials the first two calls bring the count
    // down to 1 and the third frees.
    if (linked->referenceCount <= 1)
        FreeLinkedRecord(linked);
    else
        --linked->referenceCount;
}

void LinkerUIDCallback(uint32_t kind, uint32_t oldUid, uint32_t newUid)
{
    // Matching uses the package's identifiers, which stay fixed, and only the linked ones are
    // written, so a later link can start from the package's again. The first match ends the
    // search.
    ProceduralMaterial* material = s_CurrentMaterial;
    if (material == nullptr)
        return;
    if (kind == kProcTexOutputUidChanged)
    {
        for (ProceduralTexture* output : material->GetOutputs())
            if (output && output->GetPackageUid() == oldUid)
            {
                output->SetLinkedUid(newUid);
                return;
            }
    }
    else if (kind == kProcTexInputUidChanged)
    {
        for (SubstanceInput& input : material->GetInputs())
            if (input.internalIdentifier == oldUid)
            {
                input.linkedIdentifier = newUid;
                return;
            }
    }
}

bool ShuffleOutputs(ProcTexLinkerHandle* linker, const std::vector<ProceduralTexture*>& outputs, std::vector<SubstanceInput>& inputs)
{
    // Sources are the outputs as the package (after renumbering) has them,
    // not the shuffled outputs made here.
    std::vector<uint32_t> sourceUids;
    for (ProceduralTexture* output : outputs)
        sourceUids.push_back(output ? output->GetLinkedUid() : 0);

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        ProceduralTexture* output = outputs[i];
        if (output == nullptr)
            return false;
        // PackSubstances selects outputs by this uid, from before the shuffle; the linked uid is
        // replaced further down.
        output->SetPreLinkUid(output->GetLinkedUid());
        output->SetStateFlag(kProceduralTextureAltered, false);
        const uint32_t own = sourceUids[i];
        ProcTexShuffle shuffle;
        int alphaFrom = -1;
        if (output->GetLightmapFormat() == kUsageNormalMap)
        {
            shuffle.channels[0] = {own, 0, 0.0f, 1.0f};
            // Channel 1 alone has its range ends swapped, 1 before 0, and only this branch turns
            // the ranges on.
            shuffle.channels[1] = {own, 1, 1.0f, 0.0f};
            shuffle.channels[2] = {own, 2, 0.0f, 1.0f};
            shuffle.channels[3] = {own, 3, 0.0f, 1.0f};
            shuffle.useRanges = 1;
        }
        else
        {
            for (uint32_t c = 0; c < 3; ++c)
                shuffle.channels[c] = {own, c, 0.0f, 1.0f};
            shuffle.channels[3] = {own, output->GetType() == kOutputTypeOwnAlphaFromRed ? 0u : 3u, 0.0f, 1.0f};
            // A nonzero alpha source names the type of another output, whose channel 0 becomes
            // this one's alpha. If output 0 has alpha source 7 and output 2 is the first of type
            // 7, channel 3 reads sourceUids[2] and alphaFrom is 2. Without a match the output's
            // own channel stays.
            if (output->GetAlphaSource() != 0)
                for (size_t j = 0; j < outputs.size(); ++j)
                    if (outputs[j] && outputs[j]->GetType() == output->GetAlphaSource())
                    {
                        shuffle.channels[3] = {sourceUids[j], 0, 0.0f, 1.0f};
                        alphaFrom = int(j);
                        break;
                    }
            shuffle.useRanges = 0;
        }
        uint32_t made = 0;
        if (procTexLinkerHandleCreateShuffledOutput(linker, &made, KitFormat(output->GetTextureFormat()), 0, 2, shuffle) != kProcTexOk)
            return false;
        output->SetLinkedUid(made);

        const uint32_t packageUid = output->GetPackageUid();
        for (SubstanceInput& input : inputs)
        {
            // An output is altered when an input affects it directly or affects the output its
            // alpha comes from. In the second case its uid joins the input's set, so the input
            // counts as affecting it from then on.
            if (input.alteredTexturesUID.count(packageUid))
                output->SetStateFlag(kProceduralTextureAltered, true);
            if (alphaFrom >= 0 && input.alteredTexturesUID.count(outputs[alphaFrom]->GetPackageUid()))
            {
                input.alteredTexturesUID.insert(packageUid);
                output->SetStateFlag(kProceduralTextureAltered, true);
            }
        }
    }
    return true;
}

void PackSubstances(const std::vector<ProceduralMaterial*>& materials)
{
    // A material whose own preparation fails is flagged broken and left out while the others go
    // on. A failure in the steps shared by the batch, such as the link or opening the handle,
    // flags all materials still taking part.
    if (materials.empty())
        return;
    ScopedLinker linker;
    if (!linker.Open(LinkerUIDCallback))
    {
        LogError(kSubstanceLinkerInitFailed);
        MarkBroken(materials);
        return;
    }
    // The packages' per-call state is empty again on every way out.
    struct ResetPushed
    {
        const std::vector<ProceduralMaterial*>& materials;
        ~ResetPushed() { ResetPackageState(materials); }
    } resetPushed{materials};

    std::vector<ProceduralMaterial*> packed;
    for (ProceduralMaterial* material : materials)
    {
        if (material->IsBroken())
            continue;
        const int context = material->GetInstanceId();
        SetLinkerCurrentMaterial(material);
        // An earlier link left the uids of shuffled outputs here; the callback and ShuffleOutputs
        // have to begin from the package's own.
        for (ProceduralTexture* output : material->GetOutputs())
            if (output)
                output->SetLinkedUid(output->GetPackageUid());

        std::vector<SubstanceInput>& inputs = material->GetInputs();
        // An identifier of 0 in the first input is taken as none having been read yet. Reading
        // must happen before the first link, which overwrites internalIndex with positions in the
        // batch's data.
        if (!inputs.empty() && inputs.front().internalIdentifier == 0 && !FillInputIdentifiers(*material))
        {
            LogError(kSubstanceLinkerInitFailed, context);
            material->AddFlags(kSubstanceBroken);
            continue;
        }
        // The identifiers default to the package's; the callback then overwrites those that
        // change, so this has to come before the push.
        for (SubstanceInput& input : inputs)
            input.linkedIdentifier = input.internalIdentifier;

        SubstanceArchive* package = material->GetPackage();
        const std::string& prototype = material->GetPrototypeName();
        // Materials with the same package and prototype name push its bytes once per call; another
        // prototype name pushes them again.
        if (!package || !package->m_PushedPrototypes.count(prototype))
        {
            if (!package || substanceLinkerHandlePushAssemblyMemory(linker.handle, package->GetPackageBytes(),
                                                                    package->GetPackageByteCount()) != kProcTexOk)
            {
                LogError(kSubstancePushFailed, context);
                material->AddFlags(kSubstanceBroken);
                continue;
            }
            package->m_PushedPrototypes.insert(prototype);
            package->m_Pushed = true;
        }
        if (!ShuffleOutputs(linker.handle, material->GetOutputs(), inputs))
        {
            LogError(kSubstanceShuffleFailed, context);
            material->AddFlags(kSubstanceBroken);
            continue;
        }
        if ((material->GetFlags() & kSubstanceConstSizeAndSeed) != 0)
            for (const SubstanceInput& input : inputs)
            {
                if (!IsLinkTimeConstant(input.name))
                    continue;
                int32_t value[4];
                // Converting a float beyond the int32_t range is undefined, so NaN, infinities and
                // magnitudes from 2.0e9 up become 0. Other values lose their fraction: 512.0 gives
                // 512 and 3.7 gives 3.
                for (int c = 0; c < 4; ++c)
                    value[c] = std::isfinite(input.value.scalar[c]) && std::fabs(input.value.scalar[c]) < 2.0e9f
                                   ? int32_t(input.value.scalar[c])
                                   : 0;
                if (procTexLinkerHandleSetConstantInput(linker.handle, input.linkedIdentifier, value) != kProcTexOk)
                    break;
            }
        packed.push_back(material);
    }

    if (!packed.empty())
    {
        if (substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectClear, 0) != kProcTexOk)
        {
            LogError(kSubstanceClearSelectionFailed);
            MarkBroken(packed);
            return;
        }
        // Walking backwards lets a failing material be erased without shifting those still to
        // come. The outputs need no null check, as ShuffleOutputs has already turned away
        // materials with a missing one.
        for (size_t i = packed.size(); i-- > 0;)
            for (ProceduralTexture* output : packed[i]->GetOutputs())
                if (substanceLinkerHandleSelectOutputs(linker.handle, kProcTexSelectOne, output->GetPreLinkUid()) != kProcTexOk)
                {
                    LogError(kSubstanceSelectFailed, packed[i]->GetInstanceId());
                    packed[i]->AddFlags(kSubstanceBroken);
                    packed.erase(packed.begin() + std::ptrdiff_t(i));
                    break;
                }
    }
    if (packed.empty())
        return;

    auto* record = new (std::nothrow) SubstanceLinkedData;
    if (record == nullptr)
    {
        LogError(kSubstanceDataNoMemory);
        MarkBroken(packed);
        return;
    }
    ProceduralMaterial* first = packed.front();
    SubstanceArchive* firstPackage = first->GetPackage();
    // The cache holds data under a single prototype name, so only a link of one material may use
    // it; a batch's block covers several. The count is of the materials still packed, not of those
    // passed in.
    const bool sharesPackageData = packed.size() == 1 && (first->GetFlags() & kSubstanceSharesPackageData) != 0;
    if (sharesPackageData && firstPackage->HasLinkedData(first->GetPrototypeName()))
    {
        // The cached block keeps its byte count, so the kit can bound its reads.
        SubstanceLinkedBlock block = firstPackage->GetLinkedData(first->GetPrototypeName());
        record->data = block.data;
        record->byteCount = block.byteCount;
    }
    else
    {
        const uint8_t* linked = nullptr;
        size_t linkedCount = 0;
        if (substanceLinkerHandleLink(linker.handle, &linked, &linkedCount) != kProcTexOk)
        {
            LogError(kSubstanceLinkFailed, first->GetInstanceId());
            MarkBroken(packed);
            delete record;
            return;
        }
        bool taken = false;
        if (sharesPackageData)
        {
            if (!firstPackage->HasLinkedData(first->GetPrototypeName()))
                firstPackage->StoreLinkedData(first->GetPrototypeName(), linked, linkedCount);
            if (firstPackage->HasLinkedData(first->GetPrototypeName()))
            {
                // The record points into the package's cache and does not take ownership, so
                // freeing the record leaves the block for other materials.
                SubstanceLinkedBlock block = firstPackage->GetLinkedData(first->GetPrototypeName());
                record->data = block.data;
                record->byteCount = block.byteCount;
                taken = true;
            }
            else
                LogWarning(FormatLogText(kSubstanceSaveLinkedFailed, first->GetName()), first->GetInstanceId());
        }
        if (!taken)
        {
            record->data = AllocateLinkedBlock(linkedCount);
            if (record->data == nullptr)
            {
                LogError(kSubstanceLinkedNoMemory);
                MarkBroken(packed);
                delete record;
                return;
            }
            // The record needs bytes that outlive the linker, which is released before the handle
            // is opened. This path also serves a block the cache could not store.
            std::memcpy(record->data, linked, linkedCount);
            record->byteCount = linkedCount;
            record->ownsData = true;
        }
    }
    ResetPackageState(materials);
    linker.Release();

    if (substanceHandleInit(&record->handle, KitEngine(), record->data, record->byteCount, 0) != kProcTexOk)
    {
        LogError(kSubstanceHandleInitFailed, first->GetInstanceId());
        MarkBroken(packed);
        // Cleared so that FreeLinkedRecord does not release a handle that was never opened.
        record->handle = nullptr;
        FreeLinkedRecord(record);
        return;
    }
    for (ProceduralMaterial* material : packed)
    {
        const bool constants = (material->GetFlags() & kSubstanceConstSizeAndSeed) != 0;
        bool complete = true;
        for (SubstanceInput& input : material->GetInputs())
        {
            input.internalIndex = kNotFound;
            ProcTexInputDesc desc;
            // Linking changes the positions of inputs, so each is looked up by uid until the kit
            // has no more to describe: among uids 11, 42 and 7, a linked identifier of 42 gives
            // index 1.
            for (uint32_t n = 0; procTexHandleGetInputDesc(record->handle, n, &desc) == kProcTexOk; ++n)
                if (desc.uid == input.linkedIdentifier)
                {
                    input.internalIndex = n;
                    break;
                }
            // Size and seed may be absent when the material asked for them to be constants; they
            // then keep kNotFound as their index. Any other absent input breaks the material.
            if (input.internalIndex == kNotFound && !(constants && IsLinkTimeConstant(input.name)))
                complete = false;
        }
        if (!complete)
        {
            LogError(kSubstanceInputDescFailed, material->GetInstanceId());
            material->AddFlags(kSubstanceBroken);
            continue;
        }
        material->SetLinkedData(record);
        // Each material that takes the record holds one reference, to be returned through
        // ReleaseSubstanceLinkedData.
        ++record->referenceCount;
    }
    // No material took the record, so nobody else would free it.
    if (record->referenceCount == 0)
        FreeLinkedRecord(record);
}
