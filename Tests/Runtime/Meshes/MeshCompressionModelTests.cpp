// Mesh compression against numpy's single-precision model: a seeded mesh
// written at levels 1 to 3 and read back gives what the model gives, and
// stays within one quantization step of the original.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace MeshTesting;

namespace
{
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Reads the model file front to back. Nothing in the file names its parts, so the order of the
// calls is the layout, and a caller must not ask for more than is left.
struct ModelFile
{
    std::vector<uint8_t> bytes;
    // Offset of the next unread byte; it equals the size of bytes once the whole file has been
    // used.
    size_t at = 0;
    uint32_t U32()
    {
        // Copied bytewise because the offset need not be aligned. The value is taken in the host's
        // byte order.
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    }
    std::vector<float> Floats(size_t count)
    {
        // The count is in floats, so the offset moves on by four bytes for each.
        std::vector<float> values(count);
        std::memcpy(values.data(), bytes.data() + at, count * 4);
        at += count * 4;
        return values;
    }
};

// What the model decodes at one compression level, with the quantization step of each kind of
// channel. The steps bound how far a decoded component may be from the original.
struct Level
{
    std::vector<float> positions, uv0, uv1, normals, tangents;
    float positionStep, uvStep, normalStep, tangentStep;
};

/// The channel's floats of every vertex, dimension components each.
std::vector<float> ChannelFloats(const Mesh& mesh, int channel, int dimension)
{
    std::vector<float> values;
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    // A missing channel gives an empty list, which the caller's size comparison then reports.
    if (!cursor.IsValid())
        return values;
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
        for (int k = 0; k < dimension; ++k)
        {
            float f;
            // Vertices lie stride bytes apart, since other channels may sit between them; the
            // components of one vertex are adjacent floats.
            std::memcpy(&f, cursor.pointer + v * cursor.stride + 4 * k, 4);
            values.push_back(f);
        }
    return values;
}

// Counterpart of ChannelFloats. The values are packed without gaps and must number vertex count
// times dimension, and the mesh must already have the channel as floats. With dimension 3, vertex
// 2 takes values 6 to 8, 12 bytes.
void SetChannelFloats(Mesh& mesh, int channel, int dimension, const std::vector<float>& values)
{
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
        std::memcpy(cursor.pointer + v * cursor.stride, &values[size_t(v) * dimension], 4 * size_t(dimension));
}

class MeshCompressionModel : public MeshTest
{
};
}  // namespace

TEST_F(MeshCompressionModel, EachLevelReadsBackWhatTheNumpyModelGivesWithinOneStep)
{
    ModelFile model;
    std::FILE* file = std::fopen(VORNA_MESH_QUANTIZATION_MODEL, "rb");
    ASSERT_NE(file, nullptr) << VORNA_MESH_QUANTIZATION_MODEL;
    uint8_t buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        model.bytes.insert(model.bytes.end(), buffer, buffer + got);
    std::fclose(file);

    const uint32_t n = model.U32();
    // Declarators in one declaration are initialized from left to right, so these calls read the
    // file in the order written here. Reordering them would mix up the channels.
    const std::vector<float> positions = model.Floats(3 * n), normals = model.Floats(3 * n),
                             tangents = model.Floats(4 * n), uv0 = model.Floats(2 * n), uv1 = model.Floats(2 * n);
    Level levels[3];
    for (Level& level : levels)
    {
        // Each level's block has its own order, with both UV sets ahead of normals and tangents,
        // unlike the originals above.
        level.positions = model.Floats(3 * n);
        level.uv0 = model.Floats(2 * n);
        level.uv1 = model.Floats(2 * n);
        level.normals = model.Floats(3 * n);
        level.tangents = model.Floats(4 * n);
        const std::vector<float> steps = model.Floats(4);
        level.positionStep = steps[0];
        level.uvStep = steps[1];
        level.normalStep = steps[2];
        level.tangentStep = steps[3];
    }
    // Every byte must have been used, which catches a layout that differs from the reads above.
    // The originals take 14 floats per vertex and each level 14 more plus 4 steps, so n vertices
    // need 52 + 224 * n bytes, or 276 for one.
    ASSERT_EQ(model.at, model.bytes.size());

    for (int l = 1; l <= 3; ++l)
    {
        SCOPED_TRACE(l);
        const Level& expected = levels[l - 1];
        Mesh* mesh = NewMesh();
        mesh->ResizeVertices(n,
                             Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTangent) |
                                 Bit(kShaderChannelTexCoord0) | Bit(kShaderChannelTexCoord1),
                             DefaultStreamLayout, FloatChannelFormats);
        SetChannelFloats(*mesh, kShaderChannelVertex, 3, positions);
        SetChannelFloats(*mesh, kShaderChannelNormal, 3, normals);
        SetChannelFloats(*mesh, kShaderChannelTangent, 4, tangents);
        SetChannelFloats(*mesh, kShaderChannelTexCoord0, 2, uv0);
        SetChannelFloats(*mesh, kShaderChannelTexCoord1, 2, uv1);
        // Set before writing, as the level decides how the writer stores the channels.
        mesh->SetMeshCompression(l);

        SerializedFileWriter writer;
        writer.AddObject(*mesh);
        std::vector<uint8_t> written;
        ASSERT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions(), written));
        dynamic_array<uint8_t> data;
        // Copies from the offset of the only object to the end, dropping what the file holds
        // before it, so the transfer can start at 0.
        for (size_t i = writer.GetObjectOffsets().at(0); i < written.size(); ++i)
            data.PushBack(written[i]);
        // Opened just before the read, so the check below concerns messages from reading and not
        // from writing.
        LogCapture log;
        Mesh* back = NewMesh();
        MemoryCacheReader cacher(data);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, data.size());
        back->TransferRead(transfer);
        // The read must end exactly at the last byte: stopping short or running on would mean that
        // writer and reader disagree on the layout.
        EXPECT_EQ(transfer.GetCachedReader().End(), data.size());
        EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
        ASSERT_EQ(back->GetVertexCount(), n);

        struct Channel
        {
            const char* name;
            int channel;
            int dimension;
            // References only; the vectors they name live outside this loop body and outlast the
            // table.
            const std::vector<float>& original;
            const std::vector<float>& model;
            float step;  // of the quantized components; 0 for those restored from unit length
        };
        const Channel kChannels[] = {
            {"positions", kShaderChannelVertex, 3, positions, expected.positions, expected.positionStep},
            {"uv0", kShaderChannelTexCoord0, 2, uv0, expected.uv0, expected.uvStep},
            {"uv1", kShaderChannelTexCoord1, 2, uv1, expected.uv1, expected.uvStep},
            {"normals", kShaderChannelNormal, 3, normals, expected.normals, expected.normalStep},
            {"tangents", kShaderChannelTangent, 4, tangents, expected.tangents, expected.tangentStep},
        };
        for (const Channel& c : kChannels)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> decoded = ChannelFloats(*back, c.channel, c.dimension);
            ASSERT_EQ(decoded.size(), c.model.size());
            // Stops the loop after five mismatches, so a broken decoder does not fill the log with
            // one line per float.
            int worst = 0;
            for (size_t i = 0; i < decoded.size() && worst < 5; ++i)
            {
                // The model works in the same single precision, so the
                // values are the same floats.
                if (decoded[i] != c.model[i] && std::fabs(decoded[i] - c.model[i]) > 1e-6f * std::fabs(c.model[i]))
                {
                    // Reached when the values differ by more than a millionth of the model's
                    // value, about 2e-6 for 2.0. For a model value of 0 the allowance is 0 too, so
                    // only an exact match passes.
                    ADD_FAILURE() << "item " << i << ": " << decoded[i] << ", the model " << c.model[i];
                    ++worst;
                }
                // With dimension 4, item 6 is component 2, the z of the second tangent.
                const int component = int(i % size_t(c.dimension));
                // Positions and UVs are quantized in all components, normals and tangents in x and
                // y only. Their z is rebuilt from unit length, so just its sign is checked, and an
                // original z of 0 must come back with the sign bit set. A tangent's w comes back
                // as exactly 1 or -1. The small slack on the step absorbs float rounding.
                const bool quantized = c.channel == kShaderChannelVertex || c.channel == kShaderChannelTexCoord0 ||
                                       c.channel == kShaderChannelTexCoord1 || component < 2;
                if (quantized)
                    EXPECT_LE(std::fabs(decoded[i] - c.original[i]), c.step * 1.0001f + 1e-6f) << "item " << i;
                else if (component == 2)
                    EXPECT_EQ(std::signbit(decoded[i]), !(c.original[i] > 0.0f)) << "item " << i;
                else
                    EXPECT_EQ(decoded[i], c.original[i] > 0.0f ? 1.0f : -1.0f) << "item " << i;
            }
        }
        DestroySingleObject(mesh);
        DestroySingleObject(back);
    }
}
