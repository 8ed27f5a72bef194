/*
 * Checks a store of keyed values and its binary file format, from the decoder's handling of bad
 * bytes up to saving from several threads. Helpers build file images, either with EncodeFile from
 * a sample value or byte by byte behind a correct header. The decoder tests work on images in
 * memory, while the later ones take a store from Load through Set to Synchronize in a scratch
 * folder. Load must come first there, because it ties the store to a path. The two tests of
 * decoding cost run in a forked process, so a runaway decode cannot take the test program down.
 */
#include "Kits/Host/HostUserDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <limits>
#include <thread>

#include "Tests/Support/ForkedRun.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Stream buffer iterators take the raw bytes and skip no whitespace. A file that cannot be opened
// gives an empty vector, the same as an empty file, so callers that care must check for existence
// themselves.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or empties an existing one first, so nothing of longer earlier contents
// remains. The stream closes when the function returns, which is what lets a caller load the file
// straight afterwards.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Appends the low byte first, whatever the byte order of the machine: 0x01020304 goes out as 04 03
// 02 01. The cast drops the bits above the lowest eight after each shift.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A file image around a hand-made payload, with a correct header, so the
// decoder's own checks are what a bad payload meets.
std::vector<uint8_t> WrapPayload(const std::vector<uint8_t>& payload, uint32_t version = 1)
{
    // The header takes 20 bytes: 8 of magic, then version, payload length and checksum at offsets
    // 8, 12 and 16. The checksum covers the payload alone, so a different version leaves it valid.
    std::vector<uint8_t> image = {'V', 'R', 'N', 'A', 'D', 'F', 'L', 'T'};
    PutU32(image, version);
    PutU32(image, uint32_t(payload.size()));
    PutU32(image, HostUserDefaults::Crc32(payload.data(), payload.size()));
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Wraps an integer in the given number of arrays, from the inside out: 0 gives the bare 1 and 2
// gives [[1]]. The integer is no container and so adds nothing to the depth.
HostValue Nested(int containers)
{
    HostValue value = HostValue::Integer(1);
    for (int i = 0; i < containers; ++i)
        value = HostValue::Array({value});
    return value;
}

// One of every kind and type code, with the edges of the number ranges, text
// holding a NUL and UTF-8, empty containers and a None inside an array.
HostValue EveryKind()
{
    HostValue numbers = HostValue::Dictionary();
    // Each code becomes a key of its own holding the same -7, so a code lost or swapped in the
    // file shows up as a difference. The unsigned codes get the negative number too, and it must
    // come back unchanged.
    for (const char code : std::string("cCiIsSlLqQ"))
        numbers.Set(std::string(1, code), HostValue::Integer(-7, code));
    numbers.Set("min", HostValue::Integer(std::numeric_limits<int64_t>::min()));
    numbers.Set("max", HostValue::Integer(std::numeric_limits<int64_t>::max(), 'Q'));
    numbers.Set("f", HostValue::Real(0.25, 'f'));
    numbers.Set("d", HostValue::Real(-1.0e300, 'd'));
    numbers.Set("bool", HostValue::Bool(true));
    // The keys are deliberately out of alphabetical order, so a store that sorted them would fail
    // the order check. The explicit length 6 on the first text is needed because a plain C string
    // would end at the NUL after "a".
    return HostValue::Dictionary({
        {"zeta", HostValue::String(std::string("a\0b \xC3\xA9", 6))},
        {"alpha", numbers},
        {"data", HostValue::Data({0, 255, 10, 13})},
        {"list", HostValue::Array({HostValue(), HostValue::Array(), HostValue::Dictionary(), HostValue::String("")})},
        {"", HostValue::String("empty key")},
    });
}

// A corrupted copy of a good image and the error it must give.
struct CorruptCase
{
    // Points to a string literal, so nothing has to free it. Names may repeat: the truncated
    // copies share "cut".
    const char* name;
    std::vector<uint8_t> bytes;
    HostUserDefaultsError expected;
};

std::vector<CorruptCase> CorruptCases()
{
    const std::vector<uint8_t> good = HostUserDefaults::EncodeFile(EveryKind());
    std::vector<CorruptCase> cases;
    cases.push_back({"empty file", {}, HostUserDefaultsError::Truncated});
    // Shorter than the magic, yet not reported as truncated: the bytes that are there already
    // differ from it. A one-byte cut of a good file does match as far as it goes, and so counts as
    // truncated.
    cases.push_back({"text file", {'h', 'e', 'l', 'l', 'o', '\n'}, HostUserDefaultsError::NotDefaultsFile});
    // These 22 bytes are more than a whole header, so the refusal has to come from the magic and
    // not from the length.
    cases.push_back({"png header",
                     {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0},
                     HostUserDefaultsError::NotDefaultsFile});
    // The payload is a valid empty dictionary with a matching checksum, which leaves the version
    // as the sole reason to refuse it.
    cases.push_back({"later version", WrapPayload({'D', 0, 0, 0, 0}, 2), HostUserDefaultsError::UnsupportedVersion});
    // The length field must match the bytes after the header exactly. One byte too many is
    // malformed, while one too few, as in the next case, is truncated.
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"byte after the payload", trailing, HostUserDefaultsError::Malformed});
    std::vector<uint8_t> longer = good;
    // Offset 12 is the low byte of the payload length, so the header now promises one byte more
    // than follows.
    longer[12] += 1;
    cases.push_back({"length past the end", longer, HostUserDefaultsError::Truncated});
    std::vector<uint8_t> crc = good;
    crc[16] ^= 0x01;
    cases.push_back({"checksum flipped", crc, HostUserDefaultsError::ChecksumMismatch});
    std::vector<uint8_t> payload = good;
    // This lands in the text of the last entry, turning the "k" of "key" into "+". The payload
    // would still decode, so the checksum alone can reveal the change.
    payload[good.size() - 3] ^= 0x40;
    cases.push_back({"payload byte flipped", payload, HostUserDefaultsError::ChecksumMismatch});
    // The cuts fall inside the magic (1 and 7), right after it (8), one byte short of a full
    // header (19), after the header with no payload (20), halfway through the file and one byte
    // before its end.
    for (size_t cut : {size_t(1), size_t(7), size_t(8), size_t(19), size_t(20), good.size() / 2, good.size() - 1})
        cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)),
                         HostUserDefaultsError::Truncated});

    // Payloads whose checksum holds but whose contents do not decode.
    auto malformed = [&](const char* name, std::vector<uint8_t> body) {
        cases.push_back({name, WrapPayload(body), HostUserDefaultsError::Malformed});
    };
    // An empty payload has a valid length of 0 and a valid checksum, but lacks even the tag of the
    // top dictionary.
    malformed("empty payload", {});
    malformed("top value is an array", {'A', 0, 0, 0, 0});
    malformed("unknown tag", {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k', '?'});
    malformed("unknown type code", {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'N', 'x', 0, 0, 0, 0, 0, 0, 0, 0});
    // One complete entry follows, with an empty key and a None, but the count claims 4294967295. A
    // decoder that reserved room by that count would ask for a huge block before noticing.
    malformed("entry count past the bytes", {'D', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 'Z'});
    malformed("array count past the bytes", {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'A', 0xFF, 0xFF, 0xFF, 0x7F});
    malformed("key length past the bytes", {'D', 1, 0, 0, 0, 200, 0, 0, 0, 'k', 'Z'});
    malformed("string length past the bytes", {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'S', 9, 0, 0, 0, 'a'});
    // The number's type code is followed by 2 bytes where its value takes 8.
    malformed("number cut short", {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k', 'N', 'i', 1, 2});
    malformed("key twice", {'D', 2, 0, 0, 0, 1, 0, 0, 0, 'k', 'Z', 1, 0, 0, 0, 'k', 'Z'});
    // After the first entry 3 bytes remain, one short of the length field that a second key must
    // begin with.
    malformed("fewer entries than counted", {'D', 2, 0, 0, 0, 1, 0, 0, 0, 'k', 'Z', 0, 0, 0});
    // The header's length includes the extra byte, so the outer checks pass. The decoder has to
    // notice that the dictionary ended before the payload did.
    malformed("bytes after the dictionary", {'D', 0, 0, 0, 0, 'Z'});
    // The top dictionary and 64 arrays: one container past the limit.
    std::vector<uint8_t> deep = {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k'};
    for (int i = 0; i < HostUserDefaults::kMaxDepth; ++i)
        deep.insert(deep.end(), {'A', 1, 0, 0, 0});
    // A None closes the innermost array properly, which leaves the depth as the one thing wrong
    // with this payload.
    deep.push_back('Z');
    malformed("nested past the limit", deep);
    return cases;
}

// A file of one entry "k" under arrays nested `levels` deep, each of which
// claims every byte left after its count, and `fill` None items at the
// bottom: a decoder that reserves what the counts say reserves about the
// file's size at every level at once.
std::vector<uint8_t> ClaimingNestedArrays(int levels, uint32_t fill)
{
    // With 60 levels and a fill of 200000 the outermost array claims 5 * 59 + 200000 = 200295
    // items and the innermost 200000. An item takes at least one byte, so no count exceeds the
    // bytes left and a check of each count by itself passes. Only the innermost count is true: it
    // uses up the fill, and the arrays around it run out of items.
    std::vector<uint8_t> payload = {'D', 1, 0, 0, 0, 1, 0, 0, 0, 'k'};
    for (int level = 0; level < levels; ++level)
    {
        payload.push_back('A');
        // The bytes after this count: the deeper arrays' heads and the fill.
        PutU32(payload, uint32_t(5 * (levels - level - 1)) + fill);
    }
    payload.insert(payload.end(), fill, 'Z');
    return WrapPayload(payload);
}

// Writes the number in base 26 with the lowest digit first: 0 is "aaaaaa", 1 is "baaaaa" and 26 is
// "abaaaa". Keys stay distinct below 26 to the sixth power, about 309 million.
std::string SixLetterKey(uint32_t i)
{
    std::string key;
    for (int letter = 0; letter < 6; ++letter, i /= 26)
        key += char('a' + i % 26);
    return key;
}

// A file of one dictionary with these keys, each holding None.
std::vector<uint8_t> DictionaryOfKeys(const std::vector<std::string>& keys)
{
    // The keys are written as given, repeats included, so this can also make a file that must be
    // refused.
    std::vector<uint8_t> payload = {'D'};
    PutU32(payload, uint32_t(keys.size()));
    for (const std::string& key : keys)
    {
        PutU32(payload, uint32_t(key.size()));
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back('Z');
    }
    return WrapPayload(payload);
}

// Default-made values are None. The array around them is not, so Set stores it, where a bare None
// would remove the entry.
HostValue Nones(size_t count)
{
    return HostValue::Array(std::vector<HostValue>(count));
}
}  // namespace

TEST(HostUserDefaults, AFileClaimingItsSizeAtEveryLevelIsRefusedWithoutTakingMemory)
{
    // About 200 KB; a decoder that trusts the counts takes 1.5 GB for it.
    const std::vector<uint8_t> image = ClaimingNestedArrays(HostUserDefaults::kMaxDepth - 4, 200000);
    // The child's verdict comes back as its exit code. Four levels below the limit, the nesting is
    // 61 containers with the top dictionary, so depth is not what gets the image refused.
    const ForkedRun run = RunForked([&] {
        HostValue decoded;
        const HostUserDefaultsError error = HostUserDefaults::DecodeFile(image.data(), image.size(), decoded);
        return error == HostUserDefaultsError::Malformed && decoded.GetEntries().empty() ? 0 : 1;
    });
    EXPECT_EQ(run.exitCode, 0) << "signal " << run.termSignal;
    EXPECT_LT(run.peakGrowthKiB, 64 * 1024) << "KiB taken decoding a file of " << image.size() << " bytes";
}

TEST(HostUserDefaults, SetAndLoadDrawTheLineOfWhatAFileMayMakeAtTheSameValue)
{
    // A long array of None items costs a value's record per payload byte,
    // far past what the file's size allows; find where Set starts refusing.
    HostUserDefaults defaults;
    // The search keeps one rule: low counts as accepted and high as refused. The assertion below
    // confirms the upper end, and about 20 halvings bring the two next to each other.
    size_t low = 0;
    size_t high = 1 << 20;
    ASSERT_FALSE(defaults.Set("n", Nones(high)));
    while (high - low > 1)
    {
        // Each accepted array replaces the one before under the same key. The store must therefore
        // measure what it would hold after the replacement; adding old and new together would make
        // the line move with the search.
        const size_t middle = (low + high) / 2;
        (defaults.Set("n", Nones(middle)) ? low : high) = middle;
    }
    SCOPED_TRACE("the first refused count is " + std::to_string(high));
    EXPECT_GT(high, 4096u) << "ordinary stores must fit";
    // Stores the largest accepted count again, so the refusal that follows has a known value to
    // leave in place.
    ASSERT_TRUE(defaults.Set("n", Nones(low)));
    EXPECT_FALSE(defaults.Set("n", Nones(high)));
    EXPECT_EQ(defaults.Get("n").GetArray().size(), low) << "a refused value leaves the entry as it was";

    // Load draws the line at the same place.
    for (const size_t count : {low, high})
    {
        // EncodeFile turns a value straight into an image without going through Set, which is how
        // a file with the refused count can be made at all.
        const std::vector<uint8_t> image = HostUserDefaults::EncodeFile(HostValue::Dictionary({{"n", Nones(count)}}));
        HostValue decoded;
        EXPECT_EQ(HostUserDefaults::DecodeFile(image.data(), image.size(), decoded),
                  count == low ? HostUserDefaultsError::None : HostUserDefaultsError::Malformed)
            << count;
    }

    // The limit holds for the whole store, not per entry, and removing makes
    // room again.
    ASSERT_TRUE(defaults.Set("n", Nones(low / 2)));
    // Together the two arrays stay 64 items below the line, which leaves room for what a second
    // entry costs. Another 128 items then go past it: if low were 10000, the sum would be 5000 +
    // 4936 + 128 = 10064.
    EXPECT_TRUE(defaults.Set("m", Nones(low - low / 2 - 64)));
    EXPECT_FALSE(defaults.Set("o", Nones(128)));
    EXPECT_TRUE(defaults.Remove("m"));
    EXPECT_TRUE(defaults.Set("o", Nones(128)));
    // Storing None has to give the room back just as Remove does. The next array fits beside the
    // 128 items of "o" only if the items of "n" are no longer counted.
    EXPECT_TRUE(defaults.Set("n", HostValue()));
    EXPECT_TRUE(defaults.Set("m", Nones(low - 256)));
}

TEST(HostUserDefaults, AFileOfManyKeysLoadsWithoutSearchingTheKeysPerKey)
{
    // 60,000 keys in 660 KB: a linear search per key makes 1.8e9 key
    // comparisons. The processor-time cap only stops a load that would
    // hold start-up for minutes; a sound one ends in a fraction of it.
    constexpr uint32_t kKeys = 60000;
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < kKeys; ++i)
        keys.push_back(SixLetterKey(i));
    const std::vector<uint8_t> image = DictionaryOfKeys(keys);
    const ForkedRun run = RunForked(
        [&] {
            // Exit code 2 means the decode failed, and 3 that it succeeded with the wrong number
            // or order of keys.
            HostValue decoded;
            if (HostUserDefaults::DecodeFile(image.data(), image.size(), decoded) != HostUserDefaultsError::None)
                return 2;
            const HostValue::Entries& entries = decoded.GetEntries();
            return entries.size() == kKeys && entries.front().key == keys.front() && entries.back().key == keys.back()
                       ? 0
                       : 3;
        },
        10);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.termSignal, SIGXCPU) << "the load did not end within the cap";

    // A key repeated anywhere is still refused.
    for (const size_t repeatAt : {size_t(1), size_t(2), size_t(3)})
    {
        std::vector<std::string> some = {"ab", "c", "d", "e"};
        // Puts a copy right behind the key it repeats: 1 gives ab ab c d e, and 3 gives ab c d d
        // e.
        some.insert(some.begin() + long(repeatAt), some[repeatAt - 1]);
        const std::vector<uint8_t> twice = DictionaryOfKeys(some);
        HostValue decoded;
        EXPECT_EQ(HostUserDefaults::DecodeFile(twice.data(), twice.size(), decoded), HostUserDefaultsError::Malformed)
            << repeatAt;
    }
}

TEST(HostUserDefaults, Crc32MatchesTheStandardCheckValue)
{
    const char* check = "123456789";
    // The 9 leaves out the terminating NUL, which would change the result.
    EXPECT_EQ(HostUserDefaults::Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    // An empty vector may hand out a null pointer, so a zero length must be accepted without
    // reading. WrapPayload relies on this for the empty payload.
    EXPECT_EQ(HostUserDefaults::Crc32(nullptr, 0), 0u);
}

TEST(HostUserDefaults, FileImageRoundTripsEveryKindInOrder)
{
    const HostValue original = EveryKind();
    const std::vector<uint8_t> image = HostUserDefaults::EncodeFile(original);

    // The header as documented: magic, version 1, payload length, its CRC.
    ASSERT_GE(image.size(), HostUserDefaults::kHeaderSize);
    EXPECT_EQ(std::memcmp(image.data(), "VRNADFLT", 8), 0);
    // Reads a number back low byte first, the reverse of PutU32. Each byte is widened before its
    // shift, so a high top byte cannot spill into a sign bit.
    auto u32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    EXPECT_EQ(u32(8), 1u);
    EXPECT_EQ(u32(12), image.size() - HostUserDefaults::kHeaderSize);
    EXPECT_EQ(u32(16), HostUserDefaults::Crc32(image.data() + 20, image.size() - 20));

    HostValue decoded;
    ASSERT_EQ(HostUserDefaults::DecodeFile(image.data(), image.size(), decoded), HostUserDefaultsError::None);
    EXPECT_EQ(decoded, original);
    // The key order is compared on its own, so it is checked whether or not equality of
    // dictionaries takes order into account.
    std::vector<std::string> keys;
    for (const HostValue::Entry& entry : decoded.GetEntries())
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "data", "list", ""}));
    // The type codes survive, so 'f'/'d' stay reals and 'c' stays an integer.
    EXPECT_EQ(decoded.Find("alpha")->Find("f")->GetNumberTypeCode(), 'f');
    // A Bool is stored as a number with code 'c', so after loading it cannot be told from a small
    // integer by its code.
    EXPECT_EQ(decoded.Find("alpha")->Find("bool")->GetNumberTypeCode(), 'c');
    EXPECT_EQ(decoded.Find("alpha")->Find("min")->GetInteger(), std::numeric_limits<int64_t>::min());
}

TEST(HostUserDefaults, CorruptImagesAreRefusedAndLeaveNothing)
{
    for (const CorruptCase& c : CorruptCases())
    {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        // Starts with a value that is neither empty nor a dictionary. A decoder that returned
        // early without touching its output would leave the text behind and fail here.
        HostValue decoded = HostValue::String("stale");
        EXPECT_EQ(HostUserDefaults::DecodeFile(c.bytes.data(), c.bytes.size(), decoded), c.expected);
        EXPECT_TRUE(decoded.IsDictionary());
        EXPECT_TRUE(decoded.GetEntries().empty());
    }
}

TEST(HostUserDefaults, EveryCutAndEveryFlippedByteIsDetected)
{
    const std::vector<uint8_t> good = HostUserDefaults::EncodeFile(EveryKind());
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        HostValue decoded;
        // The whole buffer is still there, and only the length passed in is shorter. The decoder
        // must go by that length alone.
        EXPECT_EQ(HostUserDefaults::DecodeFile(good.data(), cut, decoded), HostUserDefaultsError::Truncated)
            << "cut at " << cut;
    }
    for (size_t at = 0; at < good.size(); ++at)
    {
        std::vector<uint8_t> bad = good;
        // Flips one bit. Which error results depends on where it lands: in the magic, version,
        // length, checksum or payload. The test therefore asks only that there is one.
        bad[at] ^= 0x10;
        HostValue decoded;
        EXPECT_NE(HostUserDefaults::DecodeFile(bad.data(), bad.size(), decoded), HostUserDefaultsError::None)
            << "flip at " << at;
    }
}

TEST(HostUserDefaults, NestingUpToTheLimitIsKeptAndPastItRefused)
{
    HostUserDefaults defaults;
    // The top dictionary is one level, so a stored value may add 63.
    const HostValue deepest = Nested(HostUserDefaults::kMaxDepth - 1);
    // The 63 arrays and the top dictionary make exactly 64 levels. The next call adds one more and
    // must leave no entry behind.
    EXPECT_TRUE(defaults.Set("ok", deepest));
    EXPECT_FALSE(defaults.Set("too deep", Nested(HostUserDefaults::kMaxDepth)));
    EXPECT_FALSE(defaults.Has("too deep"));

    const std::vector<uint8_t> image = HostUserDefaults::EncodeFile(defaults.Snapshot());
    HostValue decoded;
    ASSERT_EQ(HostUserDefaults::DecodeFile(image.data(), image.size(), decoded), HostUserDefaultsError::None);
    EXPECT_EQ(*decoded.Find("ok"), deepest);
}

TEST(HostUserDefaults, SetGetRemoveAndNoneRemoves)
{
    HostUserDefaults defaults;
    EXPECT_TRUE(defaults.Get("k").IsNone());
    defaults.Set("k", HostValue::Integer(5, 'i'));
    defaults.Set("j", HostValue::String("x"));
    defaults.Set("k", HostValue::String("replaced"));
    EXPECT_EQ(defaults.Get("k"), HostValue::String("replaced"));
    // Replacing a value keeps the entry's place, so "k" still comes before "j", although it was
    // set again later.
    EXPECT_EQ(defaults.Snapshot().GetEntries().front().key, "k");
    defaults.Set("k", HostValue());
    EXPECT_FALSE(defaults.Has("k"));
    EXPECT_TRUE(defaults.Remove("j"));
    // Remove reports whether there was something to remove, so the second call returns false.
    EXPECT_FALSE(defaults.Remove("j"));
}

TEST(HostUserDefaults, SynchronizeWritesAFileThatLoadsBack)
{
    ScratchFolder folder;
    const std::string path = folder.Join("prefs.vdefaults");
    {
        // The inner block ends this store before the file is examined, so the checks after it see
        // what reached the disk.
        HostUserDefaults defaults;
        // A first run: no file yet is not an error.
        const HostUserDefaultsResult loaded = defaults.Load(path);
        EXPECT_TRUE(loaded.Ok());
        EXPECT_EQ(defaults.GetFilePath(), path);
        const HostValue everyKind = EveryKind();
        for (const HostValue::Entry& entry : everyKind.GetEntries())
            defaults.Set(entry.key, entry.value);
        EXPECT_FALSE(std::filesystem::exists(path)) << "only Synchronize writes";
        ASSERT_TRUE(defaults.Synchronize().Ok());
    }
    // Equal bytes are expected because the entries were set in the sample's order and encoding the
    // same contents gives the same image.
    EXPECT_EQ(ReadBytes(path), HostUserDefaults::EncodeFile(EveryKind()));
    // The temporary file was renamed, not left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
              1);

    HostUserDefaults again;
    ASSERT_TRUE(again.Load(path).Ok());
    EXPECT_EQ(again.Snapshot(), EveryKind());
}

TEST(HostUserDefaults, SynchronizeReplacesTheFileInsteadOfWritingIntoIt)
{
    ScratchFolder folder;
    const std::string path = folder.Join("prefs.vdefaults");
    HostUserDefaults defaults;
    ASSERT_TRUE(defaults.Load(path).Ok());
    defaults.Set("k", HostValue::Integer(1));
    ASSERT_TRUE(defaults.Synchronize().Ok());
    const std::vector<uint8_t> first = ReadBytes(path);
    // A second name for the first file: written in place, it would change.
    std::filesystem::create_hard_link(path, folder.Join("first"));

    defaults.Set("k", HostValue::String("a longer value than before"));
    ASSERT_TRUE(defaults.Synchronize().Ok());
    // The old file lives on under its second name with its bytes intact, while the path now leads
    // to a new file. That new file has one name, hence the link count of 1.
    EXPECT_EQ(ReadBytes(folder.Join("first")), first);
    EXPECT_NE(ReadBytes(path), first);
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
}

TEST(HostUserDefaults, InMemoryDefaultsSynchronizeToNothing)
{
    HostUserDefaults defaults;
    defaults.Set("k", HostValue::Integer(1));
    // Without a Load there is no path to write to. That counts as success, and the empty path in
    // the result tells it apart from a real save.
    const HostUserDefaultsResult result = defaults.Synchronize();
    EXPECT_TRUE(result.Ok());
    EXPECT_TRUE(result.path.empty());
}

TEST(HostUserDefaults, ACorruptFileStartsEmptyAndIsKeptUntilTheNextSynchronize)
{
    ScratchFolder folder;
    const std::string path = folder.Join("prefs.vdefaults");
    for (const CorruptCase& c : CorruptCases())
    {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        HostUserDefaults defaults;
        // Set before the load, to show that a failed load also throws away what was in memory.
        defaults.Set("before", HostValue::Integer(1));
        const HostUserDefaultsResult result = defaults.Load(path);
        EXPECT_EQ(result.error, c.expected);
        EXPECT_EQ(result.path, path);
        EXPECT_TRUE(defaults.Snapshot().GetEntries().empty()) << "nothing of the old or the bad contents stays";

        defaults.Set("after", HostValue::String("new"));
        EXPECT_EQ(ReadBytes(path), c.bytes) << "setting a value must not replace the bad file";

        // The failed load still attached the store to its path, so this save replaces the bad
        // file.
        ASSERT_TRUE(defaults.Synchronize().Ok());
        HostUserDefaults reloaded;
        ASSERT_TRUE(reloaded.Load(path).Ok());
        EXPECT_EQ(reloaded.Snapshot(), HostValue::Dictionary({{"after", HostValue::String("new")}}));
    }
}

TEST(HostUserDefaults, FileSystemFailuresReportTheSystemError)
{
    ScratchFolder folder;
    HostUserDefaults defaults;
    // A folder where the file should be.
    std::filesystem::create_directory(folder.Join("dir"));
    const HostUserDefaultsResult asFolder = defaults.Load(folder.Join("dir"));
    EXPECT_EQ(asFolder.error, HostUserDefaultsError::Io);
    // Opening a folder for reading can succeed on POSIX systems, with the error coming from the
    // read, so both steps need checking.
    EXPECT_EQ(asFolder.systemError, EISDIR);

    // Saving over the folder: the rename fails, and the temporary file it
    // wrote is removed again.
    defaults.Set("k", HostValue::Integer(1));
    // The failed load left the path in place, so this save aims at the same folder.
    const HostUserDefaultsResult overFolder = defaults.Synchronize();
    EXPECT_EQ(overFolder.error, HostUserDefaultsError::Io);
    EXPECT_EQ(overFolder.systemError, EISDIR);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
              1);

    // A file in a folder that does not exist: loads as a first run, but
    // cannot be written, and leaves no temporary file anywhere.
    const std::string missing = folder.Join("gone/prefs.vdefaults");
    ASSERT_TRUE(defaults.Load(missing).Ok());
    defaults.Set("k", HostValue::Integer(1));
    const HostUserDefaultsResult written = defaults.Synchronize();
    // The same missing folder that passes as a first run when loading is an error when saving,
    // since there the values would be lost without notice.
    EXPECT_EQ(written.error, HostUserDefaultsError::Io);
    EXPECT_EQ(written.systemError, ENOENT);
    EXPECT_EQ(written.path, missing);
    EXPECT_TRUE(defaults.Has("k")) << "a failed write keeps the values in memory";
}

TEST(HostUserDefaults, ResetEmptiesAndDetaches)
{
    ScratchFolder folder;
    const std::string path = folder.Join("prefs.vdefaults");
    HostUserDefaults defaults;
    ASSERT_TRUE(defaults.Load(path).Ok());
    defaults.Set("k", HostValue::Integer(1));
    defaults.Reset();
    EXPECT_FALSE(defaults.Has("k"));
    EXPECT_TRUE(defaults.GetFilePath().empty());
    EXPECT_TRUE(defaults.Synchronize().Ok());
    // Nothing was saved before the reset, so a file here could only come from a Synchronize that
    // still knew the old path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HostUserDefaultsStress, WritersReadersAndSynchronizeFromManyThreads)
{
    ScratchFolder folder;
    const std::string path = folder.Join("prefs.vdefaults");
    HostUserDefaults defaults;
    ASSERT_TRUE(defaults.Load(path).Ok());
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread's number is captured by value because the loop goes on changing it. The store
        // is shared by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeysPerThread; ++i)
            {
                // The thread number in front keeps the key sets apart, so a thread must read back
                // exactly what it just set, whatever the others do.
                const std::string key = std::to_string(t) + "." + std::to_string(i);
                defaults.Set(key, HostValue::Integer(i, 'i'));
                EXPECT_EQ(defaults.Get(key).GetInteger(), i);
                // Saves at 0, 50, 100 and 150, so up to 16 saves run among the writes and may
                // overlap each other.
                if (i % 50 == 0)
                {
                    EXPECT_TRUE(defaults.Synchronize().Ok());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The last save inside a thread comes at 150, before its keys 151 to 199 are set. This one,
    // after the joins, writes all 800 keys.
    ASSERT_TRUE(defaults.Synchronize().Ok());

    HostUserDefaults reloaded;
    ASSERT_TRUE(reloaded.Load(path).Ok());
    EXPECT_EQ(reloaded.Snapshot().GetEntries().size(), size_t(kThreads * kKeysPerThread));
    EXPECT_EQ(reloaded.Get("3.199").GetInteger(), 199);
}
