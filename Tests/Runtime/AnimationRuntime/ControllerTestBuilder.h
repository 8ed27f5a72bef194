/*
 * Turns plain vectors and scalars into linked constant records, working from the inside out: nodes
 * go into a tree, trees and transitions into a state, states into a machine, and layers and
 * machines into a controller. A call copies its lists into the shared allocator and returns a raw
 * pointer for the enclosing call to take. Nodes, states and machines refer to one another by their
 * position in the list passed to the enclosing call, so those lists fix the indices. The builder
 * itself compares no counts or indices, which lets the validation tests build controllers that
 * must be refused.
 */
#pragma once
// Builds blend trees, transitions, states, machines and controllers for
// tests from plain lists, in one chained allocator released as a whole.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Runtime/AnimationRuntime/Controller.h"
#include "Runtime/AnimationRuntime/RecordAllocation.h"

namespace record_test
{
namespace anim = kelvora::animation;
namespace sm = kelvora::statemachine;

// No method frees a record, so the returned pointers stay usable while the builder lives and must
// not be kept beyond it.
class ControllerBuilder
{
public:
    // Public because tests also pass it to other creation functions and to the reading transfer,
    // so those records share the builder's lifetime.
    kelvora::memory::ChainedAllocator allocator{1 << 16};

    // The methods below set only the fields they are given; the rest keep what NewRecord leaves in
    // them.
    template <class T>
    T* New()
    {
        return kelvora::record_allocation::NewRecord<T>(allocator);
    }
    // Copies the elements as raw bytes, so T must be a type for which that is a valid copy. The
    // source may be a temporary, as the braced lists in the tests are.
    template <class T>
    T* Array(const std::vector<T>& items)
    {
        T* out = kelvora::record_allocation::NewArray<T>(allocator, uint32_t(items.size()));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!items.empty())
            std::memcpy(static_cast<void*>(out), items.data(), sizeof(T) * items.size());
        return out;
    }
    // The items are plain pointers and the stored elements are OffsetPtr, so the byte copy in
    // Array will not do; each element is set where it finally lies.
    template <class T>
    OffsetPtr<T>* Pointers(const std::vector<T*>& items)
    {
        auto* out = sm::NewOffsetPtrArray<T>(uint32_t(items.size()), allocator);
        for (size_t i = 0; i < items.size(); ++i)
            out[i].Set(items[i]);
        return out;
    }

    // For a leaf the time scale goes into m_Duration. It may be negative: one of the tests builds
    // Leaf(4, -1.0f).
    anim::BlendTreeNodeConstant* Leaf(uint32_t clip, float timeScale = 1.0f, float cycleOffset = 0.0f,
                                      bool mirror = false)
    {
        auto* node = New<anim::BlendTreeNodeConstant>();
        node->m_ClipID = clip;
        node->m_Duration = timeScale;
        node->m_CycleOffset = cycleOffset;
        node->m_Mirror = mirror;
        return node;
    }
    // The children are positions in the node list later given to Tree, not clip ids. Node1D(event,
    // {1, 2}, {0, 1}) puts node 1 at threshold 0 and node 2 at threshold 1.
    anim::BlendTreeNodeConstant* Node1D(uint32_t event, const std::vector<uint32_t>& children,
                                        const std::vector<float>& thresholds)
    {
        auto* node = Inner(anim::kBlend1D, event, anim::kNoEvent, children);
        auto* data = New<anim::Blend1dDataConstant>();
        // This count comes from the thresholds and the one in Inner from the children, so the
        // caller must pass lists of equal length.
        data->m_ChildCount = uint32_t(thresholds.size());
        data->m_ChildThresholdArray.Set(Array(thresholds));
        node->m_Blend1dData.Set(data);
        return node;
    }
    /// A 2D node; the band arrays are given only for the band types.
    anim::BlendTreeNodeConstant* Node2D(uint32_t type, uint32_t eventX, uint32_t eventY,
                                        const std::vector<uint32_t>& children, const std::vector<Vector2f>& positions,
                                        const std::vector<float>& magnitudes = {},
                                        const std::vector<Vector2f>& pairVectors = {},
                                        const std::vector<float>& pairInverse = {},
                                        const std::vector<std::vector<uint32_t>>& neighbours = {})
    {
        auto* node = Inner(type, eventX, eventY, children);
        node->m_Blend2dData.Set(Blend2D(positions, magnitudes, pairVectors, pairInverse, neighbours));
        return node;
    }
    // For n positions the band types take n magnitudes, n neighbour lists and n * n pair entries.
    // The tests store the pair (i, j) at i + j * n, so three positions need nine vectors and nine
    // inverses.
    anim::Blend2dDataConstant* Blend2D(const std::vector<Vector2f>& positions, const std::vector<float>& magnitudes,
                                       const std::vector<Vector2f>& pairVectors, const std::vector<float>& pairInverse,
                                       const std::vector<std::vector<uint32_t>>& neighbours)
    {
        auto* data = New<anim::Blend2dDataConstant>();
        data->m_ChildPositionCount = uint32_t(positions.size());
        data->m_ChildPositionArray.Set(Array(positions));
        data->m_ChildMagnitudeCount = uint32_t(magnitudes.size());
        data->m_ChildMagnitudeArray.Set(Array(magnitudes));
        data->m_ChildPairVectorCount = uint32_t(pairVectors.size());
        data->m_ChildPairVectorArray.Set(Array(pairVectors));
        data->m_ChildPairAvgMagInvCount = uint32_t(pairInverse.size());
        data->m_ChildPairAvgMagInvArray.Set(Array(pairInverse));
        auto* listArray = kelvora::record_allocation::NewArray<anim::MotionNeighborList>(allocator,
                                                                                      uint32_t(neighbours.size()));
        // Each list gets an array of its own, because neighbour counts may differ from child to
        // child.
        for (size_t i = 0; i < neighbours.size(); ++i)
        {
            listArray[i].m_NeighborCount = uint32_t(neighbours[i].size());
            listArray[i].m_NeighborArray.Set(Array(neighbours[i]));
        }
        data->m_ChildNeighborListCount = uint32_t(neighbours.size());
        data->m_ChildNeighborListArray.Set(listArray);
        return data;
    }
    /// A tree over the nodes (node 0 the root) reading the given float
    /// parameters (none: no blend-event constant).
    anim::BlendTreeConstant* Tree(const std::vector<anim::BlendTreeNodeConstant*>& nodes,
                                  const std::vector<uint32_t>& events = {})
    {
        auto* tree = New<anim::BlendTreeConstant>();
        tree->m_NodeCount = uint32_t(nodes.size());
        tree->m_NodeArray.Set(Pointers(nodes));
        // One float kind is made up per event id, so the two lists passed to Parameters have the
        // same length. Without events the field is left as New made it.
        if (!events.empty())
            tree->m_BlendEventArrayConstant.Set(Parameters(std::vector<uint32_t>(events.size(), kelvora::kFloatType),
                                                           events));
        return tree;
    }
    /// A parameter constant: kinds and ids, slots counted per storage kind.
    kelvora::ValueArrayConstant* Parameters(const std::vector<uint32_t>& kinds, const std::vector<uint32_t>& ids)
    {
        // The array has one element per kind, so ids must not be longer than kinds. Two floats and
        // a trigger get float slots 0 and 1 and bool slot 0, which is where Trace writes them.
        auto* constant = kelvora::CreateValueArrayConstant(kinds.data(), uint32_t(kinds.size()), allocator);
        for (size_t i = 0; i < ids.size(); ++i)
            constant->m_ValueArray.Get()[i].m_ID = ids[i];
        return constant;
    }

    // Both numbers are stored whatever the mode is; the caller fills the one its mode needs, such
    // as an exit time of 0.8 with event 0 and threshold 0.
    sm::ConditionConstant* Condition(uint32_t mode, uint32_t event, float threshold = 0.0f, float exitTime = 0.0f)
    {
        auto* condition = New<sm::ConditionConstant>();
        condition->m_ConditionMode = mode;
        condition->m_EventID = event;
        condition->m_EventThreshold = threshold;
        condition->m_ExitTime = exitTime;
        return condition;
    }
    // The destination is a state's position in the list given to Machine, so a transition can be
    // built before the state it leads to.
    sm::TransitionConstant* Transition(uint32_t destination, const std::vector<sm::ConditionConstant*>& conditions,
                                       float duration = 0.0f, float offset = 0.0f, bool atomic = false)
    {
        auto* transition = New<sm::TransitionConstant>();
        transition->m_ConditionConstantCount = uint32_t(conditions.size());
        transition->m_ConditionConstantArray.Set(Pointers(conditions));
        transition->m_DestinationState = destination;
        transition->m_TransitionDuration = duration;
        transition->m_TransitionOffset = offset;
        transition->m_Atomic = atomic;
        return transition;
    }
    struct StateOptions
    {
        float speed = 1.0f;
        bool mirror = false;
        float cycleOffset = 0.0f;
        uint32_t nameID = 0;
        bool loop = true;
    };
    /// A state with one tree per motion set (null: none there).
    sm::StateConstant* State(const std::vector<anim::BlendTreeConstant*>& trees,
                             const std::vector<sm::TransitionConstant*>& transitions, StateOptions options)
    {
        // The one nameID is passed for two ids, so a test that needs the name and path ids to
        // differ writes m_PathID afterwards.
        return sm::CreateStateConstant(transitions.data(), uint32_t(transitions.size()), options.speed, true,
                                       options.mirror, options.cycleOffset, trees.data(), uint32_t(trees.size()),
                                       options.nameID, options.nameID, 0, options.loop, allocator);
    }
    // An overload instead of a default argument: the member initializers of a nested struct cannot
    // be used in a default argument of the class still being defined, but they can in a function
    // body.
    sm::StateConstant* State(const std::vector<anim::BlendTreeConstant*>& trees,
                             const std::vector<sm::TransitionConstant*>& transitions = {})
    {
        return State(trees, transitions, StateOptions());
    }
    // Each state should have been given as many trees as motionSets says, with null for a set in
    // which it plays nothing.
    sm::StateMachineConstant* Machine(const std::vector<sm::StateConstant*>& states, uint32_t motionSets = 1,
                                      const std::vector<sm::TransitionConstant*>& anyState = {},
                                      uint32_t defaultState = 0)
    {
        return sm::CreateStateMachineConstant(states.data(), uint32_t(states.size()), defaultState, anyState.data(),
                                              uint32_t(anyState.size()), motionSets, allocator);
    }
    // The machine is a position in the list given to Controller, or kNoStateMachine for a layer
    // that plays none.
    anim::LayerConstant* Layer(uint32_t machine, uint32_t motionSet = 0)
    {
        return anim::CreateLayerConstant(machine, motionSet, allocator);
    }
    anim::ControllerConstant* Controller(const std::vector<anim::LayerConstant*>& layers,
                                         const std::vector<sm::StateMachineConstant*>& machines,
                                         kelvora::ValueArrayConstant* parameters = nullptr)
    {
        // The parameters are dereferenced below to create the default values, so a controller
        // without any still needs an empty constant.
        if (!parameters)
            parameters = kelvora::NewValueArrayConstant(allocator);
        return anim::CreateControllerConstant(uint32_t(layers.size()), layers.data(), uint32_t(machines.size()),
                                              machines.data(), parameters,
                                              kelvora::CreateValueArray(*parameters, allocator), allocator);
    }

private:
    // The part common to 1D and 2D nodes; a 1D node passes kNoEvent as its second event.
    anim::BlendTreeNodeConstant* Inner(uint32_t type, uint32_t eventX, uint32_t eventY,
                                       const std::vector<uint32_t>& children)
    {
        auto* node = New<anim::BlendTreeNodeConstant>();
        node->m_BlendType = type;
        node->m_BlendEventID = eventX;
        node->m_BlendEventYID = eventY;
        node->m_ChildCount = uint32_t(children.size());
        node->m_ChildIndices.Set(Array(children));
        return node;
    }
};
}  // namespace record_test
