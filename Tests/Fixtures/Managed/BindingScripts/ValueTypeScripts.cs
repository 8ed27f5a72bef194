// Gradients made and dropped by scripts, for the lifetime tests: each
// finaliser releases its native gradient on the runtime's finaliser thread
// while the main thread goes on using the gradients it keeps.
using System;
using System.Runtime.CompilerServices;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class GradientLifetime
    {
        static Gradient[] s_Made;
        static Gradient s_Kept;

        static GradientColorKey Key(Color color, float time)
        {
            GradientColorKey key;
            key.color = color;
            key.time = time;
            return key;
        }

        // Made in a method of their own, so that no local of the caller
        // keeps one alive.
        [MethodImpl(MethodImplOptions.NoInlining)]
        static WeakReference[] MakeAndDrop(int count)
        {
            WeakReference[] made = new WeakReference[count];
            GradientColorKey[] colors = { Key(Color.red, 0f), Key(Color.green, 1f) };
            GradientAlphaKey[] alphas = new GradientAlphaKey[0];
            for (int i = 0; i < count; ++i)
            {
                Gradient gradient = new Gradient();
                gradient.SetKeys(colors, alphas);
                made[i] = new WeakReference(gradient);
            }
            return made;
        }

        static void CollectAll()
        {
            for (int pass = 0; pass < 3; ++pass)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        // Holds count gradients until Drop.
        public static void Make(int count)
        {
            s_Made = new Gradient[count];
            for (int i = 0; i < count; ++i)
                s_Made[i] = new Gradient();
        }

        public static void Drop()
        {
            s_Made = null;
            CollectAll();
        }

        // "ok", or what went wrong in which round.
        public static string Rounds(int rounds, int perRound)
        {
            s_Kept = new Gradient();
            GradientColorKey[] colors = { Key(Color.black, 0f), Key(Color.white, 1f) };
            s_Kept.colorKeys = colors;
            for (int round = 0; round < rounds; ++round)
            {
                WeakReference[] made = MakeAndDrop(perRound);
                CollectAll();
                int alive = 0;
                foreach (WeakReference reference in made)
                    if (reference.IsAlive)
                        ++alive;
                // The collector scans stacks conservatively: a stale word may
                // keep one.
                if (alive > 2)
                    return "round " + round + ": " + alive + " gradients outlived the collections";
                Color end = s_Kept.Evaluate(1f);
                if (!end.Equals(Color.white))
                    return "round " + round + ": the kept gradient evaluates to " + end;
            }
            s_Kept = null;
            CollectAll();
            return "ok";
        }
    }
}
