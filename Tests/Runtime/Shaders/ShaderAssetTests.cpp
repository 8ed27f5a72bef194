// Shader assets: the default shader and its text, texts that cannot run,
// the file form through the writer library and the persistent manager,
// dropped and reparsed forms, reloading every shader, shadow passes and
// the maximum LOD; the script mapper's look-ups, its old-name table and its
// file form; the start-up and shutdown order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShadersMessages.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The search covers direct children only and compares names exactly. The result points into the
// tree passed in, so it stays good only while that tree lives unchanged, and a name that is not
// there gives nullptr.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::strcmp(child.m_Name.c_str(), name) == 0)
            return &child;
    return nullptr;
}

// The names come out in child order, so comparing the result with a whole vector also catches
// fields that moved or were added, not just missing ones.
std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name.c_str());
    return names;
}

// The tests reach these passes by position: 0 is the ordinary pass, 1 the caster, 2 the collector.
// The collector's tag is in lower case so that the look-up has to ignore case to find it.
const char kShadowShader[] = R"(Shader "Test/Shadows" {
    SubShader {
        Pass { Tags { "LightMode" = "Always" } SetTexture [_X] { combine primary } }
        Pass { Tags { "LightMode" = "ShadowCaster" } SetTexture [_X] { combine primary } }
        Pass { Tags { "LightMode" = "shadowcollector" } SetTexture [_X] { combine primary } }
    }
})";

// The sub-shaders stand from high LOD to low. A limit of 200 rules out the first (300) and leaves
// the second (100), so index 1 is the only possible choice.
const char kLodShader[] = R"(Shader "Test/Lod" {
    SubShader { LOD 300 Tags { "Level" = "High" } Pass { SetTexture [_X] { combine primary } } }
    SubShader { LOD 100 Tags { "Level" = "Low" } Pass { SetTexture [_X] { combine primary } } }
})";

// The two empty classes only give the tests separate suite names; the start and stop of the object
// model come from the base fixture and run around every test.
class ShaderAsset : public ShaderAssetTest
{
};
class ScriptMapperLookup : public ShaderAssetTest
{
};
}  // namespace

TEST_F(ShaderAsset, DefaultTextIs150BytesAndParsesCleanly)
{
    // The length constant and the text itself are checked separately, so neither can change
    // without the other. Whoever edits the default text has to update both expectations.
    EXPECT_EQ(kDefaultShaderTextLength, 150u);
    EXPECT_EQ(std::strlen(kDefaultShaderText), 150u);
    // The capture must be open before the call below. The fixture's start has already loaded the
    // default shader, and messages from that time are not what this test looks at.
    LogCapture log;
    Shader::LoadDefaultParsedShader();
    EXPECT_FALSE(log.Contains(kDefaultShaderHasErrors)) << log.ConsoleText();
    Pennaform::ParsedShader* form = Shader::GetDefaultParsedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetName(), "Default");
    ASSERT_EQ(form->GetSubShaderCount(), 1);
    EXPECT_EQ(form->GetSubShader(0).GetPassCount(), 1);
}

TEST_F(ShaderAsset, GetDefaultMakesOneHiddenObject)
{
    Shader* first = Shader::GetDefault();
    ASSERT_NE(first, nullptr);
    // A second call has to hand back the same object. The count of one at the end confirms it from
    // the other side: neither these calls nor the fixture's start left a further Shader in the
    // registry.
    EXPECT_EQ(Shader::GetDefault(), first);
    EXPECT_EQ(first->GetHideFlags(), 13);
    EXPECT_EQ(first->GetParsedForm(), Shader::GetDefaultParsedForm());
    // Holding the shared default form counts as unsupported, even for the default shader itself,
    // whose text parses without errors. The broken shaders in the next test report the same.
    EXPECT_FALSE(first->IsSupported());
    EXPECT_STREQ(first->GetName(), "Default");
    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(Shader::kClassId, &shaders, false);
    EXPECT_EQ(shaders.size(), 1u);
}

TEST_F(ShaderAsset, TextsThatCannotRunUseTheDefaultForm)
{
    {
        LogCapture log;
        // An unknown cull mode makes the parse fail. The name was read before the error and is
        // kept, while the form is replaced by the default one, so name and form come from
        // different texts here.
        Shader* broken = NewShader("Shader \"Broken\" { SubShader { Pass { Cull Sideways } } }");
        EXPECT_EQ(log.ConsoleText().find("Unsupported: Broken\n") != std::string::npos, true) << log.ConsoleText();
        EXPECT_FALSE(broken->IsSupported());
        EXPECT_EQ(broken->GetParsedForm(), Shader::GetDefaultParsedForm());
        EXPECT_EQ(broken->GetShaderName(), "Broken");
        EXPECT_EQ(broken->GetPassCount(broken->GetActiveSubShaderIndex()), 1) << "the one magenta pass";
    }
    {
        // Both recorders have to exist before the shader is made, because setting the script
        // parses it at once. The recorder keeps the context object of each message, which the
        // plain text capture is not asked for.
        LogContextRecorder records;
        LogCapture log;
        // Fallback Off: nothing else is tried once the only sub-shader is
        // dropped.
        Shader* none = NewShader(R"(Shader "NoneLeft" {
            SubShader { Pass { Program "vp" { SubProgram "opengl " { "!!ARBvp1.0
END
" } } } }
            Fallback Off })");
        EXPECT_FALSE(none->IsSupported());
        // The flag makes a missing message fail the test. Without it, the context check inside the
        // loop would simply never run and the test would pass.
        bool found = false;
        for (const auto& entry : records.Entries())
            if (entry.message == "No valid subshaders in 'NoneLeft'.shader")
            {
                found = true;
                EXPECT_EQ(entry.context, none->GetInstanceId()) << "the shader is the context";
            }
        EXPECT_TRUE(found) << log.ConsoleText();
        EXPECT_FALSE(log.Contains("Unsupported: NoneLeft")) << "the text itself was sound";
    }
}

TEST_F(ShaderAsset, TypeTreeHasTheTextAssetFieldsThenDependenciesAndBakedFlag)
{
    Shader* shader = NewShader(ColorShaderText("Tree"));
    TypeTree tree;
    GenerateTypeTree(*shader, tree, 0);
    EXPECT_STREQ(tree.m_Type.c_str(), "Shader");
    // The first three fields come from the text asset and must precede the shader's own two. The
    // comparison takes in the whole list, so a new serialized field has to be added here at its
    // place in the order.
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"m_Name", "m_Script", "m_PathName", "m_Dependencies",
                                                           "m_ShaderIsBaked"}));
    // A vector is described by nested nodes: the field, then a single Array child, and in it a
    // data child that gives the element type.
    const TypeTree* dependencies = Child(tree, "m_Dependencies");
    ASSERT_NE(dependencies, nullptr);
    EXPECT_STREQ(dependencies->m_Type.c_str(), "vector");
    ASSERT_EQ(dependencies->m_Children.size(), 1u);
    const TypeTree& array = dependencies->m_Children.front();
    EXPECT_STREQ(array.m_Name.c_str(), "Array");
    const TypeTree* data = Child(array, "data");
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->m_Type.c_str(), "PPtr<Shader>");
    const TypeTree* baked = Child(tree, "m_ShaderIsBaked");
    ASSERT_NE(baked, nullptr);
    EXPECT_STREQ(baked->m_Type.c_str(), "bool");
    EXPECT_EQ(baked->m_ByteSize, 1);
    EXPECT_NE(baked->m_MetaFlag & kMetaAlignBytes, 0u) << "aligned to 4 after the byte";
}

TEST_F(ShaderAsset, FileFormLoadsThroughThePersistentManagerAndParses)
{
    Shader* dependency = NewShader(ColorShaderText("Dep"));
    Shader* written = NewShader(ColorShaderText("Written"));
    written->GetDependencies().push_back(PPtr<Shader>(dependency));
    written->SetBaked(true);
    // Local ids follow the order of this list, so written becomes 1 and dependency 2. The
    // dependency has to be in the file as well, since the reference to it is followed after
    // loading.
    WriteFile("shaders.assets", {written, dependency});

    auto* loaded = dynamic_cast<Shader*>(Load("shaders.assets", 1));
    // A failed write ends only the WriteFile helper, not the test that called it, so this null
    // check is what stops the test in that case.
    ASSERT_NE(loaded, nullptr);
    // The object just written is still alive, and loading must create a second one. If both were
    // the same object, the checks below would compare it with itself and prove nothing about the
    // file.
    ASSERT_NE(loaded, written);
    EXPECT_EQ(loaded->GetScript(), written->GetScript());
    EXPECT_TRUE(loaded->IsBaked());
    EXPECT_TRUE(loaded->IsSupported()) << "FinishLoad parsed the text";
    EXPECT_EQ(loaded->GetShaderName(), "Written");
    ASSERT_EQ(loaded->GetDependencies().size(), 1u);
    Shader* loadedDependency = loaded->GetDependencies()[0];
    ASSERT_NE(loadedDependency, nullptr);
    EXPECT_EQ(loadedDependency->GetShaderName(), "Dep");
}

TEST_F(ShaderAsset, PostLoadDropsTheDefaultFormAndParseIfNeededReparses)
{
    // AssignScriptText stores the text without parsing it, unlike SetScript, so the shader still
    // shows the default form. PostLoad then clears the form and raises the reparse flag, and only
    // ParseIfNeeded builds the form and lowers the flag again.
    Shader* shader = New<Shader>();
    shader->AssignScriptText(ColorShaderText("Later"));
    ASSERT_EQ(shader->GetParsedForm(), Shader::GetDefaultParsedForm());
    shader->PostLoad();
    EXPECT_EQ(shader->GetParsedForm(), nullptr);
    EXPECT_TRUE(shader->NeedsReparse());
    shader->ParseIfNeeded();
    EXPECT_FALSE(shader->NeedsReparse());
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetShaderName(), "Later");
    // The pointer is kept to show that a second ParseIfNeeded builds nothing: a new parse would
    // replace the form that callers may already hold.
    Pennaform::ParsedShader* form = shader->GetParsedForm();
    shader->ParseIfNeeded();
    EXPECT_EQ(shader->GetParsedForm(), form) << "nothing to do without the flag";

    // A shader parsed in the middle of another's build (its fallback) does
    // not disturb the outer shader's name or list.
    Shader* fallback = New<Shader>();
    // The inner shader is left flagged but unparsed on purpose, so that building another shader
    // has to parse it on the way.
    fallback->AssignScriptText(ColorShaderText("Inner"));
    fallback->PostLoad();
    // InstallMapper lists shaders under their parsed names, which this one does not have yet. The
    // mapper is therefore installed empty and the shader added under a name given by hand.
    InstallMapper({});
    GetScriptMapper()->AddShader(fallback, "Inner");
    Shader* outer = NewShader("Shader \"Outer\" { SubShader { Pass { Cull Sideways2 } } Fallback \"Inner\" }");
    (void)outer;
    // This text is sound, but its only sub-shader holds a vertex program that the device cannot
    // use, so the build turns to the fallback. That look-up goes through the mapper, parses Inner
    // and records it as a dependency of Outer2.
    Shader* outer2 = NewShader(
        "Shader \"Outer2\" { SubShader { Tags { \"LightMode\" = \"Vertex\" } Pass { Program \"vp\" { "
        "SubProgram \"opengl \" { \"!!ARBvp1.0\nEND\n\" } } } } Fallback \"Inner\" }");
    EXPECT_EQ(outer2->GetShaderName(), "Outer2");
    EXPECT_FALSE(fallback->NeedsReparse()) << "found for parsing, so parsed";
    EXPECT_EQ(fallback->GetShaderName(), "Inner");
    ASSERT_EQ(outer2->GetDependencies().size(), 1u);
    EXPECT_EQ(static_cast<Shader*>(outer2->GetDependencies()[0]), fallback);
}

TEST_F(ShaderAsset, ReloadAllShadersKeepsTheDefaultFormAndClearsPassCaches)
{
    Shader* shader = NewShader(ColorShaderText("Reloaded"));
    auto* material = New<Vorna::Material>();
    material->SetShader(shader);
    // Writing a property leaves the material's pass cache dirty. The assertion that follows makes
    // sure of this starting state, because otherwise the later check that the reload cleared it
    // would mean nothing.
    material->SetFloat(FastPropertyName("_Glow"), 0.25f);
    ASSERT_TRUE(material->IsPassCacheDirty());
    Shader* defaultShader = Shader::GetDefault();
    Pennaform::ParsedShader* defaultForm = defaultShader->GetParsedForm();

    Shader::ReloadAllShaders();
    // The default form must survive as the very same object, since every shader that could not run
    // points at it. Unloading below has to spare it for the same reason.
    EXPECT_EQ(defaultShader->GetParsedForm(), defaultForm);
    EXPECT_FALSE(material->IsPassCacheDirty());
    EXPECT_TRUE(shader->IsSupported()) << "reparsed";
    EXPECT_FALSE(shader->NeedsReparse());

    // Unloading and reparsing are also run as separate steps, which makes the state between them
    // visible: no form and a raised flag, until ReparseAll builds the shader again.
    Shader::UnloadAllParsed();
    EXPECT_EQ(shader->GetParsedForm(), nullptr);
    EXPECT_TRUE(shader->NeedsReparse());
    EXPECT_EQ(defaultShader->GetParsedForm(), defaultForm);
    Shader::ReparseAll();
    EXPECT_TRUE(shader->IsSupported());

    // The device's reload request runs the same.
    std::vector<std::string> trace;
    // The runtime is given the address of a local vector, so the trace has to be taken off again
    // before the vector goes out of scope.
    SetShaderRuntimeTrace(&trace);
    ReloadShadersForDevice();
    SetShaderRuntimeTrace(nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"Shader::ReloadAllShaders"}));
    EXPECT_TRUE(shader->IsSupported());
}

TEST_F(ShaderAsset, ShadowPassesAndLodSelection)
{
    Shader* shadows = NewShader(kShadowShader);
    ASSERT_TRUE(shadows->IsSupported());
    Pennaform::SubShader& subShader = shadows->GetParsedForm()->GetSubShader(0);
    // The results are compared with the passes of the parsed form by address, so a copy of the
    // right pass would not do.
    EXPECT_EQ(shadows->GetShadowCasterPass(), subShader.GetPass(1));
    EXPECT_EQ(shadows->GetShadowCollectorPass(), subShader.GetPass(2)) << "light modes compare without case";
    EXPECT_EQ(shadows->GetShadowCasterPassToUse(0), subShader.GetPass(1));
    EXPECT_EQ(shadows->GetShadowCollectorPassToUse(0), subShader.GetPass(2));
    // An index beyond what the shader has gives nullptr instead of a read out of range. A shader
    // without shadow passes gives the same answer for a valid index, as the NoShadows shader
    // shows.
    EXPECT_EQ(shadows->GetShadowCasterPassToUse(5), nullptr);

    Shader* plain = NewShader(ColorShaderText("NoShadows"));
    EXPECT_EQ(plain->GetShadowCasterPass(), nullptr);
    EXPECT_EQ(plain->GetShadowCollectorPass(), nullptr);
    EXPECT_EQ(plain->GetShadowCasterPassToUse(0), nullptr);

    Shader* lod = NewShader(kLodShader);
    ASSERT_TRUE(lod->IsSupported());
    // With no limit set, the first sub-shader wins. Setting the maximum to 200 repeats the
    // selection at once, without a new parse being asked for: 300 is too high, 100 fits, so the
    // index moves from 0 to 1.
    EXPECT_EQ(lod->GetActiveSubShaderIndex(), 0);
    lod->SetMaximumLOD(200);
    EXPECT_EQ(lod->GetMaximumLOD(), 200);
    EXPECT_EQ(lod->GetActiveSubShaderIndex(), 1) << "selected again under the new LOD";
    // The answer is the index of the sub-shader that carries the tag value. Looking for \"low\"
    // finds \"Low\", so values compare without case, and a value that no sub-shader has gives -1.
    EXPECT_EQ(lod->GetSubShaderWithTagValue(GetShaderTagID("Level"), GetShaderTagID("low")), 1);
    EXPECT_EQ(lod->GetSubShaderWithTagValue(GetShaderTagID("Level"), GetShaderTagID("Medium")), -1);
}

TEST_F(ShaderAsset, StartupAndShutdownRunTheirStepsInOrder)
{
    // The fixture has already started the runtime, so it is stopped first to get a full start. The
    // trace is set only afterwards, which keeps the steps of this extra shutdown out of the
    // expected list.
    CleanupShaderRuntime();  // the fixture's start
    std::vector<std::string> trace;
    SetShaderRuntimeTrace(&trace);
    InitializeShaderRuntime();
    EXPECT_TRUE(IsPennaformInitialized());
    LoadDefaultShaderObject();
    EXPECT_NE(Shader::GetDefaultParsedForm(), nullptr);
    CleanupShaderRuntime();
    EXPECT_EQ(Shader::GetDefaultParsedForm(), nullptr);
    EXPECT_FALSE(IsPennaformInitialized());
    // The trace is taken off before the comparison and the restart below, so the steps of that
    // restart are not recorded.
    SetShaderRuntimeTrace(nullptr);
    // The shutdown mirrors the start: the default shader is made after Pennaform is initialized
    // and cleaned up before Pennaform goes.
    EXPECT_EQ(trace, (std::vector<std::string>{"PennaformInitialize", "Shader::GetDefault", "Shader::CleanupDefault",
                                               "PennaformCleanup"}));
    InitializeShaderRuntime();  // for the fixture's end
    LoadDefaultShaderObject();
}

// --- The script mapper ---

TEST_F(ScriptMapperLookup, CasesOfThePartAsOneTable)
{
    // Two different shaders share the name Dup and differ in their hide flags, so the flags alone
    // decide between them in the table below.
    Shader* hidden = NewShader(ColorShaderText("Dup"));
    hidden->SetHideFlags(13);
    Shader* normal = NewShader(ColorShaderText("Dup"));
    Shader* transparent = NewShader(ColorShaderText("Transparent/Diffuse"));

    // The pairs in listed are added in the order written, which is what the two orders of hidden
    // and normal rely on. An expected nullptr means that the name must not be found.
    struct Case
    {
        const char* label;
        std::vector<std::pair<Shader*, std::string>> listed;
        std::string name;
        Shader* expected;
    };
    // A hidden shader is returned only if no normal one has the name, whichever was listed first.
    // An old name is translated and then searched for, so Alpha/Diffuse leads to
    // Transparent/Diffuse. Case counts for old and current names alike.
    const std::vector<Case> cases = {
        {"hidden first", {{hidden, "Dup"}, {normal, "Dup"}}, "Dup", normal},
        {"hidden second", {{normal, "Dup"}, {hidden, "Dup"}}, "Dup", normal},
        {"only hidden", {{hidden, "Dup"}}, "Dup", hidden},
        {"old name", {{transparent, "Transparent/Diffuse"}}, "Alpha/Diffuse", transparent},
        {"old name, lower case", {{transparent, "Transparent/Diffuse"}}, "alpha/diffuse", nullptr},
        {"current name, lower case", {{transparent, "Transparent/Diffuse"}}, "transparent/diffuse", nullptr},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own mapper and destroys it afterwards, so no listing carries over to
        // the next row. The mapper is asked directly and never put into the manager slot.
        auto* mapper = New<ScriptMapper>();
        for (const auto& [shader, name] : c.listed)
            mapper->AddShader(shader, name);
        EXPECT_EQ(mapper->FindShader(c.name), c.expected) << c.label;
        DestroySingleObject(mapper);
    }
}

TEST_F(ScriptMapperLookup, BakedAndNonBakedLookupsForParsing)
{
    Shader* known = NewShader(ColorShaderText("Known"));
    InstallMapper({known});
    std::vector<PPtr<Shader>> dependencies;
    // With the baked flag set, the mapper is not consulted even though it lists Known, and the
    // miss leaves the dependency list untouched.
    EXPECT_EQ(FindShaderForParsing("Known", dependencies, true), nullptr) << "baked: only the list counts";
    EXPECT_TRUE(dependencies.empty());

    // Without the flag, the mapper answers and the hit is appended to the list. That is why the
    // same baked look-up succeeds further down.
    EXPECT_EQ(FindShaderForParsing("Known", dependencies, false), known);
    ASSERT_EQ(dependencies.size(), 1u);
    EXPECT_EQ(FindShaderForParsing("Known", dependencies, false), known);
    EXPECT_EQ(dependencies.size(), 1u) << "a second hit adds nothing";

    EXPECT_EQ(FindShaderForParsing("Known", dependencies, true), known) << "now in the list";
    EXPECT_EQ(FindShaderForParsing("Missing", dependencies, true), nullptr);

    // This shader is never given to the mapper, so a hit can only come from the list.
    // Alpha/VertexLit is an old name and has to be translated before it matches.
    Shader* current = NewShader(ColorShaderText("Transparent/VertexLit"));
    dependencies.push_back(PPtr<Shader>(current));
    EXPECT_EQ(FindShaderForParsing("Alpha/VertexLit", dependencies, true), current) << "old names in the list too";
}

TEST_F(ScriptMapperLookup, LegacyTableIsDataWithItsLeadingSpaces)
{
    const auto table = GetLegacyShaderNameTable();
    // The exact count makes any added or dropped row show up here, and the first and last rows pin
    // both ends of the table.
    ASSERT_EQ(table.size(), 37u);
    EXPECT_STREQ(table[0].oldName, " VertexLit");
    EXPECT_STREQ(table[0].currentName, "VertexLit");
    // The leading space is part of the old name and of the comparison. The current name is not
    // always the old one without its space, as the \"(fast)\" entry shows, so the table cannot be
    // replaced by trimming.
    EXPECT_STREQ(FindLegacyShaderName(" Diffuse"), "Diffuse");
    EXPECT_EQ(FindLegacyShaderName("Diffuse"), nullptr) << "without its space it is no old name";
    EXPECT_STREQ(FindLegacyShaderName(" Diffuse (fast)"), "Legacy Shaders/Diffuse Fast");
    EXPECT_STREQ(FindLegacyShaderName("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"), "Nature/Terrain/Diffuse");
    EXPECT_STREQ(table[table.size() - 1].currentName, "Nature/Terrain/Diffuse");
}

TEST_F(ScriptMapperLookup, FileFormRoundTripsKeepingFirstPairsAndReadOrder)
{
    Shader* a = NewShader(ColorShaderText("Same"));
    Shader* b = NewShader(ColorShaderText("Same"));
    auto* mapper = New<ScriptMapper>();
    // Several shaders may share one name, but a shader may have only one. The third call is
    // refused because a is already listed, although the name Other is free.
    mapper->AddShader(a, "Same");
    mapper->AddShader(b, "Same");
    EXPECT_FALSE(mapper->AddShader(a, "Other")) << "one name per shader";

    TypeTree tree;
    // The nodes run from m_Shaders through m_ObjectToName and Array to data, which is a pair of
    // reference and name. Each level is checked because this layout describes what is stored in
    // files.
    GenerateTypeTree(*mapper, tree, 0);
    const TypeTree* shaders = Child(tree, "m_Shaders");
    ASSERT_NE(shaders, nullptr);
    EXPECT_STREQ(shaders->m_Type.c_str(), "NameToObjectMap");
    const TypeTree* map = Child(*shaders, "m_ObjectToName");
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->m_Type.c_str(), "map");
    const TypeTree* array = Child(*map, "Array");
    ASSERT_NE(array, nullptr);
    const TypeTree* pairNode = Child(*array, "data");
    ASSERT_NE(pairNode, nullptr);
    const TypeTree& pair = *pairNode;
    EXPECT_STREQ(pair.m_Type.c_str(), "pair");
    EXPECT_STREQ(Child(pair, "first")->m_Type.c_str(), "PPtr<Shader>");
    EXPECT_STREQ(Child(pair, "second")->m_Type.c_str(), "string");

    // The shaders go into the same file as the mapper, which takes local id 1, so that its
    // references can be resolved on loading. They become 2 and 3.
    WriteFile("globalgamemanagers", {mapper, a, b});
    auto* loaded = dynamic_cast<ScriptMapper*>(Load("globalgamemanagers", 1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetObjectToName().size(), 2u);
    Shader* loadedA = loaded->GetObjectToName()[0].first;
    Shader* loadedB = loaded->GetObjectToName()[1].first;
    ASSERT_NE(loadedA, nullptr);
    ASSERT_NE(loadedB, nullptr);
    EXPECT_NE(loadedA, a);
    // Neither shader is hidden, so order decides: pair 0 is a's copy, pair 1 is b's, and the
    // look-up returns pair 1.
    EXPECT_EQ(loaded->FindShader("Same"), loadedB) << "equal names keep their read order; the later normal one wins";
}

TEST_F(ScriptMapperLookup, AShaderListedTwiceKeepsItsFirstPair)
{
    // The list is written by hand because AddShader refuses a second name for a shader, so no
    // mapper could be made to store this duplicate.
    Shader* twice = NewShader(ColorShaderText("Twice"));
    Shader* other = NewShader(ColorShaderText("Other"));
    // The stored list as bytes: count, then (reference, name) pairs; in
    // memory form a reference is the instance id and a zero.
    std::vector<uint8_t> bytes;
    // The lowest byte goes first: 3 becomes 03 00 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    // A string is its length, its characters and zeros up to the next multiple of 4. \"First\"
    // takes 4 + 5 bytes and 3 of padding, 12 in all.
    auto putString = [&](const std::string& text) {
        put32(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    put32(3);
    put32(uint32_t(twice->GetInstanceId())), put32(0), putString("First");
    put32(uint32_t(other->GetInstanceId())), put32(0), putString("Second");
    put32(uint32_t(twice->GetInstanceId())), put32(0), putString("Third");

    auto* mapper = New<ScriptMapper>();
    dynamic_array<uint8_t> source;
    for (uint8_t b : bytes)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    mapper->TransferRead(transfer);
    // The repeated pair must still be read to its end, although it is not kept. The count takes 4
    // bytes and each pair 8 + 12, so the reader has to stop at 4 + 3 * 20 = 64.
    EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
    ASSERT_EQ(mapper->GetObjectToName().size(), 2u);
    EXPECT_EQ(mapper->GetObjectToName()[0].second, "First");
    EXPECT_EQ(mapper->GetObjectToName()[1].second, "Second");
    EXPECT_EQ(mapper->FindShader("First"), twice);
    EXPECT_EQ(mapper->FindShader("Third"), nullptr);
}

TEST_F(ShaderAsset, EachSubShaderListsThePropertiesItsPassesReadSortedAndOnce)
{
    Shader* shader = NewShader(R"(Shader "Test/Used" {
    SubShader {
        Pass { SetTexture [_MainTex] { constantColor [_Tint] combine constant * primary } }
        Pass { ZWrite [_ZWriteOn] SetTexture [_MainTex] { combine primary } SetTexture [_Second] { combine previous } }
    }
    SubShader { Pass { SetTexture [_Other] { combine primary } } }
})");
    ASSERT_TRUE(shader->IsSupported());
    Pennaform::ParsedShader* parsed = shader->GetParsedForm();
    ASSERT_EQ(parsed->GetSubShaderCount(), 2);
    // The names cover each way a pass can refer to a property here: texture, constant colour and
    // render state. They are turned into ids because the used list holds ids, whose order need not
    // follow the names.
    std::vector<int32_t> expected;
    for (const char* name : {"_MainTex", "_Tint", "_ZWriteOn", "_Second"})
        expected.push_back(FastPropertyName(name).index);
    std::sort(expected.begin(), expected.end());
    const std::vector<int32_t>& used = parsed->GetSubShader(0).GetUsedPropertyList();
    // Only presence is checked, so the list may hold further ids. The binary search relies on the
    // sorted order that is verified right after the loop.
    for (int32_t id : expected)
        EXPECT_TRUE(std::binary_search(used.begin(), used.end(), id));
    EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
    // In a sorted list equal ids are neighbours, so finding no equal pair proves that each occurs
    // once. _MainTex is the case in point, as both passes read it.
    EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end());
    // Each sub-shader has its own list: _Other is read only by the second one and must not appear
    // in the first.
    EXPECT_FALSE(std::binary_search(used.begin(), used.end(), FastPropertyName("_Other").index));
    const std::vector<int32_t>& second = parsed->GetSubShader(1).GetUsedPropertyList();
    EXPECT_TRUE(std::binary_search(second.begin(), second.end(), FastPropertyName("_Other").index));
}
