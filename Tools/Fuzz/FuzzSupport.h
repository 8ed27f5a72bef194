#pragma once
// What the engine-side fuzz targets share: a console that prints nothing (the
// targets log on every refused input), a check that ends the run where an
// invariant breaks, and an object's bytes through the binary transfers.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

namespace FuzzSupport
{
/// A console hook that swallows every line.
inline int SilenceConsole(int, const char*, va_list)
{
    return 0;
}

/// Ends the run as a crash, which the fuzzer reports with its input.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

/// The bytes that write(transfer) makes.
template <class WriteFunction>
dynamic_array<uint8_t> WriteBytes(WriteFunction write)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    write(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

/// Runs read(transfer) over the bytes.
template <class ReadFunction>
void ReadBytes(const dynamic_array<uint8_t>& bytes, ReadFunction read)
{
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    read(transfer);
    transfer.GetCachedReader().End();
}
}  // namespace FuzzSupport
