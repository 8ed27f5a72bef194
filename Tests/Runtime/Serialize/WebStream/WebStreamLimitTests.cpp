/*
 * Checks that the limit on payload size refuses containers that declare or deliver too much, and
 * looks at what a refused one left allocated. Containers are packed by the script helper or built
 * in memory, some with their size field overwritten afterwards. DecodeAll runs them to the end
 * without a thread and notes the error and the memory state. The limit is not tied to one stream,
 * so tests change it through a DeclaredSizeLimit, which puts the old value back at the end of its
 * scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/WebStream/CompressedFileStream.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
constexpr uint64_t kMiB = uint64_t(1) << 20;

std::string TooLarge(uint64_t size, uint64_t limit)
{
    // The casts give the formatter the same argument type on platforms where uint64_t is a
    // different built-in type.
    return FormatLogText(kWebStreamPayloadTooLarge, (unsigned long long)size, (unsigned long long)limit);
}

/// What a refused (or accepted) container left allocated behind it.
struct Decoded
{
    std::string error;
    bool blocksReserved = false;
    size_t blocksAllocated = 0;
    bool dictionaryHeld = false;
};

Decoded DecodeAll(const std::vector<uint8_t>& bytes)
{
    WebStream::Options options;
    options.startThread = false;
    StreamReference stream(new WebStream(nullptr, 0, 0, options));
    // The whole container goes in before anything is decoded, so it has to fit in the nine chunks
    // that may wait; 400000 bytes take four.
    stream->FeedDownloadedData(bytes.data(), bytes.size(), true);
    // Ended can be relied on because the download was marked finished. On an open download this
    // loop would keep getting Waiting.
    while (stream->RunDecodeStep() != WebStream::DecodeStep::Ended)
    {
    }
    stream->Update();
    Decoded decoded;
    decoded.error = stream->GetError();
    // Read from the shared dictionary's state, not from the stream, and while the stream is still
    // alive.
    decoded.dictionaryHeld = IsSharedLzmaDictionaryInUse();
    // A refusal can leave no file stream or no blocks; the defaults then say that nothing was
    // reserved.
    if (FileStream* files = stream->GetFileStream(); files && files->GetBlocks())
    {
        decoded.blocksReserved = files->GetBlocks()->IsReserved();
        decoded.blocksAllocated = files->GetBlocks()->AllocatedBlockCount();
    }
    return decoded;
}

WebStreamHeader HeaderOf(const std::vector<uint8_t>& bytes)
{
    WebStreamHeader header;
    EXPECT_EQ(ParseWebStreamHeader(bytes.data(), bytes.size(), header), WebStreamParseResult::Parsed);
    return header;
}

/// The LZMA header's declared size (the low 32 bits of its 8-byte field).
void DeclareCompressedSize(std::vector<uint8_t>& bytes, uint32_t size)
{
    // An LZMA header starts with one properties byte and a 4-byte dictionary size, so the size
    // field is at offset 5, lowest byte first. Its upper four bytes stay as packed and must be
    // zero for size to be the whole value.
    const size_t at = HeaderOf(bytes).headerSize + 5;
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(size >> (8 * i));
}

/// The stored payload's size through the whole file's size in the header.
void DeclareStoredSize(std::vector<uint8_t>& bytes, uint32_t size)
{
    const WebStreamHeader header = HeaderOf(bytes);
    const uint32_t complete = header.headerSize + size;
    const size_t at = header.headerSize - 8;  // format version 3: the size, then one skipped field
    // Highest byte first, unlike the LZMA field above.
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(complete >> (24 - 8 * i));
    // Parsing again proves that the right field was hit. ASSERT leaves only this helper, so the
    // calling test goes on after a failure.
    ASSERT_EQ(HeaderOf(bytes).completeFileSize, complete);
}

class WebStreamLimit : public testing::Test
{
protected:
    ScratchFolder m_Folder;
};

TEST_F(WebStreamLimit, TheDefaultIsOneGibibyte)
{
    // Holds whatever ran before, as long as tests that change the limit restore it.
    EXPECT_EQ(GetMaxWebStreamDeclaredSize(), kDefaultMaxWebStreamDeclaredSize);
    EXPECT_EQ(kDefaultMaxWebStreamDeclaredSize, 1024 * kMiB);
}

TEST_F(WebStreamLimit, ASmallBombIsRefusedBeforeAnythingIsAllocated)
{
    // 2 MiB of zeros pack into a few hundred bytes of LZMA.
    const std::vector<uint8_t> bomb = PackContainer(m_Folder.Path(), "VornaWeb", 3, {{"zeros", std::string(2 * kMiB, '\0')}});
    ASSERT_LT(bomb.size(), 4096u);
    const uint64_t declared = HeaderOf(bomb).levels.at(0).uncompressedEnd;
    // The directory comes on top of the 2 MiB of zeros, so the declared size is larger than the
    // content.
    ASSERT_GT(declared, 2 * kMiB);
    struct Case
    {
        uint64_t limit;
        bool refused;
    };
    // Covers both sides of the boundary: a limit one byte under the declared size refuses, a limit
    // of exactly that size does not.
    for (const Case& c : {Case{kMiB, true}, Case{declared - 1, true}, Case{declared, false}, Case{4 * kMiB, false}})
    {
        SCOPED_TRACE(c.limit);
        DeclaredSizeLimit limit(c.limit);
        const Decoded decoded = DecodeAll(bomb);
        if (c.refused)
        {
            EXPECT_EQ(decoded.error, TooLarge(declared, c.limit));
            EXPECT_FALSE(decoded.blocksReserved);
            EXPECT_EQ(decoded.blocksAllocated, 0u);
        }
        else
        {
            EXPECT_EQ(decoded.error, "");
            // Whole blocks plus one for the rest: 2,097,152 bytes alone would take 20 + 1 = 21
            // blocks of 102,400.
            EXPECT_EQ(decoded.blocksAllocated, declared / PayloadBlocks::kBlockSize + 1);
        }
        EXPECT_FALSE(decoded.dictionaryHeld);
    }
}

TEST_F(WebStreamLimit, AStoredPayloadIsRefusedByItsDeclaredSize)
{
    const std::vector<uint8_t> stored = MakeStoredContainer({{"a", std::string(300000, 'a')}});
    // The directory takes 14 bytes and two of padding follow, so 300000 bytes of content make a
    // payload of 300016.
    const uint64_t declared = HeaderOf(stored).completeFileSize - HeaderOf(stored).headerSize;
    {
        // The inner scope ends this limit before the next one is set, so the second guard also
        // finds and restores the original value.
        DeclaredSizeLimit limit(declared - 1);
        const Decoded decoded = DecodeAll(stored);
        EXPECT_EQ(decoded.error, TooLarge(declared, declared - 1));
        EXPECT_EQ(decoded.blocksAllocated, 0u);
    }
    DeclaredSizeLimit limit(declared);
    EXPECT_EQ(DecodeAll(stored).error, "");
}

TEST_F(WebStreamLimit, APayloadWithoutADeclaredSizeIsRefusedOnceMoreArrives)
{
    // Format version 1 has no size: what arrives is the payload.
    const std::vector<uint8_t> unsized =
        PackContainer(m_Folder.Path(), "VornaRaw", 1, {{"big", std::string(400000, 'b')}});
    // One chunk of 131072 bytes stays under the limit and two pass it. The reported count depends
    // on how much had arrived, so only the text around it is compared.
    DeclaredSizeLimit limit(200000);
    const Decoded decoded = DecodeAll(unsized);
    const std::string prefix = "Invalid Vorna Web File (Payload of ";
    const std::string suffix = " bytes is larger than the limit of 200000 bytes).";
    // Without this, the subtraction below could wrap on a short error.
    ASSERT_GE(decoded.error.size(), prefix.size() + suffix.size());
    EXPECT_EQ(decoded.error.substr(0, prefix.size()), prefix);
    EXPECT_EQ(decoded.error.substr(decoded.error.size() - suffix.size()), suffix);
    // What was copied before the limit was passed stays under it.
    EXPECT_LE(decoded.blocksAllocated * PayloadBlocks::kBlockSize, 200000u + PayloadBlocks::kBlockSize);
}

TEST_F(WebStreamLimit, TheDefaultRefusesADeclarationOverOneGibibyte)
{
    const uint64_t limit = kDefaultMaxWebStreamDeclaredSize;
    std::vector<uint8_t> compressed = PackContainer(m_Folder.Path(), "VornaWeb", 3, {{"a", "some bytes"}});
    std::vector<uint8_t> stored = MakeStoredContainer({{"a", "some bytes"}});
    // 1,073,741,825 still fits a 32-bit field, even with the header size that DeclareStoredSize
    // adds. The compressed container's level table keeps its small size, so the refused number has
    // to come from the LZMA header.
    DeclareCompressedSize(compressed, uint32_t(limit + 1));
    DeclareStoredSize(stored, uint32_t(limit + 1));
    for (const std::vector<uint8_t>* bytes : {&compressed, &stored})
    {
        const Decoded decoded = DecodeAll(*bytes);
        EXPECT_EQ(decoded.error, TooLarge(limit + 1, limit));
        EXPECT_FALSE(decoded.blocksReserved);
        EXPECT_FALSE(decoded.dictionaryHeld);
    }
    // The largest a 32-bit field can declare is refused the same way.
    DeclareCompressedSize(compressed, 0xFFFFFFFFu);
    EXPECT_EQ(DecodeAll(compressed).error, TooLarge(0xFFFFFFFFu, limit));
    // At the limit the size is granted, and the short stream ends as one.
    DeclareStoredSize(stored, uint32_t(limit));
    EXPECT_EQ(DecodeAll(stored).error, kWebStreamBadFileLength);
}
}  // namespace
