/*
 * Checks that the parameter table of a GPU program identifies its parameters by property name ids
 * and fills its value buffer from a property sheet. The fixture installs the function that interns
 * parameter names around each test, because the tables look names up as parameters are added. The
 * main test sets two of four parameters on a sheet, lets PrepareValues write the buffer and reads
 * the bytes back at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"

namespace
{
class GpuProgramSheetTest : public SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        Pennaform::InstallGpuProgramPropertyNames();
    }
    void TearDown() override
    {
        // Undone before the base fixture is torn down, the reverse of the order in SetUp.
        InstallGpuProgramNameInterner(nullptr);
        SheetTest::TearDown();
    }
};

// The offset counts 4-byte words, so word 9 is byte 36. The copy avoids reading the byte buffer
// through a float pointer.
float FloatAt(const std::vector<uint8_t>& buffer, size_t word)
{
    float value;
    std::memcpy(&value, buffer.data() + word * 4, 4);
    return value;
}

TEST_F(GpuProgramSheetTest, ParameterNamesInternAsPropertyNames)
{
    GpuProgramParameters table;
    table.AddVectorParam(0, GpuProgramParameters::kValueFloat, 4, "_GpuSheetColor", nullptr);
    table.MakeReady();
    EXPECT_EQ(table.GetValueParams()[0].nameID, FastPropertyName("_GpuSheetColor").index);
}

TEST_F(GpuProgramSheetTest, PrepareValuesReadsTheSheetAndFallsBackToDefaults)
{
    SheetHandle sheet = NewSheet();
    const FastPropertyName color("_GpuSheetTint");
    const FastPropertyName scalar("_GpuSheetScalar");
    const FastPropertyName matrix("_GpuSheetMatrix");
    sheet->SetVector(color, Vector4f(0.2f, 0.4f, 0.6f, 1.0f));
    sheet->SetFloat(scalar, 7.25f);

    GpuProgramParameters table;
    table.AddVectorParam(0, GpuProgramParameters::kValueFloat, 4, "_GpuSheetTint", nullptr);
    table.AddVectorParam(1, GpuProgramParameters::kValueFloat, 1, "_GpuSheetScalar", nullptr);
    table.AddMatrixParam(2, "_GpuSheetMatrix", 4, 4, nullptr);
    table.AddTextureParam(3, -1, "_GpuSheetTex", 2, nullptr);

    std::vector<uint8_t> buffer(size_t(table.GetValuesSize()));
    const Pennaform::PropertySheetValueSource source(sheet.get());
    // PrepareValues returns the position after the last value, which must be exactly the end of
    // the buffer sized by GetValuesSize.
    ASSERT_EQ(table.PrepareValues(source, buffer.data()), buffer.data() + buffer.size());

    // Table order is by id, which follows interning order here.
    ASSERT_LT(color.index, scalar.index);
    // The offsets below depend on this order: the vector at byte 0, the scalar at 16, the matrix
    // at 32 and the texture record at 100.
    ASSERT_LT(scalar.index, matrix.index);
    EXPECT_EQ(FloatAt(buffer, 0), 0.2f);
    EXPECT_EQ(FloatAt(buffer, 2), 0.6f);
    EXPECT_EQ(FloatAt(buffer, 4), 7.25f);
    EXPECT_EQ(FloatAt(buffer, 5), 0.0f);
    // An unset matrix reads as the identity.
    uint32_t count;
    std::memcpy(&count, buffer.data() + 32, 4);
    EXPECT_EQ(count, 16u);
    // The matrix values follow their count, in words 9 to 24. Indices 0, 5, 10 and 15 are the
    // diagonal.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(FloatAt(buffer, 9 + size_t(i)), i % 5 == 0 ? 1.0f : 0.0f) << i;
    Pennaform::TexEnvData record;
    std::memcpy(&record, buffer.data() + 100, sizeof(record));
    EXPECT_EQ(record.unit, 3);
    EXPECT_EQ(record.GetDimension(), 2);
}
}  // namespace
