#pragma once
// Every text the audio subsystem prints. The start-up prefixes end in three
// dots and a blank: the kit's error text follows directly.

constexpr const char* kAudioInitFailed = "FMOD failed to initialize ... ";
constexpr const char* kAudioSystemCallbacksFailed = "FMOD failed to setup system callbacks ... ";
constexpr const char* kAudioChannelCallbacksFailed = "FMOD failed to setup channel callbacks ... ";
constexpr const char* kAudioChannelGroupsFailed = "FMOD failed to setup channel groups ... ";
constexpr const char* kAudioDriverCountFailed = "FMOD failed to get number of drivers ... ";
constexpr const char* kAudioNoSoundFailed = "FMOD failed to initialize nosound device ... ";
constexpr const char* kAudioDriverCapsFailed = "FMOD failed to get driver capabilities ... ";
constexpr const char* kAudioSpeakerModeFailed = "FMOD failed to set speaker mode ... ";
constexpr const char* kAudioDSPBufferFailed = "FMOD failed to set DSP Buffer size ... ";
constexpr const char* kAudioSpeakerModeFallback =
    "FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.";
// %s: the kit's error text.
constexpr const char* kAudioDeviceSwitchFailed =
    "Default audio device was changed, but the audio system failed to initialize it (%s). This may be because the "
    "audio device that Vorna was started on and the device switched to have different sampling rates or speaker "
    "configurations. To get sound back you can either adjust the sampling rate on the new device (on Windows using "
    "the control panel, on Mac via the Audio MIDI Setup application), switch back to the old device or restart "
    "Vorna.";

// Command-line options (given with a leading dash).
constexpr const char* kAudioDebugLevelOption = "fmoddebuglevel";
constexpr const char* kAudioProfilerOption = "fmodprofiler";
