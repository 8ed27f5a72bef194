/*
 * Checks the persistent manager from its id tables up to the loading of whole files. The first
 * tests use a Remapper and the name helpers alone. The fixture tests then write small files to a
 * scratch folder, turn a path and local id into an instance id, and dereference it, which opens
 * the file and reads the object. Load hook calls, log text and the manager's own queries show what
 * happened on the way. Ids are numbered in the order they are first asked for, so tests that
 * expect exact ids rely on a fresh table and on the order of their own calls.
 */
#include <climits>
#include <cstring>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Persistence/PathNamePersistentManager.h"
#include "Runtime/Serialize/Persistence/PersistentManagerMessages.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// --- Remapper on its own ---

TEST(Remapper, HandsOutEvenIdsAndMapsBothWays)
{
    Remapper remapper;
    // A negative file index names no file, so the answer is 0 and no id is used up: the next pair
    // still gets 2. Asking again for a known pair, as the last call does, returns its first id.
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({-1, 5}), 0);
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({0, 1}), 2);
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({0, 9}), 4);
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({3, 1}), 6);
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({0, 1}), 2);

    SerializedObjectIdentifier back;
    ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(6, back));
    EXPECT_EQ(back, (SerializedObjectIdentifier{3, 1}));
    // Looking up an id does not create it, and a failed lookup overwrites the output, so the
    // earlier {3, 1} does not linger.
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(8, back));
    EXPECT_EQ(back, (SerializedObjectIdentifier{-1, 0}));

    remapper.Remove(4);
    EXPECT_FALSE(remapper.IsMapped(4));
    // A forgotten pair gets a fresh id; old ids are never handed out again.
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({0, 9}), 8);
}

TEST(Remapper, PreallocatedRangeNeedsNoEntries)
{
    Remapper remapper;
    remapper.SerializedObjectIdentifierToInstanceID({0, 1});
    // File 4 owns the ids 102 to 112, worked out as first + 2 x local id. Local id 5 gives 102 +
    // 10 = 112, and going back, 106 gives (106 - 102) / 2 = 2. The mapped count stays at 1 because
    // only the pair {0, 1} has an entry.
    remapper.SetPreallocatedRange(102, 112, 4);
    EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({4, 5}), 112);
    EXPECT_EQ(remapper.GetMappedCount(), 1u);
    SerializedObjectIdentifier back;
    ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(106, back));
    EXPECT_EQ(back, (SerializedObjectIdentifier{4, 2}));
    remapper.Remove(106);  // range ids are not entries
    EXPECT_TRUE(remapper.IsMapped(106));
    // With the range gone its ids mean nothing, since no entries were ever stored for them.
    remapper.ClearPreallocatedRange();
    EXPECT_FALSE(remapper.IsMapped(106));
}

TEST(Remapper, ARangeMapsOnlyTheLocalIdsInsideIt)
{
    // first + 2 x L must stay inside [first, last]; anything else would
    // overflow or land on an id handed out before or after the range.
    struct Row
    {
        int32_t localId;
        int32_t expected;
    };
    // Local id 5 lands on 112, the last id of the range, while 6 would give 114 and is refused.
    // Local id 0 would give 102 itself but names no object. Doubling 1 << 30 gives 2 to the power
    // 31, one more than an int32_t can hold, so the bounds have to be tested without overflowing.
    const Row rows[] = {
        {1, 104}, {5, 112}, {6, 0}, {0, 0}, {-1, 0}, {-3, 0}, {1 << 30, 0}, {INT32_MAX, 0}, {INT32_MIN, 0},
    };
    Remapper remapper;
    remapper.SetPreallocatedRange(102, 112, 4);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.localId);
        EXPECT_EQ(remapper.SerializedObjectIdentifierToInstanceID({4, row.localId}), row.expected);
        // All three queries must agree on each row: the one that may create ids, the one that only
        // finds them, and the plain range test.
        EXPECT_EQ(remapper.FindInstanceID({4, row.localId}), row.expected);
        EXPECT_EQ(remapper.IsLocalIdInPreallocatedRange(row.localId), row.expected != 0);
    }
    // A local id outside the range does not fall back to an ordinary entry, even through the call
    // that creates ids.
    EXPECT_EQ(remapper.GetMappedCount(), 0u);

    // Back: only first + 2 x L with L >= 1 names an object of the range.
    SerializedObjectIdentifier back;
    // 102 would be local id 0, and 105 is odd, so it lies between the objects 104 and 106.
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(102, back));
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(105, back));
    ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(104, back));
    EXPECT_EQ(back, (SerializedObjectIdentifier{4, 1}));
}

// --- Names and paths ---

TEST(PersistentManagerNames, MemoryAndBuiltinNames)
{
    EXPECT_EQ(MakeMemoryFilePath("level.bundle", "CAB-1"), "archive:/level.bundle/CAB-1");
    // The prefix is compared without regard to case, but its colon is required.
    EXPECT_TRUE(IsMemoryFilePath("ARCHIVE:/b/x"));
    EXPECT_FALSE(IsMemoryFilePath("archive/b/x"));
    struct Case
    {
        const char* path;
        bool builtin;
    };
    // The match ignores case and starts at the beginning of the path, so a leading folder or a
    // memory prefix rules it out. An added ending such as ".resS" does too.
    const Case cases[] = {
        {"library/vorna default resources", true},
        {"library/VORNA DEFAULT RESOURCES", true},
        {"Library/Vorna_Web_Old", true},
        {"library/vorna editor resources", true},
        {"library/vorna default resources.resS", false},
        {"data/library/vorna default resources", false},
        {"archive:/b/library/vorna default resources", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBuiltinResourcesFile(c.path), c.builtin) << c.path;
}

class PersistentManagerIds : public PersistentManagerTest
{
};

TEST_F(PersistentManagerIds, PathsMatchIgnoringCaseAndKeepTheirFirstSpelling)
{
    PersistentManager& manager = Manager();
    // With true an unknown path is added and gets the next index; with false it is only looked up,
    // and -1 means it is not known.
    EXPECT_EQ(manager.InsertPathName("Data/Level1", true), 0);
    EXPECT_EQ(manager.InsertPathName("data/level1", true), 0);
    EXPECT_EQ(manager.InsertPathName("DATA/LEVEL1", false), 0);
    EXPECT_EQ(manager.InsertPathName("other", false), -1);
    EXPECT_EQ(manager.InsertPathName("other", true), 1);
    EXPECT_EQ(manager.GetPathName(0), "Data/Level1");
    // An index that was never given out yields an empty name.
    EXPECT_EQ(manager.GetPathName(7), "");
}

TEST_F(PersistentManagerIds, IdsRiseByTwoAndContinueAboveTheReservedRange)
{
    // One sequence serves all files, so the first id of b.assets follows the two of a.assets. A
    // path in other letter case is the same file and gets the same id, and local id 0 gives 0
    // without using up a number.
    EXPECT_EQ(IdOf("a.assets", 1), 2);
    EXPECT_EQ(IdOf("a.assets", 2), 4);
    EXPECT_EQ(IdOf("A.ASSETS", 1), 2);
    EXPECT_EQ(IdOf("b.assets", 1), 6);
    EXPECT_EQ(IdOf("b.assets", 0), 0);

    // The next stored id jumps from 8 to 10002, and objects made at run time start at -10002 or
    // below, which leaves the ids in between free on both sides.
    Manager().ReserveFirstInstanceIds();
    EXPECT_EQ(IdOf("b.assets", 2), 10002);
    Object* runtime = CreateObjectFromCode(ProbeAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_LE(runtime->GetInstanceId(), -10002);
    DestroySingleObject(runtime);
    // A second reservation moves nothing back.
    Manager().ReserveFirstInstanceIds();
    EXPECT_EQ(IdOf("b.assets", 3), 10004);
}

TEST(PersistentManagerLifetime, CarriesTheTypeRenamingTable)
{
    // Any manager and renamings left by earlier tests are removed first, so the entries found
    // below can only come from creating the manager.
    CleanupPersistentManager();
    ClearTypeRenamings();
    CreatePersistentManager();
    // One old name can have several new ones, and they come back in a fixed order with Texture2D
    // first.
    const std::vector<const char*> renamed = FindTypeRenamings("PPtr<FileTexture>");
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_STREQ(renamed[0], "PPtr<Texture2D>");
    EXPECT_STREQ(renamed[1], "PPtr<Texture>");
    CleanupPersistentManager();
    EXPECT_TRUE(GetAllTypeRenamings().empty());
}

TEST(PersistentManagerLifetime, UseWithoutAManagerFailsLoudly)
{
    // Each child starts afresh and runs the test up to its own statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Cleaning up counts as a shutdown even when no manager exists: the child process runs only
    // this test and has made none when it reaches the first death check.
    CleanupPersistentManager();
    EXPECT_DEATH(GetPersistentManager(), kPersistentManagerUsedAfterShutdown);
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);

    PersistentManager& made = CreatePersistentManager();
    EXPECT_EQ(&GetPersistentManager(), &made);
    EXPECT_EQ(&CreatePersistentManager(), &made) << "start-up keeps the one that exists";
    CleanupPersistentManager();
    EXPECT_DEATH(GetPersistentManager(), kPersistentManagerUsedAfterShutdown);
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr) << "nothing was made quietly";
}

TEST(PersistentManagerLifetimeDeathTest, UseBeforeStartupFailsLoudly)
{
    // This style starts the test program again for the death check. A plain fork would inherit the
    // state of this process, where earlier tests may have made and shut down a manager, and the
    // other message would appear.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process has never made one.
    EXPECT_DEATH(GetPersistentManager(), kPersistentManagerUsedBeforeStartup);
}

// --- Loading on demand ---

class PersistentManagerLoad : public PersistentManagerTest
{
};

TEST_F(PersistentManagerLoad, DereferencingAnIdOpensItsFileAndFollowsExternals)
{
    // The chain runs from object 1 to object 2 in the same file and from there to object 5 of
    // shared.assets.
    WriteFile("scene.assets", {{1, "first", ProbeAsset::kClassId, "", 2},
                               {2, "second", ProbeAsset::kClassId, "shared.assets", 5}});
    WriteFile("shared.assets", {{5, "shared"}});

    EXPECT_FALSE(Manager().IsStreamLoaded("scene.assets"));
    ProbeAsset* first = Resolve("scene.assets", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Text, "first");
    EXPECT_TRUE(first->IsPersistent());
    EXPECT_EQ(FindLoadedObject(first->GetInstanceId()), first);
    EXPECT_TRUE(Manager().IsStreamLoaded("SCENE.assets"));
    // Loading an object does not load what it refers to, so only one hook call has been made by
    // now.
    ASSERT_EQ(LoadHookCalls().size(), 1u);
    EXPECT_EQ(LoadHookCalls()[0].mode, kFinishLoadLoaded);

    auto* second = dynamic_cast<ProbeAsset*>(ResolveInstanceId(first->m_Other.GetInstanceId()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetInstanceId(), IdOf("scene.assets", 2));
    // Reading the second object gave its reference an id but did not open the other file. That
    // happens only when the id is dereferenced below.
    EXPECT_FALSE(Manager().IsStreamLoaded("shared.assets"));

    auto* shared = dynamic_cast<ProbeAsset*>(ResolveInstanceId(second->m_Other.GetInstanceId()));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_Text, "shared");
    EXPECT_EQ(shared->GetInstanceId(), IdOf("shared.assets", 5));
    EXPECT_TRUE(Manager().IsStreamLoaded("shared.assets"));
}

TEST_F(PersistentManagerLoad, MissingFilesAndObjectsYieldNull)
{
    WriteFile("scene.assets", {{1, "first"}});
    // Asking for an id succeeds even when the file or the object does not exist, so the failure
    // shows up only as a null on loading.
    EXPECT_EQ(Resolve("absent.assets", 1), nullptr);
    EXPECT_EQ(Resolve("scene.assets", 3), nullptr);
    EXPECT_FALSE(Manager().IsObjectAvailable(IdOf("scene.assets", 3)));
    EXPECT_TRUE(Manager().IsObjectAvailable(IdOf("scene.assets", 1)));
    // This number was never handed out, so no path belongs to it.
    EXPECT_FALSE(Manager().IsObjectAvailable(12345678));
    EXPECT_EQ(Manager().LoadObject(12345678), nullptr);
}

TEST_F(PersistentManagerLoad, ReferencesReadInTheActiveNameSpace)
{
    WriteFile("scene.assets", {{1, "a", ProbeAsset::kClassId, "shared.assets", 5}});
    SerializedFile* file = Manager().GetSerializedFileForPath("scene.assets");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetExternalRefCount(), 1u);
    const int scene = Manager().InsertPathName("scene.assets", false);

    // Local references mean something only relative to one file, so that file is made the active
    // name space for the rest of this scope.
    PersistentManager::ScopedActiveNameSpace active(Manager(), scene);
    struct Case
    {
        LocalSerializedObjectIdentifier reference;
        int32_t expected;
    };
    // File index 0 is the active file itself and index n is its external number n - 1. The file
    // has one external, so 1 leads to shared.assets and 2 leads nowhere. Local id 7 is not in the
    // scene file but still gets an id, because the conversion does not look for the object.
    const Case cases[] = {
        {{0, 7}, IdOf("scene.assets", 7)},
        {{1, 5}, IdOf("shared.assets", 5)},
        {{2, 5}, 0},  // beyond the externals
        {{1, 0}, 0},
        {{-1, 3}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Manager().LocalIdentifierToInstanceID(c.reference), c.expected)
            << c.reference.localSerializedFileIndex << ", " << c.reference.localIdentifierInFile;
}

TEST_F(PersistentManagerLoad, WritingAReferenceToANewFileAppendsAnExternal)
{
    WriteFile("scene.assets", {{1, "a", ProbeAsset::kClassId, "shared.assets", 5}});
    SerializedFile* file = Manager().GetSerializedFileForPath("scene.assets");
    ASSERT_NE(file, nullptr);
    const int scene = Manager().InsertPathName("scene.assets", false);
    // The file need not exist, since converting a reference needs only the path and local id
    // behind the instance id.
    const int32_t third = IdOf("Third.assets", 7);
    const int32_t own = IdOf("scene.assets", 3);

    PersistentManager::ScopedActiveNameSpace active(Manager(), scene);
    EXPECT_EQ(Manager().InstanceIDToLocalIdentifier(own), (LocalSerializedObjectIdentifier{0, 3}));
    EXPECT_EQ(Manager().InstanceIDToLocalIdentifier(IdOf("shared.assets", 5)), (LocalSerializedObjectIdentifier{1, 5}));
    // Run-time ids and 0 have no place in a file, so both become the default identifier.
    EXPECT_EQ(Manager().InstanceIDToLocalIdentifier(-12), (LocalSerializedObjectIdentifier{}));
    EXPECT_EQ(Manager().InstanceIDToLocalIdentifier(0), (LocalSerializedObjectIdentifier{}));

    // A binary write with file references converts through the manager.
    Object* writer = CreateObjectFromCode(ProbeAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    auto* asset = static_cast<ProbeAsset*>(writer);
    asset->m_Other.SetInstanceId(third);
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    // With this flag a reference is written as a file index and a local id instead of an instance
    // id.
    BinaryWriteTransfer transfer(kReadWriteFromSerializedFile);
    transfer.GetCachedWriter().InitWrite(cacher);
    asset->TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    DestroySingleObject(writer);

    // Writing the reference is what added the second external, and its name keeps the spelling
    // used in the first request.
    ASSERT_EQ(file->GetExternalRefCount(), 2u);
    EXPECT_EQ(file->GetExternalRef(1).pathName, "Third.assets");
    ASSERT_GE(bytes.size(), 8u);
    int32_t stored[2];
    // The asset writes its reference last, so the final eight bytes are file index 2 and local id
    // 7. The size check above keeps the start of the copy inside the array.
    std::memcpy(stored, bytes.data() + bytes.size() - 8, 8);
    EXPECT_EQ(stored[0], 2);
    EXPECT_EQ(stored[1], 7);
    // Asked again, the same external serves.
    EXPECT_EQ(Manager().InstanceIDToLocalIdentifier(third), (LocalSerializedObjectIdentifier{2, 7}));
    EXPECT_EQ(file->GetExternalRefCount(), 2u);
    // And reading it back resolves to the same object id.
    EXPECT_EQ(Manager().LocalIdentifierToInstanceID({2, 7}), third);
}

TEST_F(PersistentManagerLoad, MakeObjectUnpersistentModes)
{
    WriteFile("scene.assets", {{1, "one"}, {2, "two"}});

    // Mode 1: destroyed in its file, so a fresh id of the pair finds nothing.
    ProbeAsset* one = Resolve("scene.assets", 1);
    ASSERT_NE(one, nullptr);
    const int32_t oldId = one->GetInstanceId();
    DestroySingleObject(one);  // the registry asks for mode 1
    // Destroying the object also dropped its mapping, so the same path and local id now get a new
    // number.
    const int32_t newId = IdOf("scene.assets", 1);
    EXPECT_NE(newId, oldId);
    EXPECT_FALSE(Manager().IsObjectAvailable(newId));
    EXPECT_EQ(ResolveInstanceId(newId), nullptr);

    // Mode 0: only the mapping goes; the object loads again under a new id.
    ProbeAsset* two = Resolve("scene.assets", 2);
    ASSERT_NE(two, nullptr);
    const int32_t twoId = two->GetInstanceId();
    // The object itself stays alive and simply stops being persistent. Destroying it afterwards
    // therefore does not mark it as destroyed in its file, and the reload below succeeds.
    Manager().MakeObjectUnpersistent(twoId, 0);
    EXPECT_FALSE(two->IsPersistent());
    DestroySingleObject(two);
    const int32_t twoAgain = IdOf("scene.assets", 2);
    EXPECT_NE(twoAgain, twoId);
    ProbeAsset* reloaded = dynamic_cast<ProbeAsset*>(ResolveInstanceId(twoAgain));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->m_Text, "two");

    // A run-time object is left alone.
    Object* runtime = CreateObjectFromCode(ProbeAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    // Its id has no entry in the remapper, so even mode 1 must leave the count as it was.
    const size_t mapped = Manager().GetRemapper().GetMappedCount();
    Manager().MakeObjectUnpersistent(runtime->GetInstanceId(), 1);
    EXPECT_EQ(Manager().GetRemapper().GetMappedCount(), mapped);
    DestroySingleObject(runtime);
}

TEST_F(PersistentManagerLoad, ReloadFromDisk)
{
    WriteFile("scene.assets", {{1, "on disk"}});
    ProbeAsset* asset = Resolve("scene.assets", 1);
    ASSERT_NE(asset, nullptr);
    asset->m_Text = "changed";
    // Forgets the hook call of the first load, so the count below covers the reload alone.
    ClearLoadHookCalls();
    EXPECT_TRUE(Manager().ReloadFromDisk(*asset));
    EXPECT_EQ(asset->m_Text, "on disk");
    // Reloading fills the existing object in place, so pointers to it and its id stay valid.
    EXPECT_EQ(FindLoadedObject(asset->GetInstanceId()), asset);
    ASSERT_EQ(LoadHookCalls().size(), 1u);
    EXPECT_EQ(LoadHookCalls()[0].mode, kFinishLoadLoaded);

    LogCapture log;
    Object* runtime = CreateObjectFromCode(ProbeAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    // A run-time object has no file to reload from, which is reported with a different message
    // from that of a file that has gone.
    EXPECT_FALSE(Manager().ReloadFromDisk(*runtime));
    EXPECT_EQ(log.Count(kReloadNotStoredOnDisk), 1);
    DestroySingleObject(runtime);

    // The open stream has to be closed before the file is deleted, so that the reload must open it
    // again and fail. The asset itself is still loaded at that point.
    Manager().UnloadStream("scene.assets");
    ASSERT_TRUE(DeletePathRecursive(m_Data.Join("scene.assets")));
    EXPECT_FALSE(Manager().ReloadFromDisk(*asset));
    EXPECT_EQ(log.Count(kReloadNotFoundOnDisk), 1);
}

TEST_F(PersistentManagerLoad, BuiltinResourceFilesSkipTheVersionCheckAndHideTheirObjects)
{
    // Both files carry the same engine version, so only the name decides which of them loads.
    SerializedFileWriteOptions foreign;
    foreign.engineVersion = "2.0.0x9";
    ASSERT_TRUE(CreateDirectoryIfMissing(m_Data.Join("library")));
    WriteFile("library/VORNA DEFAULT RESOURCES", {{1, "builtin"}}, foreign);
    WriteFile("plain.assets", {{1, "plain"}}, foreign);

    ProbeAsset* builtin = Resolve("library/VORNA DEFAULT RESOURCES", 1);
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->GetHideFlags(), 0xf);

    LogCapture log;
    EXPECT_EQ(Resolve("plain.assets", 1), nullptr);  // refused for its version
    EXPECT_FALSE(Manager().IsStreamLoaded("plain.assets"));
}

TEST_F(PersistentManagerLoad, PathRemapRedirectsIgnoringCase)
{
    // The target lies in a second scratch folder, outside the data folder, and is passed to
    // WriteFile as an absolute path.
    ScratchFolder application;
    const std::string target = application.Join("defaults");
    WriteFile(target, {{1, "from the application"}});

    // Paths that sort just before and just after the remapped one stay
    // where they are.
    ASSERT_TRUE(CreateDirectoryIfMissing(m_Data.Join("library")));
    WriteFile("library/vorna default resource", {{1, "just before"}});
    WriteFile("library/vorna default resourcet", {{1, "just after"}});

    // The remap is set in lower case and used in mixed case. The neighbours differ by one missing
    // or one added letter, so a lookup that accepted the nearest entry would send them to the
    // wrong file.
    Manager().SetPathRemap("library/vorna default resources", target);
    ProbeAsset* asset = Resolve("Library/Vorna Default Resources", 1);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->m_Text, "from the application");
    for (const char* neighbour : {"library/vorna default resource", "library/vorna default resourcet"})
    {
        SCOPED_TRACE(neighbour);
        ProbeAsset* own = Resolve(neighbour, 1);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, asset);
        EXPECT_NE(own->m_Text, "from the application");
    }

    // The stream and the loaded asset both have to go before the last check, or it could be
    // answered without going back to disk. An empty target removes the remap, again ignoring case,
    // and the data folder holds only the two neighbours.
    Manager().UnloadStream("library/vorna default resources");
    Manager().SetPathRemap("LIBRARY/vorna default resources", "");
    DestroySingleObject(asset);
    EXPECT_EQ(Resolve("library/vorna default resources", 1), nullptr);
}

TEST_F(PersistentManagerLoad, UnloadNonDirtyStreamsKeepsMemoryFiles)
{
    WriteFile("a.assets", {{1, "a"}});
    WriteFile("b.assets", {{1, "b"}});
    MemoryBlocks memory(MakeFileBytes({{3, "in memory"}}));
    const std::string memoryPath = MakeMemoryFilePath("bundle", "CAB-1");
    ASSERT_NE(Manager().GetSerializedFileForPath("a.assets"), nullptr);
    ASSERT_NE(Manager().GetSerializedFileForPath("b.assets"), nullptr);
    // The manager is given pointers to blocks, so the MemoryBlocks object must stay alive until
    // the stream is unloaded at the end.
    ASSERT_TRUE(Manager().LoadFromMemory(memoryPath, memory.blocks.data(), 0, memory.bytes.size()));
    EXPECT_TRUE(Manager().IsMemoryLoaded(memoryPath));

    LogCapture log;
    // The two disk files can be opened again when needed and are closed, while the memory file
    // stays, which gives the counts of 2 and 1 in the message.
    Manager().UnloadNonDirtyStreams();
    EXPECT_EQ(log.ConsoleText(),
              "Unloading 2 Unused Serialized files (Serialized files now loaded: 1 / Dirty serialized files: 0)\n");
    EXPECT_FALSE(Manager().IsStreamLoaded("a.assets"));
    EXPECT_TRUE(Manager().IsStreamLoaded(memoryPath));

    // Remapper entries survive: the same id loads again from disk.
    const int32_t id = IdOf("a.assets", 1);
    ASSERT_NE(ResolveInstanceId(id), nullptr);
    Manager().UnloadStream(memoryPath);
    EXPECT_FALSE(Manager().IsMemoryLoaded(memoryPath));
    EXPECT_FALSE(Manager().IsStreamLoaded(memoryPath));
}

TEST_F(PersistentManagerLoad, LoadFromMemoryResolvesItsObjectsAndReferences)
{
    WriteFile("shared.assets", {{5, "shared"}});
    // A file in memory may refer to one on disk, and that reference is followed in the same way as
    // between two disk files.
    MemoryBlocks memory(MakeFileBytes({{1, "bundled", ProbeAsset::kClassId, "shared.assets", 5}}));
    const std::string path = MakeMemoryFilePath("level.bundle", "CAB-1");
    ASSERT_TRUE(Manager().LoadFromMemory(path, memory.blocks.data(), 0, memory.bytes.size()));

    ProbeAsset* bundled = Resolve(path, 1);
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->m_Text, "bundled");
    auto* shared = dynamic_cast<ProbeAsset*>(ResolveInstanceId(bundled->m_Other.GetInstanceId()));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_Text, "shared");

    // Only the first ten bytes are kept, so the load must fail by returning false.
    MemoryBlocks corrupt(std::vector<uint8_t>(memory.bytes.begin(), memory.bytes.begin() + 10));
    EXPECT_FALSE(Manager().LoadFromMemory(MakeMemoryFilePath("b", "broken"), corrupt.blocks.data(), 0,
                                          corrupt.bytes.size()));
}

// --- Faults ---

class PersistentManagerFaults : public PersistentManagerTest
{
};

TEST_F(PersistentManagerFaults, MemoryFilesCannotPoseAsBuiltinOrDataFiles)
{
    ASSERT_TRUE(CreateDirectoryIfMissing(m_Data.Join("library")));
    WriteFile("shared.assets", {{1, "on disk"}});
    SerializedFileWriteOptions foreign;
    foreign.engineVersion = "2.0.0x9";
    // The two sets of bytes hold the same object and differ only in the engine version, which
    // separates a refusal for the version from one for the name.
    MemoryBlocks builtinLike(MakeFileBytes({{1, "bundle"}}, foreign));
    MemoryBlocks current(MakeFileBytes({{1, "bundle"}}));

    LogCapture log;
    // Names outside the memory name space are refused outright.
    for (const char* name : {"library/vorna default resources", "shared.assets", "Shared.Assets"})
    {
        EXPECT_FALSE(Manager().LoadFromMemory(name, current.blocks.data(), 0, current.bytes.size())) << name;
        EXPECT_FALSE(Manager().IsMemoryLoaded(name));
    }
    // One message for each of the three names, so the spelling in other letter case is refused as
    // well.
    EXPECT_EQ(log.Count("must be named in the memory name space"), 3);
    // The refused loads left nothing behind under this path, and it still opens the file on disk.
    ProbeAsset* disk = Resolve("shared.assets", 1);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->m_Text, "on disk");

    // Inside it a built-in name earns nothing: the version is checked and
    // no hide flags are set.
    const std::string named = MakeMemoryFilePath("b", "library/vorna default resources");
    EXPECT_FALSE(Manager().LoadFromMemory(named, builtinLike.blocks.data(), 0, builtinLike.bytes.size()));
    // A refused load does not block its name, so the same path can be used again with bytes of the
    // current version.
    ASSERT_TRUE(Manager().LoadFromMemory(named, current.blocks.data(), 0, current.bytes.size()));
    ProbeAsset* bundled = Resolve(named, 1);
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->GetHideFlags(), 0);
    // The name without the memory prefix is a different path, and no such file was written to the
    // library folder.
    EXPECT_EQ(Resolve("library/vorna default resources", 1), nullptr);
}

TEST_F(PersistentManagerFaults, MemoryNamesNeverOpenFromDisk)
{
    // A folder in the data folder spelled like the memory name space.
    ASSERT_TRUE(CreateDirectoryRecursive(m_Data.Join("archive:/b")));
    WriteFile("archive:/b/CAB-1", {{1, "planted"}});
    // The file is there on disk under exactly this path, but a memory name is answered only by a
    // file loaded from memory, and none has been.
    EXPECT_EQ(Resolve(MakeMemoryFilePath("b", "CAB-1"), 1), nullptr);
}

TEST_F(PersistentManagerFaults, HostileExternalReferencesResolveToNothing)
{
    ScratchFolder outside;
    const std::string outsidePath = WriteFile(outside.Join("secret.assets"), {{4, "secret"}});
    ASSERT_TRUE(CreateDirectoryIfMissing(m_Data.Join("sub")));
    WriteFile("sub/fine.assets", {{6, "fine"}});
    // Four kinds of external: an absolute path, a path that climbs out of the data folder, one
    // that stays inside but is spelled with "./" and a double slash, and one in the memory name
    // space. The first two must be refused and the last two accepted.
    WriteFile("hostile.assets", {{1, "absolute", ProbeAsset::kClassId, outsidePath, 4},
                                 {2, "dotdot", ProbeAsset::kClassId, "../" + GetFileName(outside.Path()) + "/secret.assets", 4},
                                 {3, "inside", ProbeAsset::kClassId, "./sub//fine.assets", 6},
                                 {4, "memory", ProbeAsset::kClassId, MakeMemoryFilePath("b", "CAB-9"), 8}});

    LogCapture log;
    ProbeAsset* absolute = Resolve("hostile.assets", 1);
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(absolute->m_Other.GetInstanceId(), 0);
    // Only object 1 has been asked for, yet both refused paths are logged, because the externals
    // are checked when the file is opened and not when a reference is read.
    EXPECT_EQ(log.Count("neither inside the data folder nor a file loaded from memory"), 2);
    EXPECT_TRUE(log.Contains(outsidePath));
    EXPECT_EQ(Resolve("hostile.assets", 2)->m_Other.GetInstanceId(), 0);
    EXPECT_FALSE(Manager().IsStreamLoaded(outsidePath));

    ProbeAsset* inside = Resolve("hostile.assets", 3);
    ASSERT_NE(inside, nullptr);
    // The path is tidied before use, so "./sub//fine.assets" finds the same file as
    // "sub/fine.assets".
    auto* fine = dynamic_cast<ProbeAsset*>(ResolveInstanceId(inside->m_Other.GetInstanceId()));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->m_Text, "fine");

    // A memory name resolves once its bundle is loaded.
    ProbeAsset* memory = Resolve("hostile.assets", 4);
    ASSERT_NE(memory, nullptr);
    // The reference gets a real id although no such bundle is loaded yet, and dereferencing it
    // gives null for now. The failed attempt is not remembered: once the bundle is loaded, the
    // same id leads to object 8.
    const int32_t bundledId = memory->m_Other.GetInstanceId();
    ASSERT_NE(bundledId, 0);
    EXPECT_EQ(ResolveInstanceId(bundledId), nullptr);
    MemoryBlocks bundle(MakeFileBytes({{8, "bundled"}}));
    ASSERT_TRUE(Manager().LoadFromMemory(MakeMemoryFilePath("b", "CAB-9"), bundle.blocks.data(), 0,
                                         bundle.bytes.size()));
    auto* bundled = dynamic_cast<ProbeAsset*>(ResolveInstanceId(bundledId));
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->m_Text, "bundled");
}
}  // namespace
