// The edge and polygon colliders: the chain's points, the convex pieces of
// an outline (shapely's odd-rule region as the oracle of what they cover),
// the validity test Box2D's polygons need, and the regular polygon
// (numpy's float32 model as the oracle).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Physics2D/EdgeCollider2D.h"
#include "Runtime/Scene/DestroyObject.h"

#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"

namespace
{
// Checks which Box2D fixtures the edge and polygon colliders build from their stored points and
// paths. The helpers fill a collider before attaching it, so the attach already builds its
// fixtures; later changes go through SetPoints, or through SetPaths followed by Create. Results
// are compared with hand-worked numbers or with a Python process, which gets its input from a
// temporary file and answers in lines of text. Scenes come from the shared 2D world test class,
// and one test also steps the world to see a box come to rest.
class Shapes2D : public Physics2DWorldTest
{
protected:
    EdgeCollider2D* AddEdge(Vorna::GameObject& gameObject, std::vector<Vector2f> points)
    {
        auto* edge = static_cast<EdgeCollider2D*>(CreateObjectFromCode(EdgeCollider2D::kClassId, 0, kMemBaseObject, 0));
        // Reset writes the default two points, so it has to come before the points are assigned or
        // it would overwrite them. The attach comes last because it builds the fixtures from
        // whatever is stored by then.
        edge->Reset();
        edge->m_Points = std::move(points);
        gameObject.AttachComponent(*edge);
        return edge;
    }
    PolygonCollider2D* AddPolygon(Vorna::GameObject& gameObject, const std::vector<std::vector<Vector2f>>& paths)
    {
        auto* polygon =
            static_cast<PolygonCollider2D*>(CreateObjectFromCode(PolygonCollider2D::kClassId, 0, kMemBaseObject, 0));
        polygon->Reset();
        SetPaths(*polygon, paths);
        gameObject.AttachComponent(*polygon);
        return polygon;
    }
    // Replaces the stored outline only. A collider that is already attached needs a call to Create
    // afterwards to get fixtures from the new paths.
    static void SetPaths(PolygonCollider2D& polygon, const std::vector<std::vector<Vector2f>>& paths)
    {
        // The count is set first so that every index used below exists. With no paths it becomes
        // zero and the loop does nothing.
        polygon.GetPolygon().SetPathCount(int(paths.size()));
        for (size_t i = 0; i < paths.size(); ++i)
            polygon.GetPolygon().SetPath(int(i), paths[i].data(), paths[i].size());
    }
};

/// A fixture's polygon in world space.
std::vector<b2Vec2> WorldPolygon(const b2Fixture& fixture)
{
    // The cast is unchecked, so the fixture must hold a polygon shape; an edge shape here would be
    // read wrongly.
    const auto& shape = *static_cast<const b2PolygonShape*>(fixture.GetShape());
    std::vector<b2Vec2> out;
    for (int i = 0; i < shape.m_count; ++i)
        out.push_back(fixture.GetBody()->GetWorldPoint(shape.m_vertices[i]));
    return out;
}

// Takes the cross product of each pair of successive edges, wrapping at the end, and wants it
// above zero. Collinear points and clockwise order therefore fail. For (0,0), (1,0), (1,1) the
// edges are (1,0) and (0,1), whose cross product is 1.
bool StrictlyConvex(const std::vector<b2Vec2>& polygon)
{
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i)
    {
        const b2Vec2 a = polygon[i], b = polygon[(i + 1) % n], c = polygon[(i + 2) % n];
        // Written as a negated comparison so that a NaN cross product also counts as a failure.
        if (!(b2Cross(b - a, c - b) > 0.0f))
            return false;
    }
    return true;
}

/// Runs python3 on the script with the input; its output lines.
std::vector<std::string> RunPython(const std::string& script, const std::string& input)
{
    // The process id and this counter together keep the file names apart, both between calls and
    // between test processes running side by side.
    static int calls = 0;
    const std::string path = testing::TempDir() + "/shape_oracle_" + std::to_string(getpid()) + "_" +
                             std::to_string(++calls) + ".txt";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(path) << input;
    // The script text goes into the command unquoted, which lets a caller pass either a script
    // path or a complete -c argument with its own quotes.
    const std::string command = std::string(VORNA_PAIR_MAP_PYTHON) + " " + script + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    // Without a pipe the result is empty, and the callers' checks on the number of lines then
    // fail.
    if (!pipe)
        return lines;
    // One read takes at most 255 characters, so a longer output line would arrive as several
    // entries.
    char line[256];
    while (fgets(line, sizeof line, pipe))
    {
        std::string text(line);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        lines.push_back(text);
    }
    // A script that exits with an error fails the test here, but the lines read so far are still
    // returned.
    EXPECT_EQ(pclose(pipe), 0);
    // Setting this environment variable keeps the input file, so that a failing case can be run
    // again by hand.
    if (!getenv("KEEP_ORACLE_INPUT"))
        std::remove(path.c_str());
    return lines;
}

// Writes one record per line, the kind followed by x and y pairs. The number of digits is the
// stream's, so the caller must set its precision.
void AppendPoints(std::ostringstream& out, const char* kind, const std::vector<b2Vec2>& points)
{
    out << kind;
    for (const b2Vec2& p : points)
        out << ' ' << p.x << ' ' << p.y;
    out << '\n';
}

// EulerToQuaternion takes radians, hence the conversion: 90 degrees becomes about 1.5708.
Quaternionf AboutZ(float degrees)
{
    return EulerToQuaternion(Vector3f(0, 0, degrees * 3.14159265f / 180.0f));
}
}  // namespace

// --- EdgeCollider2D ---

TEST_F(Shapes2D, EdgePointsCloserThanTheWeldDistanceAreDropped)
{
    Vorna::GameObject* go = MakeObject("edge");
    EdgeCollider2D* edge = AddEdge(*go, {Vector2f(0, 0), Vector2f(0.001f, 0), Vector2f(1, 0)});
    // One two-sided segment per kept pair of points.
    ASSERT_EQ(edge->GetFixtures().size(), 1u);
    const auto& shape = *static_cast<const b2EdgeShape*>(edge->GetFixtures()[0]->GetShape());
    EXPECT_EQ(shape.m_vertex1, b2Vec2(0, 0));
    EXPECT_EQ(shape.m_vertex2, b2Vec2(1, 0));
    EXPECT_FALSE(shape.m_oneSided);
    EXPECT_FLOAT_EQ(shape.m_radius, 0.01f);

    // Every point within about 0.0071 of the first: nothing to make.
    const Vector2f huddle[] = {Vector2f(0, 0), Vector2f(0.007f, 0), Vector2f(0, 0.007f), Vector2f(0.005f, 0.005f)};
    // The return value tells whether the points were accepted, not whether a chain came of them:
    // here it is true with no fixtures left.
    EXPECT_TRUE(edge->SetPoints(huddle, 4));
    EXPECT_TRUE(edge->GetFixtures().empty());

    // One point: refused, the points stay.
    const Vector2f one[] = {Vector2f(5, 5)};
    EXPECT_FALSE(edge->SetPoints(one, 1));
    EXPECT_EQ(edge->GetPoints().size(), 4u);

    // A non-finite or far point makes no chain at all.
    const Vector2f far[] = {Vector2f(0, 0), Vector2f(2e6f, 0), Vector2f(1, 1)};
    EXPECT_TRUE(edge->SetPoints(far, 3));
    EXPECT_TRUE(edge->GetFixtures().empty());
    const Vector2f nan[] = {Vector2f(0, 0), Vector2f(NAN, 0), Vector2f(1, 1)};
    EXPECT_TRUE(edge->SetPoints(nan, 3));
    EXPECT_TRUE(edge->GetFixtures().empty());

    // Scaled and moved: the shape transform.
    Vorna::GameObject* moved = MakeObject("moved", Vector3f(10, 1, 0));
    moved->GetTransform()->SetLocalScale(Vector3f(2, 3, 1));
    EdgeCollider2D* chain = AddEdge(*moved, {Vector2f(0, 0), Vector2f(1, 1), Vector2f(2, 0)});
    ASSERT_EQ(chain->GetFixtures().size(), 2u);
    // This object has no body, so the vertices are in world space. Point (1,1) is scaled to (2,3)
    // and moved to (12,4), and point (2,0) ends at (14,1).
    const auto& second = *static_cast<const b2EdgeShape*>(chain->GetFixtures()[1]->GetShape());
    EXPECT_NEAR(second.m_vertex1.x, 12.0f, 1e-5);
    EXPECT_NEAR(second.m_vertex1.y, 4.0f, 1e-5);
    EXPECT_NEAR(second.m_vertex2.x, 14.0f, 1e-5);
    EXPECT_NEAR(second.m_vertex2.y, 1.0f, 1e-5);
}

TEST_F(Shapes2D, EdgeFitToBoundsAndReset)
{
    Vorna::GameObject* go = MakeObject("edge");
    EdgeCollider2D* edge = AddEdge(*go, {Vector2f(3, 3), Vector2f(4, 4), Vector2f(5, 3)});
    struct Row
    {
        bool hasBounds;
        Vector3f center, extent;
        std::vector<Vector2f> expected;
    };
    // This is a copy, because the fits below overwrite the collider's own points.
    const std::vector<Vector2f> unchanged = edge->GetPoints();
    // The rows run in this order on one collider, so the row without bounds must come first, while
    // the original points are still there. A width near zero gives the default unit segment.
    // Otherwise the segment is horizontal through the centre: 1 - 3 = -2 to 1 + 3 = 4, at y = 2.
    const Row rows[] = {
        {false, Vector3f(1, 2, 0), Vector3f(1, 1, 1), unchanged},
        {true, Vector3f(1, 2, 0), Vector3f(0.00005f, 1, 1), {Vector2f(-0.5f, 0), Vector2f(0.5f, 0)}},
        {true, Vector3f(1, 2, 0), Vector3f(3, 1, 1), {Vector2f(-2, 2), Vector2f(4, 2)}},
    };
    for (const Row& row : rows)
    {
        edge->FitToBounds(row.hasBounds, row.center, row.extent);
        EXPECT_EQ(edge->GetPoints(), row.expected) << row.hasBounds << " " << row.extent.x;
    }
    // Points other than the default go back in, so the check below really sees Reset write.
    edge->m_Points = unchanged;
    edge->Reset();
    EXPECT_EQ(edge->GetPoints(), (std::vector<Vector2f>{Vector2f(-0.5f, 0), Vector2f(0.5f, 0)}));
}

TEST_F(Shapes2D, ABoxLandsOnTheChainFromEitherSide)
{
    Time().SetFixedDeltaTime(0.02f);
    for (float gravity : {-9.81f, 9.81f})
    {
        Settings().SetGravity(Vector2f(0, gravity));
        Vorna::GameObject* ground = MakeObject("ground");
        AddEdge(*ground, {Vector2f(-5, 0), Vector2f(0, 0.0f), Vector2f(5, 0)});
        // The crate starts on the side that gravity pulls away from: above the chain when gravity
        // points down, below it when it points up.
        const float side = gravity < 0 ? 1.0f : -1.0f;
        // At x = 0.3 the unit box spans -0.2 to 0.8 and so lies across the point at x = 0 where
        // the two segments meet.
        Vorna::GameObject* crate = MakeObject("crate", Vector3f(0.3f, side * 2, 0));
        AddBody(*crate);
        AddBox(*crate);
        // 150 steps of 0.02 are 3 seconds. Falling the 1.5 units to the chain takes about 0.55
        // seconds, which leaves the rest for settling.
        Steps(150);
        const Vector3f at = crate->GetTransform()->GetPosition();
        // Resting half a box (plus the skins) from the chain, on its side.
        EXPECT_NEAR(at.y, side * 0.5f, 0.03f) << "gravity " << gravity;
        // Both objects go before the next round, which builds its own pair at the same place with
        // gravity turned round.
        DestroyObjectHighLevel(crate);
        DestroyObjectHighLevel(ground);
    }
}

// --- PolygonColliderBase2D ---

TEST_F(Shapes2D, PiecesCoverTheOddRuleRegionOfTheOutline)
{
    // Random outlines with holes, self-crossings and concave runs of up to
    // 40 points, on a moved, turned and scaled object: every piece is
    // convex with 3 to 8 vertices, and together they cover shapely's
    // odd-rule region of the transformed outline.
    std::mt19937 random(60);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::ostringstream oracle;
    // Nine significant digits are enough to read a float back exactly, so the oracle works on the
    // same coordinates as the collider.
    oracle.precision(9);
    int cases = 0;
    for (int round = 0; round < 24; ++round)
    {
        std::vector<std::vector<Vector2f>> paths;
        // Kind 0 is a bumpy ring with a square hole, kind 1 a star shape with random radii from
        // 0.5 to 1.5, and kind 2 random points in a square, joined in order, so that edges cross.
        // The check of the answers relies on this order.
        const int kind = round % 3;
        // The counts run 6, 13, 20, 27, 34 and start again. Kinds repeat every 3 rounds and counts
        // every 5, so 24 rounds meet every pairing at least once.
        const int count = 6 + (round * 7) % 35;
        std::vector<Vector2f> outer;
        for (int i = 0; i < count; ++i)
        {
            const float angle = 6.2831853f * float(i) / float(count);
            const float r = kind == 1 ? 0.5f + unit(random) : 2.0f + (i % 2 ? 0.8f * unit(random) : 0.0f);
            if (kind == 2)
                outer.push_back(Vector2f(4 * unit(random) - 2, 4 * unit(random) - 2));
            else
                outer.push_back(Vector2f(r * std::cos(angle), r * std::sin(angle)));
        }
        paths.push_back(outer);
        // The hole is simply a second path inside the first: a point in it lies within two
        // outlines, an even number, and so is outside the region.
        if (kind == 0)
            paths.push_back({Vector2f(-0.5f, -0.5f), Vector2f(0.5f, -0.5f), Vector2f(0.5f, 0.5f), Vector2f(-0.5f, 0.5f)});
        Vorna::GameObject* go = MakeObject("poly", Vector3f(3, -2, 0), AboutZ(30.0f * float(round)));
        // The scale is set before the polygon is added, because the attach builds the fixtures
        // with the transform as it stands.
        go->GetTransform()->SetLocalScale(Vector3f(1.5f, 0.75f, 1));
        PolygonCollider2D* polygon = AddPolygon(*go, paths);
        Transform& t = *go->GetTransform();
        oracle << "case\n";
        for (const auto& path : paths)
        {
            std::vector<b2Vec2> world;
            for (const Vector2f& p : path)
            {
                // The object's transform redone by hand: scale, turn, then move. In round 3 the
                // turn is 90 degrees, so the first point (2,0) becomes (3,0), then (0,3), and ends
                // at (3,1).
                const Vector3f q = t.GetPosition() + RotateVectorByQuat(t.GetRotation(), Vector3f(p.x * 1.5f, p.y * 0.75f, 0));
                world.push_back(b2Vec2(q.x, q.y));
            }
            AppendPoints(oracle, "path", world);
        }
        // The pieces follow the paths inside the same record, so the oracle can compare their
        // union with the region of that one case.
        for (const b2Fixture* fixture : polygon->GetFixtures())
        {
            const std::vector<b2Vec2> piece = WorldPolygon(*fixture);
            EXPECT_GE(piece.size(), 3u);
            EXPECT_LE(piece.size(), 8u);
            EXPECT_TRUE(StrictlyConvex(piece)) << "round " << round;
            AppendPoints(oracle, "piece", piece);
        }
        oracle << "end\n";
        ++cases;
        go->Deactivate(0);
    }
    const std::vector<std::string> answers = RunPython(VORNA_SHAPE_ORACLE, oracle.str());
    // The loop below takes the line number as the case number, so a missing line has to stop the
    // test here.
    ASSERT_EQ(int(answers.size()), cases);
    for (size_t i = 0; i < answers.size(); ++i)
    {
        // Starting from zero means that a line that does not parse leaves the area at zero and
        // fails the first check.
        double area = 0, difference = 0, outside = 0, thickMissing = 0;
        std::istringstream(answers[i]) >> area >> difference >> outside >> thickMissing;
        EXPECT_GT(area, 0.0) << "case " << i;
        // The case number modulo 3 is the kind used above. Kinds 0 and 1 do not cross themselves
        // and must match to a millionth of the area.
        if (i % 3 != 2)
        {
            EXPECT_LT(difference, 1e-6 * area) << "case " << i << ": region " << area;
            continue;
        }
        // Random crossings: dozens of crossing points rounded to float
        // leave the pieces a little off the region's edges, and slivers
        // narrower than the weld distance (0.005) are dropped; nothing
        // wider may go missing.
        EXPECT_LT(outside, 1e-5 * area) << "case " << i;
        EXPECT_LT(thickMissing, 1e-9) << "case " << i << ": region " << area;
    }
}

TEST_F(Shapes2D, OutlineRules)
{
    Vorna::GameObject* go = MakeObject("poly");
    // A bow tie splits into its two triangles.
    PolygonCollider2D* polygon = AddPolygon(*go, {{Vector2f(0, 0), Vector2f(2, 2), Vector2f(2, 0), Vector2f(0, 2)}});
    // The two long edges cross at (1,1), which becomes a corner of both triangles: one with (0,0)
    // and (0,2), the other with (2,0) and (2,2).
    ASSERT_EQ(polygon->GetFixtures().size(), 2u);
    for (const b2Fixture* fixture : polygon->GetFixtures())
        EXPECT_EQ(static_cast<const b2PolygonShape*>(fixture->GetShape())->m_count, 3);

    // A concave 12-point star: several convex pieces.
    std::vector<Vector2f> star;
    for (int i = 0; i < 12; ++i)
    {
        const float angle = 6.2831853f * float(i) / 12.0f;
        const float r = i % 2 ? 0.4f : 1.0f;
        star.push_back(Vector2f(r * std::cos(angle), r * std::sin(angle)));
    }
    SetPaths(*polygon, {star});
    polygon->Create(nullptr);
    EXPECT_GT(polygon->GetFixtures().size(), 1u);

    struct Row
    {
        const char* what;
        std::vector<std::vector<Vector2f>> paths;
        size_t fixtures;
    };
    const std::vector<Vector2f> square = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    const std::vector<Vector2f> far = {Vector2f(0, 0), Vector2f(1.1e6f, 0), Vector2f(0, 1)};
    // A path dropped for a bad point leaves the others in use, as the square after the far path
    // shows. A first path with too few points is different: nothing is made, even though a good
    // square follows. The sliver's area is only 5e-9.
    const Row rows[] = {
        {"a far point drops its path", {far}, 0},
        {"only the far path is dropped", {far, square}, 1},
        {"a non-finite point drops its path", {{Vector2f(0, 0), Vector2f(INFINITY, 0), Vector2f(0, 1)}, square}, 1},
        {"a first path of 2 points makes nothing", {{Vector2f(0, 0), Vector2f(1, 0)}, square}, 0},
        {"no path makes nothing", {}, 0},
        {"a sliver is dropped", {{Vector2f(0, 0), Vector2f(1, 0), Vector2f(0.5f, 1e-8f)}}, 0},
        {"a square is one piece", {square}, 1},
    };
    // All rows share one collider, so each also checks that Create removes the fixtures of the row
    // before.
    for (const Row& row : rows)
    {
        SetPaths(*polygon, row.paths);
        polygon->Create(nullptr);
        EXPECT_EQ(polygon->GetFixtures().size(), row.fixtures) << row.what;
    }
}

TEST(IsValidPolygon2D, Table)
{
    const float e = 1.1920929e-7f;
    struct Row
    {
        const char* what;
        std::vector<b2Vec2> vertices;
        bool valid;
    };
    // Box2D polygons hold at most 8 vertices, hence the row with nine. The short edge has a
    // squared length of 1e-14, against about 1.42e-14 for the squared epsilon. The thin triangles
    // have areas of 2e / 2 = e and 4e / 2 = 2e, on either side of the strict limit. Either winding
    // is accepted.
    const Row rows[] = {
        {"two vertices", {b2Vec2(0, 0), b2Vec2(1, 0)}, false},
        {"nine vertices",
         {b2Vec2(1, 0), b2Vec2(0.77f, 0.64f), b2Vec2(0.17f, 0.98f), b2Vec2(-0.5f, 0.87f), b2Vec2(-0.94f, 0.34f),
          b2Vec2(-0.94f, -0.34f), b2Vec2(-0.5f, -0.87f), b2Vec2(0.17f, -0.98f), b2Vec2(0.77f, -0.64f)},
         false},
        {"collinear", {b2Vec2(0, 0), b2Vec2(1, 1), b2Vec2(2, 2)}, false},
        {"an edge below the squared epsilon", {b2Vec2(0, 0), b2Vec2(1e-7f, 0), b2Vec2(0, 1)}, false},
        // Area exactly the float epsilon: not above it.
        {"area at the epsilon", {b2Vec2(0, 0), b2Vec2(2 * e, 0), b2Vec2(0, 1)}, false},
        {"area just above the epsilon", {b2Vec2(0, 0), b2Vec2(4 * e, 0), b2Vec2(0, 1)}, true},
        {"a square", {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1), b2Vec2(0, 1)}, true},
        {"a square in the other turn", {b2Vec2(0, 0), b2Vec2(0, 1), b2Vec2(1, 1), b2Vec2(1, 0)}, true},
        {"a NaN", {b2Vec2(0, 0), b2Vec2(NAN, 0), b2Vec2(0, 1)}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsValidPolygon2D(row.vertices.data(), int(row.vertices.size())), row.valid) << row.what;
}

TEST_F(Shapes2D, ThePrimitiveMatchesAFloat32Model)
{
    Vorna::GameObject* go = MakeObject("poly");
    PolygonCollider2D* polygon = AddPolygon(*go, {});
    struct Row
    {
        int sides;
        Vector2f scale, offset;
    };
    const Row rows[] = {{5, Vector2f(1, 1), Vector2f(0, 0)}, {7, Vector2f(2, 0.5f), Vector2f(1, -3)}};
    for (const Row& row : rows)
    {
        polygon->CreatePrimitive(row.sides, row.scale, row.offset);
        char script[1024];
        // The model adds the step to the angle each time instead of multiplying by the index, so
        // float rounding builds up as it does in the collider. With x from the sine and y from the
        // cosine, the first point is at the top and the rest follow clockwise.
        std::snprintf(script, sizeof script,
                      "-c \"import numpy as np; f=np.float32; n=%d; step=f(6.2831855)/f(n); a=f(0)\n"
                      "for i in range(n):\n"
                      "    print(repr(float(f(%.9g)+f(%.9g)*np.sin(a))), repr(float(f(%.9g)+f(%.9g)*np.cos(a))))\n"
                      "    a=f(a+step)\"",
                      row.sides, row.offset.x, row.scale.x, row.offset.y, row.scale.y);
        const std::vector<std::string> model = RunPython(script, "");
        ASSERT_EQ(polygon->GetPolygon().GetPathCount(), 1);
        const SpritePath& path = polygon->GetPolygon().GetPath(0);
        ASSERT_EQ(model.size(), path.size());
        for (size_t i = 0; i < path.size(); ++i)
        {
            double x = 0, y = 0;
            std::istringstream(model[i]) >> x >> y;
            // The tolerance has a fixed part for coordinates near zero and a relative part for
            // larger ones.
            EXPECT_NEAR(path[i].x, x, 2e-7 * (1 + std::fabs(x))) << row.sides << " point " << i;
            EXPECT_NEAR(path[i].y, y, 2e-7 * (1 + std::fabs(y))) << row.sides << " point " << i;
        }
    }
    // Reset and fits: the unit pentagon, or one sized to the bounds.
    polygon->Reset();
    ASSERT_EQ(polygon->GetPolygon().GetPath(0).size(), 5u);
    EXPECT_EQ(polygon->GetPolygon().GetPath(0)[0], Vector2f(0, 1));
    polygon->FitToBounds(true, Vector3f(1, 2, 0), Vector3f(0.5f, 3, 1));
    // The first corner has sine 0 and cosine 1, so it lies at the centre plus the vertical extent:
    // (1, 2 + 3) = (1,5).
    EXPECT_NEAR(polygon->GetPolygon().GetPath(0)[0].x, 1.0f, 1e-6);
    EXPECT_NEAR(polygon->GetPolygon().GetPath(0)[0].y, 5.0f, 1e-6);
    polygon->FitToBounds(true, Vector3f(1, 2, 0), Vector3f(0, 0, 0));
    // An extent of zero falls back to a scale of 1, which gives 2 + 1 = 3 and not a polygon shrunk
    // to a point.
    EXPECT_NEAR(polygon->GetPolygon().GetPath(0)[0].y, 3.0f, 1e-6);
    polygon->FitToBounds(false, Vector3f(1, 2, 0), Vector3f(4, 4, 4));
    // Without bounds the centre and extent are ignored and the unit pentagon around the origin
    // comes back.
    EXPECT_EQ(polygon->GetPolygon().GetPath(0)[0], Vector2f(0, 1));
}
