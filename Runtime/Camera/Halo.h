#pragma once
// Halo (class 122): a glowing disc of a colour and a radius at its game
// object, kept as a record of the halo manager while the component is
// registered (enabled on an active object).
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Scene/Behaviour.h"

struct ClassBinding;

class Halo : public Behaviour
{
    VORNA_OBJECT_CLASS(Halo, 122)
public:
    explicit Halo(int memoryLabel) : Behaviour(memoryLabel) {}
    ~Halo() override;

    void Reset() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    int32_t GetHandle() const { return m_Handle; }

    /// Writes position, colour, size and layer into the record, when it has one.
    void UpdateHalo();

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    ColorRGBA32 m_Color = ColorRGBA32(128, 128, 128, 255);
    float m_Size = 5.0f;
    int32_t m_Handle = 0;
};

const ClassBinding& GetHaloClassBinding();
