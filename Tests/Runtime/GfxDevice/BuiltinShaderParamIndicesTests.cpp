/*
 * Checks that shader parameter names land in the right per-draw entry of the index record, and
 * that a refused name stores nothing. One record carries through the whole test, so the later
 * checks rely on what the earlier calls stored.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/BuiltinShaderParamIndices.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

TEST(BuiltinShaderParamIndices, PerDrawNamesFillTheirEntries)
{
    BuiltinShaderParamIndices indices;
    EXPECT_TRUE(indices.IsEmpty());

    // The digit is part of the entry's index: the texture matrices start at 6, so the one numbered
    // 3 fills entry 6 + 3 = 9.
    EXPECT_TRUE(SetBuiltinParamIndicesMatrix(indices, "glstate_matrix_texture3", 7, 4, 4));
    EXPECT_EQ(indices.matrices[9].location, 7);
    EXPECT_EQ(indices.matrices[9].rows, 4);
    EXPECT_EQ(indices.matrices[9].columns, 4);
    for (int i = 0; i < kPerDrawMatrixCount; ++i)
        EXPECT_EQ(indices.matrices[i].location != -1, i == 9) << i;

    EXPECT_FALSE(SetBuiltinParamIndicesMatrix(indices, "vorna_Scale", 3, 1, 4));
    EXPECT_FALSE(SetBuiltinParamIndicesMatrix(indices, "vorna_MatrixV", 3, 4, 4))
        << "a built-in matrix is not computed per draw";
    EXPECT_FALSE(SetBuiltinParamIndicesVector(indices, "glstate_matrix_mvp", 3, 4));
    EXPECT_EQ(indices.vectors[0].location, -1);

    EXPECT_TRUE(SetBuiltinParamIndicesVector(indices, "vorna_Scale", 12, 3));
    EXPECT_EQ(indices.vectors[0].location, 12);
    EXPECT_EQ(indices.vectors[0].columns, 3);
    EXPECT_EQ(indices.matrices[9].location, 7) << "the vector leaves the matrices alone";
}
