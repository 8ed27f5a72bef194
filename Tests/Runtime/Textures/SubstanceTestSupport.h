/*
 * Builds what a procedural-material test needs and removes it again. A package definition is
 * written into archive bytes, output textures get the uid of one of its outputs, and NewMaterial
 * refers to both by instance id before it binds them; Render then asks the kit for pixels through
 * the material's handle. The fixture's helpers note the id of what they create in m_Objects, which
 * TearDown walks to destroy what is still there. The substance system is made on the first call of
 * System() and installed globally, so a test that needs a particular worker setting must ask for
 * it first.
 */
#pragma once
// Procedural materials over the texture test model: packages the kit's
// writer makes, output textures, materials bound to both, and a capture of
// log entries with their type and context object.
#include <string>
#include <vector>

#include "Kits/ProcTex/ProcTexKit.h"
#include "Kits/ProcTex/ProcTexPackage.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Textures/ProceduralMaterial.h"
#include "Runtime/Textures/ProceduralTexture.h"
#include "Runtime/Textures/SubstanceArchive.h"
#include "Runtime/Textures/SubstanceLinking.h"
#include "Runtime/Textures/SubstanceSystem.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"

struct LoggedEntry
{
    std::string message;
    int mode;
    int context;
};

/// Records every reported entry with its mode and context (one at a time).
class SubstanceLogCapture
{
public:
    SubstanceLogCapture()
    {
        // The list is static and outlives a capture, so entries of an earlier capture would still
        // be counted without this.
        Entries().clear();
        SetLogRewriteHook(Record);
    }
    // Sets the hook to null rather than to what was there before, so a nested capture would end
    // the outer one as well.
    ~SubstanceLogCapture() { SetLogRewriteHook(nullptr); }
    static std::vector<LoggedEntry>& Entries()
    {
        static std::vector<LoggedEntry> s_Entries;
        return s_Entries;
    }

private:
    // Static because the hook is given a bare function and no object. It copies the message and
    // leaves the strings it gets by reference unchanged, so the log entry goes on as it was.
    static void Record(std::string& message, std::string&, std::string&, int&, std::string&, int&, int mode, int context)
    {
        Entries().push_back({message, mode, context});
    }
};

/// One graph "wood": outputs 7 (varying colour, driven by input 3) and 8
/// (flat colour 10, 200, 30, 77), 9 (flat, red 99); inputs 3 "tone" (float),
/// 4 "count" (integer), 20 "$outputsize", 21 "$randomseed". A second graph
/// "stone" with output 12 and input 30.
inline ProcTexPackageDef WoodPackage()
{
    ProcTexGraphDef wood{"wood", {}, {}};
    ProcTexOutputDef varying;
    varying.uid = 7;
    varying.base[0] = 5;
    varying.stepX[0] = 1;
    varying.stepY[1] = 3;
    varying.drivenBy = {3};
    ProcTexOutputDef flat;
    flat.uid = 8;
    flat.base[0] = 10;
    flat.base[1] = 200;
    flat.base[2] = 30;
    flat.base[3] = 77;
    ProcTexOutputDef red;
    red.uid = 9;
    red.base[0] = 99;
    wood.outputs = {varying, flat, red};
    // Each entry holds a uid, a type and four values. WoodInputs repeats the uids, the types and
    // the positions 0 to 3, so a change here needs the same change there.
    wood.inputs = {{3, 0, {0, 0, 0, 0}}, {4, 4, {1, 0, 0, 0}}, {20, 8, {4, 4, 0, 0}}, {21, 4, {0, 0, 0, 0}}};
    ProcTexGraphDef stone{"stone", {}, {}};
    ProcTexOutputDef grey;
    grey.uid = 12;
    grey.base[0] = 128;
    stone.outputs = {grey};
    stone.inputs = {{30, 0, {0, 0, 0, 0}}};
    return ProcTexPackageDef{{wood, stone}};
}

class SubstanceTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }
    void TearDown() override
    {
        // Newest first, so a material goes before the package and outputs it was made from.
        // Walking ids instead of pointers lets a test destroy an object itself: its id no longer
        // resolves and is skipped.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = ResolveInstanceId(*it))
                DestroySingleObject(object);
        m_Objects.clear();
        if (m_System)
        {
            // Uninstalled before the delete, so the global pointer never names a freed system.
            SetSubstanceSystem(nullptr);
            delete m_System;
            m_System = nullptr;
        }
        // The playing state is global; a test that switched it off would otherwise pass that on to
        // the next one.
        SetSubstancePlaying(true);
        TextureTest::TearDown();
    }

    SubstanceSystem& System(bool worker = false)
    {
        // The worker argument counts only on the first call of a test; later calls return the
        // existing system whatever they ask for.
        if (!m_System)
        {
            m_System = new SubstanceSystem(worker);
            SetSubstanceSystem(m_System);
        }
        return *m_System;
    }

    template <class T>
    T* Make()
    {
        T* object = NewObject<T>(kMemSubstance);
        // The object needs its id before the last step here, which records that id for TearDown.
        AllocateInstanceIdAndInsert(*object);
        object->Reset();
        m_Objects.push_back(object->GetInstanceId());
        return object;
    }
    SubstanceArchive* NewPackage(const ProcTexPackageDef& def = WoodPackage())
    {
        auto* package = Make<SubstanceArchive>();
        package->SetPackageBytes(ProcTexWritePackage(def));
        return package;
    }
    ProceduralTexture* NewOutput(uint32_t packageUid, int formatChoice = 1, int type = 0, int alphaSource = 0, int usage = 0)
    {
        ProceduralTexture* texture = CreateProceduralTexture(0, kMemSubstance);
        // This texture doesn't come from Make, so its id is recorded by hand.
        m_Objects.push_back(texture->GetInstanceId());
        // The uid fills both halves of the 64-bit value: 7 gives 0x0000000700000007. The cast
        // comes first because a 32-bit value can't be shifted by 32.
        texture->SetOutputUid(uint64_t(packageUid) << 32 | packageUid);
        texture->SetFormatChoice(formatChoice);
        texture->SetType(type);
        texture->SetAlphaSource(alphaSource);
        texture->SetLightmapFormat(usage);
        return texture;
    }
    static SubstanceInput Input(const std::string& name, uint32_t uid, uint32_t index, int kind = 0)
    {
        SubstanceInput input;
        input.name = name;
        input.internalIdentifier = uid;
        input.linkedIdentifier = uid;
        input.internalIndex = index;
        input.internalType = kind;
        return input;
    }
    /// Inputs as the package lists them ("tone", "count", "$outputsize",
    /// "$randomseed").
    static std::vector<SubstanceInput> WoodInputs()
    {
        return {Input("tone", 3, 0), Input("count", 4, 1, 4), Input("$outputsize", 20, 2, 8), Input("$randomseed", 21, 3, 4)};
    }
    ProceduralMaterial* NewMaterial(SubstanceArchive* package, const std::string& prototype,
                                    const std::vector<ProceduralTexture*>& outputs, std::vector<SubstanceInput> inputs = WoodInputs(),
                                    uint32_t flags = 0, int loadingBehavior = 1)
    {
        auto* material = Make<ProceduralMaterial>();
        // A null package becomes instance id 0, which gives a material without a package.
        material->SetPackageReference(PPtr<SubstanceArchive>::FromInstanceId(package ? package->GetInstanceId() : 0));
        material->SetPrototypeName(prototype);
        for (ProceduralTexture* output : outputs)
            material->GetOutputReferences().push_back(PPtr<ProceduralTexture>::FromInstanceId(output->GetInstanceId()));
        material->GetInputs() = std::move(inputs);
        material->SetFlags(flags);
        material->SetLoadingBehavior(loadingBehavior);
        // Binding comes last, once the package, the prototype name, the outputs and the inputs are
        // in place.
        material->BindReferences(false);
        return material;
    }
    /// One RGBA32 pixel (x, y) of an output through the material's handle.
    std::vector<uint8_t> Render(ProceduralMaterial& material, ProceduralTexture& output, uint32_t side = 4)
    {
        // Holds the whole side x side image with one level, 64 bytes for a side of 4. A failed
        // render is reported but doesn't stop the test, so the caller still gets a buffer of this
        // size.
        std::vector<uint8_t> pixels(procTexImageByteCount(kProcTexFormatRGBA8, side, side, 1));
        EXPECT_EQ(procTexHandleRender(material.GetKitHandle(), output.GetLinkedUid(), side, side, 1, pixels.data(), pixels.size()),
                  kProcTexOk);
        return pixels;
    }

    // Instance ids in order of creation.
    std::vector<int32_t> m_Objects;
    // Owned by the fixture; null until System() is first called.
    SubstanceSystem* m_System = nullptr;
};
