/*
 * Tests how a property sheet stores values and how the static lookups find them: a built-in id is
 * answered from the device's table, another id from the sheet passed in, then the global sheet,
 * then a default. Besides the value, a lookup reports its source, and the tests put different
 * numbers in the competing places so that the value also shows which one answered. Writing a
 * texture also updates derived vectors, named with _ST and _TexelSize, and the texture's list of
 * users. Several tests therefore keep a pointer to such a vector or environment and read it again
 * after a later write. The remaining tests cover copies, the array pool, the memory estimate,
 * owner notification, stamps, and setting up and tearing down the globals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Shaders/ShadersMessages.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace Pennaform;

namespace
{
FastPropertyName Name(const char* name)
{
    return FastPropertyName(name);
}

/// How one kind of property is stored and looked up, reduced to one float.
struct Kind
{
    const char* what;
    // Spreads the one float over the whole property: all four components of a vector, all 16
    // elements of an array, or the number of a texture or buffer.
    void (*put)(PropertySheet& sheet, FastPropertyName id, float value);
    // Reduces the found property back to the float that put stored and passes on the source the
    // lookup reported.
    float (*get)(const PropertySheet* sheet, FastPropertyName id, int& source);
    /// Writes the built-in value of builtinName; null when the kind has none.
    void (*putBuiltin)(const char* builtinName, float value);
    // Must name a built-in whenever putBuiltin is set, because the lookup test asserts that it is
    // one; null together with putBuiltin.
    const char* builtinName;
    float defaultValue;  // what a lookup that finds nothing answers
};

// One row for each kind of property, so that the lookup test runs the same cases on all of them. A
// new kind needs only a row here, provided its values survive the trip through one float.
const Kind kKinds[] = {
    {"floats", [](PropertySheet& s, FastPropertyName id, float v) { s.SetFloat(id, v); },
     [](const PropertySheet* s, FastPropertyName id, int& source) { return PropertySheet::GetValueProp(s, id, source); },
     [](const char* name, float v) {
         // Only x holds the value; the -1 in the other components would show up if a float lookup
         // took the wrong one.
         GetShaderBuiltinParamValues().SetVectorParam(Name(name).BuiltinIndex(), Vector4f(v, -1, -1, -1));
     },
     "_Time", 0.0f},
    {"vectors", [](PropertySheet& s, FastPropertyName id, float v) { s.SetVectorComponents(id, v, v, v, v); },
     [](const PropertySheet* s, FastPropertyName id, int& source) {
         const Vector4f& value = PropertySheet::GetVectorProp(s, id, source);
         // Put and putBuiltin fill all components alike, so x and w differ only if the lookup
         // answered with something else. The zero default passes as well.
         EXPECT_EQ(value.x, value.w);
         return value.x;
     },
     [](const char* name, float v) {
         GetShaderBuiltinParamValues().SetVectorParam(Name(name).BuiltinIndex(), Vector4f(v, v, v, v));
     },
     "_LightColor0", 0.0f},
    {"arrays",
     [](PropertySheet& s, FastPropertyName id, float v) {
         std::vector<float> run(16, v);
         s.SetArray(id, 16, run.data());
     },
     [](const PropertySheet* s, FastPropertyName id, int& source) {
         int count = 0;
         // Asks for exactly 16 floats, the size of a matrix. A lookup that finds nothing must also
         // report 16, since it answers with the identity matrix.
         const float* run = PropertySheet::GetArrayProp(s, id, 16, count, source);
         EXPECT_EQ(count, 16);
         return run[0];
     },
     [](const char* name, float v) {
         Matrix4x4f m;
         for (int i = 0; i < 16; ++i)
             m[i] = v;
         GetShaderBuiltinParamValues().SetMatrixParam(Name(name).BuiltinIndex(), m);
     },
     "_CameraToWorld", 1.0f},  // the identity matrix's first element
    {"textures",
     [](PropertySheet& s, FastPropertyName id, float v) { s.SetTextureID(id, TextureID(int(v)), 1, 1, 1, 1, 1, 1); },
     [](const PropertySheet* s, FastPropertyName id, int& source) {
         // The used id is compared rather than the environment. With nothing found, the default
         // environment has no texture and its id is 0, which is this row's default value.
         return float(PropertySheet::GetTexEnvProp(s, id, kTexEnvDimAny, source)->GetUsedTextureID().m_ID);
     },
     [](const char* name, float v) {
         GetBuiltinTexEnv(Name(name).BuiltinIndex())->SetRawTextureID(TextureID(int(v)), 1, 1);
     },
     "grey", 0.0f},
    {"buffers", [](PropertySheet& s, FastPropertyName id, float v) { s.SetBuffer(id, uint32_t(v)); },
     [](const PropertySheet* s, FastPropertyName id, int& source) {
         return float(PropertySheet::GetBufferProp(s, id, source));
     },
     nullptr, nullptr, 0.0f},
};
}  // namespace

// Runs the lookup of each kind through its fallbacks and checks both the value and the reported
// source. The source is needed because two different outcomes can give the same value, as a
// missing property and an invalid id do.
TEST_F(SheetTest, LookupOrderOverEveryKind)
{
    for (const Kind& kind : kKinds)
    {
        SCOPED_TRACE(kind.what);
        SheetHandle sheet = NewSheet();
        // The kind's name becomes part of the ids, as in "_Order_floatsBoth", because the global
        // sheet keeps its values while the loop moves on to the next kind.
        const std::string prefix = std::string("_Order_") + kind.what;
        const FastPropertyName both = Name((prefix + "Both").c_str());
        const FastPropertyName globalOnly = Name((prefix + "Global").c_str());
        const FastPropertyName missing = Name((prefix + "Missing").c_str());
        // The numbers identify the place: 10 is the sheet's own value, 20 the global one it hides,
        // and 21 a value that only the global sheet has.
        kind.put(*sheet, both, 10);
        kind.put(Global(), both, 20);
        kind.put(Global(), globalOnly, 21);

        struct Case
        {
            const char* what;
            FastPropertyName id;
            const PropertySheet* sheet;
            int source;
            float value;
        };
        // The last two rows expect the same value but different sources: a valid id found nowhere
        // reports the default, while a default-constructed name reports uninitialized.
        std::vector<Case> cases = {
            {"own sheet first", both, sheet.get(), kPropertySourceSheet, 10},
            {"then the global sheet", globalOnly, sheet.get(), kPropertySourceGlobal, 21},
            {"a null sheet goes to the global sheet", both, nullptr, kPropertySourceGlobal, 20},
            {"nothing anywhere", missing, sheet.get(), kPropertySourceDefault, kind.defaultValue},
            {"id -1", FastPropertyName(), sheet.get(), kPropertySourceUninitialized, kind.defaultValue},
        };
        // Buffers have no built-in table, so they run without the built-in case.
        if (kind.putBuiltin != nullptr)
        {
            // The sheets hold values under the built-in id too: the device's
            // table must win without a sheet being read.
            const FastPropertyName builtin = Name(kind.builtinName);
            ASSERT_TRUE(builtin.IsBuiltin());
            kind.put(*sheet, builtin, 98);
            kind.put(Global(), builtin, 99);
            // Written after both sheets, so 30 can come only from the device's table; 98 or 99
            // would mean that a sheet had been read.
            kind.putBuiltin(kind.builtinName, 30);
            cases.push_back({"built-in", builtin, sheet.get(), kPropertySourceBuiltin, 30});
        }
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            int source = -1;
            EXPECT_EQ(kind.get(c.sheet, c.id, source), c.value);
            EXPECT_EQ(source, c.source);
        }
    }
}

// Covers three different built-in names, since a float lookup takes x from the vector table at the
// id's built-in index. For the third name n is 2: the sheet holds 52, the global sheet 62 and the
// table 2.5, and 2.5 must come back.
TEST_F(SheetTest, AFloatLookupOfABuiltinNeverReadsASheet)
{
    // Reading any sheet for a built-in id would find these.
    SheetHandle sheet = NewSheet();
    const FastPropertyName builtins[] = {Name("_Time"), Name("vorna_MatrixVP"), Name("bump")};
    int n = 0;
    for (FastPropertyName id : builtins)
    {
        sheet->SetFloat(id, 50.0f + float(n));
        Global().SetFloat(id, 60.0f + float(n));
        Builtins().SetVectorParam(id.BuiltinIndex(), Vector4f(float(n) + 0.5f, 0, 0, 0));
        int source = -1;
        EXPECT_EQ(PropertySheet::GetValueProp(sheet.get(), id, source), float(n) + 0.5f) << id.GetName();
        EXPECT_EQ(source, kPropertySourceBuiltin);
        ++n;
    }
}

// A dimension mismatch is reported but not refused: the cubemap is bound all the same. The
// environment then has an actual dimension taken from the texture and a declared one that stays as
// the property was declared.
TEST_F(SheetTest, ACubemapOnA2DPropertyLogsBothTextsAndStaysBound)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName mainTex = Name("_MainTex");
    sheet->DeclareTexEnv(mainTex, kTexEnvDim2D, nullptr, nullptr, kTexGenDisabled);
    StandInTexture cube(77, kTexEnvDimCube, 16, 16);

    LogCapture log;
    sheet->SetTexture(mainTex, &cube);
    const auto entries = log.Entries();
    // Asserted rather than expected, because the lines below index both entries. The general text
    // comes first, then the one that names the property.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Error assigning cubemap texture to 2D texture property: Dimensions must match");
    EXPECT_EQ(entries[1].message,
              "Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match");
    EXPECT_EQ(entries[0].type, LogType_Error);
    EXPECT_EQ(entries[1].type, LogType_Error);

    const TexEnv* env = sheet->GetTexEnv(mainTex);
    EXPECT_EQ(env->GetTexture(), &cube);
    EXPECT_EQ(env->GetUsedTextureID(), TextureID(77));
    EXPECT_EQ(env->GetActualDimension(), kTexEnvDimCube);
    EXPECT_EQ(env->GetDeclaredDimension(), kTexEnvDim2D);

    // A matching texture and an "any" property log nothing.
    StandInTexture flat(78, kTexEnvDim2D, 4, 4);
    log.Clear();
    sheet->SetTexture(mainTex, &flat);
    // This property was never declared, so the write itself creates its environment, which accepts
    // the same cubemap without a message.
    sheet->SetTexture(Name("_AnyTex"), &cube);
    EXPECT_TRUE(log.Entries().empty());
}

// Walks each property from a bound texture to a null one. The null write has to reset the texel
// size, drop the assigned id, fall back to the default texture named in the declaration and take
// the environment off the texture's list of users.
TEST_F(SheetTest, ANullTextureResetsTheTexelSizeAndUsesTheDefaultTexture)
{
    SheetHandle sheet = NewSheet();
    GetBuiltinTexEnv(0)->SetRawTextureID(TextureID(500), 1, 1);  // "white"
    Global().SetTextureID(Name("_FallbackTex"), TextureID(600), 1, 1, 1, 1, 1, 1);

    struct Case
    {
        const char* property;
        const char* defaultTexture;
        int usedId;
    };
    // A default name may lead to a built-in texture or to one in the global sheet. No name at all,
    // or a name that nothing answers to, ends at id 0.
    const Case cases[] = {
        {"_MainTex", "white", 500},          // a built-in texture
        {"_DetailTex", "_FallbackTex", 600},  // a texture of the global sheet
        {"_BumpMap", nullptr, 0},
        {"_Unset", "_NoSuchTexture", 0},
    };
    StandInTexture texture(90, kTexEnvDim2D, 8, 2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        const FastPropertyName id = Name(c.property);
        sheet->DeclareTexEnv(id, kTexEnvDim2D, c.defaultTexture, nullptr, kTexGenDisabled);
        sheet->SetTexture(id, &texture);
        // The pointer is taken once and read again after the null write, so the vector has to be
        // updated in place.
        const Vector4f* texelSize = sheet->FindVector(Name((std::string(c.property) + "_TexelSize").c_str()));
        ASSERT_NE(texelSize, nullptr);
        // For the 8 by 2 texture the vector is 1/8, 1/2, 8, 2: the reciprocal sizes first, then
        // the sizes.
        EXPECT_EQ(*texelSize, Vector4f(0.125f, 0.5f, 8, 2));

        sheet->SetTexture(id, nullptr);
        EXPECT_EQ(*texelSize, Vector4f(1, 1, 1, 1));
        const TexEnv* env = sheet->GetTexEnv(id);
        // The assigned and the used id are separate: clearing the texture makes the first invalid,
        // while the second still gives the default texture to draw with.
        EXPECT_FALSE(env->GetAssignedTextureID().IsValid());
        EXPECT_EQ(env->GetUsedTextureID(), TextureID(c.usedId));
        EXPECT_EQ(env->GetTexture(), nullptr);
        EXPECT_EQ(texture.GetTexEnvUserCount(), 0) << "unbinding leaves the texture's list";
    }
}

// For this one property the texel size is written into the device's built-in table instead of the
// sheet. An 8 by 4 texture gives 1/8, 1/4, 8, 4 there, and a vector lookup by name reports the
// built-in source.
TEST_F(SheetTest, LightTextureB0TexelSizeIsTheDevicesBuiltinVector)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_LightTextureB0");
    StandInTexture ramp(12, kTexEnvDim2D, 8, 4);
    sheet->SetTexture(id, &ramp);
    EXPECT_EQ(Builtins().GetVectorParam(kBuiltinVecLightTextureB0TexelSize), Vector4f(0.125f, 0.25f, 8, 4));
    EXPECT_EQ(sheet->FindVector(Name("_LightTextureB0_TexelSize")), nullptr) << "not a vector of the sheet";
    // The entry points straight at the device's vector, so later texel size writes through it land
    // in the table and not in a copy.
    EXPECT_EQ(sheet->FindTexEnvEntry(id)->texelSizeValue,
              &Builtins().GetWritableVectorParam(kBuiltinVecLightTextureB0TexelSize));
    int source = -1;
    EXPECT_EQ(PropertySheet::GetVectorProp(sheet.get(), Name("_LightTextureB0_TexelSize"), source),
              Vector4f(0.125f, 0.25f, 8, 4));
    EXPECT_EQ(source, kPropertySourceBuiltin);
    // The ST vector is an ordinary one.
    EXPECT_NE(sheet->FindVector(Name("_LightTextureB0_ST")), nullptr);
}

// Values off by about 0.0000005 are stored as exactly 1 or 0 and leave the identity flag set,
// whereas a scale off by 0.00001 is kept as given and clears it. The tolerance lies between the
// two.
TEST_F(SheetTest, PlacementNearTheIdentityIsStoredAsIt)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_PlacedTex");
    sheet->SetTextureScale(id, 1.0000005f, 0.9999995f);
    sheet->SetTextureOffset(id, 0.0000005f, -0.0000005f);
    const TexEnv* env = sheet->GetTexEnv(id);
    EXPECT_EQ(env->GetScaleX(), 1.0f);
    EXPECT_EQ(env->GetScaleY(), 1.0f);
    EXPECT_EQ(env->GetOffsetX(), 0.0f);
    EXPECT_EQ(env->GetOffsetY(), 0.0f);
    EXPECT_TRUE(env->IsIdentity());
    EXPECT_EQ(env->GetMatrix()[0], 1.0f);

    sheet->SetTextureScale(id, 1.00001f, 1.0f);
    EXPECT_FALSE(env->IsIdentity());
    EXPECT_EQ(env->GetScaleX(), 1.00001f);
    // The flag goes one way: the scale is exactly 1 again, yet the environment still counts as not
    // being the identity.
    sheet->SetTextureScale(id, 1.0f, 1.0f);
    EXPECT_FALSE(env->IsIdentity()) << "going back does not restore the flag";
}

// Follows the ST vector through a full placement, single component writes and a change in the
// texture itself. The pointer st is fetched once, so all of these must update the same vector.
TEST_F(SheetTest, STVectorIsScaleTimesUVScaleThenOffset)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_AtlasTex");
    StandInTexture atlas(31, kTexEnvDim2D, 64, 64);
    atlas.uvScaleX = 0.5f;
    atlas.uvScaleY = 0.25f;
    sheet->SetTextureWithPlacement(id, &atlas, 2.0f, 4.0f, 0.125f, 0.375f);
    const Vector4f* st = sheet->FindVector(Name("_AtlasTex_ST"));
    ASSERT_NE(st, nullptr);
    // The scale is multiplied by the texture's UV scale, 2 * 0.5 = 1 and 4 * 0.25 = 1, while the
    // offsets go in unchanged.
    EXPECT_EQ(*st, Vector4f(1.0f, 1.0f, 0.125f, 0.375f));

    // Components 0 and 1 are the scale, 2 and 3 the offset. This write sets the y scale to 8,
    // which the UV scale of 0.25 turns into 2 in the vector.
    sheet->SetTextureScaleOffsetComponent(id, 1, 8.0f);
    EXPECT_EQ(*st, Vector4f(1.0f, 2.0f, 0.125f, 0.375f));
    sheet->SetTextureScaleOffsetComponent(id, 2, 0.5f);
    EXPECT_EQ(*st, Vector4f(1.0f, 2.0f, 0.5f, 0.375f));
    const TexEnv* env = sheet->GetTexEnv(id);
    // The matrix takes the plain scale: element 5 is 8 where the ST vector has 2. Element 12 is
    // the x offset.
    EXPECT_EQ(env->GetMatrix()[5], 8.0f);
    EXPECT_EQ(env->GetMatrix()[12], 0.5f);

    // The texture's UV scale changing reaches the ST vector.
    atlas.uvScaleX = 1.0f;
    atlas.NotifyTexEnvUsers();
    // With the x UV scale now 1, the stored scale of 2 gives 2 * 1 = 2; the components written
    // earlier keep their values.
    EXPECT_EQ(*st, Vector4f(2.0f, 2.0f, 0.5f, 0.375f));
}

// The arrays of a sheet share one float pool, and a run is located by its offset and count. A
// write no longer than the current count reuses the place, a longer one is appended, and the
// floats left behind stay in the pool.
TEST_F(SheetTest, ArraysGrowAtTheEndOfThePoolAndShrinkInPlace)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_Bones");
    std::vector<float> values(20);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) + 0.5f;

    struct Step
    {
        int count;
        int offset;
        size_t poolSize;
    };
    // The run's count shrinks with a shorter write, so the room it had is
    // forgotten: a longer write afterwards moves again.
    const Step steps[] = {{16, 0, 16}, {20, 16, 36}, {4, 16, 36}, {3, 16, 36}, {20, 36, 56}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.count);
        // Changes the first element with the step, so that a run left over from the previous write
        // would be noticed.
        values[0] = float(s.count);
        sheet->SetArray(id, s.count, values.data());
        EXPECT_EQ(sheet->GetArrays().at(id).offset, s.offset);
        EXPECT_EQ(sheet->GetFloatPool().size(), s.poolSize);
        int count = 0;
        const float* run = sheet->GetArray(id, count);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(count, s.count);
        EXPECT_EQ(run[0], float(s.count));
        EXPECT_EQ(run[s.count - 1], values[size_t(s.count - 1)]);
    }
}

// A request for exactly 16 floats wants a matrix, so a run of 9 is passed over in the sheet and in
// the global sheet alike, and the identity matrix is the answer. Other counts accept the short
// run.
TEST_F(SheetTest, ArrayLookupSkipsRunsShorterThanAMatrix)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_ShortRun");
    const std::vector<float> nine(9, 9.0f);
    const std::vector<float> sixteen(16, 16.0f);
    sheet->SetArray(id, 9, nine.data());
    Global().SetArray(id, 9, nine.data());

    int count = -1;
    int source = -1;
    const float* run = PropertySheet::GetArrayProp(sheet.get(), id, 16, count, source);
    EXPECT_EQ(source, kPropertySourceDefault);
    EXPECT_EQ(count, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(run[i], (i % 5 == 0) ? 1.0f : 0.0f) << "identity element " << i;

    // More than a matrix takes whatever run there is, cut to the wanted count.
    run = PropertySheet::GetArrayProp(sheet.get(), id, 20, count, source);
    EXPECT_EQ(source, kPropertySourceSheet);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(run[0], 9.0f);
    // Asking for less than the run holds cuts the count to the request: 4 of the 9 floats, still
    // from the sheet.
    run = PropertySheet::GetArrayProp(sheet.get(), id, 4, count, source);
    EXPECT_EQ(source, kPropertySourceSheet);
    EXPECT_EQ(count, 4);

    // The global run is now long enough, so the matrix lookup passes over the sheet's 9 floats and
    // stops there instead of going on to the identity.
    Global().SetArray(id, 16, sixteen.data());
    run = PropertySheet::GetArrayProp(sheet.get(), id, 16, count, source);
    EXPECT_EQ(source, kPropertySourceGlobal);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(run[15], 16.0f);
}

// An environment answers a lookup only if its texture has the wanted dimension. The results are
// compared by address, which shows exactly which sheet's environment, or which shared default, was
// chosen.
TEST_F(SheetTest, TextureLookupsByDimension)
{
    SheetHandle sheet = NewSheet();
    int source = -1;
    EXPECT_EQ(PropertySheet::GetTexEnvProp(sheet.get(), Name("_Cube"), kTexEnvDimCube, source),
              &GetDefaultTexEnv(kTexEnvDimCube));
    EXPECT_EQ(source, kPropertySourceDefault);
    EXPECT_EQ(GetDefaultTexEnv(kTexEnvDimCube).GetActualDimension(), kTexEnvDimCube);
    EXPECT_EQ(GetDefaultTexEnv(kTexEnvDimCube).GetDeclaredDimension(), kTexEnvDimCube);

    // A 2D texture does not answer a cubemap lookup, nor a global cubemap a
    // 2D one; the sheet's default texture is tried before the global sheet.
    StandInTexture flat(5, kTexEnvDim2D, 2, 2);
    StandInTexture cube(6, kTexEnvDimCube, 2, 2);
    StandInTexture fallback(7, kTexEnvDimCube, 2, 2);
    const FastPropertyName id = Name("_Reflection");
    // Declared for any dimension, so that the 2D texture is accepted, and with a default texture
    // name that is found only in the global sheet.
    sheet->DeclareTexEnv(id, kTexEnvDimAny, "_ReflectionFallback", nullptr, kTexGenCubeReflect);
    sheet->SetTexture(id, &flat);
    Global().SetTexture(id, &cube);
    Global().SetTexture(Name("_ReflectionFallback"), &fallback);

    EXPECT_EQ(PropertySheet::GetTexEnvProp(sheet.get(), id, kTexEnvDim2D, source), sheet->GetTexEnv(id));
    EXPECT_EQ(source, kPropertySourceSheet);
    // The sheet's own texture is 2D, so its default name is followed next. That leads to the
    // global "_ReflectionFallback", ahead of the global cubemap stored under the very id being
    // looked up.
    EXPECT_EQ(PropertySheet::GetTexEnvProp(sheet.get(), id, kTexEnvDimCube, source),
              Global().GetTexEnv(Name("_ReflectionFallback")));
    EXPECT_EQ(source, kPropertySourceGlobal);
    EXPECT_EQ(PropertySheet::GetTexEnvProp(sheet.get(), id, kTexEnvDim3D, source), &GetDefaultTexEnv(kTexEnvDim3D));
    EXPECT_EQ(source, kPropertySourceDefault);
    // Without a sheet there is no default name to follow, so the global sheet's own entry for the
    // id answers.
    EXPECT_EQ(PropertySheet::GetTexEnvProp(nullptr, id, kTexEnvDimCube, source), Global().GetTexEnv(id));
    EXPECT_EQ(source, kPropertySourceGlobal);

    int dimension = 0, texGen = 0;
    // The dimension is that of the bound texture, 2D, and not the "any" of the declaration; the
    // texgen mode is the declared one. An id without an environment gives -1 for both.
    PropertySheet::GetTexEnvInfo(sheet.get(), id, dimension, texGen);
    EXPECT_EQ(dimension, kTexEnvDim2D);
    EXPECT_EQ(texGen, kTexGenCubeReflect);
    PropertySheet::GetTexEnvInfo(sheet.get(), Name("_NoEnvironment"), dimension, texGen);
    EXPECT_EQ(dimension, -1);
    EXPECT_EQ(texGen, -1);
}

// A copy must have its own environments and vectors, with the links between them pointing inside
// the copy. If a link still led to the source, placing a texture on the copy would change what the
// source draws with.
TEST_F(SheetTest, ACopysEnvironmentsBelongToTheCopy)
{
    SheetHandle source = NewSheet();
    const FastPropertyName id = Name("_CopiedTex");
    StandInTexture first(40, kTexEnvDim2D, 4, 4);
    StandInTexture second(41, kTexEnvDim2D, 2, 2);
    CountingOwner owner;
    source->SetOwner(&owner);
    source->SetTextureWithPlacement(id, &first, 2, 2, 0.5f, 0);
    source->SetFloat(Name("_Gloss"), 0.25f);

    SheetHandle copy = CopySheet(*source);
    // The owner is not copied, so a change in the copy does not mark the source's owner.
    EXPECT_EQ(copy->GetOwner(), nullptr);
    TexEnv* copied = copy->GetTexEnv(id);
    TexEnv* original = source->GetTexEnv(id);
    ASSERT_NE(copied, original);
    EXPECT_EQ(copied->GetOwnerSheet(), copy.get());
    EXPECT_EQ(copied->GetTexture(), &first);
    // The copied environment registers with the texture as a user of its own, which makes two; it
    // must, or later changes of the texture would not reach the copy.
    EXPECT_EQ(first.GetTexEnvUserCount(), 2);
    EXPECT_EQ(copied->GetScaleX(), 2.0f);
    EXPECT_FALSE(copied->IsIdentity());
    const Vector4f* copiedST = copy->FindVector(Name("_CopiedTex_ST"));
    const Vector4f* sourceST = source->FindVector(Name("_CopiedTex_ST"));
    ASSERT_NE(copiedST, sourceST);
    EXPECT_EQ(*copiedST, Vector4f(2, 2, 0.5f, 0));
    // The sheet's entry and the environment each hold a pointer to the ST vector, and both have to
    // be redirected to the copy's vector.
    EXPECT_EQ(copy->FindTexEnvEntry(id)->scaleOffsetValue, copiedST);
    EXPECT_EQ(copied->GetSTVector(), copiedST);
    EXPECT_EQ(*copy->FindFloat(Name("_Gloss")), 0.25f);

    // Replaces texture and placement on the copy alone. The checks below expect the source to keep
    // its 4 by 4 texture, with texel size 1/4, while the copy moves to 1/2 and the first texture's
    // users drop from 2 to 1.
    copy->SetTextureWithPlacement(id, &second, 3, 3, 0, 0);
    EXPECT_EQ(original->GetTexture(), &first);
    EXPECT_EQ(original->GetUsedTextureID(), TextureID(40));
    EXPECT_EQ(*sourceST, Vector4f(2, 2, 0.5f, 0));
    EXPECT_EQ(*source->FindVector(Name("_CopiedTex_TexelSize")), Vector4f(0.25f, 0.25f, 4, 4));
    EXPECT_EQ(*copy->FindVector(Name("_CopiedTex_TexelSize")), Vector4f(0.5f, 0.5f, 2, 2));
    EXPECT_EQ(first.GetTexEnvUserCount(), 1);
    EXPECT_EQ(second.GetTexEnvUserCount(), 1);

    // Notifying the first texture marks the source's owner only.
    const int before = owner.dirtyCount;
    first.NotifyTexEnvUsers();
    EXPECT_EQ(owner.dirtyCount, before + 1);
}

// The estimate is a base of 172 plus a fixed amount for each stored item, so an added item of any
// kind must move it by exactly its share.
TEST_F(SheetTest, MemorySizeFollowsTheEstimate)
{
    SheetHandle sheet = NewSheet();
    EXPECT_EQ(sheet->GetMemorySize(), 172);
    const std::vector<float> run(16, 1.0f);
    StandInTexture texture(3, kTexEnvDim2D, 1, 1);
    sheet->SetFloat(Name("_A"), 1);
    sheet->SetFloat(Name("_B"), 2);
    sheet->SetVectorComponents(Name("_C"), 1, 2, 3, 4);
    // The vector does not exist yet, so the other components start at zero and the result is (0,
    // 0, 5, 0).
    sheet->SetVectorComponent(Name("_D"), 2, 5);
    sheet->SetArray(Name("_E"), 16, run.data());
    sheet->SetTexture(Name("_F"), &texture);  // adds "_F_ST" and "_F_TexelSize"
    // The mark is an entry of its own beside the vector and counts separately in the estimate.
    sheet->MarkColor(Name("_C"));
    sheet->SetBuffer(Name("_G"), 9);
    // The four are _C, _D and the two vectors that came with the texture.
    EXPECT_EQ(sheet->GetVectors().size(), 4u);
    EXPECT_EQ(*sheet->FindVector(Name("_D")), Vector4f(0, 0, 5, 0));
    // 172 + 16 pool floats + 20 x 4 vectors + 12 x 1 array + 16 x 1 texture
    // + 8 x (2 floats + 1 colour mark + 1 buffer).
    EXPECT_EQ(sheet->GetMemorySize(), 172 + 16 + 80 + 12 + 16 + 32);
    EXPECT_TRUE(sheet->HasProperty(Name("_G")));
    EXPECT_TRUE(sheet->IsColor(Name("_C")));
    EXPECT_FALSE(sheet->HasProperty(Name("_H")));
}

// The mip bias is copied into the environment when the texture is assigned and again when the
// texture notifies its users. Each such update marks the sheet's owner dirty once.
TEST_F(SheetTest, TextureChangesReachTheOwner)
{
    SheetHandle sheet = NewSheet();
    CountingOwner owner;
    sheet->SetOwner(&owner);
    StandInTexture texture(8, kTexEnvDim2D, 4, 4);
    texture.mipBias = -0.5f;
    const FastPropertyName id = Name("_Biased");
    sheet->SetTexture(id, &texture);
    TexEnv* env = sheet->GetTexEnv(id);
    EXPECT_EQ(env->GetBias(), -0.5f);

    const int before = owner.dirtyCount;
    texture.mipBias = 1.5f;
    texture.NotifyTexEnvUsers();
    EXPECT_EQ(env->GetBias(), 1.5f);
    EXPECT_EQ(owner.dirtyCount, before + 1);

    // Sets the bias directly: the environment now has 2 although the texture's own value is still
    // 1.5.
    env->UpdateTexture(2.0f);
    EXPECT_EQ(env->GetBias(), 2.0f);
    EXPECT_EQ(owner.dirtyCount, before + 2);

    // A sheet without an owner takes the change quietly.
    sheet->SetOwner(nullptr);
    env->UpdateTexture(3.0f);
    EXPECT_EQ(env->GetBias(), 3.0f);
    EXPECT_EQ(owner.dirtyCount, before + 2);
}

// Covers the life of the globals: the state after setup, a repeated initialization, and lookups
// after cleanup. The shared default environments must be empty and must carry their own index as
// both dimensions.
TEST_F(SheetTest, GlobalsComeAndGo)
{
    EXPECT_TRUE(IsPennaformInitialized());
    // The largest 32-bit signed integer, so at the start the maximum excludes no value.
    EXPECT_EQ(GetGlobalMaximumShaderLOD(), 2147483647);
    for (int d = 0; d < kTexEnvDimCount; ++d)
    {
        const TexEnv& env = GetDefaultTexEnv(d);
        EXPECT_EQ(env.GetActualDimension(), d);
        EXPECT_EQ(env.GetDeclaredDimension(), d);
        EXPECT_FALSE(env.HasTexture());
        EXPECT_TRUE(env.IsIdentity());
        EXPECT_EQ(env.GetTexGen(), kTexGenDisabled);
        EXPECT_FALSE(env.GetDefaultTexture().IsValid());
    }
    // An index one past the last built-in texture gives null instead of an environment.
    EXPECT_EQ(GetBuiltinTexEnv(kBuiltinTextureCount), nullptr);
    EXPECT_TRUE(GetGlobalPropertySheet()->GetFloats().empty());

    PennaformInitialize();  // again: nothing changes
    Global().SetFloat(Name("_Kept"), 1);
    // This call is the one that proves the point: there is now a value in the global sheet that a
    // second setup would have lost.
    PennaformInitialize();
    EXPECT_NE(Global().FindFloat(Name("_Kept")), nullptr);

    PennaformCleanup();
    EXPECT_EQ(GetGlobalPropertySheet(), nullptr);
    int source = -1;
    // With neither a sheet nor a global sheet the lookup still has to return, with the default
    // value and the default source.
    EXPECT_EQ(PropertySheet::GetValueProp(nullptr, Name("_Kept"), source), 0.0f);
    EXPECT_EQ(source, kPropertySourceDefault);
    PennaformCleanup();  // twice is harmless
}

// Built-in lookups read the table of whichever device is currently published, so replacing the
// device changes their answers without any write to a sheet.
TEST_F(SheetTest, SheetsReadThePublishedDevicesValues)
{
    GfxDevice* device = GetGfxDevice();
    ASSERT_NE(device, nullptr);
    // Compares addresses: it has to be the device's own table and not a copy with equal values.
    EXPECT_EQ(&Builtins(), &device->GetBuiltinParamValues());
    device->GetBuiltinParamValues().SetVectorParam(63, Vector4f(0.5f, 1, 2, 3));  // "_Time"
    int source = -1;
    EXPECT_EQ(PropertySheet::GetVectorProp(nullptr, Name("_Time"), source), Vector4f(0.5f, 1, 2, 3));
    EXPECT_EQ(source, kPropertySourceBuiltin);

    // A device made afterwards starts from the defaults.
    SetGfxDevice(std::make_unique<GfxDeviceNull>());
    EXPECT_EQ(PropertySheet::GetVectorProp(nullptr, Name("_Time"), source), Vector4f(0, 0, 0, 0));
    // The defaults are not all zero, so a new table has to be filled in and not merely cleared.
    EXPECT_EQ(PropertySheet::GetVectorProp(nullptr, Name("vorna_LightPosition3"), source), Vector4f(1, 0, 0, 0));
}

TEST_F(SheetTest, EveryWriteGivesTheSheetAStampNoSheetHadBefore)
{
    // What a pass prepared from a sheet stays valid while the sheet's stamp
    // does; buffers have no uniform to show it, so the stamp itself is what
    // a test can see.
    SheetHandle sheet = NewSheet();
    StandInTexture texture(7, kTexEnvDim2D, 4, 4);
    const FastPropertyName tex("_StampTex");
    const float run[16] = {};
    // The order matters: the texture writes build on the environment that SetTexture creates, and
    // the last one fetches that environment and writes to it directly, which must renew the stamp
    // of the sheet it belongs to.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"SetFloat", [&] { sheet->SetFloat(FastPropertyName("_A"), 1.0f); }},
        {"SetVector", [&] { sheet->SetVector(FastPropertyName("_B"), Vector4f(1, 2, 3, 4)); }},
        {"SetVectorComponents", [&] { sheet->SetVectorComponents(FastPropertyName("_B"), 4, 3, 2, 1); }},
        {"SetVectorComponent", [&] { sheet->SetVectorComponent(FastPropertyName("_B"), 1, 9.0f); }},
        {"SetArray", [&] { sheet->SetArray(FastPropertyName("_C"), 16, run); }},
        {"SetBuffer", [&] { sheet->SetBuffer(FastPropertyName("_D"), 5u); }},
        {"SetTexture", [&] { sheet->SetTexture(tex, &texture); }},
        {"SetTextureScale", [&] { sheet->SetTextureScale(tex, 2.0f, 2.0f); }},
        {"SetTextureOffset", [&] { sheet->SetTextureOffset(tex, 0.5f, 0.5f); }},
        {"SetTextureScaleOffsetComponent", [&] { sheet->SetTextureScaleOffsetComponent(tex, 0, 3.0f); }},
        {"SetTextureID", [&] { sheet->SetTextureID(tex, TextureID(8), 1, 1, 1, 1, 1, 1); }},
        {"DeclareTexEnv", [&] { sheet->DeclareTexEnv(tex, kTexEnvDim2D, nullptr, nullptr, 0); }},
        {"its environment's SetTexGen", [&] { sheet->GetTexEnv(tex)->SetTexGen(kTexGenObject); }},
    };
    // Collects the stamps so far, beginning with that of the untouched sheet. Comparing with the
    // whole list and not just the latest also catches a stamp that returns to an older value.
    std::vector<uint64_t> seen = {sheet->GetStamp()};
    for (const auto& [what, write] : writes)
    {
        write();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), sheet->GetStamp()), 0) << what;
        seen.push_back(sheet->GetStamp());
    }
    SheetHandle copy = CopySheet(*sheet);
    SheetHandle other = NewSheet();
    // A copy has the same contents but still needs a stamp of its own; with the source's stamp,
    // values prepared for one sheet could be taken for the other after the two diverge.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), copy->GetStamp()), 0);
    EXPECT_NE(other->GetStamp(), copy->GetStamp());
}
