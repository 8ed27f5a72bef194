/*
 * Covers the way from a program's text to the values a draw hands it. The prefix of the text
 * decides whether a renderer supports it and whether the factory calls the installed builder,
 * prints a notice or records an error. Parameter tables then collect a program's names, sort them
 * by id and write their values into one flat buffer. The builder and the name interner are
 * process-wide hooks, so tests that install them also remove them. Scripted ids and a fake value
 * source make the order and the bytes of that buffer predictable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Kind 10 appears as a bare number in the table below and takes GLES text just as 8 does.
constexpr int kNullRenderer = 4;
constexpr int kGlesRenderer = 8;
constexpr int kGles3Renderer = 11;

// --- Text kinds ------------------------------------------------------------------

struct SupportCase
{
    const char* text;
    int rendererKind;
    bool supported;
};

TEST(GpuProgramSource, SupportFollowsThePrefixTable)
{
    // A known prefix meant for another renderer is refused here, while unknown text passes so that
    // the factory can report it. The GLES3 text is refused for kind 8 although it also begins with
    // the GLES prefix.
    const SupportCase cases[] = {
        {"!!GLES\n#ifdef VERTEX", kGlesRenderer, true},
        {"!!GLES\n#ifdef VERTEX", 10, true},
        {"!!GLES\n#ifdef VERTEX", kGles3Renderer, false},
        {"!!GLES3\n#version 300 es", kGlesRenderer, false},
        {"!!GLSL\nvoid main(){}", kGlesRenderer, false},
        {"!!ARBvp1.0\nEND", kGlesRenderer, false},
        {"3.0-!!ARBfp1.0\nEND", kGlesRenderer, false},
        {"vs_2_0\ndcl_position v0", kGlesRenderer, false},
        {"vs_4_0_level_9", kGlesRenderer, false},
        {"agal_ps", kGlesRenderer, false},
        {"sce_fp_rsx", kGlesRenderer, false},
        // Texts of no known kind go to the factory, which reports them.
        {"", kGlesRenderer, true},
        {"garbage", kGlesRenderer, true},
        {"!!error", kGlesRenderer, true},
        // The Null device takes everything.
        {"!!GLES3\n", kNullRenderer, true},
        {"!!ARBvp1.0", kNullRenderer, true},
        {"ps_5_0", kNullRenderer, true},
    };
    for (const SupportCase& c : cases)
        EXPECT_EQ(IsGpuProgramSourceSupported(c.text, c.rendererKind), c.supported)
            << "text \"" << c.text << "\" renderer " << c.rendererKind;
}

TEST(GpuProgramSource, Gles3IsTriedBeforeGles)
{
    // The GLES prefix is also the start of the GLES3 one, so testing it first would classify both
    // texts as Gles. A prefix must be complete: one letter short gives Unknown.
    EXPECT_EQ(FindGpuProgramTextKind("!!GLES3 rest"), GpuProgramTextKind::Gles3);
    EXPECT_EQ(FindGpuProgramTextKind("!!GLES rest"), GpuProgramTextKind::Gles);
    EXPECT_EQ(FindGpuProgramTextKind("!!GLSL"), GpuProgramTextKind::DesktopGlsl);
    EXPECT_EQ(FindGpuProgramTextKind("!!GLE"), GpuProgramTextKind::Unknown);
}

TEST(GpuProgramSource, AtiFragmentShadersPrintTheirNotice)
{
    LogCapture capture;
    EXPECT_FALSE(IsGpuProgramSourceSupported("!!ATIfs1.0\nStartConstants;", kGlesRenderer));
    GpuProgramCreateInfo info;
    EXPECT_EQ(CreateGpuProgramFromSource("!!ATIfs1.0\nStartConstants;", info, kGlesRenderer), nullptr);
    // The support check and the factory each print the notice once, hence the text twice. It goes
    // to the console only, and the error list is never created.
    EXPECT_EQ(capture.ConsoleText(), std::string(kGfxAtiFsNotSupported) + kGfxAtiFsNotSupported);
    EXPECT_EQ(std::string(kGfxAtiFsNotSupported),
              "@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
    EXPECT_EQ(info.errors, nullptr);
}

TEST(GpuProgramFactory, ErrorMarkerPrintsAndMakesNoProgram)
{
    LogCapture capture;
    GpuProgramCreateInfo info;
    // Only the bare marker takes this path. With trailing text it counts as an unrecognized
    // program and is reported through the error list, as the rejected texts below show.
    EXPECT_EQ(CreateGpuProgramFromSource("!!error", info, kGlesRenderer), nullptr);
    EXPECT_EQ(capture.ConsoleText(), "Shader had programs with errors, disabling subshader\n");
    EXPECT_EQ(info.errors, nullptr);
}

struct RejectCase
{
    const char* text;
    const char* message;
};

TEST(GpuProgramFactory, RejectedTextsReportOneError)
{
    // The message quotes at most ten characters and then adds the dots, even when nothing was cut:
    // abc stays whole, while the 25-character text ends after 9. In the last case the space counts
    // too, which leaves just two letters of the second word.
    const RejectCase cases[] = {
        {"", "Empty program string"},
        {"abc", "Unrecognized program string: abc ..."},
        {"0123456789abcdefghijklmno", "Unrecognized program string: 0123456789 ..."},
        {"!!error trailing", "Unrecognized program string: !!error tr ..."},
    };
    for (const RejectCase& c : cases)
    {
        // A fresh capture and record for each case, so the single error and the empty console
        // belong to this text alone.
        LogCapture capture;
        GpuProgramCreateInfo info;
        EXPECT_EQ(CreateGpuProgramFromSource(c.text, info, kGlesRenderer), nullptr);
        ASSERT_NE(info.errors, nullptr) << c.text;
        ASSERT_EQ(info.errors->size(), 1u);
        EXPECT_EQ((*info.errors)[0].message, c.message);
        EXPECT_EQ((*info.errors)[0].line, -1);
        EXPECT_FALSE((*info.errors)[0].warning);
        EXPECT_EQ(capture.ConsoleText(), "");
    }
}

// The least a program needs to be created: it keeps its text and does nothing when applied.
class RecordingProgram final : public GpuProgramGL
{
public:
    explicit RecordingProgram(std::string text) { m_Text = std::move(text); }
    void ApplyGpuProgram(const uint8_t*) override {}
};

// Lets a test see what text reached the builder, or that the builder was not called at all. Tests
// set it before each use.
std::string s_BuiltFrom;

GpuProgram* BuildRecording(const std::string& text, GpuProgramCreateInfo& info)
{
    s_BuiltFrom = text;
    // Written so the test can check that the builder works on the caller's own record. The
    // returned program belongs to the caller, who deletes it.
    info.perFogModeParameters = true;
    return new RecordingProgram(text);
}

TEST(GpuProgramFactory, GlesTextsGoToTheInstalledBuilderWithoutThePrefix)
{
    InstallGlslProgramBuilder(&BuildRecording);
    s_BuiltFrom.clear();
    {
        GpuProgramCreateInfo info;
        GpuProgram* program = CreateGpuProgramFromSource("!!GLES\n#ifdef VERTEX\n", info, kGlesRenderer);
        ASSERT_NE(program, nullptr);
        // Only the six characters of the prefix are removed; the line break after them stays.
        EXPECT_EQ(s_BuiltFrom, "\n#ifdef VERTEX\n");
        EXPECT_TRUE(info.perFogModeParameters);
        auto* gl = static_cast<GpuProgramGL*>(program);
        EXPECT_TRUE(gl->IsSupported());
        EXPECT_EQ(gl->GetImplementationKind(), -1);
        delete program;
    }
    // A marker value that the builder would overwrite. Text for the wrong renderer must yield null
    // before the builder is reached, and without recording an error.
    s_BuiltFrom = "untouched";
    {
        GpuProgramCreateInfo info;
        EXPECT_EQ(CreateGpuProgramFromSource("!!GLES\n", info, kGles3Renderer), nullptr);
        EXPECT_EQ(CreateGpuProgramFromSource("!!GLES3\n", info, kGlesRenderer), nullptr);
        EXPECT_EQ(s_BuiltFrom, "untouched");
        EXPECT_EQ(info.errors, nullptr);
    }
    // The hook would otherwise stay installed for later tests.
    InstallGlslProgramBuilder(nullptr);
}

// --- Parameter tables ------------------------------------------------------------

/// Hands out the ids a test chooses, and fresh ones for other names.
class ScriptedNames
{
public:
    // The interner is a plain function pointer, so the ids live in a static map and only one
    // instance should exist at a time. The destructor removes the hook and empties the map, so no
    // id leaks into the next test.
    ScriptedNames() { InstallGpuProgramNameInterner(&Intern); }
    ~ScriptedNames()
    {
        InstallGpuProgramNameInterner(nullptr);
        s_Ids.clear();
    }
    // Call this before the name is registered with a table, which would otherwise already have
    // been given a fresh id.
    void Set(const char* name, int32_t id) { s_Ids[name] = id; }

private:
    static int32_t Intern(const char* name)
    {
        // The size is read before the insertion, so the first fresh name in an empty map gets
        // 1000. After two scripted names it would get 1002. A name seen before keeps its id.
        auto [at, inserted] = s_Ids.try_emplace(name, int32_t(1000 + s_Ids.size()));
        return at->second;
    }
    static inline std::map<std::string, int32_t> s_Ids;
};

TEST(GpuProgramParameters, StartsEmpty)
{
    GpuProgramParameters table;
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateEmpty);
    EXPECT_EQ(table.GetValuesSize(), 0);
    EXPECT_TRUE(table.GetBuiltinParams().IsEmpty());
    // Zero rows mark a matrix entry that no program parameter fills.
    EXPECT_EQ(table.GetBuiltinParams().matrices[0].rows, 0);
}

TEST(GpuProgramParameters, PerDrawNamesFillOnlyTheirBuiltinEntry)
{
    ScriptedNames names;
    GpuProgramParameters table;
    GpuProgramPropertyList list;
    // These two names are recognized as per-draw values and go into fixed entries instead of the
    // value list. The device supplies them, so they take no room in the value buffer or the
    // property list.
    table.AddMatrixParam(5, "glstate_matrix_mvp", 4, 4, &list);
    table.AddVectorParam(9, GpuProgramParameters::kValueFloat, 4, "vorna_Scale", &list);

    const BuiltinShaderParamIndices& builtins = table.GetBuiltinParams();
    EXPECT_EQ(builtins.matrices[0].location, 5);
    EXPECT_EQ(builtins.matrices[0].rows, 4);
    EXPECT_EQ(builtins.matrices[0].columns, 4);
    // Entry 0 was filled above; the others must still hold -1, the location that means unused.
    for (int i = 1; i < kPerDrawMatrixCount; ++i)
        EXPECT_EQ(builtins.matrices[i].location, -1) << i;
    EXPECT_EQ(builtins.vectors[0].location, 9);
    EXPECT_EQ(builtins.vectors[0].columns, 4);

    EXPECT_EQ(table.GetValuesSize(), 0);
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateEmpty);
    EXPECT_TRUE(table.GetValueParams().empty());
    EXPECT_TRUE(list.ids.empty());
    EXPECT_EQ(list.valuesSize, 0);
}

TEST(GpuProgramParameters, ValuesSizeAddsEachKind)
{
    ScriptedNames names;
    GpuProgramParameters table;
    GpuProgramPropertyList list;
    table.AddVectorParam(0, GpuProgramParameters::kValueFloat, 4, "_Color", &list);
    table.AddVectorParam(1, GpuProgramParameters::kValueInt, 1, "_Count", &list);
    table.AddMatrixParam(2, "_Custom", 4, 4, &list);
    table.AddTextureParam(0, -1, "_MainTex", 2, &list);
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateModified);
    // Brings the table to ready first, so that the next check can tell whether adding a buffer
    // marks it as modified again.
    table.MakeReady();
    table.AddBufferParam(0, "_Data", &list);
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateReady) << "buffers leave the state alone";
    // A vector takes 16 bytes even when it has one component. The matrix takes a 4-byte count and
    // 16 floats, so 68; a texture takes 80 and a buffer 4. Together that is 184, the same total
    // the property list gathers.
    EXPECT_EQ(table.GetValuesSize(), 16 + 16 + 68 + 80 + 4);
    EXPECT_EQ(list.valuesSize, 184);
    EXPECT_EQ(list.ids.size(), 5u);
}

TEST(GpuProgramParameters, MakeReadySortsByIdAndFeedsFindParam)
{
    ScriptedNames names;
    names.Set("_Seven", 7);
    names.Set("_Three", 3);
    names.Set("_Five", 5);
    GpuProgramParameters table;
    // Each location is ten times its id, so the checks can tell that a whole record moved in the
    // sort and not just its id.
    table.AddVectorParam(70, GpuProgramParameters::kValueFloat, 4, "_Seven", nullptr);
    table.AddVectorParam(30, GpuProgramParameters::kValueFloat, 4, "_Three", nullptr);
    table.AddVectorParam(50, GpuProgramParameters::kValueFloat, 4, "_Five", nullptr);

    EXPECT_EQ(table.FindParam(5), nullptr) << "the name index is built by MakeReady";
    EXPECT_EQ(table.MakeReady(), GpuProgramParameters::kStateReady);

    const auto& params = table.GetValueParams();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].nameID, 3);
    EXPECT_EQ(params[1].nameID, 5);
    EXPECT_EQ(params[2].nameID, 7);
    // The result points into the sorted list itself. Do not keep it across a registration, since
    // sorting again can move the entries, as adding _One does below.
    EXPECT_EQ(table.FindParam(5), &params[1]);
    EXPECT_EQ(table.FindParam(5)->location, 50);
    EXPECT_EQ(table.FindParam(4), nullptr);
    const auto& index = table.GetNameIndex();
    ASSERT_EQ(index.size(), 3u);
    // The upper half is 2, the position of id 7 in the sorted list.
    EXPECT_EQ(uint32_t(index[2].packed), 0x0002FFFFu);

    // A later registration makes the table modified; the next read sorts again.
    names.Set("_One", 1);
    table.AddVectorParam(10, GpuProgramParameters::kValueFloat, 4, "_One", nullptr);
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateModified);
    // This read comes before FindParam on purpose: it sorts the list and rebuilds the name index,
    // which a lookup on its own did not do earlier in this test.
    EXPECT_EQ(table.GetValueParams()[0].nameID, 1);
    EXPECT_EQ(table.FindParam(7)->location, 70);
}

TEST(GpuProgramParameters, PropertyListGrowsOncePerId)
{
    ScriptedNames names;
    names.Set("_Color", 12);
    names.Set("_MainTex", 4);
    GpuProgramPropertyList list;
    GpuProgramParameters first;
    GpuProgramParameters second;
    // Both tables feed one list, as the programs of one pass would. An id adds its size only when
    // it is new, so the second table changes nothing: 16 for the vector and 80 for the texture.
    first.AddVectorParam(0, GpuProgramParameters::kValueFloat, 4, "_Color", &list);
    first.AddTextureParam(0, -1, "_MainTex", 2, &list);
    second.AddVectorParam(3, GpuProgramParameters::kValueFloat, 4, "_Color", &list);
    second.AddTextureParam(1, -1, "_MainTex", 2, &list);
    // The list is kept in ascending id order, although _Color was added first.
    EXPECT_EQ(list.ids, (std::vector<int32_t>{4, 12}));
    EXPECT_EQ(list.valuesSize, 16 + 80);

    // Built-in ids belong to the device, never to the pass's list.
    names.Set("_BuiltinVec", int32_t(0x40000003));
    first.AddVectorParam(4, GpuProgramParameters::kValueFloat, 4, "_BuiltinVec", &list);
    EXPECT_EQ(list.ids.size(), 2u);
    EXPECT_EQ(list.valuesSize, 96);
}

TEST(GpuProgramParameters, FindTextureParamMatchesIdAndDimension)
{
    ScriptedNames names;
    names.Set("_Tex", 8);
    GpuProgramParameters table;
    // The same id is registered for two dimensions, so a lookup by id alone would be ambiguous.
    // Both parts must match: dimension 3 finds nothing, and neither does id 9.
    table.AddTextureParam(0, -1, "_Tex", 2, nullptr);
    table.AddTextureParam(1, -1, "_Tex", 4, nullptr);
    ASSERT_NE(table.FindTextureParam(8, 4), nullptr);
    EXPECT_EQ(table.FindTextureParam(8, 4)->textureUnit, 1);
    EXPECT_EQ(table.FindTextureParam(8, 2)->textureUnit, 0);
    EXPECT_EQ(table.FindTextureParam(8, 3), nullptr);
    EXPECT_EQ(table.FindTextureParam(9, 2), nullptr);
}

// --- Prepared values -------------------------------------------------------------

/// Values by id; arrays report the count they hold.
class FakeValues final : public GpuProgramValueSource
{
public:
    std::map<int32_t, float> values;
    std::map<int32_t, std::vector<float>> vectors;
    std::map<int32_t, std::vector<float>> arrays;
    std::map<int32_t, uint32_t> buffers;
    // Mutable because GetArray is const but has to record how many floats the table asked for.
    mutable std::vector<int> wantedCounts;

    float GetValue(int32_t id) const override { return values.count(id) ? values.at(id) : 0.0f; }
    // An id without a vector throws here, and GetArray does the same, whereas a missing scalar or
    // buffer reads as 0. The pointer refers to the map's own storage, so the maps must not change
    // while it is in use.
    const float* GetVector(int32_t id) const override { return vectors.at(id).data(); }
    const float* GetArray(int32_t id, int wanted, int& outCount) const override
    {
        wantedCounts.push_back(wanted);
        const std::vector<float>& run = arrays.at(id);
        // Reports the full length held, even if it exceeds the wanted count, so the table has to
        // limit the copy itself.
        outCount = int(run.size());
        return run.data();
    }
    // Every byte depends on the id, dimension, unit and its own position, so a wrong argument or a
    // shifted block shows. Values wrap at 256.
    void PrepareTexture(int32_t id, int dimension, int unit, uint8_t* out) const override
    {
        for (int i = 0; i < 80; ++i)
            out[i] = uint8_t(id + dimension * 16 + unit + i);
    }
    uint32_t GetBuffer(int32_t id) const override { return buffers.count(id) ? buffers.at(id) : 0u; }
};

// Copies instead of casting, which avoids alignment and aliasing trouble. A remainder of fewer
// than four bytes is dropped.
std::vector<uint32_t> Words(const uint8_t* begin, const uint8_t* end)
{
    std::vector<uint32_t> words(size_t(end - begin) / 4);
    std::memcpy(words.data(), begin, words.size() * 4);
    return words;
}

// Turns a float into its bit pattern so that floats, counts and buffer names can be compared in
// one list of words.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(GpuProgramParameters, PrepareValuesWritesTheDocumentedLayout)
{
    ScriptedNames names;
    names.Set("_Tint", 1);
    names.Set("_Scalar", 2);
    names.Set("_Mat", 3);
    names.Set("_Tex", 20);
    names.Set("_Buf", 30);
    GpuProgramParameters table;
    // Registered out of id order: the buffer follows the sorted order.
    table.AddMatrixParam(0, "_Mat", 3, 3, nullptr);
    table.AddVectorParam(1, GpuProgramParameters::kValueFloat, 1, "_Scalar", nullptr);
    table.AddVectorParam(2, GpuProgramParameters::kValueFloat, 3, "_Tint", nullptr);
    table.AddTextureParam(5, -1, "_Tex", 4, nullptr);
    table.AddBufferParam(0, "_Buf", nullptr);

    FakeValues values;
    values.vectors[1] = {0.25f, 0.5f, 0.75f, 1.0f};
    values.values[2] = 3.5f;
    // Sixteen different values, so that a swapped or skipped element cannot go unnoticed.
    std::vector<float> matrix(16);
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i) + 0.5f;
    values.arrays[3] = matrix;
    values.buffers[30] = 0xDEADBEEFu;

    // The 16 extra bytes are a guard: the first of them is checked at the end to catch a write
    // beyond the table's size.
    std::vector<uint8_t> buffer(size_t(table.GetValuesSize()) + 16, 0xAB);
    // No MakeReady call is needed before this, because PrepareValues sorts a modified table itself
    // and leaves it ready.
    uint8_t* end = table.PrepareValues(values, buffer.data());
    ASSERT_EQ(end - buffer.data(), table.GetValuesSize());
    EXPECT_EQ(table.GetState(), GpuProgramParameters::kStateReady);
    EXPECT_EQ(values.wantedCounts, std::vector<int>{16}) << "a 3x3 matrix still asks for 16";

    // A vector is written with all four components although _Tint was registered with three, and a
    // scalar is padded with zeros to the same 16 bytes. The 16 that follows is the matrix's
    // element count.
    std::vector<uint32_t> expected = {Bits(0.25f), Bits(0.5f), Bits(0.75f), Bits(1.0f),  // _Tint: all four
                                      Bits(3.5f),  0u,         0u,          0u,          // _Scalar
                                      16u};
    for (float f : matrix)
        expected.push_back(Bits(f));
    const std::vector<uint32_t> words = Words(buffer.data(), end);
    // 4 + 4 + 1 + 16 = 25 words come before the texture, which takes 20; the buffer name takes the
    // last one. That makes 46 words, or 184 bytes.
    ASSERT_EQ(words.size(), expected.size() + 20 + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    // The texture block starts at byte 25 * 4 = 100.
    const uint8_t* texture = buffer.data() + expected.size() * 4;
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(texture[i], uint8_t(20 + 4 * 16 + 5 + i)) << "texture byte " << i;
    EXPECT_EQ(words.back(), 0xDEADBEEFu);
    EXPECT_EQ(buffer[size_t(table.GetValuesSize())], 0xAB) << "nothing past the table's size";
}

TEST(GpuProgramParameters, ALongerArrayRunStaysInsideTheMatrixSlot)
{
    ScriptedNames names;
    names.Set("_Mat", 3);
    GpuProgramParameters table;
    table.AddMatrixParam(0, "_Mat", 4, 4, nullptr);
    FakeValues values;
    // The source offers 40 floats where the slot holds 16. The count written is cut to 16 and the
    // slot ends after 4 + 64 = 68 bytes; copying all 40 would overwrite whatever follows.
    values.arrays[3] = std::vector<float>(40, 2.0f);
    std::vector<uint8_t> buffer(size_t(table.GetValuesSize()) + 64, 0xAB);
    uint8_t* end = table.PrepareValues(values, buffer.data());
    EXPECT_EQ(end - buffer.data(), 68);
    EXPECT_EQ(Words(buffer.data(), end)[0], 16u);
    EXPECT_EQ(buffer[68], 0xAB);
}

TEST(GpuProgramCreateInfo, AddErrorCreatesTheListOnce)
{
    GpuProgramCreateInfo info;
    EXPECT_EQ(info.errors, nullptr);
    // The first call creates the list and the second appends to it. Without a line number the
    // error gets -1, the same value the factory's rejections carry.
    info.AddError("one", 3, true);
    info.AddError("two");
    ASSERT_EQ(info.errors->size(), 2u);
    EXPECT_EQ((*info.errors)[0].line, 3);
    EXPECT_TRUE((*info.errors)[0].warning);
    EXPECT_EQ((*info.errors)[1].line, -1);
    info.parameters = new GpuProgramParameters();  // released with the record (ASan checks)
}
}  // namespace
