// Sound assets, and clips whose samples a script produces: the engine pulls
// the samples through the two callbacks while the clip plays.
using System;

namespace VornaEngine
{
    public sealed partial class AudioClip : Object
    {
        /// Fills the array with the next samples, channels interleaved.
        public delegate void PCMReaderCallback(float[] data);
        /// The position (in samples per channel) the next read starts at.
        public delegate void PCMSetPositionCallback(int position);

        // The engine reads these two from its audio thread: they are set
        // before the native clip exists, so the first pull finds them.
        private PCMReaderCallback readerCallback;
        private PCMSetPositionCallback setPositionCallback;

        private event PCMReaderCallback m_PCMReaderCallback
        {
            add { readerCallback = (PCMReaderCallback)Delegate.Combine(readerCallback, value); }
            remove { readerCallback = (PCMReaderCallback)Delegate.Remove(readerCallback, value); }
        }

        private event PCMSetPositionCallback m_PCMSetPositionCallback
        {
            add { setPositionCallback = (PCMSetPositionCallback)Delegate.Combine(setPositionCallback, value); }
            remove { setPositionCallback = (PCMSetPositionCallback)Delegate.Remove(setPositionCallback, value); }
        }

        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D,
                                       bool stream)
        {
            return Create(name, lengthSamples, channels, frequency, _3D, stream, null, null);
        }

        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D,
                                       bool stream, PCMReaderCallback pcmreadercallback)
        {
            return Create(name, lengthSamples, channels, frequency, _3D, stream, pcmreadercallback, null);
        }

        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D,
                                       bool stream, PCMReaderCallback pcmreadercallback,
                                       PCMSetPositionCallback pcmsetpositioncallback)
        {
            if (name == null)
                throw new NullReferenceException();
            AudioClip clip = Construct_Internal();
            if (pcmreadercallback != null)
                clip.m_PCMReaderCallback += pcmreadercallback;
            if (pcmsetpositioncallback != null)
                clip.m_PCMSetPositionCallback += pcmsetpositioncallback;
            clip.Init_Internal(name, lengthSamples, channels, frequency, _3D, stream);
            return clip;
        }

        // The engine's entry points, called on the audio thread.
        private void InvokePCMReaderCallback_Internal(float[] data)
        {
            if (readerCallback != null)
                readerCallback(data);
        }

        private void InvokePCMSetPositionCallback_Internal(int position)
        {
            if (setPositionCallback != null)
                setPositionCallback(position);
        }

        // For tests of the event accessors: what a script cannot see.
        internal void AddReader(PCMReaderCallback reader) { m_PCMReaderCallback += reader; }
        internal void RemoveReader(PCMReaderCallback reader) { m_PCMReaderCallback -= reader; }
        internal void AddSetPosition(PCMSetPositionCallback callback) { m_PCMSetPositionCallback += callback; }
        internal void RemoveSetPosition(PCMSetPositionCallback callback) { m_PCMSetPositionCallback -= callback; }
        internal PCMReaderCallback Reader { get { return readerCallback; } }
        internal PCMSetPositionCallback SetPosition { get { return setPositionCallback; } }
    }
}
