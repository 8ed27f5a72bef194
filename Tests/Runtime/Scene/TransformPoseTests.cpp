/*
 * Checks the pose arithmetic of Transform chains: scale kinds, stored rotations, world reads and
 * writes, and the cached world matrices. Several tests set local poses on fathers and children and
 * compare what the engine reports with a product GLM computes from the same local values, so the
 * two sides share no matrix code. Those comparisons use tolerances, while the Euler conversion is
 * compared bit for bit. The chain fixture puts a uniform scale above a non-uniform one; tests that
 * need another shape build their own transforms. Reads fill the matrix cache and writes invalidate
 * it, so the order of statements matters in the cache test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Tests/Runtime/Scene/TransformTestSupport.h"

namespace
{
uint32_t Bits(float value)
{
    // Comparing the bit patterns tells 0.0 from -0.0 and shows a difference of one unit in the
    // last place, which an approximate comparison would hide.
    return std::bit_cast<uint32_t>(value);
}

// Stricter than comparing rotations: q and -q turn a vector the same way but are different here.
bool SameBits(const Quaternionf& a, const Quaternionf& b)
{
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z) && Bits(a.w) == Bits(b.w);
}
}  // namespace

// --- Scale kinds ---

TEST(TransformScaleKind, FollowsTheToleranceAndTheMirrorRule)
{
    struct Case
    {
        Vector3f scale;
        // The table uses 0 for no scale, 1 for uniform, 2 for non-uniform, and 6, which is 2 with
        // the 4 bit added, for a mirrored scale.
        uint8_t kind;
    };
    // A mirror counts by the sign of the product of the axes: (1, 2, -3) has one negative axis and
    // gives 6, (-1, -2, 3) has two and gives 2. Zero on all axes is still uniform. The NaN row
    // must end up non-uniform, since a NaN is within no tolerance of anything.
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, 0},
        {{1.0f, 1.00005f, 1.0f}, 0},   // within 1e-4 of each other and of 1
        {{1.0f, 1.0002f, 1.0f}, 2},    // not within 1e-4
        {{1.00005f, 1.00005f, 1.00005f}, 0},
        {{2.0f, 2.0f, 2.0f}, 1},
        {{0.0f, 0.0f, 0.0f}, 1},
        {{-1.0f, -1.0f, -1.0f}, 6},    // a uniform mirror is reported as non-uniform
        {{1.0f, 2.0f, 3.0f}, 2},
        {{1.0f, 2.0f, -3.0f}, 6},
        {{-1.0f, -2.0f, 3.0f}, 2},     // two mirrors cancel
        {{1.0f, 1.0f, -1.0f}, 6},
        {{NAN, 1.0f, 1.0f}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.scale.x << ", " << c.scale.y << ", " << c.scale.z << ")");
        EXPECT_EQ(ComputeScaleKind(c.scale), c.kind);
    }
}

TEST_F(TransformTest, CombinedKindsOfAChain)
{
    struct Case
    {
        const char* name;
        Vector3f fatherScale;
        Vector3f childScale;
        int kind;
    };
    // The kinds of father and child combine along the chain. In "two mirrors cancel" both have
    // kind 6 on their own; the 4 bit drops out because the signs multiply to a positive value,
    // while the 2 bit remains.
    const Case cases[] = {
        {"no scale anywhere", {1, 1, 1}, {1, 1, 1}, 0},
        {"uniform father", {2, 2, 2}, {1, 1, 1}, 1},
        {"uniform over non-uniform", {2, 2, 2}, {1, 2, 3}, 2},
        {"mirror over no scale", {-1, -1, -1}, {1, 1, 1}, 6},
        {"two mirrors cancel", {-1, -1, -1}, {1, 1, -1}, 2},
        {"mirror under uniform", {3, 3, 3}, {1, 1, -1}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh transforms for each case, so no cached matrix or kind is carried over from the
        // previous one.
        Transform& father = MakeTransform("Father");
        Transform& child = MakeTransform("Child", &father);
        father.SetLocalScale(c.fatherScale);
        child.SetLocalScale(c.childScale);
        Vector3f position;
        Quaternionf rotation;
        // This read comes before any matrix has been asked for, so the kind is checked once
        // without a matrix read having filled the cache.
        EXPECT_EQ(child.GetPositionAndRotationWithKind(position, rotation), c.kind);
        Matrix4x4f matrix;
        EXPECT_EQ(child.CalculateTransformMatrix(matrix), c.kind);
        // Read again from the cache, and through a grandchild's walk.
        EXPECT_EQ(child.CalculateTransformMatrix(matrix), c.kind);
        // The grandchild gets no scale of its own, so the kind expected for the chain stays that
        // of the child.
        Transform& grandchild = MakeTransform("Grandchild", &child);
        EXPECT_EQ(grandchild.CalculateTransformMatrix(matrix), c.kind);
        Matrix4x4f scaleMatrix;
        float uniform = 0.0f;
        EXPECT_EQ(grandchild.CalculateTransformMatrixAndScale(matrix, scaleMatrix, uniform), c.kind);
    }
}

// --- Setters and their constants ---

TEST_F(TransformTest, LocalRotationIsStoredNormalized)
{
    struct Case
    {
        Quaternionf given;
        Quaternionf stored;
    };
    // The last row has length 5, since 3² + 4² = 25, so it is stored as (0, 3/5, 0, 4/5). A
    // quaternion too short to be normalized becomes the identity instead of being divided by a
    // length near zero.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{0.000001f, 0, 0, 0}, {0, 0, 0, 1}},  // below 1e-5 in length
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
    };
    Transform& transform = MakeTransform("T");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.given.x << " " << c.given.y << " " << c.given.z << " " << c.given.w);
        transform.SetLocalRotation(c.given);
        EXPECT_TRUE(CompareApproximately(transform.GetLocalRotation(), c.stored));
        // The length gets its own check at 1e-6, independent of the tolerance of the comparison
        // above.
        EXPECT_NEAR(Magnitude(transform.GetLocalRotation()), 1.0f, 1e-6f);
    }
}

// The conversion factors are one unit in the last place away from the
// nearest floats; over a range of angles that difference shows in the bits.
TEST_F(TransformTest, EulerAnglesUseTheEnginesExactFactors)
{
    // Written as bit patterns so that no decimal rounding can change them; the two assertions tie
    // them to the decimal literals a reader would recognise.
    const float toRadians = std::bit_cast<float>(0x3C8EFA36u);
    const float toDegrees = std::bit_cast<float>(0x42652EE0u);
    ASSERT_EQ(Bits(toRadians), Bits(0.017453294f));
    ASSERT_EQ(Bits(toDegrees), Bits(57.295776f));
    // One step towards zero gives the pattern ending in 35 instead of 36, and one step towards 100
    // gives the one ending in E1 instead of E0.
    const float nearestToRadians = std::nextafter(toRadians, 0.0f);
    const float nearestToDegrees = std::nextafter(toDegrees, 100.0f);

    Transform& transform = MakeTransform("T");
    int setDiffersFromNearest = 0;
    int getDiffersFromNearest = 0;
    // The step of 7 yields 52 angles, from -180 to 177, enough for rounding to come out
    // differently for the two factors at some of them.
    for (int degrees = -180; degrees <= 180; degrees += 7)
    {
        SCOPED_TRACE(degrees);
        const Vector3f angles{float(degrees), float(degrees) * 0.5f, 33.0f};
        transform.SetLocalEulerAngles(angles);
        const Quaternionf expected = EulerToQuaternion(angles * toRadians);
        // Despite its name this is the normalized quaternion. The setter stores a normalized
        // value, so the expected one must go through the same division before its bits can match.
        const Quaternionf length = expected / Magnitude(expected);
        EXPECT_TRUE(SameBits(transform.GetLocalRotation(), length));
        const Quaternionf nearest = EulerToQuaternion(angles * nearestToRadians);
        // The comparison counts as 0 or 1, so this sums the angles at which the neighbouring
        // factor would have stored another rotation.
        setDiffersFromNearest += !SameBits(length, nearest / Magnitude(nearest));

        Vector3f radians;
        // The stored rotation is divided by its length once more, because a length one rounding
        // step away from 1 would otherwise change the last bits of the angles.
        QuaternionToEuler(transform.GetLocalRotation() / Magnitude(transform.GetLocalRotation()), radians);
        const Vector3f read = transform.GetLocalEulerAngles();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(Bits(read[i]), Bits(radians[i] * toDegrees));
            getDiffersFromNearest += Bits(radians[i] * toDegrees) != Bits(radians[i] * nearestToDegrees);
        }
    }
    // Without these two checks the bit comparisons could pass with either factor and prove
    // nothing.
    EXPECT_GT(setDiffersFromNearest, 0) << "the angles do not tell the factors apart";
    EXPECT_GT(getDiffersFromNearest, 0) << "the angles do not tell the factors apart";
}

// --- World reads against GLM ---

class TransformChainTest : public TransformTest
{
protected:
    // The base fixture must be set up first, and the transforms are made from the top down because
    // each needs its father. The rotated, non-uniformly scaled middle shears what lies below it,
    // the hard case for world reads.
    void SetUp() override
    {
        TransformTest::SetUp();
        root = &MakeTransform("Root");
        middle = &MakeTransform("Middle", root);
        leaf = &MakeTransform("Leaf", middle);
        SetPose(*root, {1, 2, 3}, TestRotation(0.3f, -0.7f, 0.2f), {2, 2, 2});
        SetPose(*middle, {-4, 0.5f, 2}, TestRotation(1.1f, 0.4f, -0.9f), {1, 3, 0.5f});
        SetPose(*leaf, {0.25f, -1, 6}, TestRotation(-0.2f, 2.0f, 0.6f), {1, 1, 1});
    }
    // Made anew for each test by SetUp; the world pose of leaf depends on the other two.
    Transform* root = nullptr;
    Transform* middle = nullptr;
    Transform* leaf = nullptr;
};

// Runs the same checks at three depths, from a transform without a father to one below a
// non-uniform scale.
TEST_F(TransformChainTest, WorldReadsAgreeWithTheMatrixProduct)
{
    for (Transform* t : {root, middle, leaf})
    {
        SCOPED_TRACE(t->GetName());
        // GLM stores columns, so world[3] below is the translation of the matrix.
        const glm::mat4 world = GlmWorldMatrix(*t);
        EXPECT_TRUE(MatrixNear(t->GetLocalToWorldMatrix(), world, 1e-5f));
        EXPECT_TRUE(VectorNear(t->GetPosition(), FromGlm(world[3]), 1e-5f));

        const Vector3f point(0.5f, -2.0f, 1.5f);
        const Vector3f transformed = FromGlm(world * glm::vec4(point.x, point.y, point.z, 1.0f));
        EXPECT_TRUE(VectorNear(t->TransformPoint(point), transformed, 1e-5f));
        // The input is GLM's transformed point, not the engine's, so an error in TransformPoint
        // cannot cancel out here. Inverting enlarges rounding errors, hence the looser tolerance.
        EXPECT_TRUE(VectorNear(t->InverseTransformPoint(transformed), point, 1e-4f));
        EXPECT_TRUE(MatrixNear(t->GetWorldToLocalMatrix(), glm::inverse(world), 1e-4f));

        // The world rotation turns directions the way the product of rotations does.
        const Quaternionf rotation = t->GetRotation();
        // This GLM constructor takes w first, so (1, 0, 0, 0) is the identity.
        glm::quat expectedRotation(1, 0, 0, 0);
        for (const Transform* f = t; f; f = f->GetParent())
        {
            const Quaternionf& q = f->GetLocalRotation();
            // The walk goes upwards and multiplies each father on the left, which ends as root ·
            // middle · leaf.
            expectedRotation = glm::quat(q.w, q.x, q.y, q.z) * expectedRotation;
        }
        EXPECT_TRUE(CompareApproximately(rotation, Quaternionf(expectedRotation.x, expectedRotation.y,
                                                               expectedRotation.z, expectedRotation.w)));
        const Vector3f direction(0, 0, 1);
        EXPECT_TRUE(VectorNear(t->InverseTransformDirection(t->TransformDirection(direction)), direction, 1e-5f));

        Vector3f position;
        Quaternionf both;
        t->GetPositionAndRotation(position, both);
        EXPECT_TRUE(VectorNear(position, t->GetPosition(), 1e-6f));
        EXPECT_TRUE(CompareApproximately(both, rotation));

        // No-scale matrices: rotation and translation of the world pose, and their inverse.
        const Matrix4x4f noScale = t->GetLocalToWorldMatrixNoScale();
        // Multiplying the pair must give the identity, which checks the inverse without a second
        // formula for it.
        EXPECT_TRUE(MatrixNear(noScale * t->GetWorldToLocalMatrixNoScale(), glm::mat4(1.0f), 1e-5f));
        EXPECT_TRUE(VectorNear(noScale.GetPosition(), t->GetPosition(), 1e-6f));

        // The world rotation-and-scale is the upper 3x3 of the world matrix.
        const Matrix3x3f rotationAndScale = t->GetWorldRotationAndScale();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(rotationAndScale.Get(row, column), world[column][row], 1e-5f);
    }
}

TEST_F(TransformChainTest, RendererMatricesSplitOffANonUniformScale)
{
    // Middle's scale is non-uniform: the renderer gets a matrix without
    // scale and the scale apart, and their product is the world matrix.
    Matrix4x4f matrix, scaleMatrix;
    float uniform = 0.0f;
    const int kind = leaf->CalculateTransformMatrixAndScale(matrix, scaleMatrix, uniform);
    // The chain holds scales (2, 2, 2), (1, 3, 0.5) and (1, 1, 1), so it counts as non-uniform and
    // the uniform factor is reported as a neutral 1.
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(uniform, 1.0f);
    EXPECT_TRUE(MatrixNear(matrix, glm::make_mat4(leaf->GetLocalToWorldMatrixNoScale().GetPtr()), 1e-6f));
    EXPECT_TRUE(MatrixNear(matrix * scaleMatrix, GlmWorldMatrix(*leaf), 1e-4f));
    // Element 12 is the x translation in a column-major matrix: the scale part must carry none, or
    // the product would move the object twice.
    EXPECT_EQ(scaleMatrix[12], 0.0f);

    Matrix4x4f worldScale;
    EXPECT_EQ(leaf->GetWorldScaleMatrix(worldScale), 2);
    EXPECT_TRUE(MatrixNear(leaf->GetLocalToWorldMatrixNoScale() * worldScale, GlmWorldMatrix(*leaf), 1e-4f));

    // A uniform chain keeps the full matrix and reports the scale factor.
    middle->SetLocalScale({3, 3, 3});
    EXPECT_EQ(leaf->CalculateTransformMatrixAndScale(matrix, scaleMatrix, uniform), 1);
    // The factors multiply down the chain: 2 · 3 · 1 = 6.
    EXPECT_FLOAT_EQ(uniform, 6.0f);
    EXPECT_TRUE(MatrixNear(matrix, GlmWorldMatrix(*leaf), 1e-5f));
    // A tolerance of zero demands an exact identity.
    EXPECT_TRUE(MatrixNear(scaleMatrix, glm::mat4(1.0f), 0.0f));

    // Without any scale the world-scale matrix is the identity.
    root->SetLocalScale({1, 1, 1});
    middle->SetLocalScale({1, 1, 1});
    EXPECT_EQ(leaf->GetWorldScaleMatrix(worldScale), 0);
    EXPECT_TRUE(MatrixNear(worldScale, glm::mat4(1.0f), 0.0f));
}

TEST_F(TransformChainTest, LossyScaleOfAnAxisAlignedChain)
{
    // With rotations between the scales the world matrix is sheared and has no exact scale per
    // axis. Without them the scales multiply by component: (2·1, 2·3, 2·0.5) = (2, 6, 1), and the
    // leaf adds a factor of 1.
    root->SetLocalRotation(Quaternionf::Identity());
    middle->SetLocalRotation(Quaternionf::Identity());
    leaf->SetLocalRotation(Quaternionf::Identity());
    EXPECT_TRUE(VectorNear(leaf->GetLossyScale(), Vector3f(2, 6, 1), 1e-6f));
    EXPECT_TRUE(VectorNear(middle->GetLossyScale(), Vector3f(2, 6, 1), 1e-6f));
}

TEST_F(TransformTest, InverseTransformPointThroughAZeroScaleGivesZero)
{
    Transform& flat = MakeTransform("Flat");
    flat.SetLocalScale({2, 0, 4});
    const Vector3f local = flat.InverseTransformPoint({6, 5, 8});
    // The point is divided by the scale, 6/2 = 3 and 8/4 = 2, while the flattened axis gives 0
    // instead of a division by zero.
    EXPECT_EQ(local, Vector3f(3, 0, 2));
    // Element 5 is the y entry of the diagonal, where 1/0 would show up as infinity.
    EXPECT_TRUE(std::isfinite(flat.GetWorldToLocalMatrix()[5]));
    EXPECT_EQ(flat.GetWorldToLocalMatrix()[5], 0.0f);
}

// --- The matrix cache ---

TEST_F(TransformTest, FortyDeepChainMatchesTheProductAndCachesTheLowestThirtyTwo)
{
    // Eight more than the 32 levels that one walk caches, so levels 0 to 7 stay uncached after the
    // first read.
    constexpr int kDepth = 40;
    std::vector<Transform*> chain;
    for (int i = 0; i < kDepth; ++i)
    {
        Transform& t = MakeTransform(("Level" + std::to_string(i)).c_str(), chain.empty() ? nullptr : chain.back());
        // Small turns and a scale that alternates around 1 keep the product well conditioned.
        SetPose(t, {0.1f * float(i % 5), -0.2f, 0.05f * float(i)}, TestRotation(0.05f * float(i), 0.1f, -0.03f),
                i % 3 == 0 ? Vector3f(1.05f, 1.0f, 0.95f) : Vector3f(1, 1, 1));
        chain.push_back(&t);
    }
    // Setting the poses must not have filled the cache already, or the check after the first read
    // would prove nothing.
    for (Transform* t : chain)
        ASSERT_FALSE(t->IsCacheValid());

    Transform& leaf = *chain.back();
    // The expected matrix is multiplied from local values, so the cache is exercised by the read
    // of the leaf alone.
    EXPECT_TRUE(MatrixNear(leaf.GetLocalToWorldMatrix(), GlmWorldMatrix(leaf), 1e-4f));
    for (int i = 0; i < kDepth; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain[size_t(i)]->IsCacheValid(), i >= kDepth - 32);
    }
    // The transforms below the one the chain walk computed were built on it.
    for (int i = kDepth - 32; i < kDepth; ++i)
        EXPECT_TRUE(MatrixNear(chain[size_t(i)]->GetLocalToWorldMatrix(), GlmWorldMatrix(*chain[size_t(i)]), 1e-4f));

    // Moving a transform in the middle invalidates exactly its subtree; the
    // next read starts from the first valid father.
    chain[20]->SetLocalPosition({1, 1, 1});
    // Levels 8 to 19 lie above the moved transform and stay valid; levels 20 to 39 are its
    // subtree, itself included.
    for (int i = kDepth - 32; i < kDepth; ++i)
        EXPECT_EQ(chain[size_t(i)]->IsCacheValid(), i < 20);
    // The walk from level 39 can stop at level 19 and build on its cached matrix.
    EXPECT_TRUE(MatrixNear(leaf.GetLocalToWorldMatrix(), GlmWorldMatrix(leaf), 1e-4f));
    // Level 5 was left out of the first walk's cache, so this read has to compute it from its own
    // fathers.
    EXPECT_TRUE(MatrixNear(chain[5]->GetLocalToWorldMatrix(), GlmWorldMatrix(*chain[5]), 1e-4f));
}

// --- World setters ---

TEST_F(TransformChainTest, WorldSettersReachTheirWorldValues)
{
    const Vector3f target(10, -3, 7);
    // The fathers are rotated and scaled, so the setter has to undo both to find the local
    // position.
    leaf->SetPosition(target);
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), target, 1e-4f));

    const Quaternionf rotation = TestRotation(0.9f, -1.2f, 0.4f);
    leaf->SetRotation(rotation);
    EXPECT_TRUE(CompareApproximately(leaf->GetRotation(), rotation, 1e-5f));
    EXPECT_NEAR(Magnitude(leaf->GetLocalRotation()), 1.0f, 1e-6f);

    // The negated target and the opposite turn differ from the values set before, so a setter that
    // did nothing would be noticed.
    leaf->SetPositionAndRotationSafe(-target, Conjugate(rotation));
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), -target, 1e-4f));
    EXPECT_TRUE(CompareApproximately(leaf->GetRotation(), Conjugate(rotation), 1e-5f));

    leaf->SetPositionAndRotation(target, rotation);
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), target, 1e-4f));
    EXPECT_TRUE(CompareApproximately(leaf->GetRotation(), rotation, 1e-5f));

    // The local point lands on the target; the rotation stays.
    const Vector3f localPoint(1, 2, -1);
    // The offset from transform to local point depends on rotation and scale alone, so the result
    // can be compared with the position after the real move below.
    const Vector3f where = leaf->CalculatePositionForLocalPoint(localPoint, target);
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), target, 1e-4f)) << "calculating moves nothing";
    leaf->MoveLocalPointTo(localPoint, target);
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), where, 1e-4f));
    EXPECT_TRUE(VectorNear(leaf->TransformPoint(localPoint), target, 1e-4f));
}

TEST_F(TransformTest, SetWorldRotationAndScaleChangesOnlyTheScale)
{
    Transform& father = MakeTransform("Father");
    Transform& child = MakeTransform("Child", &father);
    father.SetLocalScale({2, 4, 0.5f});
    child.SetLocalRotation(TestRotation(0, 0.3f, 0));
    const Quaternionf rotation = child.GetLocalRotation();

    // World rotation-and-scale of a child of scale (3, 1, 2), made with GLM.
    const glm::mat3 wanted = glm::mat3(glm::scale(glm::mat4(1.0f), glm::vec3(2, 4, 0.5f)) *
                                       glm::mat4_cast(glm::quat(rotation.w, rotation.x, rotation.y, rotation.z)) *
                                       glm::scale(glm::mat4(1.0f), glm::vec3(3, 1, 2)));
    Matrix3x3f w;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            w.Get(row, column) = wanted[column][row];
    child.SetWorldRotationAndScale(w);
    EXPECT_TRUE(VectorNear(child.GetLocalScale(), Vector3f(3, 1, 2), 1e-5f));
    // Exact equality: the stored rotation must be left untouched, not recomputed from the matrix.
    EXPECT_EQ(child.GetLocalRotation(), rotation);
    EXPECT_EQ(child.GetLocalScaleKind(), 2);
}

TEST_F(TransformTest, RotationsAboutAnAxis)
{
    Transform& father = MakeTransform("Father");
    Transform& child = MakeTransform("Child", &father);
    father.SetLocalRotation(TestRotation(0, 1.5707964f, 0));  // turns +z onto +x

    // About the father-space z axis: the turn comes before the local rotation.
    child.RotateAroundLocal({0, 0, 1}, 0.5f);
    // The child started without a rotation, so the result is the turn itself.
    EXPECT_TRUE(CompareApproximately(child.GetLocalRotation(), TestRotation(0, 0, 0.5f)));

    // About a world axis: the world x axis is the father's z axis.
    child.SetLocalRotation(Quaternionf::Identity());
    child.RotateAround({1, 0, 0}, 0.25f);
    EXPECT_TRUE(CompareApproximately(child.GetLocalRotation(), TestRotation(0, 0, 0.25f), 1e-5f));
    const Vector3f up = child.TransformDirection({0, 1, 0});
    // A quaternion holds half the angle, so a turn of 0.25 about the world x axis uses the sine
    // and cosine of 0.125.
    const Vector3f expectedUp = RotateVectorByQuat(Quaternionf(std::sin(0.125f), 0, 0, std::cos(0.125f)), {0, 1, 0});
    EXPECT_TRUE(VectorNear(up, expectedUp, 1e-5f));

    // The safe form normalizes its axis.
    child.SetLocalRotation(Quaternionf::Identity());
    // An axis of length 5 must give the same rotation as the unit axis above; used as it is, it
    // would scale the sine part by five.
    child.RotateAroundLocalSafe({0, 0, 5}, 0.5f);
    EXPECT_TRUE(CompareApproximately(child.GetLocalRotation(), TestRotation(0, 0, 0.5f)));
}
