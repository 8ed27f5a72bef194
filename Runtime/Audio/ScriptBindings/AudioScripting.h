#pragma once
// The audio library's part of the managed runtime: its internal calls, and
// the reader through which script clips pull their samples from managed
// callbacks.

/// Adds the audio internal calls to the registrar and installs the managed
/// script-clip reader. Before the managed runtime starts; a second call adds
/// nothing.
void InstallAudioScripting();

/// Removes the managed reader again (script clips then read silence) and
/// frees the reusable reader arrays. Before the runtime shuts down.
void ShutdownAudioScripting();

/// The most floats one reader call is handed; a longer request of the kit
/// is served in calls of at most this many, in order.
inline constexpr int kScriptReaderArrayFloats = 4096;
