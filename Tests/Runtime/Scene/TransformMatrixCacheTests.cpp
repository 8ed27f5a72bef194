// The cached local-to-world matrices against a plain product: each level's
// local matrix made by the math library (SetTR, or SetTRS for a scaled
// level) and multiplied root first with MultiplyMatrices4x4. The cache
// builds that product level by level, so the two must agree bit for bit,
// whichever transforms of a seeded forest are read first and whichever
// fathers were invalidated on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Tests/Runtime/Scene/TransformTestSupport.h"
#include "Tests/Runtime/Scene/PlainTransformMatrices.h"

namespace
{
bool SameBits(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof a.m_Data) == 0;
}

int Depth(const Transform& transform)
{
    int depth = 0;
    for (const Transform* father = transform.GetParent(); father; father = father->GetParent())
        ++depth;
    return depth;
}

/// Rotations with exact zeros (about one axis, or none) as well as general
/// ones, so that signed zeros reach the products.
Quaternionf SeededRotation(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (random() % 5)
    {
    case 0:
        return Quaternionf::Identity();
    case 1:
        return Quaternionf(0.0f, unit(random), 0.0f, 1.0f + unit(random) * 0.5f);
    default:
        return Quaternionf(unit(random), unit(random), unit(random), unit(random));
    }
}

/// None, uniform, non-uniform and mirroring scales.
Vector3f SeededScale(std::mt19937& random)
{
    std::uniform_real_distribution<float> size(0.25f, 3.0f);
    switch (random() % 6)
    {
    case 0:
    case 1:
        return Vector3f(1.0f, 1.0f, 1.0f);
    case 2:
    {
        const float s = size(random);
        return Vector3f(s, s, s);
    }
    case 3:
        return Vector3f(size(random), size(random), size(random));
    case 4:
        return Vector3f(-size(random), size(random), size(random));
    default:
        return Vector3f(-1.0f, -1.0f, -1.0f);
    }
}

Vector3f SeededPosition(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    return Vector3f(20.0f * unit(random), 20.0f * unit(random), 20.0f * unit(random));
}
}  // namespace

TEST_F(TransformTest, CachedMatricesAreThePlainRootFirstProductBitForBit)
{
    for (uint32_t seed : {101u, 102u, 103u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // A forest of 160 transforms, up to ten deep, each father made
        // before its children.
        std::vector<Transform*> transforms;
        for (int i = 0; i < 160; ++i)
        {
            Transform* father = nullptr;
            if (i >= 6)
            {
                Transform* candidate = transforms[random() % transforms.size()];
                if (Depth(*candidate) < 9)
                    father = candidate;
            }
            Transform& transform =
                MakeTransform(("t" + std::to_string(seed) + "_" + std::to_string(i)).c_str(), father);
            SetPose(transform, SeededPosition(random), SeededRotation(random), SeededScale(random));
            transforms.push_back(&transform);
        }

        std::vector<Transform*> order = transforms;
        int readsBelowInvalidFathers = 0;
        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE(testing::Message() << "round " << round);
            // Each round changes some poses, so that reads meet chains
            // invalid over one or several levels.
            for (Transform* transform : transforms)
            {
                switch (random() % 10)
                {
                case 0:
                    transform->SetLocalPosition(SeededPosition(random));
                    break;
                case 1:
                    transform->SetLocalRotation(SeededRotation(random));
                    break;
                case 2:
                    transform->SetLocalScale(SeededScale(random));
                    break;
                default:
                    break;
                }
            }
            std::shuffle(order.begin(), order.end(), random);
            for (Transform* transform : order)
            {
                SCOPED_TRACE(transform->GetName());
                const Transform* father = transform->GetParent();
                if (!transform->IsCacheValid() && father && !father->IsCacheValid())
                    ++readsBelowInvalidFathers;
                Matrix4x4f world;
                const int kind = transform->CalculateTransformMatrix(world);
                EXPECT_TRUE(SameBits(world, PlainWorldMatrix(*transform)));
                Vector3f position;
                Quaternionf rotation;
                EXPECT_EQ(kind, transform->GetPositionAndRotationWithKind(position, rotation));
                EXPECT_TRUE(transform->IsCacheValid());
            }
            // Read again, now from the caches.
            for (Transform* transform : transforms)
                EXPECT_TRUE(SameBits(transform->GetLocalToWorldMatrix(), PlainWorldMatrix(*transform)))
                    << transform->GetName();
        }
        EXPECT_GT(readsBelowInvalidFathers, 50);
    }
}
