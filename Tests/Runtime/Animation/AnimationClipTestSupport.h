#pragma once
// A fresh object model with the animation classes, a stand-in user that
// records "OnDidModifyMotion", and small builders of curves and clips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/ObjectUserList.h"

namespace clip_test
{
/// A controller's stand-in: an asset with a user list, under the id of a
/// listed class so that it receives messages.
class ClipUser : public EditorExtension
{
public:
    static constexpr int kClassId = 90;
    explicit ClipUser(int label) : EditorExtension(label), users(this) {}
    int GetClassIdVirtual() const override { return kClassId; }
    ObjectUserList users;
};

/// What happened, in order: "notice <user id>", "hook <clip id or 0> <states>".
std::vector<std::string>& Journal();

template <class T>
T* Make()
{
    T* object = NewObject<T>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    return object;
}

AnimationClip* MakeClip(const char* name = "clip");
AnimationCurve Line(std::vector<std::pair<float, float>> keys);

class AnimationClipTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
}  // namespace clip_test
