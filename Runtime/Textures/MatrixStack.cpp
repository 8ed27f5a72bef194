/*
 * Saves the device's view, world and projection matrices on three bounded stacks and restores
 * them, so pushes and pops have to be paired.
 */
#include "Runtime/Textures/MatrixStack.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/TexturesMessages.h"

void MatrixStack::Reset()
{
    m_Depth = 1;
    m_Slots[0].SetIdentity();
}

void MatrixStack::Push(const Matrix4x4f& m)
{
    if (m_Depth >= kMaxDepth)
    {
        LogError(kMatrixStackFull);
        return;
    }
    // The matrix goes into the current top slot before the depth grows. From depth 1, m lands in
    // slot 0 and the depth becomes 2; the matching Pop returns to depth 1 with m on top.
    m_Slots[m_Depth - 1] = m;
    ++m_Depth;
}

void MatrixStack::Pop()
{
    if (m_Depth <= 1)
    {
        LogError(kMatrixStackEmpty);
        return;
    }
    --m_Depth;
}

namespace
{
MatrixStack s_WorldStack;
MatrixStack s_ViewStack;
MatrixStack s_ProjectionStack;
}  // namespace

MatrixStack& GetWorldMatrixStack()
{
    return s_WorldStack;
}
MatrixStack& GetViewMatrixStack()
{
    return s_ViewStack;
}
MatrixStack& GetProjectionMatrixStack()
{
    return s_ProjectionStack;
}

void ResetGraphicsMatrixStacks()
{
    s_WorldStack.Reset();
    s_ViewStack.Reset();
    s_ProjectionStack.Reset();
}

void PushDeviceMatrices()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    s_ViewStack.Push(device->GetViewMatrix());
    s_WorldStack.Push(device->GetWorldMatrix());
    s_ProjectionStack.Push(device->GetProjectionMatrix());
}

void PopDeviceMatrices()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Popping comes first, because the saved matrix is the top only after the depth has dropped.
    s_WorldStack.Pop();
    s_ViewStack.Pop();
    s_ProjectionStack.Pop();
    device->SetViewMatrix(s_ViewStack.GetTop());
    device->SetWorldMatrix(s_WorldStack.GetTop());
    device->SetProjectionMatrix(s_ProjectionStack.GetTop());
}
