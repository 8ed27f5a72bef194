// The test host's offline audio output (see HostAudioCalls.cpp).
using System;
using System.Runtime.CompilerServices;

namespace VornaTests
{
    public static class AudioHost
    {
        // Output channels and rate of the audio manager's kit; 0 without one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Channels();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SampleRate();

        // Mixes that many frames on this thread; interleaved output samples.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float[] Render(int frames);

        // Mixes on a thread of the host's own while this one goes on.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StartRenderThread(int frames);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float[] FinishRenderThread();

        // The source's loop setting, which scripts of this API cannot reach.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetLoop(VornaEngine.AudioSource source, bool loop);

        // The source's play-on-awake flag, which scripts can set but not read.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool PlaysOnAwake(VornaEngine.AudioSource source);

        // The audio manager's kit restart (shutdown, start-up, restores).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RestartKit();

        // -1 when the behaviour's script filter has no unit; else 1 while
        // the kit bypasses it, 0 otherwise.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int FilterBypass(VornaEngine.MonoBehaviour behaviour);

        // One block through the behaviour's filter on a thread of its own:
        // inputs 1, 2, 3 ... of frames x inChannels; the frames x outChannels
        // output followed by four guard samples of -7.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float[] FilterBlock(VornaEngine.MonoBehaviour behaviour, int frames, int inChannels,
                                                 int outChannels);
    }
}
