/*
 * Checks how a texture environment turns its texture, placement and matrix into the record used
 * for drawing, and how it follows the life of the texture bound to it. The record tests go through
 * Prepare, which fills the record with a junk pattern, has the environment write it and hands it
 * back as plain words to compare. The remaining tests bind, rebind, copy and destroy sheets and
 * textures in varying order and watch the texture's user count, the ids left behind and the
 * texel-size vectors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Tests/Runtime/Shaders/SheetTestSupport.h"

using namespace Pennaform;

namespace
{
FastPropertyName Name(const char* name)
{
    return FastPropertyName(name);
}

// The record seen as 20 words of 32 bits: four header words, then the 16 matrix elements from word
// 4 on.
struct Words
{
    uint32_t w[20];
    // Copying the bytes reads the word's bits as a float without breaking the aliasing rules; a
    // cast of the value would convert the number instead.
    float F(int i) const
    {
        float f;
        std::memcpy(&f, &w[i], 4);
        return f;
    }
};

Words Prepare(TexEnv& env, int unit, FastPropertyName matrixProperty, const PropertySheet* sheet)
{
    TexEnvData data;
    std::memset(static_cast<void*>(&data), 0xCD, sizeof(data));  // words the call must overwrite
    env.PrepareData(unit, matrixProperty, sheet, data);
    Words words;
    // This reads 80 bytes from the record, so TexEnvData must stay at least that large and keep
    // the matrix right after the four header words.
    std::memcpy(words.w, &data, sizeof(words.w));
    return words;
}

std::vector<float> Identity()
{
    std::vector<float> m(16, 0.0f);
    for (int i : {0, 5, 10, 15})
        m[size_t(i)] = 1.0f;
    return m;
}

// Sixteen different values, so a matrix that arrives transposed or shifted by an element cannot
// pass for the right one.
std::vector<float> Ramp(float start)
{
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i)
        m[size_t(i)] = start + float(i);
    return m;
}

void ExpectMatrix(const Words& words, const std::vector<float>& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(words.F(4 + i), expected[size_t(i)]) << "matrix element " << i;
}

// Puts the requested dimension into the id, so a test can read back which dimension was asked for:
// 4 comes back as 1004.
TextureID DefaultByDimension(int dimension)
{
    return TextureID(1000 + dimension);
}
}  // namespace

TEST_F(SheetTest, PrepareDataRecordWordByWord)
{
    SheetHandle sheet = NewSheet();
    StandInTexture texture(42, kTexEnvDim2D, 4, 4);
    texture.mipBias = 0.5f;
    const FastPropertyName id = Name("_Prepared");
    TexEnv& env = sheet->DeclareTexEnv(id, kTexEnvDim2D, nullptr, nullptr, kTexGenEyeLinear);
    sheet->SetTexture(id, &texture);

    // Words 0-3: id, unit, bias, then dimension | texgen << 4 | identity << 8.
    Words words = Prepare(env, 3, FastPropertyName(), sheet.get());
    EXPECT_EQ(words.w[0], 42u);
    EXPECT_EQ(words.w[1], 3u);
    EXPECT_EQ(words.F(2), 0.5f);
    // With these inputs the word is 2 + 48 + 256 = 306.
    EXPECT_EQ(words.w[3], 2u | (3u << 4) | 0x100u);
    ExpectMatrix(words, Identity());

    // The environment's own matrix, made from its placement.
    sheet->SetTextureScale(id, 2, 3);
    sheet->SetTextureOffset(id, 0.25f, 0.5f);
    words = Prepare(env, 0, FastPropertyName(), sheet.get());
    // Scale and offset make the matrix differ from the identity, so the 0x100 bit drops out and 50
    // is left.
    EXPECT_EQ(words.w[3], 2u | (3u << 4));
    // The scale lands on the diagonal and the offset in elements 12 and 13, so the translation
    // takes the last four elements of the array.
    std::vector<float> placed = Identity();
    placed[0] = 2;
    placed[5] = 3;
    placed[12] = 0.25f;
    placed[13] = 0.5f;
    ExpectMatrix(words, placed);

    // A matrix property given to the call replaces it.
    const std::vector<float> given = Ramp(100);
    // The matrix is stored in the sheet under its own name; Prepare receives only the name and the
    // environment looks the values up in the sheet.
    sheet->SetArray(Name("_GivenMatrix"), 16, given.data());
    words = Prepare(env, 0, Name("_GivenMatrix"), sheet.get());
    ExpectMatrix(words, given);
    EXPECT_EQ(words.w[3] & 0x100u, 0u);

    // A given matrix property the sheets lack reads the identity, not marked as such.
    words = Prepare(env, 0, Name("_AbsentMatrix"), sheet.get());
    ExpectMatrix(words, Identity());
    EXPECT_EQ(words.w[3] & 0x100u, 0u);
}

TEST_F(SheetTest, PrepareDataUsesTheDeclaredMatrixProperty)
{
    SheetHandle sheet = NewSheet();
    const std::vector<float> declared = Ramp(10);
    sheet->SetArray(Name("_ProjectorMatrix"), 16, declared.data());
    // The matrix name is given at declaration here. Prepare is later called with an empty property
    // name, so the ramp can only reach the record through this declaration.
    TexEnv& env = sheet->DeclareTexEnv(Name("_Cookie"), kTexEnvDim2D, nullptr, "_ProjectorMatrix", kTexGenObject);
    EXPECT_FALSE(env.IsIdentity());
    StandInTexture texture(9, kTexEnvDim2D, 2, 2);
    sheet->SetTexture(Name("_Cookie"), &texture);
    const Words words = Prepare(env, 1, FastPropertyName(), sheet.get());
    ExpectMatrix(words, declared);
    // Dimension 2 and texgen 2 give 2 + 32 = 34, with the identity bit clear.
    EXPECT_EQ(words.w[3], 2u | (2u << 4));
}

TEST_F(SheetTest, PrepareDataAppliesTheUVScale)
{
    SheetHandle sheet = NewSheet();
    StandInTexture texture(11, kTexEnvDim2D, 8, 8);
    texture.uvScaleX = 2.0f;
    texture.uvScaleY = 0.5f;
    const FastPropertyName id = Name("_Scaled");
    sheet->SetTexture(id, &texture);
    const std::vector<float> given = Ramp(1);
    sheet->SetArray(Name("_ScaledMatrix"), 16, given.data());

    // The scale must be applied both to the environment's own identity and to a matrix named in
    // the call.
    for (bool withMatrix : {false, true})
    {
        SCOPED_TRACE(withMatrix);
        const Words words = Prepare(*sheet->GetTexEnv(id), 0, withMatrix ? Name("_ScaledMatrix") : FastPropertyName(),
                                    sheet.get());
        std::vector<float> expected = withMatrix ? given : Identity();
        // The x scale multiplies every fourth element from 0 and the y scale every fourth from 1.
        // For the ramp, 1, 5, 9, 13 become 2, 10, 18, 26, and 2, 6, 10, 14 become 1, 3, 5, 7.
        for (int i : {0, 4, 8, 12})
            expected[size_t(i)] *= 2.0f;
        for (int i : {1, 5, 9, 13})
            expected[size_t(i)] *= 0.5f;
        ExpectMatrix(words, expected);
        // Comparing the whole word also proves that texgen is zero. The identity bit must be off
        // even without a given matrix, because a scaled identity is no longer one.
        EXPECT_EQ(words.w[3], 2u) << "identity cleared";
    }
}

TEST_F(SheetTest, PrepareDataWithoutATextureTakesTheDimensionsDefault)
{
    InstallDefaultTextureForDimension(DefaultByDimension);
    SheetHandle sheet = NewSheet();
    struct Case
    {
        const char* what;
        int declared;     // -1: an entry made by a placement setter ("any", actual none)
        uint32_t textureId;
        uint32_t dimension;
    };
    // For the "any" cases the two numbers part ways: the callback is asked for dimension 5, hence
    // id 1005, while the record says 2.
    const Case cases[] = {
        {"an entry of any dimension draws as 2D", -1, 1005, 2},
        {"a declared cubemap keeps its dimension", kTexEnvDimCube, 1004, 4},
        {"a declared 3D texture", kTexEnvDim3D, 1003, 3},
        {"a declared 'any'", kTexEnvDimAny, 1005, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own property name, so no entry is left over from the case before.
        const FastPropertyName id = Name((std::string("_Default") + c.what).c_str());
        TexEnv* env = nullptr;
        if (c.declared < 0)
        {
            // Setting a placement on an unknown property creates its entry as a side effect, with
            // no declared dimension.
            sheet->SetTextureScale(id, 1, 1);
            env = sheet->GetTexEnv(id);
        }
        else
            env = &sheet->DeclareTexEnv(id, c.declared, nullptr, nullptr, kTexGenDisabled);
        const Words words = Prepare(*env, 2, FastPropertyName(), sheet.get());
        EXPECT_EQ(words.w[0], c.textureId);
        EXPECT_EQ(words.w[3] & 0xFu, c.dimension);
        EXPECT_EQ(env->GetUsedTextureID(), TextureID(int(c.textureId))) << "remembered";
    }
}

// --- A texture's users ---------------------------------------------------------------

TEST_F(SheetTest, DestroyingATextureDetachesEveryUser)
{
    // Ids 500 and 1002 keep the two fallbacks apart: the named default of a declaration, and the
    // default for its dimension.
    GetBuiltinTexEnv(0)->SetRawTextureID(TextureID(500), 1, 1);  // "white"
    InstallDefaultTextureForDimension(DefaultByDimension);
    // Declared before the sheet, so it outlives it and the pointer given to SetOwner stays valid.
    CountingOwner owner;
    SheetHandle sheet = NewSheet();
    sheet->SetOwner(&owner);
    const FastPropertyName withDefault = Name("_DiesWithDefault");
    const FastPropertyName without = Name("_DiesWithout");
    sheet->DeclareTexEnv(withDefault, kTexEnvDim2D, "white", nullptr, kTexGenDisabled);
    sheet->DeclareTexEnv(without, kTexEnvDim2D, nullptr, nullptr, kTexGenDisabled);

    auto texture = std::make_unique<StandInTexture>(70, kTexEnvDim2D, 4, 4);
    // Any value but 1 will do here; it makes the return to 1 after the texture's death visible.
    texture->uvScaleX = 0.5f;
    sheet->SetTexture(withDefault, texture.get());
    sheet->SetTexture(without, texture.get());
    // The copy's environments must register with the texture as well, or they would keep a
    // dangling pointer. Two properties in two sheets make four users.
    SheetHandle copy = CopySheet(*sheet);
    EXPECT_EQ(texture->GetTexEnvUserCount(), 4);

    const int before = owner.dirtyCount;
    texture.reset();
    EXPECT_GT(owner.dirtyCount, before) << "the material must rebuild its passes";

    for (PropertySheet* s : {sheet.get(), copy.get()})
    {
        TexEnv* a = s->GetTexEnv(withDefault);
        TexEnv* b = s->GetTexEnv(without);
        EXPECT_EQ(a->GetTexture(), nullptr);
        EXPECT_EQ(b->GetTexture(), nullptr);
        EXPECT_EQ(a->GetAssignedTextureID(), TextureID(70)) << "the environment keeps its id";
        EXPECT_EQ(a->GetUsedTextureID(), TextureID(500)) << "and draws its default texture";
        EXPECT_EQ(Prepare(*a, 0, FastPropertyName(), s).w[0], 500u);
        EXPECT_EQ(Prepare(*b, 0, FastPropertyName(), s).w[0], 1002u) << "the 2D default";
        EXPECT_EQ(a->GetUVScaleX(), 1.0f);
    }
    EXPECT_EQ(*sheet->FindVector(Name("_DiesWithDefault_ST")), Vector4f(1, 1, 0, 0));

    // Rebinding and releasing afterwards touch no dead texture.
    StandInTexture next(71, kTexEnvDim2D, 2, 2);
    // The texture declared last is destroyed first, while still bound, so the end of the test runs
    // the detaching once more with sheet and owner alive.
    sheet->SetTexture(without, &next);
    EXPECT_EQ(next.GetTexEnvUserCount(), 1);
}

TEST_F(SheetTest, UsersLeaveFromAnyPositionOfTheList)
{
    StandInTexture texture(60, kTexEnvDim2D, 2, 2);
    std::vector<SheetHandle> sheets;
    for (int i = 0; i < 5; ++i)
    {
        sheets.push_back(NewSheet());
        sheets.back()->SetTexture(Name("_Shared"), &texture);
    }
    EXPECT_EQ(texture.GetTexEnvUserCount(), 5);
    // First, middle and last leave in turn; the others must stay reachable.
    for (size_t index : {size_t(0), size_t(2), size_t(4)})
        sheets[index].reset();
    EXPECT_EQ(texture.GetTexEnvUserCount(), 2);
    // Both remaining sheets must read the new bias after the notification. Had removing a
    // neighbour broken the chain, one of them would still hold the old value.
    texture.mipBias = 4.0f;
    texture.NotifyTexEnvUsers();
    EXPECT_EQ(sheets[1]->GetTexEnv(Name("_Shared"))->GetBias(), 4.0f);
    EXPECT_EQ(sheets[3]->GetTexEnv(Name("_Shared"))->GetBias(), 4.0f);
    StandInTexture other(61, kTexEnvDim2D, 2, 2);
    // The last two users leave by other routes than destruction: one by moving to another texture,
    // one by binding null.
    sheets[1]->SetTexture(Name("_Shared"), &other);
    sheets[3]->SetTexture(Name("_Shared"), nullptr);
    EXPECT_EQ(texture.GetTexEnvUserCount(), 0);
    EXPECT_EQ(other.GetTexEnvUserCount(), 1);
}

TEST_F(SheetTest, RawTextureIdsAndTexelSizeRecords)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName id = Name("_GrabTexture");
    StandInTexture texture(80, kTexEnvDim2D, 2, 2);
    sheet->SetTexture(id, &texture);
    // A raw id replaces the bound texture, which must lose its user at once. The four numbers
    // after the id become the texel-size vector.
    sheet->SetTextureID(id, TextureID(81), 0.5f, 0.25f, 2, 4, 1, 0.5f);
    const TexEnv* env = sheet->GetTexEnv(id);
    EXPECT_EQ(env->GetTexture(), nullptr);
    EXPECT_EQ(texture.GetTexEnvUserCount(), 0);
    EXPECT_EQ(env->GetUsedTextureID(), TextureID(81));
    EXPECT_EQ(env->GetActualDimension(), kTexEnvDim2D);
    EXPECT_EQ(env->GetSTVector(), nullptr);
    EXPECT_EQ(env->GetBias(), 0.0f);
    EXPECT_EQ(*sheet->FindVector(Name("_GrabTexture_TexelSize")), Vector4f(0.5f, 0.25f, 2, 4));
    // With an empty id the sizes passed along are ignored and the vector falls back to all ones.
    sheet->SetTextureID(id, TextureID(), 0.5f, 0.25f, 2, 4, 1, 1);
    EXPECT_EQ(*sheet->FindVector(Name("_GrabTexture_TexelSize")), Vector4f(1, 1, 1, 1));

    // This environment belongs to no sheet, so the texel-size vector goes to the caller's
    // variable.
    TexEnv standalone;
    Vector4f record;
    StandInTexture ramp(82, kTexEnvDim2D, 16, 8);
    standalone.SetTextureWithTexelSize(&ramp, record, kBuiltinVecLightTextureB0TexelSize);
    EXPECT_EQ(record, Vector4f(1.0f / 16, 0.125f, 16, 8));
    EXPECT_EQ(Builtins().GetVectorParam(kBuiltinVecLightTextureB0TexelSize), record);
    // An index of -1 names no built-in vector, so only the caller's record is reset and the
    // built-in one keeps the values of the 16 by 8 texture.
    standalone.SetTextureWithTexelSize(nullptr, record, -1);
    EXPECT_EQ(record, Vector4f(1, 1, 1, 1));
    EXPECT_EQ(Builtins().GetVectorParam(kBuiltinVecLightTextureB0TexelSize), Vector4f(1.0f / 16, 0.125f, 16, 8));
    EXPECT_EQ(ramp.GetTexEnvUserCount(), 0);
}
