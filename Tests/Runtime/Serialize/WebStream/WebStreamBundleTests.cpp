/*
 * Checks how a web stream hands the files of a decoded bundle to the persistent manager. Each test
 * packs serialized files into a container with the fixture script, usually names the bundle on the
 * stream before feeding it, and lets the stream's own thread decode. The files are then looked up
 * under the path made from bundle and file name. They are read from the stream's memory, so much
 * here concerns which of the two goes first. The last test adds the CRC check that can withhold
 * the files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

namespace
{
// Builds on the persistent manager fixture, whose m_Data folder holds the parts and the packed
// container.
class WebStreamBundle : public PersistentManagerTest
{
protected:
    /// Packs serialized files (name, bytes) into a container with the
    /// fixture script and returns its bytes.
    std::vector<uint8_t> Pack(const char* signature, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        // The script takes the output path, the signature and the format version, followed by one
        // name=path pair for each contained file.
        std::string command = std::string(VORNA_PYTHON) + " " + VORNA_WEB_STREAM_SCRIPT + " --pack " +
                              m_Data.Join("bundle.vweb") + " " + signature + " 3";
        for (size_t i = 0; i < files.size(); ++i)
        {
            // Parts are named by index, so the name inside the container does not have to serve as
            // a file name on disk.
            const std::string path = m_Data.Join("part" + std::to_string(i));
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(files[i].second.data()), std::streamsize(files[i].second.size()));
            command += " " + files[i].first + "=" + path;
        }
        // An EXPECT because ASSERT macros only work in functions returning void; the command is
        // printed to make a failed run repeatable.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(m_Data.Join("bundle.vweb"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // CAB-1 holds object 1 and CAB-2 holds object 7. The reference between them contains the
    // bundle name, so it resolves only when the stream is told to load under "level.bundle".
    std::vector<uint8_t> TwoFileBundle(const char* signature)
    {
        // CAB-1's asset refers to CAB-2's through the bundle's name space.
        return Pack(signature, {{"CAB-1", MakeFileBytes({{1, "first", ProbeAsset::kClassId,
                                                          MakeMemoryFilePath("level.bundle", "CAB-2"), 7}})},
                                {"CAB-2", MakeFileBytes({{7, "second"}})}});
    }

    /// Decodes on the decoding thread and runs the per-frame pass.
    void Decode(WebStream& stream, const std::vector<uint8_t>& bytes)
    {
        // Everything arrives in one piece that is also marked as the last. A test that wants the
        // files handed over must have named the bundle before this.
        stream.FeedDownloadedData(bytes.data(), bytes.size(), true);
        stream.WaitAndUpdate();
    }

    // Streams keep a pointer to it. As a fixture member it outlives the streams the tests create
    // as locals.
    InstantSleeper m_Sleeper;
};

// Leaves startThread at its default, so decoding happens off the test's thread and has to be
// waited for.
WebStream::Options Threaded(WebStreamSleeper& sleeper)
{
    WebStream::Options options;
    options.sleeper = &sleeper;
    return options;
}

TEST_F(WebStreamBundle, EveryContainedFileIsOpenedFromMemoryInTheBundleNameSpace)
{
    // Both signatures are run because only "VornaWeb" carries an LZMA payload, yet the files must
    // end up the same.
    for (const char* signature : {"VornaWeb", "VornaRaw"})
    {
        SCOPED_TRACE(signature);
        const std::vector<uint8_t> bytes = TwoFileBundle(signature);
        StreamReference stream(new WebStream(nullptr, 0, 0, Threaded(m_Sleeper)));
        stream->SetLoadFilesIntoPersistentManager("level.bundle");
        Decode(*stream.stream, bytes);
        ASSERT_EQ(stream->GetError(), "");
        ASSERT_TRUE(stream->IsDone());

        const std::string first = MakeMemoryFilePath("level.bundle", "CAB-1");
        const std::string second = MakeMemoryFilePath("level.bundle", "CAB-2");
        EXPECT_TRUE(Manager().IsStreamLoaded(first));
        EXPECT_TRUE(Manager().IsMemoryLoaded(second));
        ProbeAsset* asset = Resolve(first, 1);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->m_Text, "first");
        // Following the reference from CAB-1 shows that the two files find each other by their
        // bundle paths, not merely that each one opens.
        auto* other = dynamic_cast<ProbeAsset*>(ResolveInstanceId(asset->m_Other.GetInstanceId()));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->m_Text, "second");
        // The files are read where they were decoded; they go before the stream.
        Manager().UnloadStream(first);
        Manager().UnloadStream(second);
    }
}

TEST_F(WebStreamBundle, TheFilesOfAStreamGoWithIt)
{
    // The files read straight out of the stream's blocks: once it is gone,
    // an object that was never loaded cannot be, objects that were stay as
    // they are, and unloading finds nothing left to free.
    for (const char* signature : {"VornaWeb", "VornaRaw"})
    {
        SCOPED_TRACE(signature);
        const std::vector<uint8_t> bytes = TwoFileBundle(signature);
        const std::string first = MakeMemoryFilePath("level.bundle", "CAB-1");
        const std::string second = MakeMemoryFilePath("level.bundle", "CAB-2");
        // Both outlive the inner scope on purpose: one object loaded before the stream goes, and
        // one id whose object never was.
        ProbeAsset* alive = nullptr;
        int32_t neverLoaded = 0;
        {
            StreamReference stream(new WebStream(nullptr, 0, 0, Threaded(m_Sleeper)));
            stream->SetLoadFilesIntoPersistentManager("level.bundle");
            Decode(*stream.stream, bytes);
            ASSERT_EQ(stream->GetError(), "");
            alive = Resolve(second, 7);
            ASSERT_NE(alive, nullptr);
            // Obtains the id of object 1 without resolving it. Resolving would load the object and
            // defeat the checks below.
            neverLoaded = IdOf(first, 1);
            ASSERT_TRUE(Manager().IsStreamLoaded(first));
        }
        EXPECT_FALSE(Manager().IsStreamLoaded(first));
        EXPECT_FALSE(Manager().IsStreamLoaded(second));
        EXPECT_FALSE(Manager().IsMemoryLoaded(first));
        // The id itself still exists, but every way to turn it into an object must come back
        // empty, as its bytes are gone.
        EXPECT_EQ(ResolveInstanceId(neverLoaded), nullptr);
        EXPECT_EQ(Manager().LoadObject(neverLoaded), nullptr);
        EXPECT_FALSE(Manager().IsObjectAvailable(neverLoaded));
        EXPECT_EQ(alive->m_Text, "second");
        Manager().UnloadStream(first);
        Manager().UnloadStream(second);
        // The next signature uses the same paths and object numbers, so the survivor is removed
        // first.
        DestroySingleObject(alive);

        // A later download of the same bundle opens the files afresh.
        StreamReference again(new WebStream(nullptr, 0, 0, Threaded(m_Sleeper)));
        // The same name is free again because the first stream took its files along.
        again->SetLoadFilesIntoPersistentManager("level.bundle");
        Decode(*again.stream, bytes);
        ProbeAsset* asset = Resolve(first, 1);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->m_Text, "first");
        DestroySingleObject(asset);
    }
    // The second stream ended with the last round, and its files went without an explicit unload.
    EXPECT_FALSE(Manager().IsStreamLoaded(MakeMemoryFilePath("level.bundle", "CAB-1")));
}

TEST_F(WebStreamBundle, NothingIsHandedOverUnlessAsked)
{
    const std::vector<uint8_t> bytes = TwoFileBundle("VornaRaw");
    StreamReference stream(new WebStream(nullptr, 0, 0, Threaded(m_Sleeper)));
    Decode(*stream.stream, bytes);
    // Decoding finishes normally; only the missing bundle name keeps the files out of the manager.
    EXPECT_TRUE(stream->IsDone());
    EXPECT_FALSE(Manager().IsStreamLoaded(MakeMemoryFilePath("level.bundle", "CAB-1")));
}

TEST_F(WebStreamBundle, WithAnExpectedCrcOnlyCheckedFilesAreHandedOver)
{
    const std::vector<uint8_t> bytes = TwoFileBundle("VornaWeb");
    // The right CRC is found by one decode without a check.
    uint32_t crc = 0;
    {
        // A deliberately wrong expectation: the mismatch message is the means of learning the real
        // CRC. The other tests pass 0 here and decode without a mismatch.
        StreamReference probe(new WebStream(nullptr, 0, 0xFFFFFFFFu, Threaded(m_Sleeper)));
        Decode(*probe.stream, bytes);
        const std::string error = probe->GetError();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_EQ(error.rfind("CRC Mismatch. Expected ffffffff, got ", 0), 0u) << error;
        // Reads the hexadecimal digits after the prefix; a message ending in "got 1a2b" gives
        // 0x1a2b.
        crc = uint32_t(std::strtoul(error.c_str() + std::strlen("CRC Mismatch. Expected ffffffff, got "), nullptr, 16));
    }
    EXPECT_FALSE(Manager().IsStreamLoaded(MakeMemoryFilePath("level.bundle", "CAB-1")));
    {
        // Flipping the lowest bit gives a value certain to differ from the right one.
        StreamReference wrong(new WebStream(nullptr, 0, crc ^ 1, Threaded(m_Sleeper)));
        wrong->SetLoadFilesIntoPersistentManager("level.bundle");
        Decode(*wrong.stream, bytes);
        // A stream with a mismatch still counts as done, so being done does not prove that files
        // were handed over.
        EXPECT_TRUE(wrong->IsDone());
        EXPECT_FALSE(Manager().IsStreamLoaded(MakeMemoryFilePath("level.bundle", "CAB-1")));
    }
    StreamReference right(new WebStream(nullptr, 0, crc, Threaded(m_Sleeper)));
    right->SetLoadFilesIntoPersistentManager("level.bundle");
    Decode(*right.stream, bytes);
    EXPECT_EQ(right->GetError(), "");
    EXPECT_TRUE(Manager().IsStreamLoaded(MakeMemoryFilePath("level.bundle", "CAB-1")));
    // Unloaded while the stream still holds the memory they are read from.
    Manager().UnloadStream(MakeMemoryFilePath("level.bundle", "CAB-1"));
    Manager().UnloadStream(MakeMemoryFilePath("level.bundle", "CAB-2"));
}
}  // namespace
