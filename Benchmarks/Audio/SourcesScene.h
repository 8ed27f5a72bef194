#pragma once
// The object model, the audio manager on the offline output and the 1,000
// looping sources of Sources.Update1k, made once for the binary; the other
// audio benchmarks share the manager.
void StartSourcesScene();
/// Stops every source of the scene (for benchmarks that render alone).
void StopSourcesScene();
/// Plays them again and lets the manager start them.
void PlaySourcesScene();
