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
    }
}
