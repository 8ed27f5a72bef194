/*
 * Exercises cameras end to end and compares them with independent answers: the stored field tree,
 * a round trip through a file, matrices and point conversions held against GLM, and the viewport,
 * validity and rendering-path decisions. The fixture cases take a camera from MakeCamera, set its
 * fields and read the derived result, while the plain cases call the free helper functions
 * directly, without any object model. State that outlives one check, such as the window rectangle,
 * the pipeline hooks and the device's matrices, has to be set before the value that depends on it
 * is read. Table-driven cases reuse one camera and set again each field they vary, so a row does
 * not inherit them from the row before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraShaderProps.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Compares the sixteen floats in memory order, so it holds only while both matrices are laid out
// alike. GLM stores columns one after another, which puts the translation at elements 12 to 14.
// The tolerance is absolute, and callers raise it where an inverse or a product adds rounding.
void ExpectNear(const Matrix4x4f& ours, const glm::mat4& theirs, float tolerance = 1e-6f)
{
    const float* expected = glm::value_ptr(theirs);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours[i], expected[i], tolerance) << "element " << i;
}

// Copies the sixteen floats unchanged, relying on the same column-by-column layout as ExpectNear.
// The result is a separate matrix and does not follow later changes to the camera.
glm::mat4 ToGlm(const Matrix4x4f& m)
{
    return glm::make_mat4(m.GetPtr());
}

// Steps an iterator to the child, so it needs no indexing from the child container. The index is
// not checked: it must be below the child count, which is why the field loop runs only after the
// count has been asserted.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}
}  // namespace

// --- The stored form ---

TEST_F(CameraTest, TheStoredFormIsVersionTwoWithItsFourteenFieldsInOrder)
{
    Camera* camera = MakeCamera("eye");
    TypeTree generated;
    GenerateTypeTree(*camera, generated, 0);
    // The same tree as the writer stores it and a file read gives it back.
    SerializedFileWriter writer;
    writer.AddObject(*camera, 1);
    SerializedFileWriteOptions options;
    // The tree read back from the file below depends on this option.
    options.typeTrees = true;
    ASSERT_TRUE(writer.WriteToFile(FilePath("tree.assets"), options));
    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(FilePath("tree.assets"), nullptr, 7168, 4, 0)) << file.GetOpenError();
    const TypeTree* stored = file.GetStoredTypeTree(Camera::kClassId);
    // Has to stop the case here, because the loop below dereferences the pointer.
    ASSERT_NE(stored, nullptr);
    // Both trees pass the same checks, so a difference between generating and storing shows up
    // under its trace name. The cast gives both list elements one type, without which the braced
    // list would not deduce.
    for (const TypeTree* read : {static_cast<const TypeTree*>(&generated), stored})
    {
        SCOPED_TRACE(read == &generated ? "generated" : "stored");
        const TypeTree& tree = *read;
        EXPECT_EQ(std::string(tree.m_Type.c_str()), "Camera");
        EXPECT_EQ(tree.m_Version, 2);
        struct Field
        {
            const char* name;
            const char* type;
            uint32_t meta;  // the animatable flag and the alignment mark
        };
        // Row order is the order in the stream: row i is compared with child i + 2, so moving a
        // row means the stored layout has moved.
        const Field fields[] = {
            {"m_ClearFlags", "unsigned int", 0x800},
            {"m_BackGroundColor", "ColorRGBA", 0x800},
            {"m_NormalizedViewPortRect", "Rectf", 0},
            {"near clip plane", "float", 0},
            {"far clip plane", "float", 0},
            {"field of view", "float", 0x800},
            {"orthographic", "bool", kMetaAlignBytes},
            {"orthographic size", "float", 0},
            {"m_Depth", "float", 0},
            {"m_CullingMask", "BitField", 0},
            {"m_RenderingPath", "int", 0},
            {"m_TargetTexture", "PPtr<RenderTexture>", 0},
            {"m_HDR", "bool", 0},
            {"m_OcclusionCulling", "bool", 0},
        };
        // The behaviour's "m_GameObject" and "m_Enabled" come first.
        ASSERT_EQ(tree.m_Children.size(), 2 + std::size(fields));
        EXPECT_EQ(std::string(At(tree, 1).m_Name.c_str()), "m_Enabled");
        for (size_t i = 0; i < std::size(fields); ++i)
        {
            const TypeTree& node = At(tree, i + 2);
            SCOPED_TRACE(fields[i].name);
            EXPECT_EQ(std::string(node.m_Name.c_str()), fields[i].name);
            EXPECT_EQ(std::string(node.m_Type.c_str()), fields[i].type);
            // Only these two bits are compared; a 0 in the table means that neither is set, and
            // other flags may be present without failing.
            EXPECT_EQ(node.m_MetaFlag & (0x800u | kMetaAlignBytes), fields[i].meta);
        }
        // Child 11 is the culling mask: two behaviour fields come first, and m_CullingMask is row
        // 9 of the table. A BitField is a node with its own child, not a plain integer.
        EXPECT_EQ(std::string(At(At(tree, 11), 0).m_Name.c_str()), "m_Bits");
    }
    // The old field name is registered for loaders that match names.
    const std::vector<const char*> old = FindOldFieldNames("Camera", "orthographic");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_STREQ(old[0], "is ortho graphic");
}

TEST_F(CameraTest, ACameraMakesARoundTripThroughAFileAndIsRepairedOnLoad)
{
    // The last argument leaves the game object inactive, so this camera serves only as a source of
    // data to write.
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, 0), false);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    // Near, far and the rendering path below are deliberately outside their ranges, to give the
    // check on load something to repair. The other values differ from the defaults, so a field
    // that was not read would show.
    camera->SetNear(0.001f);
    camera->SetFar(0.005f);
    camera->SetFieldOfView(45.0f);
    camera->SetOrthographicSize(7.0f);
    camera->SetDepthField(3.0f);
    camera->SetCullingMask(0x00F0u);
    camera->SetRenderingPathField(5);
    camera->SetHDRField(false);
    WriteFile("camera.assets", {camera});
    // WriteFile numbers objects from 1, so the only camera in the file has local id 1.
    auto* loaded = dynamic_cast<Camera*>(Load("camera.assets", 1));
    ASSERT_NE(loaded, nullptr);
    // If the lookup returned the original object, the comparisons below would read back the
    // setters' values and prove nothing about the file.
    ASSERT_NE(loaded, camera);
    EXPECT_EQ(loaded->GetClearFlags(), uint32_t(kCameraClearSolidColor));
    EXPECT_EQ(loaded->GetBackgroundColor().g, 0.4f);
    EXPECT_EQ(loaded->GetNormalizedViewportRect(), Rectf(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(loaded->GetFieldOfView(), 45.0f);
    EXPECT_EQ(loaded->GetOrthographicSize(), 7.0f);
    EXPECT_EQ(loaded->GetDepth(), 3.0f);
    EXPECT_EQ(loaded->GetCullingMask(), 0x00F0u);
    // The consistency check runs on every load.
    EXPECT_FLOAT_EQ(loaded->GetNear(), 0.01f);
    // The order of the repair shows here: near is first raised from 0.001 to 0.01, then far, which
    // at 0.005 lies before it, becomes near + 0.01 = 0.02.
    EXPECT_FLOAT_EQ(loaded->GetFar(), 0.02f);
    EXPECT_EQ(loaded->GetRenderingPathField(), 2);
}

TEST_F(CameraTest, DataStoredUnderTheOldNameOfOrthographicLoadIntoIt)
{
    // The file carries the camera's tree with the field under another name;
    // the bytes are the camera's own.
    struct Case
    {
        const char* storedName;
        bool loadsOrthographic;
    };
    const Case cases[] = {
        {"orthographic", true},
        {"is ortho graphic", true},
        {"is orthographic", false},  // no renaming names it: the default stays
    };
    // Gives each case its own file. Load finds an object by path and local id, and the local id is
    // 1 every time, so a shared name would make the cases hard to tell apart.
    int fileNumber = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedName);
        Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, 0), false);
        // True is the opposite of the default, so a value that was dropped can be told from one
        // that was loaded.
        camera->SetOrthographic(true);
        // The size directly follows the renamed bool and its alignment in the stream. It is 3
        // rather than the default 5, so a reader that skips the wrong number of bytes for an
        // unknown field is caught.
        camera->SetOrthographicSize(3.0f);
        TypeTree tree;
        GenerateTypeTree(*camera, tree, kReadWriteFromSerializedFile | kSerializedFileData);
        auto field = tree.m_Children.begin();
        while (field != tree.m_Children.end() && field->m_Name != "orthographic")
            ++field;
        // The next line writes through the iterator, so a missing field must end the case here.
        ASSERT_NE(field, tree.m_Children.end());
        // Changes only the name in the tree; type, flags and position stay, so the tree still
        // describes the bytes correctly.
        field->m_Name = c.storedName;

        SerializedFileWriter writer;
        writer.AddObject(*camera, 1);
        writer.SetTypeTree(Camera::kClassId, tree);
        SerializedFileWriteOptions options;
        options.typeTrees = true;
        const std::string name = "old" + std::to_string(fileNumber++) + ".assets";
        ASSERT_TRUE(writer.WriteToFile(FilePath(name), options));
        // Starts before the load so that anything logged while matching the fields is captured;
        // even the unknown name must load without a message.
        LogCapture log;
        auto* loaded = dynamic_cast<Camera*>(Load(name, 1));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetOrthographic(), c.loadsOrthographic);
        EXPECT_EQ(loaded->GetOrthographicSize(), 3.0f);  // the fields after it are in place
        // Reading entry 0 is fine although the list is normally empty: the streamed message is
        // evaluated only when the expectation fails, and then there is an entry.
        EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    }
}

TEST_F(CameraTest, DefaultsAndTheConsistencyCheck)
{
    Camera* camera = MakeCamera("eye");
    // Compared exactly, not within a tolerance: the defaults must be these very floats.
    EXPECT_EQ(camera->GetBackgroundColor().r, 0.19215687f);
    EXPECT_EQ(camera->GetBackgroundColor().g, 0.3019608f);
    EXPECT_EQ(camera->GetBackgroundColor().b, 0.4745098f);
    EXPECT_EQ(camera->GetBackgroundColor().a, 0.019607844f);
    EXPECT_EQ(camera->GetClearFlags(), 1u);
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(camera->GetNear(), 0.3f);
    EXPECT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_EQ(camera->GetFieldOfView(), 60.0f);
    EXPECT_EQ(camera->GetOrthographicSize(), 5.0f);
    EXPECT_EQ(camera->GetRenderingPathField(), -1);

    struct Case
    {
        bool orthographic;
        float nearPlane, farPlane;
        int path;
        float nearAfter, farAfter;
        int pathAfter;
    };
    // Row two keeps near at 0.3 and moves far to 0.3 + 0.01 = 0.31, and path 5 is clamped to 2.
    // Row three repairs both planes and raises path -7 to -1. In the last row near stays at -5,
    // and far becomes -5 + 0.01 = -4.99.
    const Case cases[] = {
        {false, 0.001f, 1000.0f, 1, 0.01f, 1000.0f, 1},
        {false, 0.3f, 0.005f, 5, 0.3f, 0.31f, 2},
        {false, 0.001f, 0.005f, -7, 0.01f, 0.02f, -1},
        {true, -5.0f, -6.0f, 0, -5.0f, -4.99f, 0},  // orthographic: near may be negative
    };
    for (const Case& c : cases)
    {
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearPlane);
        camera->SetFar(c.farPlane);
        camera->SetRenderingPathField(c.path);
        // Called directly, so the repair is checked without the load that normally runs it.
        camera->CheckConsistency();
        EXPECT_FLOAT_EQ(camera->GetNear(), c.nearAfter);
        EXPECT_FLOAT_EQ(camera->GetFar(), c.farAfter);
        EXPECT_EQ(camera->GetRenderingPathField(), c.pathAfter);
    }
}

// --- Matrices ---

TEST_F(CameraTest, MatricesAgreeWithGlm)
{
    const Vector3f position(1.0f, 2.0f, -3.0f);
    Camera* camera = MakeCamera("eye", 0.0f, position);
    const Quaternionf rotation = EulerToQuaternion(Vector3f(0.3f, -0.7f, 0.2f));
    camera->GetGameObject()->GetTransform()->SetRotation(rotation);
    // A fixed aspect keeps the expected matrices independent of the window's size.
    camera->SetAspect(1.5f);
    camera->SetNear(0.5f);
    camera->SetFar(200.0f);
    camera->SetFieldOfView(50.0f);

    ExpectNear(camera->GetProjectionMatrix(), glm::perspective(glm::radians(50.0f), 1.5f, 0.5f, 200.0f));
    // GLM's constructor takes w first, unlike the x, y, z, w order often used for storage;
    // swapping them would give a different rotation.
    const glm::quat q(rotation.w, rotation.x, rotation.y, rotation.z);
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, -3)) * glm::mat4_cast(q);
    // The inverse of the world matrix leaves the view direction along +z, while the projection
    // expects it along -z, hence the flip applied last. A point 5 units ahead ends at z = -5 in
    // camera space.
    const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(world);
    // The tolerance is ten times the default because GLM's inverse and the camera's own path round
    // differently.
    ExpectNear(camera->GetWorldToCameraMatrix(), view, 1e-5f);
    ExpectNear(camera->GetWorldToClipMatrix(),
               glm::perspective(glm::radians(50.0f), 1.5f, 0.5f, 200.0f) * view, 1e-5f);

    // Orthographic: width = size x aspect.
    camera->SetOrthographic(true);
    // The size is half the height: 4 gives -4 to 4 vertically, and 4 x 1.5 = 6 gives -6 to 6
    // horizontally.
    camera->SetOrthographicSize(4.0f);
    ExpectNear(camera->GetProjectionMatrix(), glm::ortho(-6.0f, 6.0f, -4.0f, 4.0f, 0.5f, 200.0f));

    // An explicit projection stops following the parameters, and its near and
    // far planes are read back from a diagonal block.
    camera->SetOrthographic(false);
    // Near 2 and far 50 differ from the fields' 0.5 and 200, so the getters below reveal which
    // source answered.
    const glm::mat4 custom = glm::perspective(glm::radians(30.0f), 1.0f, 2.0f, 50.0f);
    Matrix4x4f explicitProjection;
    std::copy_n(glm::value_ptr(custom), 16, explicitProjection.GetPtr());
    camera->SetProjectionMatrix(explicitProjection);
    // Must come after the explicit matrix is set: the changed angle would alter a projection that
    // was still computed from the fields.
    camera->SetFieldOfView(90.0f);
    ExpectNear(camera->GetProjectionMatrix(), custom);
    EXPECT_NEAR(camera->GetProjectionNear(), 2.0f, 1e-4f);
    // Far needs the looser tolerance because the matrix holds it as a small difference from -1.
    // Here element 10 is -52 / 48, about -1.0833, and for a distant far plane rounding in that
    // element weighs heavily.
    EXPECT_NEAR(camera->GetProjectionFar(), 50.0f, 1e-2f);
    // A block that is not diagonal: the fields answer.
    explicitProjection.Get(0, 1) = 0.25f;
    camera->SetProjectionMatrix(explicitProjection);
    EXPECT_EQ(camera->GetProjectionNear(), 0.5f);
    EXPECT_EQ(camera->GetProjectionFar(), 200.0f);

    // Moving the transform dirties the view.
    camera->GetGameObject()->GetTransform()->SetPosition(Vector3f(0, 0, 0));
    camera->GetGameObject()->GetTransform()->SetRotation(Quaternionf::Identity());
    ExpectNear(camera->GetWorldToCameraMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)));
}

// --- Rectangles and decisions ---

TEST_F(CameraTest, PixelRectsAndValidity)
{
    Camera* camera = MakeCamera("eye");
    GetRenderManager().SetWindowRect(Rectf(0, 0, 100, 100));
    // The rectangle reaches from 0.5 to 1.5 and is cut at the target's edge, so 50 of the 100
    // pixels remain in each direction.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 1, 1));
    EXPECT_EQ(camera->GetPixelViewportRect(), Rectf(50, 50, 50, 50));
    EXPECT_TRUE(camera->IsValidToRender());
    camera->SetNormalizedViewportRect(Rectf(1.5f, 0, 1, 1));
    // A rectangle that begins beyond the right edge is cut to width 0, not to a negative width,
    // and that alone makes the camera invalid.
    EXPECT_EQ(camera->GetPixelViewportRect().width, 0.0f);
    EXPECT_FALSE(camera->IsValidToRender());
    // The window origin is kept unless asked to be ignored.
    GetRenderManager().SetWindowRect(Rectf(10, 20, 100, 100));
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(camera->GetPixelViewportRect(), Rectf(10, 20, 50, 100));
    EXPECT_EQ(camera->GetPixelViewportRect(true), Rectf(0, 0, 50, 100));

    struct Case
    {
        const char* name;
        Rectf viewport;
        bool orthographic;
        float nearPlane, farPlane, fov, size;
        bool valid;
    };
    // The last two rows separate the modes: an orthographic camera is valid with a field of view
    // of 0, and a good field of view does not rescue one whose size is 0.
    const Case cases[] = {
        {"default", Rectf(0, 0, 1, 1), false, 0.3f, 1000, 60, 5, true},
        {"no width", Rectf(0, 0, 0, 1), false, 0.3f, 1000, 60, 5, false},
        {"left of the target", Rectf(-1, 0, 1, 1), false, 0.3f, 1000, 60, 5, false},
        {"above the target", Rectf(0, 1, 1, 1), false, 0.3f, 1000, 60, 5, false},
        {"far not beyond near", Rectf(0, 0, 1, 1), false, 1, 1, 60, 5, false},
        {"perspective near 0", Rectf(0, 0, 1, 1), false, 0, 10, 60, 5, false},
        {"no field of view", Rectf(0, 0, 1, 1), false, 0.3f, 10, 0, 5, false},
        {"orthographic near 0", Rectf(0, 0, 1, 1), true, 0, 10, 0, 5, true},
        {"orthographic size 0", Rectf(0, 0, 1, 1), true, 0, 10, 60, 0, false},
    };
    // Near and far go in without a call to CheckConsistency, so the bad pairs reach
    // IsValidToRender as written.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        camera->SetNormalizedViewportRect(c.viewport);
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearPlane);
        camera->SetFar(c.farPlane);
        camera->SetFieldOfView(c.fov);
        camera->SetOrthographicSize(c.size);
        EXPECT_EQ(camera->IsValidToRender(), c.valid);
    }
}

// Turns on the pre-pass capability. It has to be done by this override, since the fixture reads
// the capabilities once, while SetUp makes the device; a change in a test body would come too
// late.
class CameraPathTest : public CameraTest
{
protected:
    void ConfigureCaps(GraphicsCaps& caps) override { caps.hasPrePassRenderLoop = true; }
};

TEST_F(CameraPathTest, RenderingPathImageFilterTextureAndBackBufferDecisions)
{
    Camera* camera = MakeCamera("eye");
    struct Case
    {
        int field;
        bool orthographic;
        int path;
    };
    // Path 2 survives only for a perspective camera; an orthographic one gets 1 instead. A field
    // of -1 names no path itself and resolves to 1 here.
    const Case paths[] = {{0, false, 0}, {1, false, 1}, {2, false, 2}, {2, true, 1}, {-1, false, 1}};
    for (const Case& c : paths)
    {
        camera->SetRenderingPathField(c.field);
        camera->SetOrthographic(c.orthographic);
        EXPECT_EQ(camera->GetRenderingPath(), c.path) << c.field << (c.orthographic ? " orthographic" : "");
    }
    // The decisions below include path 2, which an orthographic camera would not keep.
    camera->SetOrthographic(false);

    // Static, so the hook can read it without a capture and each row can change the answer without
    // installing the hook again.
    static bool s_HasFilters = false;
    GetCameraPipelineHooks().hasImageFilters = [](Camera&) { return s_HasFilters; };
    struct Decision
    {
        int path;
        bool filters;
        uint32_t clearFlags;
        bool target;
        bool needsTexture;
        bool direct;
    };
    // The two results are separate: in row three no filter texture is needed, yet the camera still
    // may not draw straight to the back buffer. Changing only the clear flags from 2 to 3 makes it
    // direct, and adding a target to the clear-4 row makes it indirect again.
    const Decision decisions[] = {
        {2, false, 2, false, true, false},  // pre-pass always draws through a texture
        {1, true, 2, false, true, false},
        {1, false, 2, false, false, false},  // the colour clear needs the frame in a texture
        {1, false, 3, false, false, true},
        {1, false, 4, false, false, true},
        {1, false, 4, true, false, false},  // a target texture is never the back buffer
    };
    const int32_t target = AddRenderTexture(8, 8);
    for (const Decision& d : decisions)
    {
        camera->SetRenderingPathField(d.path);
        s_HasFilters = d.filters;
        camera->SetClearFlags(d.clearFlags);
        // Id 0 removes the target, so a row without one does not depend on its neighbours.
        camera->SetTargetTextureId(d.target ? target : 0);
        SCOPED_TRACE(::testing::Message() << "path " << d.path << " clear " << d.clearFlags);
        EXPECT_EQ(camera->NeedsImageEffectTexture(), d.needsTexture);
        EXPECT_EQ(camera->RendersToBackBufferDirectly(camera->NeedsImageEffectTexture()), d.direct);
    }
}

TEST_F(CameraTest, BothHDRWarningsAtEachAwakeWithHDR)
{
    Camera* camera = MakeCamera("eye");
    auto* quality = New<QualitySettings>();
    SetManagerByIndex(kQualitySettingsSlot, quality);
    // GetCurrent returns a const reference, so the cast edits the current level in place.
    // Multisampling has to be on for the first of the two warnings.
    const_cast<QualitySetting&>(quality->GetCurrent()).antiAliasing = 4;
    camera->SetRenderingPathField(kRenderPathForward);
    camera->SetHDRField(true);
    // Created after the setters, so only messages from the loads below are counted.
    LogContextCapture capture;
    camera->FinishLoad(kFinishLoadLoaded);
    camera->FinishLoad(kFinishLoadLoaded);
    const std::vector<LogContextCapture::Entry> entries = capture.Entries();
    // Two loads with two warnings each make four: the warnings are repeated at each load, not
    // given once per camera. The count is asserted because the loop indexes the entries.
    ASSERT_EQ(entries.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        // Within each load the multisampling warning comes first. The format warning follows
        // because the fixture's capabilities list only kRTFormatARGB32 as supported.
        EXPECT_EQ(entries[size_t(i)].message, i % 2 == 0 ? kCameraHDRWithMSAA : kCameraHDRFormatUnsupported);
        EXPECT_EQ(entries[size_t(i)].context, camera->GetInstanceId());
    }
    camera->SetHDRField(false);
    camera->FinishLoad(kFinishLoadLoaded);
    // The capture is still running, so an unchanged count shows that a load with HDR off adds
    // nothing.
    EXPECT_EQ(capture.Entries().size(), 4u);
}

TEST_F(CameraTest, ConversionsAgreeWithGlmProjectAndUnProject)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(2, 1, -4));
    camera->GetGameObject()->GetTransform()->SetRotation(EulerToQuaternion(Vector3f(0.1f, 0.4f, 0.0f)));
    GetRenderManager().SetWindowRect(Rectf(0, 0, 320, 200));
    camera->ResetAspect();
    // The matrices are the camera's own, so this case checks only the conversions built on them;
    // MatricesAgreeWithGlm checks the matrices. The viewport below must equal the window rectangle
    // set above.
    const glm::mat4 view = ToGlm(camera->GetWorldToCameraMatrix());
    const glm::mat4 projection = ToGlm(camera->GetProjectionMatrix());
    const glm::vec4 viewport(0, 0, 320, 200);
    const Vector3f points[] = {Vector3f(2, 1, 5), Vector3f(4, 3, 10), Vector3f(-1, 0, 20)};
    for (const Vector3f& p : points)
    {
        bool ok = false;
        const Vector3f screen = camera->WorldToScreenPoint(p, &ok);
        ASSERT_TRUE(ok);
        const glm::vec3 expected = glm::project(glm::vec3(p.x, p.y, p.z), view, projection, viewport);
        EXPECT_NEAR(screen.x, expected.x, 1e-3f);
        EXPECT_NEAR(screen.y, expected.y, 1e-3f);
        // z is the distance in front of the camera.
        const glm::vec4 inCamera = view * glm::vec4(p.x, p.y, p.z, 1.0f);
        // This is why expected.z is not compared: GLM returns a depth from 0 to 1, while the
        // camera returns a distance, the negated z of camera space.
        EXPECT_NEAR(screen.z, -inCamera.z, 1e-4f);
        const Vector3f back = camera->ScreenToWorldPoint(screen, &ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
        EXPECT_NEAR(back.z, p.z, 1e-3f);
        // GLM's unProject of the same pixel lies on the same ray.
        const glm::vec3 onRay = glm::unProject(glm::vec3(screen.x, screen.y, 0.5f), view, projection, viewport);
        // Depth 0.5 picks some point on the pixel's ray, not the original one, so only directions
        // from the camera's position can be compared. Two unit vectors with a dot product of 1
        // point the same way.
        const glm::vec3 a = glm::normalize(onRay - glm::vec3(2, 1, -4));
        const glm::vec3 b = glm::normalize(glm::vec3(back.x, back.y, back.z) - glm::vec3(2, 1, -4));
        EXPECT_NEAR(glm::dot(a, b), 1.0f, 1e-5f);
    }
    // A camera whose matrices cannot place the point: the fallback ray.
    Matrix4x4f zero;
    camera->SetProjectionMatrix(zero);
    const Ray ray = camera->ScreenPointToRay(10, 10);
    EXPECT_EQ(ray.m_Origin, camera->GetPosition());
    // The fallback is the fixed world +z axis, although this camera has been rotated away from it.
    EXPECT_EQ(ray.m_Direction, Vector3f(0, 0, 1));
}

// --- Utilities ---

TEST(CameraUtils, RoundRectToIntRoundsTheOriginAndTheFarEdges)
{
    struct Case
    {
        Rectf rect;
        PixelRect expected;
    };
    // The size comes from the rounded edges, not from rounding the size. In row four y is 3.7,
    // giving 4, and the far edge is 6.3, giving 6, so the height is 2 although 2.6 alone would
    // round to 3. Halves round up: -0.5 gives 0 and 0.5 gives 1.
    const Case cases[] = {
        {Rectf(-0.5f, 0, 1, 1), PixelRect{0, 0, 1, 1}},
        {Rectf(-0.6f, 0, 1, 1), PixelRect{-1, 0, 1, 1}},
        {Rectf(0.4f, 0.4f, 0.4f, 0.4f), PixelRect{0, 0, 1, 1}},
        {Rectf(10.2f, 3.7f, 5.5f, 2.6f), PixelRect{10, 4, 6, 2}},
        {Rectf(std::nanf(""), 0, 4, 4), PixelRect{0, 0, 0, 4}},  // NaN edges saturate to 0
        {Rectf(0, 0, 1e30f, 1e30f), PixelRect{0, 0, INT32_MAX, INT32_MAX}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundRectToInt(c.rect), c.expected) << c.rect.x << " " << c.rect.width;
}

TEST(CameraUtils, OrthoMatrixFromRectAndProjectionInTheCameraPlane)
{
    const Matrix4x4f m = MakeOrthoMatrixFromRect(Rectf(10, 20, 200, 100));
    // The depth range is fixed at -1 to 100: element 10 is -2 / 101 and element 14 is -99 / 101.
    // The rectangle's width and height become far edges, 10 + 200 = 210 and 20 + 100 = 120.
    EXPECT_FLOAT_EQ(m[10], -0.01980198f);
    EXPECT_FLOAT_EQ(m[14], -0.98019803f);
    ExpectNear(m, glm::ortho(10.0f, 210.0f, 20.0f, 120.0f, -1.0f, 100.0f));

    // A camera at the origin looking down +z: its view is Scale(1, 1, -1),
    // which is its own inverse.
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetScale(Vector3f(1, 1, -1));
    const Matrix4x4f worldToClip = [] {
        Matrix4x4f p;
        p.SetPerspective(60, 1, 0.3f, 1000);
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1, 1, -1));
        return p * flip;
    }();
    // Filled with 9s so that the check after the failed call proves the output was overwritten
    // with zeros and not left alone.
    Vector3f out(9, 9, 9);
    // The point has z = 0, in the camera's own plane, so its clip-space w is 0 and there is
    // nothing to divide by.
    EXPECT_FALSE(CameraProject(Vector3f(3, 2, 0), cameraToWorld, worldToClip, PixelRect{0, 0, 100, 100}, out));
    EXPECT_EQ(out, Vector3f(0, 0, 0));

    // Orthographic: points at other depths differ only along the view axis.
    Matrix4x4f ortho;
    ortho.SetOrtho(-5, 5, -5, 5, 0.3f, 100);
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f clipToWorld;
    ASSERT_TRUE(InvertMatrix4x4Full(ortho * flip, clipToWorld));
    Vector3f nearPoint, farPoint;
    // The same pixel is taken at depths 2 and 50. Without perspective the rays are parallel, so x
    // and y must agree, and z returns the depth because the camera sits at the origin facing +z.
    ASSERT_TRUE(CameraUnProject(Vector3f(30, 60, 2), cameraToWorld, clipToWorld, PixelRect{0, 0, 100, 100}, nearPoint));
    ASSERT_TRUE(CameraUnProject(Vector3f(30, 60, 50), cameraToWorld, clipToWorld, PixelRect{0, 0, 100, 100}, farPoint));
    EXPECT_FLOAT_EQ(nearPoint.x, farPoint.x);
    EXPECT_FLOAT_EQ(nearPoint.y, farPoint.y);
    EXPECT_NEAR(nearPoint.z, 2.0f, 1e-4f);
    EXPECT_NEAR(farPoint.z, 50.0f, 1e-3f);
}

namespace
{
/// A device whose viewport rows count from the top.
class TopLeftDevice final : public GfxDeviceNull
{
public:
    // The flag belongs to the base class, so it is assigned in the body; a derived class cannot
    // name it in its initializer list.
    explicit TopLeftDevice(const GraphicsCaps& caps) : GfxDeviceNull(caps) { m_ViewportOriginBottomLeft = false; }
};
}  // namespace

TEST(CameraUtils, FlipRectForDeviceOnlyFlipsOnATopLeftDevice)
{
    GraphicsCaps caps;
    GfxDeviceNull bottomLeft(caps);
    PixelRect rect{10, 20, 30, 40};
    FlipRectForDevice(bottomLeft, false, 640, rect);
    EXPECT_EQ(rect, (PixelRect{10, 20, 30, 40}));
    TopLeftDevice topLeft(caps);
    FlipRectForDevice(topLeft, false, 640, rect);
    // The new y is measured from the other edge to the rectangle's far side: 640 - (20 + 40) =
    // 580. Position x and the size stay.
    EXPECT_EQ(rect, (PixelRect{10, 580, 30, 40}));
    PixelRect inTexture{10, 20, 30, 40};
    // With true for the second argument the same device leaves the rectangle alone.
    FlipRectForDevice(topLeft, true, 640, inTexture);
    EXPECT_EQ(inTexture, (PixelRect{10, 20, 30, 40}));
}

TEST_F(CameraTest, DeviceMatricesStateRestoresViewWorldProjectionAndTheClipPlanes)
{
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 2, 3));
    // Moving the world by -5 puts the eye at z = 5; with near at 1 the near plane lies at z = 4,
    // which the last check relies on.
    view.SetTranslate(Vector3f(0, 0, -5));
    projection.SetPerspective(60, 1, 1, 10);
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection);
    // The index of the first of six vectors that are addressed as plane0 + i, so they must stay
    // consecutive.
    int plane0 = -1;
    ASSERT_TRUE(FindBuiltinVector("vorna_CameraWorldClipPlanes0", plane0));
    BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValues();
    {
        // Saves on construction and restores when the inner scope closes; the scope's end is the
        // step being checked.
        DeviceMVPMatricesState saved(*m_Device);
        Matrix4x4f identity;
        // SetIdentity fills the matrix and returns it, so this call must come before the next line
        // uses identity.
        m_Device->SetProjectionMatrix(identity.SetIdentity());
        m_Device->SetViewMatrix(identity);
        // Spoils all six planes, so any that the restore missed would still read 9.
        for (int i = 0; i < 6; ++i)
            values.SetVectorParam(plane0 + i, Vector4f(9, 9, 9, 9));
        // Cleared as the last step inside the scope, so the log then begins with the calls made by
        // the restore.
        m_Device->ClearLog();
    }
    const std::vector<std::string> names = m_Device->GetLogNames();
    // Guards the begin() + 3 below, which would run past the end of a shorter log.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"SetViewMatrix", "SetWorldMatrix", "SetProjectionMatrix"}));
    Plane planes[6];
    // The expected planes come from projection and view alone; the world matrix plays no part in
    // them.
    FrustumPlanesFromMatrix(projection * view, planes);
    for (int i = 0; i < 6; ++i)
    {
        const Vector4f& written = values.GetVectorParam(plane0 + i);
        EXPECT_FLOAT_EQ(written.x, planes[i].m_Normal.x);
        EXPECT_FLOAT_EQ(written.w, planes[i].m_Distance);
    }
    // The near plane of this view looks down -z from z = 4.
    EXPECT_NEAR(planes[4].GetDistanceToPoint(Vector3f(0, 0, 3.5f)), 0.5f, 1e-5f);
}
