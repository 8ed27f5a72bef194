/*
 * Builds a fresh object model around each test and turns change messages and hook calls into lines
 * of one shared journal. Set-up starts the model, then fills the message identifiers and registers
 * the handler before it builds the dispatch table, and installs the hook last. Tear-down undoes
 * this in reverse, and the tests compare the journal to check which calls came and in what order.
 */
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace clip_test
{
namespace
{
void ReceiveNotice(Object& receiver, int, MessageData&)
{
    Journal().push_back("notice " + std::to_string(receiver.GetInstanceId()));
}

// A null clip is written as id 0, and the count comes from walking the list, so it shows the
// states still linked at the moment of the call.
void RecordHook(AnimationClip* clip, ClipStateList& states)
{
    int count = 0;
    for (ClipStateNode* node = states.First(); node; node = states.Next(*node))
        ++count;
    Journal().push_back("hook " + std::to_string(clip ? clip->GetInstanceId() : 0) + " " + std::to_string(count));
}
}  // namespace

std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

AnimationClip* MakeClip(const char* name)
{
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName(name);
    return clip;
}

AnimationCurve Line(std::vector<std::pair<float, float>> keys)
{
    AnimationCurve curve;
    for (auto [time, value] : keys)
        curve.AddKey(Keyframe(time, value));
    return curve;
}

void AnimationClipTest::SetUp()
{
    // Built on the first set-up and reused by the later ones in the same process.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
        return all;
    }();
    StartTestObjectModel(bindings);
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    RegisterMessageHandler(ClipUser::kClassId, kOnDidModifyMotion, ReceiveNotice, 0);
    BuildMessageDispatchTable();
    SetClipModifiedHook(&RecordHook);
    // The journal is static and outlives a test, so the entries of an earlier one are dropped
    // here.
    Journal().clear();
}

void AnimationClipTest::TearDown()
{
    SetClipModifiedHook(nullptr);
    ReleaseMessageHandler();
    StopTestObjectModel();
}
}  // namespace clip_test
