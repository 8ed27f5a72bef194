#pragma once
// Transforms under test: game objects built from code, a listening component
// class (Rigidbody's id, a class that handles "OnTransformChanged") that
// records every notice it gets, and conversions to GLM, the oracle of the
// matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

/// A notice as a listener saw it: "<game object>:<bits>".
inline std::vector<std::string>& Notices()
{
    static std::vector<std::string> notices;
    return notices;
}

using TransformListener = TestRigidbody;

class TransformTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterMessageHandler(TransformListener::kClassId, kOnTransformChanged, &RecordNotice, 0);
        BuildMessageDispatchTable();
        Notices().clear();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();
        Notices().clear();
    }

    /// An active game object whose transform is reset and, when given, a child of father.
    static Transform& MakeTransform(const char* name, Transform* father = nullptr)
    {
        Vorna::GameObject* gameObject = MakeGameObject(name);
        Transform& transform = *gameObject->GetTransform();
        transform.Reset();
        if (father)
        {
            EXPECT_TRUE(transform.SetParent(father, 0));
        }
        return transform;
    }
    /// Makes the game object of transform listen to "OnTransformChanged".
    static void Listen(Transform& transform)
    {
        AddRecording<TransformListener>(*transform.GetGameObject(), transform.GetGameObject()->GetName());
        ASSERT_TRUE(transform.HasTransformChangedListeners());
    }
    static void SetPose(Transform& transform, const Vector3f& position, const Quaternionf& rotation,
                        const Vector3f& scale)
    {
        transform.SetLocalPosition(position);
        transform.SetLocalRotation(rotation);
        transform.SetLocalScale(scale);
    }

private:
    static void RecordNotice(Object& receiver, int, MessageData& data)
    {
        auto& listener = static_cast<TransformListener&>(receiver);
        Notices().push_back(listener.label + ":" + std::to_string(data.GetInt()));
    }
};

// --- GLM, the oracle ---

inline glm::mat4 GlmLocalMatrix(const Transform& transform)
{
    const Vector3f& p = transform.GetLocalPosition();
    const Quaternionf& q = transform.GetLocalRotation();
    const Vector3f& s = transform.GetLocalScale();
    return glm::translate(glm::mat4(1.0f), glm::vec3(p.x, p.y, p.z)) * glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z));
}

/// The product of the local matrices from the root down to transform.
inline glm::mat4 GlmWorldMatrix(const Transform& transform)
{
    const Transform* father = transform.GetParent();
    return (father ? GlmWorldMatrix(*father) : glm::mat4(1.0f)) * GlmLocalMatrix(transform);
}

/// Every element within tolerance · max(1, |expected|).
inline ::testing::AssertionResult MatrixNear(const Matrix4x4f& actual, const glm::mat4& expected, float tolerance)
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            const float e = expected[column][row];
            const float a = actual.Get(row, column);
            if (!(std::fabs(a - e) <= tolerance * std::max(1.0f, std::fabs(e))))
                return ::testing::AssertionFailure()
                       << "element (" << row << ", " << column << "): " << a << " vs " << e;
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const Vector3f& actual, const Vector3f& expected, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance * std::max(1.0f, std::fabs(expected[i]))))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                                 << expected.x << ", " << expected.y << ", " << expected.z << ")";
    return ::testing::AssertionSuccess();
}

inline Vector3f FromGlm(const glm::vec4& v)
{
    return Vector3f(v.x, v.y, v.z);
}

/// A unit rotation from Euler-like angles, for fixtures.
inline Quaternionf TestRotation(float x, float y, float z)
{
    return Normalize(EulerToQuaternion(Vector3f(x, y, z)));
}
