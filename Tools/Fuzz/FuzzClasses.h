#pragma once
// The classes the serialized-file fuzz target and its corpus tool register:
// the engine's own, plus an image asset whose pixels may live in the ".res"
// companion, so that fuzzed files reach the (count, offset) array reads.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/NamedObject.h"

class FuzzImage : public NamedObject
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit FuzzImage(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;

    int32_t m_Width = 0;
    dynamic_array<uint8_t> m_Pixels;
    bool m_InImage = false;  // not serialized: the writer puts the pixels in the companion
};

/// Sets up the object model with the engine's classes and FuzzImage. Once.
void InitializeFuzzClasses();
