// Level files whose transforms do not form a tree (a father chain that
// loops, a child listed where it does not belong), loaded as the player
// loads a level: the consistency check of each waking transform repairs the
// hierarchy with one error, the level loads whole, and no walk of the
// hierarchy runs without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/GameObject/TransformMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Runtime/Player/LevelLoadingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// The links of one of the transforms "A", "B", "C", "D" as written: its
/// father (-1: none) and its children, by index.
struct WrittenLinks
{
    int father = -1;
    std::vector<int> children;
};

struct HostileHierarchy
{
    const char* name;
    std::vector<WrittenLinks> links;  // A, B, C, D
    std::string error;                // the one error of the load
    std::vector<int> fathers;         // after the load: each one's father, -1 a root
};

std::string FatherLoop(const char* name)
{
    return FormatLogText(kTransformFatherLoop, name);
}

const char* const kNames[] = {"A", "B", "C", "D"};
}  // namespace

TEST_F(LevelLoadingTest, HierarchiesThatAreNotTreesAreRepairedWithOneError)
{
    const HostileHierarchy cases[] = {
        {"two transforms father each other", {{1, {1}}, {0, {0}}, {}, {}}, FatherLoop("A"), {-1, 0, -1, -1}},
        {"three transforms in a loop", {{2, {1}}, {0, {2}}, {1, {0}}, {}}, FatherLoop("A"), {-1, 0, 1, -1}},
        {"own father", {{0, {0, 3}}, {}, {}, {0, {}}}, FatherLoop("A"), {-1, -1, -1, 0}},
        // A wakes first, below the loop of B and C: the loop is cut where
        // A's chain enters it.
        {"a chain into a loop", {{1, {}}, {2, {0, 2}}, {1, {1}}, {}}, FatherLoop("B"), {1, -1, 1, -1}},
        {"a child listed under two fathers", {{-1, {2}}, {-1, {2}}, {0, {}}, {}}, kTransformChildHasAnotherParent,
         {-1, -1, 0, -1}},
        {"a father listed by its child", {{-1, {1}}, {0, {0}}, {}, {}}, kTransformChildHasAnotherParent,
         {-1, 0, -1, -1}},
    };
    LoadFirstLevel();
    for (const HostileHierarchy& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteTamperedScene("level1", {{"A", -1, false}, {"B", -1, false}, {"C", -1, false}, {"D", -1, false}},
                           [&](const std::vector<Transform*>& transforms) {
                               for (size_t i = 0; i < c.links.size(); ++i)
                               {
                                   const WrittenLinks& links = c.links[i];
                                   Transform& transform = *transforms[i];
                                   transform.GetFatherReference() =
                                       links.father < 0 ? TaggedReference() : TaggedReference(transforms[size_t(links.father)]);
                                   transform.GetChildrenReferences().Clear();
                                   for (int child : links.children)
                                       transform.GetChildrenReferences().PushBack(TaggedReference(transforms[size_t(child)]));
                               }
                           });
        std::vector<std::string> errors;
        {
            LogCapture log;
            LoadLevelByIndex(2);
            for (const LogCapture::Entry& entry : log.Entries())
                if (entry.type == LogType_Error)
                    errors.push_back(entry.message);
        }
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        ASSERT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"A", "B", "C", "D"}));

        // The repaired hierarchy: the fathers expected, and each father
        // lists exactly its children, once each, in the order written.
        std::vector<Transform*> transforms;
        for (const char* name : kNames)
            transforms.push_back(FindGameObject(name)->GetTransform());
        for (size_t i = 0; i < transforms.size(); ++i)
        {
            SCOPED_TRACE(kNames[i]);
            const int father = c.fathers[i];
            EXPECT_EQ(transforms[i]->GetParent(), father < 0 ? nullptr : transforms[size_t(father)]);
            std::vector<Transform*> expectedChildren;
            for (int child : c.links[i].children)
                if (c.fathers[size_t(child)] == int(i))
                    expectedChildren.push_back(transforms[size_t(child)]);
            for (size_t k = 0; k < transforms.size(); ++k)
                if (c.fathers[k] == int(i) &&
                    std::find(expectedChildren.begin(), expectedChildren.end(), transforms[k]) == expectedChildren.end())
                    expectedChildren.push_back(transforms[k]);  // entered by the child's own check
            std::vector<Transform*> children;
            for (int k = 0; k < transforms[i]->GetChildCount(); ++k)
                children.push_back(transforms[i]->GetChild(k));
            EXPECT_EQ(children, expectedChildren);
        }
        // Walks that would not end on a loop now do.
        for (Transform* transform : transforms)
        {
            EXPECT_LE(transform->GetDepth(), 2);
            transform->SetLocalPosition(Vector3f(1.0f, 0.0f, 0.0f));
        }
    }
}
