// A small scene written into serialized files by SerializedFileWriter and
// read back by SerializedFile: game objects, their transforms and the links
// between them, inside one file and across two through externals; and the
// inspector's JSON of such a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Inspect/SerializedFileInspector.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::GameObject;

namespace
{
// Builds a small live hierarchy, hands it to a writer in a fixed order so that the local ids are
// known in advance, then reads the bytes back under instance ids the test picks. A converter maps
// each pair of file index and local id to an instance id, and it has to be filled before the reads
// because objects name others that come later in the file. The copies are compared field by field
// and link by link, then written again in the same order to compare bytes. The last test instead
// runs the inspector over files on disk and compares its text with expected JSON.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // vector instead of an error, so it shows up as a mismatch in the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// "Player" (layer 8, tag 6) with its transform, and its child "Hand" with a
/// posed transform. Local ids in the file: 1 Player, 2 its transform, 3 Hand,
/// 4 the hand's transform.
struct Scene
{
    // The pointers do not own anything, and no code here deletes through them. In a scene that was
    // read back, any of them can be null after a failed read, which is why ExpectSameScene tests
    // all four first.
    GameObject* player = nullptr;
    Transform* playerTransform = nullptr;
    GameObject* hand = nullptr;
    Transform* handTransform = nullptr;
};

/// What a file gives back: the objects read under ids chosen by the test.
using ReadScene = Scene;

// Fixture shared by all the tests here. AddScene fixes the local ids, ReadSceneFrom relies on
// those ids, and ExpectSameScene judges the result, so a change to the scene's objects or their
// order has to be made in all three.
class GameObjectFile : public SerializedFileTest
{
protected:
    void SetUp() override
    {
        SerializedFileTest::SetUp();
        // Starts from a released message handler, then sets up the identifiers before building the
        // dispatch table. This happens after the base set-up and before any test creates a game
        // object.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
    }
    void TearDown() override
    {
        // The base tears down first, so the message handler still exists while that runs; it is
        // released last.
        SerializedFileTest::TearDown();
        ReleaseMessageHandler();
    }

    // Returns an active game object whose only component is a new Transform. The transform is
    // attached before activation and sits at component index 0, where the checks look for it.
    GameObject* MakeGameObject(const char* name)
    {
        GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        gameObject->AttachComponent(*New<Transform>());
        gameObject->Activate();
        return gameObject;
    }

    Scene MakeScene()
    {
        Scene scene;
        scene.player = MakeGameObject("Player");
        scene.player->SetLayer(8);
        scene.player->SetTag(6);
        scene.playerTransform = scene.player->GetTransform();
        scene.hand = MakeGameObject("Hand");
        scene.handTransform = scene.hand->GetTransform();
        // SetParent fills both sides of the link: the hand's father and the player's child list.
        // Both are stored, as the inspector test shows: object 2 lists 4 in m_Children and object
        // 4 names 2 in m_Father.
        EXPECT_TRUE(scene.handTransform->SetParent(scene.playerTransform));
        // A unit quaternion, since four squares of 0.25 add up to 1. The negative y makes a
        // swapped component or a lost sign visible.
        scene.handTransform->LocalRotationField() = Quaternionf(0.5f, -0.5f, 0.5f, 0.5f);
        // 0.1 has no exact float form, so this field also tests precision: the inspector prints it
        // as 0.100000001.
        scene.handTransform->LocalPositionField() = Vector3f(0.1f, -2.5f, 3.0f);
        scene.handTransform->LocalScaleField() = Vector3f(2.0f, 2.0f, 0.5f);
        return scene;
    }

    // Adds the scene in the order that yields local ids 1 to 4. The writer must not hold any
    // objects yet, or the numbering shifts and the ids written out in the reads and the expected
    // JSON no longer fit.
    static void AddScene(SerializedFileWriter& writer, const Scene& scene)
    {
        EXPECT_EQ(writer.AddObject(*scene.player), 1);
        EXPECT_EQ(writer.AddObject(*scene.playerTransform), 2);
        EXPECT_EQ(writer.AddObject(*scene.hand), 3);
        EXPECT_EQ(writer.AddObject(*scene.handTransform), 4);
    }

    /// Reads one entry into a new object with the given instance id; the
    /// read must be clean.
    template <class T>
    static T* Read(SerializedFile& file, int32_t localId, int32_t instanceId)
    {
        // Stays null if the read creates nothing. The expectations below do not stop the test, so
        // callers must be ready for a null result.
        Object* object = nullptr;
        EXPECT_EQ(file.ReadObject(localId, instanceId, kCreateObjectDefault, true, nullptr, object),
                  SerializedReadResult::Read)
            << "local id " << localId;
        // The class id is compared because static_cast does not check the type itself.
        EXPECT_TRUE(object == nullptr || object->GetClassIdVirtual() == T::kClassId);
        return static_cast<T*>(object);
    }

    /// Reads the four scene objects under instance ids base + 2 * local id.
    static ReadScene ReadSceneFrom(SerializedFile& file, FileTestConverter& converter, int32_t base)
    {
        // All four ids are registered before the first read because links point forward: the
        // player (1) names its transform (2), and that transform names its child (4). With base
        // 1000 the local ids 1 to 4 become 1002, 1004, 1006 and 1008. File index 0 stands for the
        // file being read.
        for (int32_t localId = 1; localId <= 4; ++localId)
            converter.Add({0, localId}, base + 2 * localId);
        file.SetReferenceConverter(&converter);
        ReadScene scene;
        // Each instance id passed here has to equal the one registered above for the same local
        // id, or links to the object would lead to an id that nothing was loaded under.
        scene.player = Read<GameObject>(file, 1, base + 2);
        scene.playerTransform = Read<Transform>(file, 2, base + 4);
        scene.hand = Read<GameObject>(file, 3, base + 6);
        scene.handTransform = Read<Transform>(file, 4, base + 8);
        return scene;
    }

    /// The copies hold the fields of the originals, and every link resolves to
    /// the copy of the object the original linked to.
    static void ExpectSameScene(const Scene& original, const ReadScene& copy)
    {
        // A failed ASSERT returns only from this helper, not from the test, so callers look at
        // HasFatalFailure afterwards before they use the pointers.
        ASSERT_NE(copy.player, nullptr);
        ASSERT_NE(copy.playerTransform, nullptr);
        ASSERT_NE(copy.hand, nullptr);
        ASSERT_NE(copy.handTransform, nullptr);

        EXPECT_STREQ(copy.player->GetName(), "Player");
        EXPECT_EQ(copy.player->GetLayer(), 8u);
        EXPECT_EQ(copy.player->GetTag(), 6);
        EXPECT_TRUE(copy.player->IsSelfActive());
        EXPECT_STREQ(copy.hand->GetName(), "Hand");
        EXPECT_EQ(copy.hand->GetLayer(), original.hand->GetLayer());

        // Component pairs: class id and the copy of the component.
        const struct
        {
            GameObject* gameObject;
            Transform* transform;
        } owners[] = {{copy.player, copy.playerTransform}, {copy.hand, copy.handTransform}};
        for (const auto& owner : owners)
        {
            SCOPED_TRACE(owner.gameObject->GetName());
            // Fatal, because the lines below index component 0.
            ASSERT_EQ(owner.gameObject->GetComponentCount(), 1);
            EXPECT_EQ(owner.gameObject->GetComponentClassIdAt(0), Transform::kClassId);
            // Checked before GetComponentAt is called: straight after reading, the pair still
            // holds an unresolved reference. The next line then expects that reference to lead to
            // the transform's copy.
            EXPECT_FALSE(owner.gameObject->GetComponentPairs()[0].component.IsResolved());
            EXPECT_EQ(owner.gameObject->GetComponentAt(0), owner.transform);
            EXPECT_EQ(owner.transform->GetGameObject(), owner.gameObject);
        }

        // Hierarchy.
        EXPECT_EQ(copy.playerTransform->GetParent(), nullptr);
        ASSERT_EQ(copy.playerTransform->GetChildCount(), 1);
        EXPECT_EQ(copy.playerTransform->GetChild(0), copy.handTransform);
        EXPECT_EQ(copy.handTransform->GetParent(), copy.playerTransform);
        EXPECT_EQ(copy.handTransform->GetChildCount(), 0);

        // The pose, bit for bit.
        EXPECT_EQ(copy.handTransform->LocalRotationField(), original.handTransform->LocalRotationField());
        EXPECT_EQ(copy.handTransform->LocalPositionField(), original.handTransform->LocalPositionField());
        EXPECT_EQ(copy.handTransform->LocalScaleField(), original.handTransform->LocalScaleField());
        // The player's transform was never posed, so it must come back with the default scale of
        // one.
        EXPECT_EQ(copy.playerTransform->LocalScaleField(), Vector3f(1.0f, 1.0f, 1.0f));
    }
};

// Every layout the writer makes: read back, the same scene with the same
// links; the copies written again give the same bytes.
TEST_F(GameObjectFile, SceneRoundTripsThroughOneFile)
{
    const Scene scene = MakeScene();
    struct Case
    {
        const char* name;
        uint32_t version;
        bool wide;
    };
    const Case cases[] = {
        {"version 9", 9, false}, {"version 9, wide ids", 9, true}, {"version 7, wide ids", 7, true},
        {"version 5", 5, false}, {"version 0", 0, false},
    };
    // Each layout reads into its own id range: 1002 to 1008 in the first round, 2002 to 2008 in
    // the second. The loop does not destroy earlier copies, so reusing a range would make ids
    // clash.
    int32_t base = 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriteOptions options;
        options.formatVersion = c.version;
        options.wideIds = c.wide;
        SerializedFileWriter writer;
        AddScene(writer, scene);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(options, bytes));
        // Every link in the scene stays inside the file, so the writer has no reason to list an
        // external.
        EXPECT_TRUE(writer.GetExternalPaths().empty());

        // Capturing begins after the write, so the check below covers opening, reading and
        // resolving links.
        LogCapture log;
        auto memory = OpenInMemory(bytes);
        ASSERT_TRUE(memory->opened) << memory->file.GetOpenError();
        EXPECT_EQ(memory->file.GetExternalRefCount(), 0u);
        FileTestConverter converter;
        const ReadScene copy = ReadSceneFrom(memory->file, converter, base);
        ExpectSameScene(scene, copy);
        if (testing::Test::HasFatalFailure())
            return;
        // The streamed message is evaluated only when the expectation fails, so the first entry is
        // not touched while the list is empty.
        EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;

        SerializedFileWriter again;
        // The same order gives the copies local ids 1 to 4 again. Links are therefore written with
        // the same numbers although the copies have other instance ids, and equal bytes also cover
        // fields that ExpectSameScene does not compare.
        AddScene(again, {copy.player, copy.playerTransform, copy.hand, copy.handTransform});
        std::vector<uint8_t> rewritten;
        ASSERT_TRUE(again.WriteToMemory(options, rewritten));
        EXPECT_EQ(rewritten, bytes);
        base += 1000;
    }
}

// A second file holds "Hat", parented to the player's transform in the first:
// the link goes through the second file's externals, reads back to the copy
// of that transform, and writes again to the same bytes.
TEST_F(GameObjectFile, LinksIntoAnotherFileGoThroughExternals)
{
    ScratchFolder folder;
    const Scene scene = MakeScene();
    GameObject* hat = MakeGameObject("Hat");
    Transform* hatTransform = hat->GetTransform();
    hatTransform->LocalPositionField() = Vector3f(0.0f, 1.75f, 0.0f);
    // Only the hat's side of the link: the first file is written on its own.
    hatTransform->GetFatherReference().SetObject(scene.playerTransform);

    SerializedFileWriter first;
    AddScene(first, scene);
    ASSERT_TRUE(first.WriteToFile(folder.Join("level0"), {}));
    SerializedFileWriter second;
    // Tells the writer that this instance id lives in level0 under local id 2, the number AddScene
    // gave the player's transform. It is registered before the hat's objects are added, and the
    // father link is then stored as file 1, local id 2.
    second.AddForeignObject(scene.playerTransform->GetInstanceId(), "level0", 2);
    EXPECT_EQ(second.AddObject(*hat), 1);
    EXPECT_EQ(second.AddObject(*hatTransform), 2);
    ASSERT_TRUE(second.WriteToFile(folder.Join("level1"), {}));
    EXPECT_EQ(second.GetExternalPaths(), std::vector<std::string>{"level0"});

    LogCapture log;
    SerializedFile secondFile;
    ASSERT_TRUE(secondFile.InitializeRead(folder.Join("level1"), nullptr, 7168, 8, 0)) << secondFile.GetOpenError();
    ASSERT_EQ(secondFile.GetExternalRefCount(), 1u);
    ASSERT_EQ(secondFile.GetExternalRef(0).pathName, "level0");

    // The external's path opens the first file.
    SerializedFile firstFile;
    ASSERT_TRUE(firstFile.InitializeRead(folder.Join(secondFile.GetExternalRef(0).pathName), nullptr, 7168, 8, 0))
        << firstFile.GetOpenError();
    EXPECT_EQ(firstFile.GetExternalRefCount(), 0u);
    FileTestConverter firstConverter;
    const ReadScene copy = ReadSceneFrom(firstFile, firstConverter, 1000);
    ExpectSameScene(scene, copy);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    // The first file has to be read by now, because the foreign link is mapped to the instance id
    // of a live copy, 1004 here. The hat's own ids, 2002 and 2004, stay clear of the 1002 to 1008
    // used for the first scene.
    FileTestConverter secondConverter;
    secondConverter.Add({0, 1}, 2002);
    secondConverter.Add({0, 2}, 2004);
    secondConverter.Add({1, 2}, copy.playerTransform->GetInstanceId());  // (external 1, local 2)
    secondFile.SetReferenceConverter(&secondConverter);
    GameObject* hatCopy = Read<GameObject>(secondFile, 1, 2002);
    Transform* hatTransformCopy = Read<Transform>(secondFile, 2, 2004);
    ASSERT_NE(hatCopy, nullptr);
    ASSERT_NE(hatTransformCopy, nullptr);
    EXPECT_STREQ(hatCopy->GetName(), "Hat");
    EXPECT_EQ(hatCopy->GetComponentAt(0), hatTransformCopy);
    EXPECT_EQ(hatTransformCopy->GetGameObject(), hatCopy);
    EXPECT_EQ(hatTransformCopy->GetParent(), copy.playerTransform);
    EXPECT_EQ(hatTransformCopy->LocalPositionField(), Vector3f(0.0f, 1.75f, 0.0f));
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;

    SerializedFileWriter firstAgain;
    AddScene(firstAgain, {copy.player, copy.playerTransform, copy.hand, copy.handTransform});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(firstAgain.WriteToMemory({}, bytes));
    EXPECT_EQ(bytes, ReadBytes(folder.Join("level0")));
    SerializedFileWriter secondAgain;
    // Registered under the copy's instance id, not the original's, since the hat's copy now has
    // the copied transform as its father.
    secondAgain.AddForeignObject(copy.playerTransform->GetInstanceId(), "level0", 2);
    secondAgain.AddObject(*hatCopy);
    secondAgain.AddObject(*hatTransformCopy);
    ASSERT_TRUE(secondAgain.WriteToMemory({}, bytes));
    EXPECT_EQ(bytes, ReadBytes(folder.Join("level1")));

    // Leave the originals' hierarchy consistent for tear-down.
    hatTransform->GetFatherReference().SetObject(nullptr);
}


/// The text of the "value" of the object listed with pathId, from an
/// inspector document that prints one object per line.
std::string ObjectValue(const std::string& document, int pathId)
{
    // The comma after the id keeps object 1 from matching object 10.
    const std::string prefix = "{\"pathId\": " + std::to_string(pathId) + ", \"classId\": ";
    const size_t start = document.find(prefix);
    if (start == std::string::npos)
        return "<no object " + std::to_string(pathId) + ">";
    // Both searches start at the object's entry. A "value" found past the line's end belongs to a
    // later object, so it counts as missing below.
    const size_t value = document.find("\"value\": ", start);
    const size_t end = document.find('\n', start);
    if (value == std::string::npos || value > end)
        return "<no value>";
    // Drop the entry's own closing brace and the list comma.
    std::string text = document.substr(value + 9, end - value - 9);
    // The comma goes first because it follows the brace, and the last entry in a list has none.
    // For example, {"x": 1}}, is cut to {"x": 1}. The 9 above is the length of the searched key
    // with its colon and space.
    if (!text.empty() && text.back() == ',')
        text.pop_back();
    if (!text.empty() && text.back() == '}')
        text.pop_back();
    return text;
}

TEST_F(GameObjectFile, InspectorPrintsTheSceneByEachClassesTypeTree)
{
    ScratchFolder folder;
    const Scene scene = MakeScene();
    SerializedFileWriter writer;
    AddScene(writer, scene);
    ASSERT_TRUE(writer.WriteToFile(folder.Join("level0"), {}));
    GameObject* hat = MakeGameObject("Hat");
    hat->GetTransform()->GetFatherReference().SetObject(scene.playerTransform);
    SerializedFileWriter second;
    second.AddForeignObject(scene.playerTransform->GetInstanceId(), "level0", 2);
    second.AddObject(*hat);
    second.AddObject(*hat->GetTransform());
    ASSERT_TRUE(second.WriteToFile(folder.Join("level1"), {}));
    // The father was set only on the hat's side, so it is cleared once the file is written; the
    // player's transform never listed the hat as a child.
    hat->GetTransform()->GetFatherReference().SetObject(nullptr);

    const ProcessResult level0 = RunInspect("--json " + folder.Join("level0"), folder);
    ASSERT_EQ(level0.exitCode, 0) << level0.err;
    EXPECT_TRUE(level0.err.empty()) << level0.err;
    EXPECT_NE(level0.out.find("\"externals\": []"), std::string::npos) << level0.out;
    const std::string transformClass = std::to_string(Transform::kClassId);
    struct Case
    {
        int pathId;
        int classId;
        std::string value;
    };
    // In each component entry, "first" is the component's class id and "second" the link to it.
    // File id 0 means the same file, and a link with both ids 0 means none, as for the father of
    // the root transform.
    const Case cases[] = {
        {1, GameObject::kClassId,
         "{\"m_Component\": {\"Array\": [{\"first\": 4, \"second\": {\"m_FileID\": 0, \"m_PathID\": 2}}]}, "
         "\"m_Layer\": 8, \"m_Name\": \"Player\", \"m_Tag\": 6, \"m_IsActive\": true}"},
        {2, Transform::kClassId,
         "{\"m_GameObject\": {\"m_FileID\": 0, \"m_PathID\": 1}, "
         "\"m_LocalRotation\": {\"x\": 0, \"y\": 0, \"z\": 0, \"w\": 1}, "
         "\"m_LocalPosition\": {\"x\": 0, \"y\": 0, \"z\": 0}, "
         "\"m_LocalScale\": {\"x\": 1, \"y\": 1, \"z\": 1}, "
         "\"m_Children\": {\"Array\": [{\"m_FileID\": 0, \"m_PathID\": 4}]}, "
         "\"m_Father\": {\"m_FileID\": 0, \"m_PathID\": 0}}"},
        {3, GameObject::kClassId,
         "{\"m_Component\": {\"Array\": [{\"first\": 4, \"second\": {\"m_FileID\": 0, \"m_PathID\": 4}}]}, "
         "\"m_Layer\": 0, \"m_Name\": \"Hand\", \"m_Tag\": 0, \"m_IsActive\": true}"},
        {4, Transform::kClassId,
         "{\"m_GameObject\": {\"m_FileID\": 0, \"m_PathID\": 3}, "
         "\"m_LocalRotation\": {\"x\": 0.5, \"y\": -0.5, \"z\": 0.5, \"w\": 0.5}, "
         "\"m_LocalPosition\": {\"x\": 0.100000001, \"y\": -2.5, \"z\": 3}, "
         "\"m_LocalScale\": {\"x\": 2, \"y\": 2, \"z\": 0.5}, "
         "\"m_Children\": {\"Array\": []}, "
         "\"m_Father\": {\"m_FileID\": 0, \"m_PathID\": 2}}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pathId);
        // The class is checked on its own because ObjectValue finds an entry by path id alone and
        // would not notice a wrong class.
        EXPECT_NE(level0.out.find("{\"pathId\": " + std::to_string(c.pathId) +
                                  ", \"classId\": " + std::to_string(c.classId) + ", "),
                  std::string::npos)
            << level0.out;
        EXPECT_EQ(ObjectValue(level0.out, c.pathId), c.value) << level0.out;
    }
    // The objects come in table order.
    EXPECT_LT(level0.out.find("{\"pathId\": 1,"), level0.out.find("{\"pathId\": 2,"));
    EXPECT_LT(level0.out.find("{\"pathId\": 3,"), level0.out.find("{\"pathId\": 4,"));

    // In the second file the hat's father names the first file's transform.
    const ProcessResult level1 = RunInspect("--json " + folder.Join("level1"), folder);
    ASSERT_EQ(level1.exitCode, 0) << level1.err;
    EXPECT_NE(level1.out.find("\"externals\": [\"level0\"]"), std::string::npos) << level1.out;
    // File id 1 picks the first entry of the externals list, level0, and path id 2 is the player's
    // transform there. The position is zero because this test does not move the hat.
    EXPECT_EQ(ObjectValue(level1.out, 2),
              "{\"m_GameObject\": {\"m_FileID\": 0, \"m_PathID\": 1}, "
              "\"m_LocalRotation\": {\"x\": 0, \"y\": 0, \"z\": 0, \"w\": 1}, "
              "\"m_LocalPosition\": {\"x\": 0, \"y\": 0, \"z\": 0}, "
              "\"m_LocalScale\": {\"x\": 1, \"y\": 1, \"z\": 1}, "
              "\"m_Children\": {\"Array\": []}, "
              "\"m_Father\": {\"m_FileID\": 1, \"m_PathID\": 2}}")
        << level1.out;
}
}  // namespace
