#pragma once
// The internal calls of the test host's services: VornaTests.GameCenterHost,
// a scripted game-center service whose completions run on a service thread
// of its own, and VornaTests.WebHost, the loopback HTTP server and the run
// loop of the engine's web requests.
namespace managed_tests
{
/// Registers VornaTests.GameCenterHost; after the runtime started.
void RegisterGameCenterHostCalls();
/// Registers VornaTests.WebHost; after the runtime started.
void RegisterWebHostCalls();
/// Registers VornaTests.AudioHost; after the runtime started.
void RegisterAudioHostCalls();
/// Stops the server and the web requests' loop, if a test started them.
void ShutdownWebHost();
}  // namespace managed_tests
