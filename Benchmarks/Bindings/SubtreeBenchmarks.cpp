// GameObject.FindComponentInSubtree from C#: a tree of 1,000 game objects
// (a root, 9 children, 10 grandchildren each, 10 leaves under each of
// those) with the one light on the last leaf, so that the search walks the
// whole tree; 100 searches per iteration.
//   GameObject.FindComponentInSubtree/vorna    the managed depth-first search
//   GameObject.FindComponentInSubtree/subtree  GetComponentsInSubtree<Light>(),
//                                              taking element 0
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/ComponentRules.h"

namespace
{
constexpr int kSearches = 100;
constexpr int kLightClassId = 108;

// Makes one node of the tree and hangs it under the parent; a null parent leaves it a root. Aborts
// when creation fails, so callers use the result unchecked.
Vorna::GameObject* Node(Transform* parent)
{
    Vorna::GameObject* gameObject = CreateGameObject("Node", "Transform", nullptr);
    if (!gameObject)
        std::abort();
    if (parent)
        gameObject->GetTransform()->SetParent(parent);
    return gameObject;
}

// The tree is built on the first call and then shared by both cases, so they search the same
// objects. It is kept through a plain pointer and not destroyed here.
Vorna::GameObject& Tree()
{
    static Vorna::GameObject* root = [] {
        Vorna::GameObject* top = Node(nullptr);
        Vorna::GameObject* last = nullptr;
        // Starts at 1 for the root. Each grandchild adds itself and its 10 leaves, 11 in all, and
        // each child adds one more: 1 + 9 * (10 * 11 + 1) = 1,000.
        int nodes = 1;
        for (int child = 0; child < 9; ++child)
        {
            Vorna::GameObject* middle = Node(top->GetTransform());
            for (int grandchild = 0; grandchild < 10; ++grandchild)
            {
                Vorna::GameObject* lower = Node(middle->GetTransform());
                // Overwritten by each leaf, so after the loops it points at the tenth leaf of the
                // last grandchild of the last child, the node a depth-first walk in child order
                // reaches last.
                for (int leaf = 0; leaf < 10; ++leaf)
                    last = Node(lower->GetTransform());
                nodes += 11;
            }
            ++nodes;
        }
        std::string error;
        // The count is checked first, so a changed loop bound stops the run before the light is
        // added, and a tree of another size is not measured.
        if (nodes != 1000 || !AddComponentToGameObject(*last, kLightClassId, nullptr, &error))
            std::abort();
        return top;
    }();
    return *root;
}

// Runs either managed search by name; both take the root and the number of searches and return an
// int. Everything up to the loop is set-up and stays out of the timing, the building of the tree
// included.
void Search(benchmark::State& state, const char* methodName)
{
    MonoClass* bench = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "SubtreeBench");
    MonoMethod* method = bench ? mono_class_get_method_from_name(bench, methodName, 2) : nullptr;
    if (!method)
        std::abort();
    MonoObject* root = ObjectToScriptingObject(&Tree());
    int searches = kSearches;
    void* arguments[] = {root, &searches};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // The method has to return exactly 100, the number asked for; any other result marks the
        // case as failed. An exception is tested before the result is unboxed.
        if (exception || *static_cast<int*>(mono_object_unbox(result)) != kSearches)
            state.SkipWithError("the search did not find the light");
        benchmark::DoNotOptimize(result);
    }
    // An item is one search, not one visited node: 100 per iteration.
    state.SetItemsProcessed(state.iterations() * kSearches);
}
}  // namespace

static void FindComponentInSubtreeVorna(benchmark::State& state) { Search(state, "FindInSubtree"); }
static void FindComponentInSubtreeSubtree(benchmark::State& state) { Search(state, "FirstOfSubtree"); }
BENCHMARK(FindComponentInSubtreeVorna)->Name("GameObject.FindComponentInSubtree/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(FindComponentInSubtreeSubtree)
    ->Name("GameObject.FindComponentInSubtree/subtree")
    ->Unit(benchmark::kMicrosecond);
