// The AnimationEvent record through the four transfer kinds: its type tree,
// its stored bytes as an independent construct decoder reads them, the read
// back, and the reference pass over its object argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
std::vector<uint8_t> Write(AnimationEvent& event)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    event.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string Decode(const std::vector<uint8_t>& bytes)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("event.bin", std::string(bytes.begin(), bytes.end()));
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, {VORNA_ANIMATION_ORACLES, "event", path}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

void Describe(const TypeTree& node, int depth, std::string& out)
{
    out += std::string(size_t(depth) * 2, ' ') + std::string(node.m_Name) + " " + std::string(node.m_Type) +
           ((node.m_MetaFlag & kMetaAlignBytes) ? " aligned" : "") + "\n";
    for (const TypeTree& child : node.m_Children)
        Describe(child, depth + 1, out);
}

class CountingFunctor : public GenerateIDFunctor
{
public:
    std::vector<int32_t> seen;
    int32_t GenerateID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
};
}  // namespace

TEST(AnimationEventRecord, TypeTreeNamesTheFieldsInOrder)
{
    AnimationEvent event;
    TypeTree tree;
    GenerateTypeTree(event, "AnimationEvent", tree, 0);
    std::string text;
    Describe(tree, 0, text);
    EXPECT_EQ(text,
              "Base AnimationEvent\n"
              "  time float\n"
              "  functionName string\n    Array Array aligned\n      size int\n      data char\n"
              "  data string\n    Array Array aligned\n      size int\n      data char\n"
              "  objectReferenceParameter PPtr<Object>\n    m_FileID int\n    m_PathID int\n"
              "  floatParameter float\n  intParameter int\n  messageOptions int\n");
}

TEST(AnimationEventRecord, StoredBytesAndReadBack)
{
    struct Case
    {
        const char* function;
        const char* data;
    };
    // Texts of 0 to 5 bytes show the padding to 4 after each string.
    const Case kCases[] = {{"", ""}, {"Step", "a"}, {"OnHit", "left"}, {"Fire", "12345"}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.function);
        AnimationEvent event;
        event.time = 1.5f;
        event.functionName = c.function;
        event.data = c.data;
        event.floatParameter = -0.25f;
        event.intParameter = -3;
        event.messageOptions = 1;
        const std::vector<uint8_t> bytes = Write(event);
        auto padded = [](size_t n) { return (n + 3) / 4 * 4; };
        EXPECT_EQ(bytes.size(), 4 + 4 + padded(std::strlen(c.function)) + 4 + padded(std::strlen(c.data)) + 8 + 12);
        EXPECT_EQ(Decode(bytes), std::string("{\"data\": \"") + c.data + "\", \"floatParameter\": -0.25, \"functionName\": \"" +
                                     c.function +
                                     "\", \"intParameter\": -3, \"messageOptions\": 1, "
                                     "\"objectReferenceParameter\": {\"m_FileID\": 0, \"m_PathID\": 0}, \"time\": 1.5}\n");

        dynamic_array<uint8_t> stored;
        for (uint8_t b : bytes)
            stored.PushBack(b);
        MemoryCacheReader cacher(stored);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, stored.size());
        AnimationEvent read;
        read.Transfer(transfer);
        EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
        EXPECT_EQ(read.functionName, c.function);
        EXPECT_EQ(read.data, c.data);
        EXPECT_EQ(read.time, 1.5f);
        EXPECT_EQ(read.floatParameter, -0.25f);
        EXPECT_EQ(read.intParameter, -3);
        EXPECT_EQ(read.messageOptions, 1);
        EXPECT_EQ(read.stateSender, nullptr);
    }
}

TEST(AnimationEventRecord, RemapVisitsTheObjectArgumentOnly)
{
    AnimationEvent event;
    event.objectReferenceParameter.SetInstanceId(42);
    CountingFunctor functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    event.Transfer(remap);
    EXPECT_EQ(functor.seen, std::vector<int32_t>{42});
    EXPECT_EQ(event.objectReferenceParameter.GetInstanceId(), 142);
}
