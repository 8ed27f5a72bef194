// The legacy Animation component's sampling and rebinding against plain
// peers, on a 60-bone hierarchy (a root with 60 children "b0" ... "b59").
//   Legacy.Sample60Bones/<impl>  two states at weight 1 each, position,
//                                rotation and scale curves per bone:
//                                Animation::SampleInternal against the same
//                                curves evaluated with EvaluateClamp and
//                                written through the transform's setters in
//                                one loop
//   Legacy.Rebind60x10/<impl>    RebindCurves of 10 such clips against a
//                                std::unordered_map by path and attribute
//                                that finds each bone's transform once
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "Benchmarks/Animation/AnimationBenchmarkSupport.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"

namespace
{
constexpr int kBones = 60;
constexpr int kRebindClips = 10;

// Creation and id assignment are separate steps. The transforms, clips and animation components
// here go through both before they are attached or put into a PPtr. T cannot be deduced from the
// arguments, so callers must name it.
template <class T>
T* MakeObject()
{
    T* object = NewObject<T>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*object);
    return object;
}

// A null parent makes a root. The transform is attached to its game object and parented before
// activation, so the object becomes active with its place in the hierarchy already set.
Transform* MakeNode(const std::string& name, Transform* parent)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
    auto* transform = MakeObject<Transform>();
    gameObject->AttachComponent(*transform);
    if (parent)
        transform->SetParent(parent);
    gameObject->Activate();
    return transform;
}

// The phase shifts the motion so that clips differ from each other; MakeRig passes 0, 0.7, 1.4 and
// so on.
AnimationClip* MakeBoneClip(const std::string& name, float phase)
{
    auto* clip = MakeObject<AnimationClip>();
    clip->SetName(name.c_str());
    for (int b = 0; b < kBones; ++b)
    {
        // Paths are relative to the animated root and must match the child names that MakeRig
        // gives out. If the two spellings drift apart, the curves no longer find their bones.
        const std::string path = "b" + std::to_string(b);
        AnimationCurveVector3 position, scale;
        AnimationCurveQuaternion rotation;
        // Five keys at 0, 0.25, 0.5, 0.75 and 1 make the clip one second long, the range the
        // sampling benchmarks sweep.
        for (int k = 0; k < 5; ++k)
        {
            const float t = float(k) * 0.25f;
            const float angle = phase + 0.1f * float(b) + t;
            position.AddKey(KeyframeTpl<Vector3f>(t, Vector3f(std::sin(angle), float(b), std::cos(angle))));
            scale.AddKey(KeyframeTpl<Vector3f>(t, Vector3f(1.0f + 0.1f * t, 1.0f, 1.0f)));
            // A quaternion holds half the turning angle, so this turns by the full angle about the
            // y axis and has unit length.
            rotation.AddKey(
                KeyframeTpl<Quaternionf>(t, Quaternionf(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f))));
        }
        // Bone b sits at index b in all three curve lists. SampleLoop indexes the lists by bone
        // number and depends on this order.
        clip->GetPositionCurves().push_back(Vector3Curve{path, position, 0});
        clip->GetRotationCurves().push_back(QuaternionCurve{path, rotation, 0});
        clip->GetScaleCurves().push_back(Vector3Curve{path, scale, 0});
    }
    return clip;
}

// These are plain pointers that the struct does not delete; the two rigs live in function statics
// until the program ends.
struct Rig
{
    Transform* root = nullptr;
    std::vector<Transform*> bones;
    Animation* animation = nullptr;
};

// The object model has to exist before the first node is made. The clips are set before the states
// are built, and the loop that enables the states needs them to exist.
Rig MakeRig(int clipCount)
{
    EnsureAnimationObjectModel();
    Rig rig;
    rig.root = MakeNode("root", nullptr);
    for (int b = 0; b < kBones; ++b)
        rig.bones.push_back(MakeNode("b" + std::to_string(b), rig.root));
    rig.animation = MakeObject<Animation>();
    rig.root->GetGameObject()->AttachComponent(*rig.animation);
    std::vector<PPtr<AnimationClip>> clips;
    for (int c = 0; c < clipCount; ++c)
        clips.emplace_back(MakeBoneClip("clip" + std::to_string(c), 0.7f * float(c)));
    rig.animation->SetClips(clips);
    rig.animation->BuildStatesIfNeeded();
    for (AnimationState* state : rig.animation->GetStates())
    {
        state->SetEnabled(true);
        // Each state has weight 1, so with two states each contributes half. SampleLoop writes
        // that share out as 0.5.
        state->SetWeightImmediate(1.0f, false);
    }
    return rig;
}

Rig& SampleRig()
{
    // Both sampling benchmarks use this rig and write to the same bones. The clip count of 2 is
    // tied to the factor 0.5 in SampleLoop: with three clips each share would have to be 1/3.
    static Rig rig = MakeRig(2);
    return rig;
}

void SampleVorna(benchmark::State& state)
{
    Rig& rig = SampleRig();
    float t = 0.0f;
    for (auto _ : state)
    {
        // The test comes before the step, so t may pass 1 by up to one step before it returns to
        // 0. The clamped evaluation in the peer loop handles that. Both benchmarks move time the
        // same way.
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        // Setting the time on the states by hand replaces a time update, so the loop measures
        // sampling and not playback.
        for (AnimationState* s : rig.animation->GetStates())
            s->SetTime(t);
        rig.animation->SampleInternal();
        benchmark::DoNotOptimize(rig.bones[0]->GetLocalPosition());
    }
}

void SampleLoop(benchmark::State& state)
{
    Rig& rig = SampleRig();
    // Clip pointers are collected before timing, so the loop measures evaluation and writing, not
    // the lookup of clips.
    std::vector<AnimationClip*> clips;
    for (AnimationState* s : rig.animation->GetStates())
        clips.push_back(s->GetClip());
    float t = 0.0f;
    for (auto _ : state)
    {
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        for (int b = 0; b < kBones; ++b)
        {
            // Zero is the right start for scale too, since the shares add up to 1: at t = 1 two
            // clips with x scale 1.1 give 0.55 + 0.55 = 1.1.
            Vector3f position(0, 0, 0), scale(0, 0, 0);
            Quaternionf rotation(0, 0, 0, 0);
            for (AnimationClip* clip : clips)
            {
                position += clip->GetPositionCurves()[size_t(b)].curve.EvaluateClamp(t) * 0.5f;
                scale += clip->GetScaleCurves()[size_t(b)].curve.EvaluateClamp(t) * 0.5f;
                const Quaternionf q = clip->GetRotationCurves()[size_t(b)].curve.EvaluateClamp(t);
                // q and -q are the same rotation, so a quaternion pointing away from the running
                // sum is added with a negative share; otherwise the two could cancel. For the
                // first clip the sum is zero, the dot product is 0 and the share stays positive.
                const float sign = rotation.x * q.x + rotation.y * q.y + rotation.z * q.z + rotation.w * q.w < 0.0f
                                       ? -0.5f
                                       : 0.5f;
                rotation = Quaternionf(rotation.x + q.x * sign, rotation.y + q.y * sign, rotation.z + q.z * sign,
                                       rotation.w + q.w * sign);
            }
            // A sum of weighted quaternions is usually shorter than 1. Thanks to the sign choice,
            // two unit inputs never give less than about 0.707, so the division below does not
            // meet zero.
            const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y +
                                           rotation.z * rotation.z + rotation.w * rotation.w);
            Transform& bone = *rig.bones[size_t(b)];
            bone.SetLocalPosition(position);
            bone.SetLocalRotation(Quaternionf(rotation.x / length, rotation.y / length, rotation.z / length,
                                              rotation.w / length));
            bone.SetLocalScale(scale);
        }
        benchmark::DoNotOptimize(rig.bones[0]->GetLocalPosition());
    }
}

Rig& RebindRig()
{
    // A rig of its own with 10 clips, so the rebinding work does not touch the states that the
    // sampling benchmarks use.
    static Rig rig = MakeRig(kRebindClips);
    return rig;
}

void RebindVorna(benchmark::State& state)
{
    Rig& rig = RebindRig();
    for (auto _ : state)
    {
        rig.animation->RebindCurves();
        benchmark::DoNotOptimize(rig.animation->GetBoundCurves().data());
    }
}

void RebindMap(benchmark::State& state)
{
    Rig& rig = RebindRig();
    struct Bound
    {
        Transform* target;
        int kind;
    };
    for (auto _ : state)
    {
        // The containers are created inside the timed loop because a rebind starts from nothing;
        // their allocations belong to the cost. Ten clips make 10 * 180 = 1,800 lookups for 180
        // distinct keys, so the 1,024 reserved buckets avoid rehashing.
        std::unordered_map<std::string, int> indices;
        indices.reserve(1024);
        std::vector<Bound> bound;
        std::vector<std::vector<int>> slots;
        auto bind = [&](const std::string& path, const char* attribute, int kind) {
            // The value offered is the index the next entry of bound would get. If the key already
            // exists, emplace leaves the old index in place and that one is returned. The newline
            // keeps path and attribute apart, so \"a\" with \"bc\" and \"ab\" with \"c\" stay
            // different keys.
            auto [at, added] = indices.emplace(path + '\n' + attribute, int(bound.size()));
            // The transform is searched for only when a key is new, so the first clip does 180
            // searches, three per bone, and the other nine do none. Appending exactly here keeps
            // the stored indices equal to positions in bound.
            if (added)
                bound.push_back(Bound{rig.root->FindRelativeTransform(path.c_str()), kind});
            return at->second;
        };
        for (AnimationState* s : rig.animation->GetStates())
        {
            AnimationClip* clip = s->GetClip();
            // This reference is valid only until the next emplace_back on slots, which may move
            // the inner vectors; it is taken anew for each state.
            std::vector<int>& mine = slots.emplace_back();
            // Slots follow curve order: for each clip entries 0 to 59 are rotations, 60 to 119
            // positions and 120 to 179 scales.
            for (QuaternionCurve& curve : clip->GetRotationCurves())
                mine.push_back(bind(curve.path, "m_LocalRotation", 2));
            for (Vector3Curve& curve : clip->GetPositionCurves())
                mine.push_back(bind(curve.path, "m_LocalPosition", 1));
            for (Vector3Curve& curve : clip->GetScaleCurves())
                mine.push_back(bind(curve.path, "m_LocalScale", 3));
        }
        benchmark::DoNotOptimize(bound.data());
        benchmark::DoNotOptimize(slots.data());
    }
}
}  // namespace

BENCHMARK(SampleVorna)->Name("Legacy.Sample60Bones/vorna");
BENCHMARK(SampleLoop)->Name("Legacy.Sample60Bones/loop");
BENCHMARK(RebindVorna)->Name("Legacy.Rebind60x10/vorna");
BENCHMARK(RebindMap)->Name("Legacy.Rebind60x10/map");
