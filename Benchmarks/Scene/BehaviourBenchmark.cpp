// Behaviours.Update10k: one pass of the behaviour manager over 10,000
// registered behaviours whose update does nothing (vorna), against a plain
// loop that calls the same behaviours' update through their pointers (loop).
// Both make one indirect call per behaviour; the difference is the manager's
// list work.
#include <benchmark/benchmark.h>

#include <vector>

#include "Benchmarks/Scene/SceneBenchmarkSupport.h"
#include "Runtime/Scene/BehaviourManager.h"

namespace
{
constexpr int kBehaviours = 10000;

// MonoBehaviour's id: a concrete class below Behaviour.
class EmptyBehaviour : public Behaviour
{
public:
    static constexpr int kClassId = 114;
    explicit EmptyBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    [[gnu::noinline]] void Update() override { benchmark::ClobberMemory(); }

protected:
    void AddToManager() override { GetBehaviourManager()->AddBehaviour(m_Node, 0); }
    void RemoveFromManager() override { BaseBehaviourManager::RemoveBehaviour(m_Node); }

private:
    BehaviourListNode m_Node{this};
};

const std::vector<Behaviour*>& Behaviours()
{
    static const std::vector<Behaviour*> behaviours = [] {
        StartSceneBenchmarkEngine();
        std::vector<Behaviour*> made;
        for (int i = 0; i < kBehaviours; ++i)
        {
            auto* behaviour = NewObject<EmptyBehaviour>(kMemBaseObject);
            AllocateInstanceIdAndInsert(*behaviour);
            behaviour->UpdateEnabledState(true);  // enabled and, for this case, active
            made.push_back(behaviour);
        }
        GetBehaviourManager()->Update();  // the first pass integrates them
        return made;
    }();
    return behaviours;
}

void UpdateVorna(benchmark::State& state)
{
    Behaviours();
    BaseBehaviourManager& manager = *GetBehaviourManager();
    for (auto _ : state)
        manager.Update();
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}

void UpdateLoop(benchmark::State& state)
{
    const std::vector<Behaviour*>& behaviours = Behaviours();
    for (auto _ : state)
        for (Behaviour* behaviour : behaviours)
            behaviour->Update();
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
}  // namespace

BENCHMARK(UpdateVorna)->Name("Behaviours.Update10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateLoop)->Name("Behaviours.Update10k/loop")->Unit(benchmark::kMicrosecond);
