// Playing clips on a game object, and the one-shot object that plays a clip
// at a point and removes itself.
namespace VornaEngine
{
    public sealed partial class AudioSource
    {
        // The name of the object PlayClipAtPoint makes.
        const string kOneShotAudioName = "One shot audio";

        public void Play() { Play(0); }

        public void Pause() { INTERNAL_CALL_Pause(this); }

        public void PlayOneShot(AudioClip clip) { PlayOneShot(clip, 1.0F); }

        public static void PlayClipAtPoint(AudioClip clip, Vector3 position)
        {
            PlayClipAtPoint(clip, position, 1.0F);
        }

        public static void PlayClipAtPoint(AudioClip clip, Vector3 position, float volume)
        {
            GameObject holder = new GameObject(kOneShotAudioName);
            holder.transform.position = position;
            AudioSource source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            source.clip = clip;
            source.volume = volume;
            source.Play();
            // The delay is fixed now: a later change of the time scale does
            // not move it.
            Object.Destroy(holder, clip.length * Time.timeScale);
        }
    }

    public sealed partial class AudioListener : Behaviour {}
}
