#pragma once
// An image asset for tests and tools: a name, a width and pixels that the
// write walk sends to the ".res" companion when m_InImage is set (the object
// data then hold (count, offset)). The read walk takes the pixels from the
// companion whenever the file has one, so a file with a ".res" must hold
// only images written with m_InImage. It lets fixtures, the fuzz corpus and the
// tests reach the resource-image array reads before the real texture class
// exists.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/NamedObject.h"

class ResourceImageAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit ResourceImageAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;

    int32_t m_Width = 0;
    dynamic_array<uint8_t> m_Pixels;
    bool m_InImage = false;  // not serialized: where the writer puts the pixels
};
