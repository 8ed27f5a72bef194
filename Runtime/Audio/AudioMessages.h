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

// Audio clips.
constexpr const char* kAudioClipCannotSetStreamed = "Cannot set data on streamed sample";
constexpr const char* kAudioClipCannotGetStreamed = "Cannot get data from streamed sample";
// %s: the clip's name; %i: the samples discarded.
constexpr const char* kAudioClipDataTooLong = "Data too long to fit the audioclip: %s. %i sample(s) discarded";
// %s: the clip's name; %i: the samples copied.
constexpr const char* kAudioClipDataLonger = "Data longer than the AudioClip: %s. %i sample(s) copied";
// %d: the samples too many.
constexpr const char* kAudioClipArrayTooSmall = "Array can not hold the number of samples (%d)";
constexpr const char* kAudioClipConversionNotSupported = "Conversion from this format NOT supported";
// %d: the offset; %s: the clip's name; %u: its length in sample frames.
constexpr const char* kAudioClipOffsetOutside =
    "Sample offset %d is outside the audio clip %s, which has %u sample frame(s): nothing was read or written";
// %s: the URL, without user, password and query.
constexpr const char* kAudioClipUnknownUrlType =
    "Unable to determine the audio type from the URL (%s) . Please specify the type.";
constexpr const char* kAudioClipTrackerRealtime =
    "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play.";
// %s: the lower-cased extension.
constexpr const char* kAudioClipStreamingUnsupported = "Streaming of '%s' on this platform is not supported";

// Audio sources.
constexpr const char* kAudioSourceDisabled = "Can not play a disabled audio source";
// %s: the game object's name.
constexpr const char* kAudioSourceOnlyCustomFilters =
    "Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (%s).";
constexpr const char* kAudioSourcePitchInfinite =
    "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!";
constexpr const char* kAudioSourcePitchNaN = "Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!";

// Script bindings.
constexpr const char* kAudioScriptPitchInfinite = "Attempt to set pitch to infinite value from script ignored!";
constexpr const char* kAudioScriptPitchNaN = "Attempt to set pitch to NaN value from script ignored!";
constexpr const char* kAudioScriptDelayedPlay =
    "Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!";

// Video textures.
constexpr const char* kVideoSizeOverflow = "integer overflow in multiplication";

// Script audio filters.
// %u: the samples of the block; %u: the filter array's capacity.
constexpr const char* kAudioScriptFilterBlockTooLong =
    "An audio block of %u samples does not fit the script filter array of %u: the block passes unfiltered";
