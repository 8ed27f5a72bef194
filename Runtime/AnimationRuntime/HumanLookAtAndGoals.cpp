/*
 * Bends an already posed skeleton towards its targets: first the spine, chest, neck, head and eyes
 * turn to a look-at point, then the limbs reach for their goal positions, and last the feet and
 * hands take their goal rotations. Local and global poses are edited side by side. A step changes
 * one of them and then derives the other along the chain concerned, so the order of these
 * conversions matters. The look-at reads the head's global transform straight away, so the caller
 * must pass a global pose that is current there, while the goal steps refresh their chains from
 * the hips themselves.
 */
#include "Runtime/AnimationRuntime/HumanLookAtAndGoals.h"

#include <algorithm>
#include <cmath>

#include "Runtime/AnimationRuntime/HumanPoseToSkeleton.h"
#include "Runtime/AnimationRuntime/MuscleAxes.h"
#include "Runtime/AnimationRuntime/PoseVectorMath.h"

namespace kelvora::human
{
using math::float4;
using math::xform;
using skeleton::SkeletonPose;

namespace
{
constexpr float kDegreesToRadians = 0.0174533f;
// Both axes point opposite to the gaze because HumanLookRotation subtracts the rotated axis from
// the look-from point.
const float4 kHeadLookAxis(0.0f, 1.0f, 0.0f, 0.0f);  // the head looks along -y of its frame
const float4 kEyeLookAxis(-1.0f, 0.0f, 0.0f, 0.0f);  // each eye along +x of its own

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Borrows the human and both poses for a single solve and edits the poses in place. The head must
// be a mapped node, since Global indexes without testing for -1.
struct LookAtSolver
{
    const Human& human;
    const skeleton::Skeleton& skeleton;
    SkeletonPose& local;
    SkeletonPose& global;
    int32_t head;

    xform& Global(int32_t node) { return global.m_X.Get()[node]; }
    int32_t NodeOf(uint32_t bone) const { return human.m_HumanBoneIndex[bone]; }
    // One eye is not enough, as a mid-point needs both.
    bool BothEyes() const { return NodeOf(kLeftEye) != -1 && NodeOf(kRightEye) != -1; }

    // Worked out afresh on each call, because every turn of the spine, neck or head changes the
    // head's global rotation.
    float4 HeadFrame()
    {
        float4 frame;
        HumanNodeToPostFrame(frame, human, head, Global(head).q);
        return frame;
    }

    /// The eyes' mid-point in the reference pose, carried by the head's
    /// current transform; the head's position without both eyes.
    float4 LookFrom()
    {
        const xform& h = Global(head);
        if (!BothEyes() || human.m_SkeletonPose.IsNull())
            return h.t;
        const xform* reference = human.m_SkeletonPose.Get()->m_X.Get();
        // The reference translations are treated as offsets from the head, which is why the head's
        // scale, rotation and position are applied to their mean.
        const float4 mid = (reference[NodeOf(kLeftEye)].t + reference[NodeOf(kRightEye)].t) * 0.5f;
        float4 from = h.t + math::quatRotate(h.q, h.s * mid);
        from.w = 0.0f;
        return from;
    }

    /// Turns node towards target, then refreshes the globals down to
    /// refreshTo (a descendant, or node itself).
    void Turn(int32_t node, const float4& from, const float4& frameQ, const float4& axis, const float4& target,
              float weight, int32_t refreshTo)
    {
        // The from argument may refer into the global pose itself, so the rotation is computed
        // before anything there is written.
        float4 r;
        HumanLookRotation(r, Global(node), from, frameQ, axis, target, weight);
        // The turn is in global space, so it multiplies from the left.
        Global(node).q = math::normalize(math::quatMul(r, Global(node).q));
        // The node's new global rotation must reach its local one first; refreshing the globals
        // before that would overwrite the turn with the old local rotation.
        skeleton::SkeletonPoseComputeLocalQChain(skeleton, global, local, node, node);
        skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, refreshTo, node);
    }

    // The weights are x for the clamp, y for the body, z for the head and w for the eyes. Stages
    // run from the trunk outwards, so each one starts from what the earlier ones left and only has
    // to cover the rest. The clamp comes first, which measures its cone from the gaze before any
    // turn.
    void Solve(const float4& lookAtPosition, const float4& weights)
    {
        const float clampWeight = Clamp01(weights.x), body = Clamp01(weights.y), headWeight = Clamp01(weights.z),
                    eyes = Clamp01(weights.w);
        float4 target = lookAtPosition;
        target.w = 0.0f;
        if (clampWeight > 0.0f)
            target = ClampedTarget(target, clampWeight);
        if (body > 0.0f)
        {
            const int32_t spine = NodeOf(kSpine), chest = NodeOf(kChest);
            // With a chest the spine takes half the weight and the chest then applies the full
            // weight to what remains: a body weight of 0.8 gives 0.4 and then 0.8. Without a chest
            // the spine gets the whole 0.8.
            Turn(spine, Global(head).t, HeadFrame(), kHeadLookAxis, target, chest != -1 ? 0.5f * body : body, head);
            if (chest != -1)
                Turn(chest, Global(head).t, HeadFrame(), kHeadLookAxis, target, body, head);
        }
        if (headWeight > 0.0f)
        {
            // At a head weight of 0.5 the neck turns with 0.25, and the head with 0.25 in each
            // pass because its weight is squared.
            if (NodeOf(kNeck) != -1)
                Turn(NodeOf(kNeck), LookFrom(), HeadFrame(), kHeadLookAxis, target, 0.5f * headWeight, head);
            // Three passes: each one moves the look-from point, so the head
            // closes in on the target.
            for (int pass = 0; pass < 3; ++pass)
                Turn(head, LookFrom(), HeadFrame(), kHeadLookAxis, target, headWeight * headWeight, head);
        }
        if (eyes > 0.0f)
        {
            for (uint32_t eyeBone : {uint32_t(kLeftEye), uint32_t(kRightEye)})
            {
                const int32_t eye = NodeOf(eyeBone);
                if (eye == -1)
                    continue;
                // The turns above refresh the globals no further than the head, so the eye still
                // has to catch up.
                skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, eye, head);
                float4 frame;
                HumanNodeToPostFrame(frame, human, eye, Global(eye).q);
                Turn(eye, Global(eye).t, frame, kEyeLookAxis, target, eyes, eye);
            }
        }
    }

    /// The target pulled into the cone of half-angle (1 - c) 180 degrees
    /// about the current look direction.
    float4 ClampedTarget(const float4& target, float clampWeight)
    {
        const float4 from = LookFrom();
        const float4 look = math::quatRotate(HeadFrame(), float4(0.0f, -1.0f, 0.0f, 0.0f));
        const float4 toTarget = target - from;
        const float distance = math::length3(toTarget);
        const float4 axis = math::cross(look, toTarget);
        // The cross product with lengths plus dot product, normalised, is the shortest rotation
        // from the gaze to the target; its w is the cosine of half the angle.
        float4 q = math::normalize(float4(axis.x, axis.y, axis.z,
                                          math::length3(look) * distance + math::dot3(look, toTarget)));
        // Negating a quaternion keeps its rotation, and the comparison with k needs w not
        // negative.
        if (q.w < 0.0f)
            q = q * -1.0f;
        // The cosine of half the cone's half-angle, comparable with q.w. At a clamp weight of 0.5,
        // k is about 0.707. A target 120 degrees off has q.w = 0.5 and enters the branch: f is
        // about 0.293 and q.w becomes about 0.793.
        const float k = std::cos((1.0f - clampWeight) * 180.0f * kDegreesToRadians * 0.5f);
        if (k > q.w)
        {
            const float f = (k - q.w) * math::ratioFinite(1.0f, k);
            q = float4(q.x * (1.0f - f), q.y * (1.0f - f), q.z * (1.0f - f), k + f * (1.0f - k));
        }
        // The rotation of v by q in the form for a unit quaternion, with q
        // as it is (the clamp leaves it unnormalised).
        const float4 v = look * distance;
        const float4 qv(q.x, q.y, q.z, 0.0f);
        // If the branch was not taken, this gives back the original target apart from rounding.
        float4 result = from + v * (2.0f * q.w * q.w - 1.0f) + math::cross(qv, v) * (2.0f * q.w) +
                        qv * (2.0f * math::dot3(qv, v));
        result.w = 0.0f;
        return result;
    }
};

void SolveGoalPositions(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t hips = human.m_HumanBoneIndex[kHips];
    for (uint32_t g = 0; g < kLastGoal; ++g)
    {
        const HumanGoal& goal = pose.m_GoalArray[g];
        // Written as a negated test so that a NaN weight is skipped as well as zero and negative
        // ones.
        if (!(goal.m_WeightT > 0.0f))
            continue;
        const int32_t top = human.m_HumanBoneIndex[kGoalChain[g][1]];
        const int32_t middle = human.m_HumanBoneIndex[kGoalChain[g][2]];
        const int32_t end = human.m_HumanBoneIndex[kGoalChain[g][3]];
        // The look-at may have turned the spine and chest, which moves the arms, so the globals
        // are rebuilt from the hips before the limb is measured.
        skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, end, hips);
        const float w = Clamp01(goal.m_WeightT);
        const xform& endGlobal = global.m_X.Get()[end];
        const float4 partWay = endGlobal.t + (goal.m_X.t - endGlobal.t) * w;
        // The stretch allowance shrinks with the weight: a setting of 0.05 at weight 0.5 leaves
        // 0.025.
        const float stretch = w * (g < 2 ? human.m_LegStretch : human.m_ArmStretch);
        skeleton::SkeletonStretchLimb(skeleton, top, middle, end, partWay, float4(stretch, stretch, stretch, stretch),
                                      local, global);
        // The stretch works on the pose the IK reads next, so the limb's globals are brought in
        // line with the locals in between.
        skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, end, top);
        skeleton::SkeletonTwoBoneIK(skeleton, top, middle, end, goal.m_X.t, goal.m_WeightT, local, global);
    }
}

void SolveGoalRotations(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t hips = human.m_HumanBoneIndex[kHips];
    for (uint32_t g = 0; g < kLastGoal; ++g)
    {
        const HumanGoal& goal = pose.m_GoalArray[g];
        if (!(goal.m_WeightR > 0.0f))
            continue;
        const int32_t goalNode = human.m_HumanBoneIndex[kGoalChain[g][0]];
        const int32_t end = human.m_HumanBoneIndex[kGoalChain[g][3]];
        // An earlier pass or the IK may have changed locals along this chain, and both the current
        // rotation and the parent's are read from the globals.
        skeleton::SkeletonPoseComputeGlobalChain(skeleton, local, global, end, hips);
        float4 current;
        // The goal rotation is expressed in the post frame, so the node's rotation is converted
        // before the two are compared.
        HumanNodeToPostFrame(current, human, goalNode, global.m_X.Get()[goalNode].q);
        // Opposite signs stand for the same rotation, but a linear blend between them would take
        // the long way round.
        const float4 wanted = math::store(math::quatAlign(math::load(current), math::load(goal.m_X.q)));
        float4 q = math::normalize(current + (wanted - current) * Clamp01(goal.m_WeightR));
        // Back to the node's own frame, which is what HumanSetGoalRotation expects.
        HumanNodeFromPostFrame(q, human, goalNode, q);
        HumanSetGoalRotation(human, g, local, q, global);
    }
}
}  // namespace

// Finds the point the gaze hits at the target's distance and returns the turn about x.t that
// swings this point towards the target. The look-from point usually moves with the turn, so one
// call need not land exactly on the target.
void HumanLookRotation(float4& out, const xform& x, const float4& from, const float4& frameQ, const float4& axis,
                       const float4& target, float weight)
{
    const float distance = math::length3(target - from);
    const float4 aim = from - math::quatRotate(frameQ, axis * distance);
    const float4 a = aim - x.t, b = target - x.t;
    const float squaredLengths = math::dot3(a, a) * math::dot3(b, b);
    const float lengths = squaredLengths > 0.0f ? std::sqrt(squaredLengths) : 0.0f;
    const float4 axisOfTurn = math::cross(a, b);
    // Twice the half-angle form, left unnormalised: unit arms along x and y give (0, 0, 1, 1), a
    // quarter turn about z once normalised.
    const float4 r(axisOfTurn.x, axisOfTurn.y, axisOfTurn.z, lengths + math::dot3(a, b));
    // Nothing to turn from or to (a zero arm), or a target straight behind
    // on the look axis: no unique rotation, so none.
    if (!(lengths > 0.0f) || !(math::dot(r, r) > 1e-12f * squaredLengths))
    {
        out = math::quatIdentity();
        return;
    }
    const float4 unit = math::normalize(r);
    // Scaling the vector part scales the tangent of the half-angle, not the angle itself: a 90
    // degree turn at weight 0.5 becomes about 53 degrees. Weight 0 gives no turn and weight 1 the
    // whole one.
    out = math::normalize(float4(weight * unit.x, weight * unit.y, weight * unit.z, unit.w));
}

// Takes q as a global rotation and stores it relative to the parent, whose global rotation must be
// current. The node's own global is not written here; the twist step that follows derives it from
// the new local.
void HumanSetGoalRotation(const Human& human, uint32_t goal, SkeletonPose& local, const float4& q,
                          SkeletonPose& global)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t node = human.m_HumanBoneIndex[kGoalChain[goal][0]];
    const int32_t parent = skeleton.m_Node.Get()[node].m_ParentId;
    const float4 parentQ = parent < 0 ? math::quatIdentity() : global.m_X.Get()[parent].q;
    local.m_X.Get()[node].q = math::normalize(math::quatMul(math::quatConj(parentQ), q));
    HumanEndBoneTwistToMiddle(human, local, global, uint32_t(kGoalChain[goal][2]), uint32_t(kGoalChain[goal][3]));
}

// Moves the end bone's twist about the middle bone's length into the middle bone, so a turned hand
// rolls the forearm instead of wringing the wrist. The middle bone's parent must have a current
// global rotation.
void HumanEndBoneTwistToMiddle(const Human& human, SkeletonPose& local, SkeletonPose& global, uint32_t middleBone,
                               uint32_t endBone)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t middle = human.m_HumanBoneIndex[middleBone];
    const int32_t end = human.m_HumanBoneIndex[endBone];
    xform* l = local.m_X.Get();
    xform* g = global.m_X.Get();
    // The caller may have changed only the end bone's local rotation, so the globals are refreshed
    // before they are compared.
    skeleton::SkeletonPoseComputeGlobalQChain(skeleton, local, global, end, middle);

    const skeleton::Axes* axes = HumanNodeAxes(human, middle);
    const float4 post = axes ? axes->m_PostQ : math::quatIdentity();
    const float4 relative = math::quatMul(math::quatConj(g[middle].q), g[end].q);
    // Seen in the post frame the bone's length is the x axis, so x and w alone hold the twist.
    // With x = 0.5 and w = 0.866 it is 60 degrees.
    const float4 inFrame = math::quatMul(math::quatMul(math::quatConj(post), relative), post);
    const float twist = 2.0f * std::atan2(inFrame.x, inFrame.w);

    // The twist about the middle bone's own axis, on its child side; no
    // limit: the whole turn moves.
    const float4 aboutBoneAxis(std::sin(0.5f * twist), 0.0f, 0.0f, std::cos(0.5f * twist));
    const float4 turn = math::quatMul(math::quatMul(post, aboutBoneAxis), math::quatConj(post));
    l[middle].q = math::normalize(math::quatMul(l[middle].q, turn));
    const int32_t parent = skeleton.m_Node.Get()[middle].m_ParentId;
    g[middle].q = parent < 0 ? l[middle].q : math::normalize(math::quatMul(g[parent].q, l[middle].q));
    // The end bone's global rotation was left alone, so deriving its local one again takes out the
    // twist the middle bone has gained.
    skeleton::SkeletonPoseComputeLocalQChain(skeleton, global, local, end, end);
}

// Positions come before rotations because the IK turns the limb and would disturb an end rotation
// set earlier. The limb bones are used untested, as ValidateHuman requires them, but it does not
// require a head.
void HumanSolveLookAtAndGoals(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    const int32_t head = human.m_HumanBoneIndex[kHead];
    // Without a head there is nothing to look with.
    if (head != -1)
    {
        LookAtSolver solver{human, *human.m_Skeleton.Get(), local, global, head};
        solver.Solve(pose.m_LookAtPosition, pose.m_LookAtWeight);
    }
    SolveGoalPositions(human, pose, local, global);
    SolveGoalRotations(human, pose, local, global);
}
}  // namespace kelvora::human
