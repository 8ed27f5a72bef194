/*
 * Records where a GPU program takes a per-draw value, by resolving the value's name to an index
 * and filling that entry of the program's table.
 */
#include "Runtime/GfxDevice/BuiltinShaderParamIndices.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

bool SetBuiltinParamIndicesMatrix(BuiltinShaderParamIndices& indices, const char* name, int location, int rows,
                                  int columns)
{
    int index = -1;
    if (!FindPerDrawMatrix(name, index) || index >= kPerDrawMatrixCount)
        return false;
    indices.matrices[index] = BuiltinShaderParamIndices::Entry{int32_t(location), int16_t(rows), int16_t(columns)};
    return true;
}

bool SetBuiltinParamIndicesVector(BuiltinShaderParamIndices& indices, const char* name, int location, int count)
{
    int index = -1;
    if (!FindPerDrawVector(name, index) || index >= kPerDrawVectorCount)
        return false;
    // The component count goes where a matrix entry keeps its columns; the rows field is 0.
    indices.vectors[index] = BuiltinShaderParamIndices::Entry{int32_t(location), 0, int16_t(count)};
    return true;
}
