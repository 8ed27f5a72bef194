#pragma once
// BuiltinShaderParamIndices: where one GPU program takes the values the
// device computes at every draw (the per-draw matrices, then the per-object
// scale vector). The device keeps an empty table for every program kind that
// has no program bound, so the draw path never tests for null.
#include <cstdint>

inline constexpr int kPerDrawMatrixCount = 15;
inline constexpr int kPerDrawVectorCount = 1;

struct BuiltinShaderParamIndices
{
    struct Entry
    {
        int32_t location = -1;  // -1: the program does not use the value
        int16_t rows = 0;
        int16_t columns = 0;  // for the vector, its component count
    };

    Entry matrices[kPerDrawMatrixCount];
    Entry vectors[kPerDrawVectorCount];

    /// True while no entry has a location.
    bool IsEmpty() const
    {
        for (const Entry& entry : matrices)
            if (entry.location != -1)
                return false;
        for (const Entry& entry : vectors)
            if (entry.location != -1)
                return false;
        return true;
    }
};
