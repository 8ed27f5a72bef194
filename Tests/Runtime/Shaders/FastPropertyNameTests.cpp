/*
 * Checks how property names become integer ids and how those ids behave in lookups, in serialized
 * data and across threads. Ordinary names count up from zero, while built-in names have fixed ids
 * whose top two bits give their class. The name table and its counter belong to the process, so
 * tests compare the counter before and after a step instead of expecting a fixed value. The one
 * test that needs an untouched table runs in a child process. The serialization tests compare real
 * transfers with bytes built by hand, and the last test interns the same names from several
 * threads at once.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <unordered_map>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShadersMessages.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// The reference value for the hash tests, computed by zlib itself and cut to its low 28 bits.
uint32_t ZlibHash(const std::string& name)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))) & 0x0FFFFFFFu;
}

// Sets the index directly, without going through the name table, so a test can ask about ids that
// were not handed out.
FastPropertyName IdOf(int32_t index)
{
    FastPropertyName name;
    name.index = index;
    return name;
}
}  // namespace

// Run only as the child of FastPropertyName.FreshProcessCountsFromZero: in a
// process that has interned nothing yet.
TEST(FastPropertyNameChild, DISABLED_FirstOrdinaryNamesAreZeroOneTwo)
{
    ASSERT_EQ(GetFastPropertyNameCounter(), 0);
    EXPECT_EQ(FastPropertyName("_Color").index, 0);
    // The built-in id is fixed and takes nothing from the counter, which is why "_MainTex" still
    // gets 1 on the next line.
    EXPECT_EQ(FastPropertyName("_Time").index, int32_t(0x40000000 + 63)) << "a built-in between them";
    EXPECT_EQ(FastPropertyName("_MainTex").index, 1);
    EXPECT_EQ(FastPropertyName("_Color").index, 0);
    EXPECT_EQ(FastPropertyName("_BumpMap").index, 2);
    EXPECT_EQ(GetFastPropertyNameCounter(), 3);
}

TEST(FastPropertyName, FreshProcessCountsFromZero)
{
    ScratchFolder scratch;
    // The test binary starts itself again through the Linux link to the running executable. The
    // filter picks the one child test, and the second flag is needed because its name starts with
    // DISABLED_.
    const ChildRun run = RunChild("/proc/self/exe",
                                  {"--gtest_filter=FastPropertyNameChild.DISABLED_FirstOrdinaryNamesAreZeroOneTwo",
                                   "--gtest_also_run_disabled_tests"},
                                  scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The exit code is also 0 when a filter matches no test, so the output must show that one test
    // really ran.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST(FastPropertyName, SameNameSameIdAndBuiltinsLeaveTheCounterAlone)
{
    const int32_t first = FastPropertyName("_SameNameTwice").index;
    EXPECT_EQ(FastPropertyName("_SameNameTwice").index, first);
    EXPECT_GE(first, 0);

    struct Case
    {
        const char* name;
        uint32_t id;
    };
    // Each id is a class base plus an index: 0x40000000 for vectors, 0x80000000 for matrices,
    // 0xC0000000 for textures. "_glesFogParams" is therefore vector 117.
    const Case builtins[] = {
        {"vorna_LightColor0", 0x40000000u},
        {"_glesFogParams", 0x40000000u + 117},
        {"glstate_light2_position", 0x40000000u + 10},  // an alias answers its vector
        {"vorna_MatrixV", 0x80000000u},
        {"vorna_World2Shadow3", 0x80000000u + 8},
        {"white", 0xC0000000u},
        {"vorna_RandomRotation16", 0xC0000000u + 13},
    };
    // Read after "_SameNameTwice" was interned, so any change from here on would come from the
    // built-in names.
    const int32_t counter = GetFastPropertyNameCounter();
    for (const Case& c : builtins)
    {
        const FastPropertyName name(c.name);
        EXPECT_EQ(uint32_t(name.index), c.id) << c.name;
        EXPECT_TRUE(name.IsBuiltin()) << c.name;
        EXPECT_EQ(FastPropertyName(c.name).index, name.index) << "again from the map: " << c.name;
    }
    EXPECT_EQ(GetFastPropertyNameCounter(), counter);
    EXPECT_EQ(PropertyToID("_SameNameTwice"), first);
    // A null name gives the same index as a name that was never initialised.
    EXPECT_EQ(FastPropertyName(nullptr).index, -1);
}

TEST(FastPropertyName, ClassBitsOfIds)
{
    struct Case
    {
        uint32_t id;
        bool builtin, vector, matrix, texture;
    };
    // The top two bits decide the class: 01 is a vector, 10 a matrix and 11 a texture. The value
    // -1 has both bits set as well, so it has to be told apart from the textures explicitly.
    const Case cases[] = {
        {0xFFFFFFFFu, false, false, false, false},  // -1 is not a texture
        {0u, false, false, false, false},
        {0x40000005u, true, true, false, false},
        {0x80000005u, true, false, true, false},
        {0xC0000005u, true, false, false, true},
    };
    for (const Case& c : cases)
    {
        const FastPropertyName name = IdOf(int32_t(c.id));
        EXPECT_EQ(name.IsBuiltin(), c.builtin) << std::hex << c.id;
        EXPECT_EQ(name.IsBuiltinVector(), c.vector) << std::hex << c.id;
        EXPECT_EQ(name.IsBuiltinMatrix(), c.matrix) << std::hex << c.id;
        EXPECT_EQ(name.IsBuiltinTexture(), c.texture) << std::hex << c.id;
        if (c.builtin)
        {
            // With the class bits removed, each of the three built-in cases leaves index 5.
            EXPECT_EQ(name.BuiltinIndex(), 5);
        }
    }
}

TEST(FastPropertyName, NamesOfIds)
{
    const FastPropertyName ordinary("_NameOfAnId");
    EXPECT_STREQ(ordinary.GetName(), "_NameOfAnId");
    EXPECT_STREQ(FastPropertyName().GetName(), kPropertyNameNotInitialized);
    EXPECT_STREQ(kPropertyNameNotInitialized, "<noninit>");
    // The counter is the next id to be handed out, so at this moment no name belongs to it.
    EXPECT_STREQ(IdOf(GetFastPropertyNameCounter()).GetName(), "<noninit>");
    EXPECT_STREQ(IdOf(GetFastPropertyNameCounter() + 1000).GetName(), "<noninit>");
    // The last valid vector index is kBuiltinVectorCount - 1, so this is the first id in the
    // vector class without a name.
    EXPECT_STREQ(IdOf(0x40000000 + kBuiltinVectorCount).GetName(), "<noninit>") << "past the vector list";

    // Built-in ids answer the device's names without being interned.
    const int32_t counter = GetFastPropertyNameCounter();
    EXPECT_STREQ(IdOf(int32_t(0x40000000u + 114)).GetName(), "_glesFrontMaterial.shininess");
    EXPECT_STREQ(IdOf(int32_t(0x80000000u + 13)).GetName(), "_GUIClipTextureMatrix");
    EXPECT_STREQ(IdOf(int32_t(0xC0000000u + 12)).GetName(), "_DitherMaskLOD");
    // The hash lookup knows interned names, so -1 shows that asking for the name of a built-in id
    // left the table as it was.
    EXPECT_EQ(FindPropertyByNameHash(GetPropertyNameHash("_glesFrontMaterial.shininess")), -1)
        << "GetName must not intern";
    EXPECT_EQ(GetFastPropertyNameCounter(), counter);
}

TEST(FastPropertyName, HashIsZlibCrc32In28Bits)
{
    // The samples include bytes from 0x80 up, where a hash that sign-extends a char would differ
    // from zlib, and a name of 300 characters.
    const std::string names[] = {
        "",           "_MainTex",     "_Color",          "a",
        "_BumpMap_ST", "vorna_LightmapInd_TexelSize", "\xC3\xA9t\xC3\xA9", std::string(300, 'x'),
        "\x7F\x80\xFF",
    };
    for (const std::string& name : names)
        EXPECT_EQ(GetPropertyNameHash(name.c_str()), ZlibHash(name)) << name;
}

TEST(FastPropertyName, HashLookupLetsTheLastNameInOrderWin)
{
    // Two names whose 28-bit hashes collide, found with zlib as the judge.
    // The names' varying bits are spread by a fixed mixer: names that differ
    // only in a few trailing digits never collide, CRC being linear.
    std::unordered_map<uint32_t, std::string> seen;
    std::string a, b;
    // The fixed start value makes each run try the same names in the same order, so the same pair
    // is found every time.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // There are 2^28, about 268 million, hash values, so by the birthday estimate a collision is
    // expected after some 20,000 names. The limit of a million only keeps a broken hash from
    // looping on.
    for (int i = 0; a.empty() && i < 1000000; ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        char text[32];
        std::snprintf(text, sizeof(text), "_Hash%016llx", static_cast<unsigned long long>(state));
        const std::string name = text;
        auto [it, inserted] = seen.emplace(ZlibHash(name), name);
        // A failed emplace leaves the older entry in place, so the iterator still gives the first
        // name with this hash, and the new name completes the pair.
        if (!inserted)
        {
            a = it->second;
            b = name;
        }
    }
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(GetPropertyNameHash(a.c_str()), GetPropertyNameHash(b.c_str()));
    // Which name was generated first does not matter. The lookup rule under test depends on the
    // byte order of the names.
    const std::string& earlier = a < b ? a : b;
    const std::string& later = a < b ? b : a;

    // Interned against name order, so that id order cannot give the answer.
    const int32_t laterId = PropertyToID(later.c_str());
    const int32_t earlierId = PropertyToID(earlier.c_str());
    // The later name now holds the smaller id. A lookup that let the highest id win would answer
    // earlierId and fail the next check.
    ASSERT_LT(laterId, earlierId);
    EXPECT_EQ(FindPropertyByNameHash(GetPropertyNameHash(a.c_str())), laterId);

    const int32_t single = PropertyToID("_HashSingle");
    EXPECT_EQ(FindPropertyByNameHash(GetPropertyNameHash("_HashSingle")), single);

    // A hash no interned name has: every interned name's hash is known.
    uint32_t unused = 0x0ABCDEF0u;
    for (;; ++unused)
    {
        bool taken = false;
        for (const char* name : {a.c_str(), b.c_str(), "_HashSingle"})
            taken |= GetPropertyNameHash(name) == unused;
        if (!taken && FindPropertyByNameHash(unused) == -1)
            break;
    }
    EXPECT_EQ(FindPropertyByNameHash(unused), -1);
}

TEST(FastPropertyName, CleanupForgetsNamesButNotTheCounter)
{
    // Keeps an id from before the cleanup, to show below that it loses its name and is not handed
    // out again.
    const int32_t before = PropertyToID("_BeforeCleanup");
    CleanupFastPropertyNames();
    EXPECT_FALSE(BuiltinParamNameTables::IsCreated());
    EXPECT_STREQ(IdOf(before).GetName(), "<noninit>");
    // The name is unknown again and is interned anew. The counter was not reset, so the new id is
    // larger than the old one.
    const int32_t after = PropertyToID("_BeforeCleanup");
    EXPECT_GT(after, before) << "an old id must never name another property";
    EXPECT_TRUE(BuiltinParamNameTables::IsCreated());
    // Built-in ids come from fixed lists and not from the counter, so the cleanup does not change
    // them.
    EXPECT_EQ(PropertyToID("white"), int32_t(0xC0000000u));
}

// --- Serialized form -------------------------------------------------------------------

namespace
{
struct PropertyHolder
{
    FastPropertyName property;
    // Follows the name in the data, so a wrong length or missing padding shows up as a wrong value
    // here.
    int32_t after = 0;

    static const char* GetTypeString() { return "PropertyHolder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(property, "m_Property");
        transfer.Transfer(after, "m_After");
    }
};

std::vector<uint8_t> Write(PropertyHolder& holder)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0, BinaryWriteTransfer::kNoBuildTarget, nullptr);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(holder, "Base");
    // Writing is completed before the bytes are copied out of the buffer.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns the position at which reading stopped. Callers compare it with the size of the data to
// see that nothing was left over or read twice.
size_t Read(const std::vector<uint8_t>& bytes, PropertyHolder& holder)
{
    dynamic_array<uint8_t> source;
    for (uint8_t b : bytes)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(0, nullptr);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    transfer.Transfer(holder, "Base");
    return transfer.GetCachedReader().End();
}

void DumpNamesAndTypes(const TypeTree& node, int depth, std::string& out)
{
    // Two spaces per level, then the name and the type, so a whole tree can be compared as one
    // text.
    out += std::string(size_t(depth) * 2, ' ') + node.m_Name.c_str() + " " + node.m_Type.c_str() + "\n";
    for (const TypeTree& child : node.m_Children)
        DumpNamesAndTypes(child, depth + 1, out);
}
std::string DumpNamesAndTypes(const TypeTree& tree)
{
    std::string out;
    DumpNamesAndTypes(tree, 0, out);
    return out;
}

// Builds the stored form by hand: length, characters, zeros up to a multiple of 4, then the
// integer. "_StoredName" has 11 characters, so 4 + 11 = 15 is padded to 16 and the integer ends
// the data at 20 bytes.
std::vector<uint8_t> StoredName(const std::string& name, int32_t after)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    put32(uint32_t(after));
    return out;
}
}  // namespace

TEST(FastPropertyNameTransfer, TypeTreeIsANodeHoldingTheStringName)
{
    PropertyHolder holder;
    TypeTree tree;
    GenerateTypeTree(holder, "PropertyHolder", tree, 0);
    const char* expected =
        "Base PropertyHolder\n"
        "  m_Property FastPropertyName\n"
        "    name string\n"
        "      Array Array\n"
        "        size int\n"
        "        data char\n"
        "  m_After int\n";
    EXPECT_EQ(DumpNamesAndTypes(tree), expected);
}

TEST(FastPropertyNameTransfer, TheNameIsStoredAndReadingInternsIt)
{
    PropertyHolder holder;
    holder.property.Init("_StoredName");
    holder.after = 77;
    const std::vector<uint8_t> bytes = Write(holder);
    EXPECT_EQ(bytes, StoredName("_StoredName", 77)) << "the name, never the id";

    // A name this process has not seen yet is interned by the read.
    const std::vector<uint8_t> fresh = StoredName("_ReadFromAFile", 5);
    const int32_t counter = GetFastPropertyNameCounter();
    PropertyHolder read;
    EXPECT_EQ(Read(fresh, read), fresh.size());
    EXPECT_EQ(read.after, 5);
    EXPECT_EQ(GetFastPropertyNameCounter(), counter + 1);
    // Comes after the counter check, since this call would intern the name itself if the read had
    // not done so.
    EXPECT_EQ(read.property.index, PropertyToID("_ReadFromAFile"));
    EXPECT_STREQ(read.property.GetName(), "_ReadFromAFile");

    // A built-in name reads as its built-in id.
    const std::vector<uint8_t> builtin = StoredName("_Time", 0);
    // Reads into the holder that still carries the id of "_ReadFromAFile", so the built-in id must
    // replace an ordinary one.
    EXPECT_EQ(Read(builtin, read), builtin.size());
    EXPECT_EQ(uint32_t(read.property.index), 0x40000000u + 63);
}

TEST(FastPropertyNameTransfer, AnUninitialisedNameRoundTripsAsUninitialised)
{
    PropertyHolder holder;
    const std::vector<uint8_t> bytes = Write(holder);
    EXPECT_EQ(bytes, StoredName("", 0));
    PropertyHolder read;
    // The target starts with a real id, so a read that left the field untouched would fail the
    // check for -1.
    read.property.Init("_Overwritten");
    EXPECT_EQ(Read(bytes, read), bytes.size());
    EXPECT_EQ(read.property.index, -1);
}

// Materials load on the loading thread while the main thread interns: the
// name table must hand out one id per name whatever the interleaving.
TEST(FastPropertyNameStress, ThreadsInterningTheSameNamesAgree)
{
    constexpr int kNames = 400;
    constexpr int kThreads = 4;
    // All rows have their full size before the threads start. Each thread writes to its own row,
    // so the results need no lock.
    std::vector<std::vector<int32_t>> ids(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ids] {
            for (int i = 0; i < kNames; ++i)
            {
                // Even threads count up and odd ones count down: at i = 0, threads 0 and 2 ask for
                // name 0 while 1 and 3 ask for name 399. This mixes races for the same new name
                // with lookups of names another thread has interned.
                const int n = (t % 2 == 0) ? i : kNames - 1 - i;
                const std::string name = "_Stress" + std::to_string(n);
                ids[size_t(t)][size_t(n)] = PropertyToID(name.c_str());
                // The result is dropped on purpose. The call is here to run hash lookups while
                // other threads are still adding names.
                FindPropertyByNameHash(GetPropertyNameHash(name.c_str()));
                EXPECT_STREQ(IdOf(ids[size_t(t)][size_t(n)]).GetName(), name.c_str());
            }
        });
    // The rows may be compared only after every thread has finished writing.
    for (std::thread& thread : threads)
        thread.join();
    // Agreement with thread 0 is enough, since equal rows mean that all threads got the same id
    // for each name.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(ids[size_t(t)], ids[0]);
}
