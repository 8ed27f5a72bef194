// Seeded hierarchies of mesh renderers moved, re-scaled, rebuilt and
// destroyed between frames; after each frame every registered renderer's
// transform information and the scene's copies of it are held against a
// fresh computation from plain pieces: the transform its game object lists
// now, the math library's local matrices multiplied root first, its
// TransformAABB of the mesh box, and the transform's own chain walk for the
// scaled matrices. Bit for bit.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"
#include "Tests/Runtime/Scene/PlainTransformMatrices.h"

namespace
{
template <class T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

/// What the renderer must hold once refreshed, from the plain pieces.
TransformInfo PlainTransformInfo(Transform& transform, const AABB& meshBox)
{
    TransformInfo info;
    const Matrix4x4f world = PlainWorldMatrix(transform);
    TransformAABB(meshBox, world, info.worldAABB);
    info.worldMatrix = world;
    info.localAABB = meshBox;
    Vector3f position;
    Quaternionf rotation;
    info.transformType = transform.GetPositionAndRotationWithKind(position, rotation);
    info.invScale = 1.0f;
    if (info.transformType != 0)
    {
        Matrix4x4f scaleMatrix;
        float uniformScale = 1.0f;
        transform.CalculateTransformMatrixAndScale(info.worldMatrix, scaleMatrix, uniformScale);
        info.invScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
        if ((info.transformType & kTransformNonUniformScale) != 0)
            TransformAABB(meshBox, scaleMatrix, info.localAABB);
    }
    return info;
}

Vector3f SeededScale(std::mt19937& random)
{
    std::uniform_real_distribution<float> size(0.5f, 2.0f);
    switch (random() % 6)
    {
    case 0:
    {
        const float s = size(random);
        return Vector3f(s, s, s);
    }
    case 1:
        return Vector3f(size(random), size(random), size(random));
    case 2:
        return Vector3f(-size(random), size(random), size(random));
    default:
        return Vector3f(1.0f, 1.0f, 1.0f);
    }
}

Quaternionf SeededRotation(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    if (random() % 4 == 0)
        return Quaternionf(0.0f, 0.0f, unit(random), 1.0f);
    return Quaternionf(unit(random), unit(random), unit(random), unit(random));
}

Vector3f SeededPosition(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    return Vector3f(10.0f * unit(random), 10.0f * unit(random), 40.0f + 20.0f * unit(random));
}
}  // namespace

class DirtyProcessingTwinsTest : public CullingTest
{
protected:
    /// Every live renderer against its plain twin, and the scene's copies
    /// against the renderer.
    void ExpectCurrent(const std::vector<MeshRenderer*>& renderers)
    {
        for (MeshRenderer* renderer : renderers)
        {
            if (renderer == nullptr)
                continue;
            SCOPED_TRACE(renderer->GetGameObject()->GetName());
            ASSERT_NE(renderer->GetCachedMesh(), nullptr);
            const AABB meshBox = renderer->GetCachedMesh()->GetLocalAABB();
            Transform* transform = renderer->GetGameObject()->GetTransform();
            ASSERT_NE(transform, nullptr);
            EXPECT_EQ(renderer->GetRenderTransform(), transform);
            const TransformInfo expected = PlainTransformInfo(*transform, meshBox);
            const TransformInfo& info = renderer->GetTransformInfo();
            EXPECT_TRUE(SameBits(info.worldMatrix, expected.worldMatrix));
            EXPECT_TRUE(SameBits(info.worldAABB, expected.worldAABB));
            EXPECT_TRUE(SameBits(info.localAABB, expected.localAABB));
            EXPECT_TRUE(SameBits(info.invScale, expected.invScale));
            EXPECT_EQ(info.transformType, expected.transformType);
            EXPECT_FALSE(renderer->IsTransformDirty());
            EXPECT_FALSE(renderer->IsBoundsDirty());

            const int handle = renderer->GetSceneHandle();
            ASSERT_GE(handle, 0);
            EXPECT_EQ(Scene().GetNodes()[handle].renderer, renderer);
            EXPECT_EQ(Scene().GetNodes()[handle].dirty, 0);
            EXPECT_FALSE(Scene().IsNodeDirty(handle));
            EXPECT_TRUE(SameBits(Scene().GetBounds()[handle], info.worldAABB));
            const TransformInfo& copy = Scene().GetTransformInfos()[handle];
            EXPECT_EQ(std::memcmp(&copy, &info, offsetof(TransformInfo, transformType) + sizeof(int)), 0);
        }
        EXPECT_TRUE(Scene().GetDirtyList().empty());
    }

    /// A box whose centre and sides differ on every axis, so that any two
    /// of its numbers swapped show.
    Mesh* OffCentreBox()
    {
        if (m_OffCentreBox)
            return m_OffCentreBox;
        m_OffCentreBox = New<Mesh>();
        std::vector<Vector3f> positions;
        for (int i = 0; i < 8; ++i)
            positions.emplace_back(i & 1 ? 0.75f : -0.25f, i & 2 ? 1.5f : -2.5f, i & 4 ? 3.25f : 0.5f);
        MeshScripting::SetVertices(*m_OffCentreBox, positions.data(), positions.size());
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
        m_OffCentreBox->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
        return m_OffCentreBox;
    }

private:
    Mesh* m_OffCentreBox = nullptr;
};

TEST_F(DirtyProcessingTwinsTest, RefreshedRenderersAndTheScenesCopiesEqualAFreshComputation)
{
    // Per seed: 150 renderers in trees up to six deep; per frame about a
    // fifth of them moved, some turned or re-scaled (every kind of scale),
    // component lists changed on the renderers' game objects and on others,
    // transforms swapped for new ones (the old ones live on, so that only
    // the component list tells), and renderers destroyed.
    for (uint32_t seed : {21u, 22u, 23u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Camera* camera = MakeCamera("camera");
        std::vector<MeshRenderer*> renderers;
        std::vector<int> depths;
        std::vector<Vorna::GameObject*> gameObjects;
        for (int i = 0; i < 150; ++i)
        {
            MeshRenderer* renderer = MakeRenderer("r" + std::to_string(i), SeededPosition(random));
            Transform& transform = TransformOf(*renderer);
            int depth = 0;
            if (i >= 10)
            {
                const size_t father = random() % renderers.size();
                if (renderers[father] != nullptr && depths[father] < 5)
                {
                    ASSERT_TRUE(transform.SetParent(&TransformOf(*renderers[father]), 0));
                    depth = depths[father] + 1;
                }
            }
            if (i % 2 == 1)
            {
                Vorna::GameObject& gameObject = *renderer->GetGameObject();
                for (int k = 0; k < gameObject.GetComponentCount(); ++k)
                    if (gameObject.GetComponentClassIdAt(k) == MeshFilter::kClassId)
                        static_cast<MeshFilter*>(gameObject.GetComponentAt(k))
                            ->SetSharedMesh(PPtr<Mesh>(OffCentreBox()));
                ASSERT_EQ(renderer->GetCachedMesh(), OffCentreBox());
            }
            transform.SetLocalRotation(SeededRotation(random));
            if (random() % 3 == 0)
                transform.SetLocalScale(SeededScale(random));
            renderers.push_back(renderer);
            depths.push_back(depth);
            gameObjects.push_back(renderer->GetGameObject());
        }
        // Game objects of no renderer whose component lists change.
        std::vector<MeshFilter*> bystanders;
        for (int i = 0; i < 4; ++i)
        {
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(("b" + std::to_string(i)).c_str());
            gameObject->AttachComponent(*New<Transform>());
            auto* filter = New<MeshFilter>();
            gameObject->AttachComponent(*filter);
            gameObject->Activate();
            bystanders.push_back(filter);
        }
        Frame(*camera);
        ExpectCurrent(renderers);

        std::vector<Transform*> swappedOut;
        int swaps = 0;
        int ownListChanges = 0;
        for (int frame = 0; frame < 8; ++frame)
        {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            // The transforms swapped out a frame ago go now: the registry's
            // removals move as well.
            for (Transform* old : swappedOut)
                DestroySingleObject(old);
            swappedOut.clear();
            for (size_t i = 0; i < renderers.size(); ++i)
            {
                MeshRenderer* renderer = renderers[i];
                if (renderer == nullptr)
                    continue;
                Vorna::GameObject& gameObject = *renderer->GetGameObject();
                Transform& transform = TransformOf(*renderer);
                switch (random() % 24)
                {
                case 0:
                case 1:
                case 2:
                case 3:
                    transform.SetLocalPosition(SeededPosition(random));
                    break;
                case 4:
                    transform.SetLocalRotation(SeededRotation(random));
                    break;
                case 5:
                    transform.SetLocalScale(SeededScale(random));
                    break;
                case 6:
                {
                    // The mesh filter leaves and comes back: the list's
                    // version moves, its transform stays.
                    int index = 0;
                    while (gameObject.GetComponentClassIdAt(index) != MeshFilter::kClassId)
                        ++index;
                    Vorna::Component* filter = gameObject.GetComponentAt(index);
                    gameObject.DetachComponentAt(index);
                    gameObject.AttachComponent(*filter);
                    ++ownListChanges;
                    break;
                }
                case 7:
                {
                    // A leaf's transform is swapped for a new root one,
                    // which the old one's notices never reach.
                    if (transform.GetChildCount() != 0)
                        break;
                    gameObject.DetachComponentAt(gameObject.GetComponentIndex(transform));
                    auto* other = New<Transform>();
                    gameObject.AttachComponent(*other);
                    other->SetPosition(SeededPosition(random));
                    swappedOut.push_back(&transform);
                    depths[i] = 0;
                    ++swaps;
                    break;
                }
                case 8:
                    if (transform.GetChildCount() == 0 && random() % 2 == 0)
                    {
                        DestroyObjectHighLevel(renderer);
                        renderers[i] = nullptr;
                    }
                    break;
                default:
                    break;
                }
            }
            // Another game object's list changes: every renderer's cache
            // must look at its own game object again.
            MeshFilter* bystander = bystanders[size_t(frame) % bystanders.size()];
            Vorna::GameObject& bystanderObject = *bystander->GetGameObject();
            bystanderObject.DetachComponentAt(bystanderObject.GetComponentIndex(*bystander));
            bystanderObject.AttachComponent(*bystander);
            Renderer::UpdatePendingSceneRegistrations();

            Frame(*camera);
            ExpectCurrent(renderers);
        }
        EXPECT_GT(swaps, 10);
        EXPECT_GT(ownListChanges, 10);

        for (Transform* old : swappedOut)
            DestroySingleObject(old);
        // The roots take their trees with them.
        std::vector<Vorna::GameObject*> roots;
        for (Vorna::GameObject* gameObject : gameObjects)
            if (gameObject->GetTransform()->GetParent() == nullptr)
                roots.push_back(gameObject);
        for (Vorna::GameObject* root : roots)
            DestroyObjectHighLevel(root);
        for (MeshFilter* bystander : bystanders)
            DestroyObjectHighLevel(bystander->GetGameObject());
        DestroyObjectHighLevel(camera->GetGameObject());
        Renderer::UpdatePendingSceneRegistrations();
    }
}

TEST_F(DirtyProcessingTwinsTest, ARendererFindsItsNewTransformWhenNoOtherListChanged)
{
    // The only list change since the renderer last looked is its own game
    // object's: the process-wide count moves by exactly that change, and the
    // renderer must still notice.
    MeshRenderer* renderer = MakeRenderer("swapped", Vector3f(1.0f, 0.0f, 50.0f));
    Camera* camera = MakeCamera("camera");
    Frame(*camera);
    Vorna::GameObject& gameObject = *renderer->GetGameObject();
    Transform& old = TransformOf(*renderer);
    const uint64_t before = Vorna::GameObject::GetComponentListChangeCount();
    gameObject.DetachComponentAt(gameObject.GetComponentIndex(old));
    auto* other = New<Transform>();
    gameObject.AttachComponent(*other);
    EXPECT_EQ(Vorna::GameObject::GetComponentListChangeCount(), before + 2);
    other->SetPosition(Vector3f(-3.0f, 2.0f, 40.0f));
    Frame(*camera);
    EXPECT_EQ(renderer->GetRenderTransform(), other);
    EXPECT_EQ(renderer->GetWorldMatrix().Get(0, 3), -3.0f);
    EXPECT_EQ(Scene().GetTransformInfos()[renderer->GetSceneHandle()].worldMatrix.Get(1, 3), 2.0f);
    // Asked again with nothing changed, the answer stands.
    EXPECT_EQ(renderer->GetRenderTransform(), other);
    DestroySingleObject(&old);
}
