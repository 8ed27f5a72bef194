// Reading a 65,535-vertex mesh (a 255 x 257 grid with positions, normals and
// one UV set, two triangles a cell) from its serialized bytes in memory,
// with the check after reading, against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

namespace
{
constexpr uint32_t kColumns = 255;
constexpr uint32_t kRows = 257;
// With this many vertices the highest index is 65534, which still fits the 16-bit indices built
// below.
static_assert(kColumns * kRows == 65535, "the largest mesh scripts can make");

// The classes must be registered first, and GridBytes does that. ReadVorna therefore asks for the
// bytes before it makes its mesh.
Mesh* NewMesh()
{
    return static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

/// The serialized bytes of the grid mesh, made once.
const dynamic_array<uint8_t>& GridBytes()
{
    // The engine set-up sits in this initializer so that it runs once, whichever case comes first.
    static const dynamic_array<uint8_t> bytes = [] {
        // Static, so that the list outlives the initializer that registers from it.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables();
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();

        Mesh* mesh = NewMesh();
        mesh->SetName("Grid");
        const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                              (1u << kShaderChannelTexCoord0);
        // Sizes the vertex data before the cursors are taken, as they point into it.
        mesh->ResizeVertices(kColumns * kRows, mask, DefaultStreamLayout, FloatChannelFormats);
        const ChannelCursor positions = mesh->GetChannelCursor(kShaderChannelVertex);
        const ChannelCursor normals = mesh->GetChannelCursor(kShaderChannelNormal);
        const ChannelCursor uvs = mesh->GetChannelCursor(kShaderChannelTexCoord0);
        for (uint32_t y = 0; y < kRows; ++y)
            for (uint32_t x = 0; x < kColumns; ++x)
            {
                // Rows follow one another, 255 vertices each: x = 3, y = 2 is vertex 513.
                const uint32_t v = y * kColumns + x;
                const float position[3] = {float(x), 0.0f, float(y)};
                const float normal[3] = {0.0f, 1.0f, 0.0f};
                const float uv[2] = {float(x) / kColumns, float(y) / kRows};
                // Each channel steps by its own stride, so the loop does not depend on how the
                // streams are laid out.
                std::memcpy(positions.pointer + v * positions.stride, position, sizeof position);
                std::memcpy(normals.pointer + v * normals.stride, normal, sizeof normal);
                std::memcpy(uvs.pointer + v * uvs.stride, uv, sizeof uv);
            }
        std::vector<uint16_t> indices;
        // Stops one row and one column short, as a cell needs the vertices after it: 254 x 256 =
        // 65024 cells and 390144 indices.
        for (uint32_t y = 0; y + 1 < kRows; ++y)
            for (uint32_t x = 0; x + 1 < kColumns; ++x)
            {
                // The corners of a cell: a and b on this row, c and d on the next. The last cell
                // has a = 65278, b = 65279, c = 65533 and d = 65534, so none of the casts wraps.
                const uint16_t a = uint16_t(y * kColumns + x), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + kColumns), d = uint16_t(c + 1);
                // Both triangles wind the same way and share the edge from b to c.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        // The buffer is sized in bytes, two for each index.
        mesh->GetIndexBuffer().ResizeUninitialized(indices.size() * 2);
        std::memcpy(mesh->GetIndexBuffer().data(), indices.data(), indices.size() * 2);
        SubMesh& subMesh = mesh->GetSubMeshes()[0];
        // The indices were copied straight into the buffer, so the submesh's counts are filled in
        // by hand.
        subMesh.indexCount = uint32_t(indices.size());
        subMesh.vertexCount = kColumns * kRows;

        dynamic_array<uint8_t> written;
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer(0);
        // The writer is attached before the transfer and completed after it; the bytes are
        // returned only once writing is complete.
        transfer.GetCachedWriter().InitWrite(cacher);
        mesh->TransferWrite(transfer);
        transfer.GetCachedWriter().CompleteWriting();
        DestroySingleObject(mesh);
        return written;
    }();
    return bytes;
}

void ReadVorna(benchmark::State& state)
{
    const dynamic_array<uint8_t>& bytes = GridBytes();
    // One mesh takes every read, so creating and destroying it is not timed, and from the second
    // iteration on it already holds the data of the read before.
    Mesh* mesh = NewMesh();
    for (auto _ : state)
    {
        // Reading starts from the first byte each time, with a new cacher and transfer, whose
        // set-up is part of the measured time.
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        mesh->TransferRead(transfer);
        transfer.GetCachedReader().End();
        benchmark::DoNotOptimize(mesh->GetVertexData().GetDataPtr());
        benchmark::ClobberMemory();
    }
    // Checked after the loop, so it costs no time; a read that gave the wrong vertex count is
    // reported as an error and not as a speed.
    if (mesh->GetVertexCount() != kColumns * kRows)
        state.SkipWithError("the mesh did not read back");
    DestroySingleObject(mesh);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void ReadMemcpy(benchmark::State& state)
{
    const dynamic_array<uint8_t>& bytes = GridBytes();
    // Allocated and zeroed before the loop, so the copy is timed without the allocation.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

struct Case
{
    const char* name;
    void (*function)(benchmark::State&);
};
const Case kCases[] = {
    {"Mesh.ReadPlain64k/vorna", ReadVorna},
    {"Mesh.ReadPlain64k/memcpy", ReadMemcpy},
};

// Registers the cases during static initialization; nothing is read or built until one of them
// runs.
const bool s_Registered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, c.function);
    return true;
}();
}  // namespace
