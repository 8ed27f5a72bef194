/*
 * Checks the SHA-1, MD5 and SHA-256 hex digests. SHA-1 is compared with the system's sha1sum by
 * writing each input to a scratch file and hashing the same bytes both ways. The other two are
 * compared with published examples. Input lengths are chosen around block boundaries, where
 * padding mistakes show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Utilities/SHA1.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{

std::string PatternBytes(size_t length)
{
    std::string bytes(length, '\0');
    // 151 is odd, so the low eight bits go through all 256 values before repeating; longer
    // patterns therefore contain zero and high bytes too.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 151 + 7) & 0xff);
    return bytes;
}
}  // namespace

// Padding adds a marker byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly,
// while 56 bytes already need a second one.
TEST(SHA1, MatchesSha1sum)
{
    struct Case
    {
        const char* name;
        // A std::string keeps embedded zero bytes. The row that begins with one passes its length,
        // 4, because construction from a bare literal would stop at once.
        std::string bytes;
    };
    // The lengths around 55, 56 and 64 are where the padding needs a second
    // block; the long one crosses many blocks; NUL and high bytes must not
    // end or sign-extend anything.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"abc", "abc"},
        {"entry name", "data.bin"},
        {"entry name with version", "data.bin@3"},
        {"bytes with NUL and high bits", std::string("\0\x80\xff\x01", 4)},
        {"55 bytes", PatternBytes(55)},
        {"56 bytes", PatternBytes(56)},
        {"63 bytes", PatternBytes(63)},
        {"64 bytes", PatternBytes(64)},
        {"65 bytes", PatternBytes(65)},
        {"one MiB and one byte", PatternBytes((1u << 20) + 1)},
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one file name, so the tool has to read the file before the next row
        // replaces it.
        const std::string path = folder.WriteFile("input", c.bytes);
        const std::string digest = ComputeSHA1Hex(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(digest, Sha1sumOfFile(path, folder.Path()));
    }
}

TEST(SHA1, IsFortyLowerCaseHexDigitsInDigestOrder)
{
    // The published FIPS 180 example, so a byte-order or case slip shows even
    // without the tool.
    EXPECT_EQ(ComputeSHA1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string digest = ComputeSHA1Hex("The quick brown fox", 19);
    // Fatal on failure, unlike the check after it: the digit search says little about a digest of
    // the wrong length.
    ASSERT_EQ(digest.size(), 40u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SHA1, ReadsOnlyTheGivenLength)
{
    const char text[] = "data.bin?x=1";
    // The first 8 characters are data.bin, so what follows them must not matter. The next line
    // hashes all 12, with sizeof less one to leave out the terminator.
    EXPECT_EQ(ComputeSHA1Hex(text, 8), ComputeSHA1Hex("data.bin", 8));
    EXPECT_NE(ComputeSHA1Hex(text, 8), ComputeSHA1Hex(text, sizeof(text) - 1));
    // A null pointer is accepted when the length is 0 and gives the digest of the empty message.
    EXPECT_EQ(ComputeSHA1Hex(nullptr, 0), ComputeSHA1Hex("", 0));
}

TEST(MD5, MatchesThePublishedTestSuite)
{
    // RFC 1321, appendix A.5.
    struct Case
    {
        const char* input;
        const char* digest;
    };
    // The last input has 80 characters, more than one 64-byte block, so the state must carry over
    // between blocks.
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                          Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                          Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                               "57edf4a22be3c955ac49da2e2107b67a"}})
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ComputeMD5Hex(c.input, std::char_traits<char>::length(c.input)), c.digest);
    }
}

TEST(SHA256, MatchesThePublishedTestVectors)
{
    struct Case
    {
        std::string input;
        const char* digest;
    };
    // The third input is 56 bytes, which pushes the padding into a second block. A million bytes
    // is exactly 15625 blocks, so there the padding forms a block of its own.
    const Case kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Failures are labelled with the input's size, since printing the text would put a million
    // characters in the log.
    for (const Case& c : kCases)
        EXPECT_EQ(ComputeSHA256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";
}
