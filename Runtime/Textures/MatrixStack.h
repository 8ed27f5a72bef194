#pragma once
// MatrixStack: a bounded stack of saved 4 x 4 matrices. The script graphics
// calls that save and restore the device's matrices keep three, for the
// world, view and projection matrices.
//
// Main thread only.
#include "Runtime/Math/Matrix4x4.h"

class MatrixStack
{
public:
    static constexpr int kMaxDepth = 16;

    MatrixStack() { Reset(); }
    /// Depth 1, the identity on top.
    void Reset();
    /// Saves m one level below the new top (the new top slot keeps what it
    /// held); at full depth logs and changes nothing.
    void Push(const Matrix4x4f& m);
    /// At depth 1 logs and changes nothing.
    void Pop();
    Matrix4x4f& GetTop() { return m_Slots[m_Depth - 1]; }
    const Matrix4x4f& GetTop() const { return m_Slots[m_Depth - 1]; }
    int GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Slots[kMaxDepth];
    int m_Depth = 1;  // 1 to kMaxDepth
};

/// The stacks the script graphics calls save the device matrices on.
MatrixStack& GetWorldMatrixStack();
MatrixStack& GetViewMatrixStack();
MatrixStack& GetProjectionMatrixStack();
/// Resets all three (at program start).
void ResetGraphicsMatrixStacks();
/// Pushes the device's view, world and projection matrices on their stacks.
void PushDeviceMatrices();
/// Pops the world, view and projection stacks and sets the device's view,
/// world and projection matrices from their tops.
void PopDeviceMatrices();
