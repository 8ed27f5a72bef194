/*
 * Turns a fixed list of plug names into a table of names and ids, in which a name's position in
 * the list is its index. The table lives in static storage and is filled by the first lookup under
 * a once flag, so no setup call is needed. Lookup by index goes through the same accessor and so
 * triggers the same build.
 */
#include "Runtime/AnimationRuntime/PlugNameTable.h"

#include <cstring>
#include <iterator>
#include <mutex>

#include "Runtime/Serialize/WebStream/Crc32.h"

namespace kelvora
{
namespace
{
// Order matters as well as content: kGravityWeightPlug expects "GravityWeight" at position 43, so
// a name inserted before it would shift it, and the assertion below checks only the total.
constexpr const char* kPlugNames[] = {
    "T", "Q", "S", "A", "B", "C", "D", "E", "X", "Y", "Z", "W",
    "Result", "Min", "Max", "Value", "MinMin", "MinMax", "MaxMin", "MaxMax", "In",
    "Out", "RangeA", "RangeB", "RangeC", "RangeD", "RangeE",
    "WeightA", "WeightB", "WeightC", "WeightD", "WeightE",
    "OutA", "OutB", "OutC", "OutD", "OutE",
    "Num", "Den", "Rem", "DampTime", "DeltaTime", "PreviousValue", "GravityWeight",
    "SrcRefX", "DstRefX", "SrcPivotX", "DstPivotX", "RefWeight", "PivotWeight", "XI", "XO", "Condition",
    "StateTime", "StateSpeed", "StateExitTime", "DoTransition", "NextStateStartTime", "TransitionDuration",
    "TransitionOffset",
    "TransitionStartTime", "StateMachineWeight", "TransitionTime", "BlendWeight", "StateWeight",
    "StabilizeFeet", "RootX", "LeftFoot.WeightT", "LeftFoot.WeightR", "RightFoot.WeightT", "RightFoot.WeightR",
    "ComputeSource", "LookAt",
    "LeftFootX", "RightFootX", "LeftFootSpeedT", "LeftFootSpeedQ", "RightFootSpeedT", "RightFootSpeedQ",
    "LeftFootStableT", "LeftFootStableQ", "RightFootStableT", "RightFootStableQ", "RootSpeedT", "RootSpeedQ",
    "RootStableT", "RootStableQ",
    "LeftFootProjX", "RightFootProjX", "PlantFeet", "LeftFootSafeX", "RightFootSafeX",
    "PositionX", "PositionY", "PositionZ", "QuaternionX", "QuaternionY", "QuaternionZ", "QuaternionW", "ScaleX",
    "ScaleY", "ScaleZ", "DynamicCurve",
};
static_assert(std::size(kPlugNames) == kPlugNameCount, "one name per plug");

PlugNameTable s_table;
std::once_flag s_built;

void Build()
{
    for (PlugName& entry : s_table.entries)
        entry = PlugName();
    for (uint32_t i = 0; i < kPlugNameCount; ++i)
    {
        const char* name = kPlugNames[i];
        s_table.entries[i].name = name;
        // The all-ones start value and the final complement are the usual CRC-32 conditioning,
        // applied here around the call.
        s_table.entries[i].id =
            ~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    }
}
}  // namespace

const PlugNameTable& GetPlugNameTable()
{
    // Job threads may bind controllers at once: call_once lets one build the
    // table and makes every other caller wait for the finished one.
    std::call_once(s_built, Build);
    return s_table;
}

uint32_t GetPlugNameID(uint32_t index)
{
    // Index 102 gives the last name's id; 103 gives 0 without building the table.
    return index < kPlugNameCount ? GetPlugNameTable().entries[index].id : 0;
}
}  // namespace kelvora
