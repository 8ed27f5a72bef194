#pragma once
// The VornaTests.GameCenterHost internal calls: a scripted game-center
// service whose completions run on a service thread of its own.
namespace managed_tests
{
/// Registers the calls; after the runtime started.
void RegisterGameCenterHostCalls();
}  // namespace managed_tests
