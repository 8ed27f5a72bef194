/*
 * Builds a small two-room scene, writes it to a blob and checks both the loader and the visibility
 * queries made on it. Each test describes the scene, serialises it with WriteTome, loads it
 * through LoadedTome and, for queries, runs a Query that fills a Visibility. The answers are
 * object indices in description order, not the user indices stored with the objects. Box and
 * sphere tests then use what the last query left in the Visibility.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Kits/Occlusion/OcclusionKit.h"

using namespace Occlusion;

namespace
{
Box MakeBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Box{{x0, y0, z0}, {x1, y1, z1}};
}

/// Two rooms along z joined by one gate: cell 0 is z 0..10, cell 1 z 10..20.
/// Object 0 sits in the near room, object 1 in the far one, object 2 spans
/// both.
TomeDescription TwoRooms()
{
    TomeDescription description;
    // The first number is the user index, 10 to 12; cells refer to objects by position, 0 to 2.
    // Object 2 covers z 9 to 11 and is therefore listed in both cells.
    description.objects = {{10, MakeBox(-1, -1, 4, 1, 1, 6)},
                           {11, MakeBox(-1, -1, 14, 1, 1, 16)},
                           {12, MakeBox(-1, -1, 9, 1, 1, 11)}};
    description.cells = {{MakeBox(-10, -10, 0, 10, 10, 10), {0, 2}}, {MakeBox(-10, -10, 10, 10, 10, 20), {1, 2}}};
    // User index 20, joining cells 0 and 1.
    description.gates = {{20, 0, 1}};
    return description;
}

// Releases the tome at the end of its scope. It must not be copied, since both copies would
// release the same tome. The bytes may be a temporary because loading copies them.
struct LoadedTome
{
    explicit LoadedTome(const std::vector<uint8_t>& bytes) : tome(LoadTome(bytes.data(), bytes.size())) {}
    ~LoadedTome() { ReleaseTome(tome); }
    Tome* tome;
};

/// A camera at z = 1 looking down +z with no planes (the whole space).
QueryCamera CameraAt(float z)
{
    QueryCamera camera;
    camera.position[2] = z;
    return camera;
}
}  // namespace

TEST(OcclusionKit, LoadCopiesAndWritesBack)
{
    std::vector<uint8_t> bytes = WriteTome(TwoRooms());
    LoadedTome loaded(bytes);
    ASSERT_NE(loaded.tome, nullptr);
    EXPECT_EQ(GetTomeStatus(loaded.tome), kTomeOk);
    // Keeps the original contents for comparison, because the next line wipes the buffer that was
    // loaded.
    const std::vector<uint8_t> copy = bytes;
    std::fill(bytes.begin(), bytes.end(), 0);  // the tome keeps its own copy
    ASSERT_EQ(GetTomeSize(loaded.tome), copy.size());
    EXPECT_EQ(std::memcmp(GetTomeData(loaded.tome), copy.data(), copy.size()), 0);
    EXPECT_EQ(GetObjectCount(*loaded.tome), 3);
    EXPECT_EQ(GetObjectUserIndex(*loaded.tome, 1), 11);
    EXPECT_EQ(GetObjectBox(*loaded.tome, 1).min[2], 14.0f);
    EXPECT_EQ(GetGateCount(*loaded.tome), 1);
    EXPECT_EQ(GetGateUserIndex(*loaded.tome, 0), 20);
    EXPECT_EQ(GetGateStateSize(*loaded.tome), 1u);
    EXPECT_EQ(LoadTome(nullptr, 0), nullptr);
    EXPECT_NE(GetTomeStatus(nullptr), kTomeOk);
}

TEST(OcclusionKit, EveryDamagedBlobHasANonZeroStatus)
{
    const std::vector<uint8_t> good = WriteTome(TwoRooms());
    // Every truncation and one byte too many.
    for (size_t size = 1; size < good.size(); ++size)
    {
        LoadedTome loaded(std::vector<uint8_t>(good.begin(), good.begin() + long(size)));
        EXPECT_NE(GetTomeStatus(loaded.tome), kTomeOk) << size;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The temporary lives until the end of the full expression, so the status is read before the
    // tome is released.
    EXPECT_EQ(GetTomeStatus(LoadedTome(longer).tome), kTomeBadSize);

    struct Damage
    {
        const char* name;
        size_t offset;
        uint32_t value;
        int status;
    };
    // Offsets into the blob: a 24-byte header, three objects of 28 bytes, two cells of 32 and one
    // gate of 12. That puts the cells at 108, the gates at 172 and the object indices at 184.
    const size_t cells = 24 + 3 * 28, gates = cells + 2 * 32, indices = gates + 12;
    // Each value goes just past what the scene has or far beyond it. The cells hold four indices
    // in all, so the first cell's two starting at 3 would end at 5. There are two cells and three
    // objects, so cell 2 and object 3 do not exist.
    const Damage damages[] = {
        {"magic", 0, 0x12345678, kTomeBadMagic},
        {"version", 4, 2, kTomeBadVersion},
        {"huge object count", 8, 0xFFFFFFFF, kTomeBadSize},
        {"cell range past the indices", cells + 24, 3, kTomeBadIndex},
        {"cell count past the indices", cells + 28, 0x7FFFFFFF, kTomeBadIndex},
        {"gate to no cell", gates + 8, 2, kTomeBadIndex},
        {"index to no object", indices, 3, kTomeBadIndex},
    };
    for (const Damage& damage : damages)
    {
        std::vector<uint8_t> bytes = good;
        // Writes the value lowest byte first: 0x12345678 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            bytes[damage.offset + size_t(i)] = uint8_t(damage.value >> (8 * i));
        LoadedTome loaded(bytes);
        EXPECT_EQ(GetTomeStatus(loaded.tome), damage.status) << damage.name;
    }
}

TEST(OcclusionKit, PortalQueryFloodsThroughOpenGatesOnly)
{
    LoadedTome loaded(WriteTome(TwoRooms()));
    Query query(*loaded.tome);
    Visibility visibility;
    // No gate-state buffer: every gate is open.
    ASSERT_EQ(query.QueryPortalVisibility(CameraAt(1), visibility), kQueryOk);
    EXPECT_EQ(visibility.GetVisibleObjects(), (std::vector<int32_t>{0, 1, 2}));

    // Zero closes the only gate. Object 2 stays visible because the near cell lists it too, while
    // object 1 is only in the far cell.
    uint8_t states[1] = {0};
    query.SetGateStates(states);
    ASSERT_EQ(query.QueryPortalVisibility(CameraAt(1), visibility), kQueryOk);
    EXPECT_EQ(visibility.GetVisibleObjects(), (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(visibility.IsBoxVisible(MakeBox(0, 0, 5, 1, 1, 6)));
    EXPECT_FALSE(visibility.IsBoxVisible(MakeBox(0, 0, 15, 1, 1, 16)));
    const float far[3] = {0, 0, 15}, near[3] = {0, 0, 9};
    // Around z = 15 a radius of 1 covers 14 to 16, all in the unreached room; the radius of 6
    // below reaches back to z = 9.
    EXPECT_FALSE(visibility.IsSphereVisible(far, 1.0f));
    EXPECT_TRUE(visibility.IsSphereVisible(far, 6.0f));  // reaches into the near room
    EXPECT_TRUE(visibility.IsSphereVisible(near, 0.5f));

    // The query reads the caller's buffer again each time, so the change counts without another
    // SetGateStates. The buffer must therefore outlive its use by the query.
    states[0] = 1;
    ASSERT_EQ(query.QueryPortalVisibility(CameraAt(1), visibility), kQueryOk);
    EXPECT_TRUE(visibility.IsBoxVisible(MakeBox(0, 0, 15, 1, 1, 16)));
}

TEST(OcclusionKit, FrustumPlanesLimitTheAnswers)
{
    LoadedTome loaded(WriteTome(TwoRooms()));
    Query query(*loaded.tome);
    Visibility visibility;
    // Only z <= 8 is inside: object 0 stays, objects 1 and 2 lie beyond.
    const Plane planes[] = {{{0, 0, -1}, 8}};
    // A point is inside when normal times point plus distance is not negative, here 8 - z. Object
    // 2 begins at z 9, which gives -1, so it is cut although its cell is visited.
    QueryCamera camera = CameraAt(1);
    camera.planes = planes;
    camera.planeCount = 1;
    ASSERT_EQ(query.QueryPortalVisibility(camera, visibility), kQueryOk);
    EXPECT_EQ(visibility.GetVisibleObjects(), (std::vector<int32_t>{0}));
    // The near room reaches to z 10, so it is the plane and not the cell that rejects this box.
    EXPECT_FALSE(visibility.IsBoxVisible(MakeBox(0, 0, 9, 1, 1, 10)));
}

TEST(OcclusionKit, EveryPlaneSlotCutsAndANaNBoxIsKept)
{
    // Ten planes that hold everything but one, the cutting one, in each
    // slot in turn: the answer must not depend on where it sits.
    TomeDescription description = TwoRooms();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the lowest x is NaN. The z range of 14 to 16 lies beyond the cutting plane, so an
    // ordinary box there would be dropped, as object 1 is.
    description.objects.push_back({13, MakeBox(nan, -1, 14, 1, 1, 16)});
    // Without an entry in a cell the new object would not be reached by the portal query.
    description.cells[1].objects.push_back(3);
    LoadedTome loaded(WriteTome(description));
    Query query(*loaded.tome);
    for (int slot = 0; slot < 10; ++slot)
    {
        SCOPED_TRACE(slot);
        Plane planes[10];
        for (Plane& plane : planes)
            plane = {{0, 1, 0}, 100};  // y >= -100
        planes[slot] = {{0, 0, -1}, 8};  // z <= 8
        QueryCamera camera = CameraAt(1);
        camera.planes = planes;
        camera.planeCount = 10;
        Visibility visibility;
        ASSERT_EQ(query.QueryPortalVisibility(camera, visibility), kQueryOk);
        // The same answer is expected for all ten slots: object 0 is inside, and object 3 is kept
        // because of its NaN.
        EXPECT_EQ(visibility.GetVisibleObjects(), (std::vector<int32_t>{0, 3}));
        EXPECT_FALSE(visibility.IsBoxVisible(MakeBox(0, 0, 9, 1, 1, 10)));
        EXPECT_TRUE(visibility.IsBoxVisible(MakeBox(0, 0, 7, 1, 1, 8)));
        // A box that only touches the plane is kept.
        EXPECT_TRUE(visibility.IsBoxVisible(MakeBox(0, 0, 8, 1, 1, 9)));
    }
}

TEST(OcclusionKit, ACameraInNoCellFailsWithCodeFive)
{
    LoadedTome loaded(WriteTome(TwoRooms()));
    Query query(*loaded.tome);
    Visibility visibility;
    // z = -5 lies in front of the first cell, which begins at z 0.
    EXPECT_EQ(query.QueryPortalVisibility(CameraAt(-5), visibility), kQueryOutsideCells);
    EXPECT_TRUE(visibility.GetVisibleObjects().empty());
    // Nothing is known: every box passes.
    EXPECT_TRUE(visibility.IsBoxVisible(MakeBox(0, 0, 15, 1, 1, 16)));
}

TEST(OcclusionKit, CasterQueryAnswersEveryStaticObjectAndEveryBox)
{
    LoadedTome loaded(WriteTome(TwoRooms()));
    Query query(*loaded.tome);
    std::vector<int32_t> statics, boxes;
    query.QueryShadowCasters(statics, 4, boxes);
    // All three objects are returned, including the one in the far room; the query takes no
    // camera. The four boxes are answered by their indices 0 to 3.
    EXPECT_EQ(statics, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(boxes, (std::vector<int32_t>{0, 1, 2, 3}));
}
