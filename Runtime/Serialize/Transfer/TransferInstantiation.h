#pragma once
// Explicit instantiation of a class's field walk for the four transfer
// kinds. A class declares
//     template <class TransferFunction> void Transfer(TransferFunction& transfer);
// in its header, defines it in its .cpp after including this file, and ends
// the .cpp with VORNA_INSTANTIATE_TRANSFER(ClassName). The walk's template
// code is then compiled once, in that file, instead of in every file that
// includes the class's header.
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

#define VORNA_INSTANTIATE_TRANSFER(ClassName)                                           \
    template void ClassName::Transfer<BinaryWriteTransfer>(BinaryWriteTransfer&);       \
    template void ClassName::Transfer<BinaryReadTransfer>(BinaryReadTransfer&);         \
    template void ClassName::Transfer<PPtrRemapTransfer>(PPtrRemapTransfer&);           \
    template void ClassName::Transfer<TypeTreeBuildTransfer>(TypeTreeBuildTransfer&)
