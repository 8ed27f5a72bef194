// Styles and states dropped by the thousand while the main thread keeps
// making new ones: their finalisers free the records on the finaliser
// thread at the same time as the main thread's Init calls register new
// ones. Kept states must read their colours through it all, borrowed states
// must never free their style's record, and every dropped object must go.
// Run under the thread checker (the tsan preset) as well.
using System;
using System.Collections.Generic;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIStyleStressTests
    {
        const int kRounds = 40;
        const int kPerRound = 250;

        sealed class Kept
        {
            public GUIStyleState state;
            public RectOffset padding;
            public Color colour;
            public int left;
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static void DropRound(int round, List<WeakReference> dropped, List<Kept> kept)
        {
            for (int i = 0; i < kPerRound; ++i)
            {
                GUIStyle style = new GUIStyle();
                // A borrowed state and offset, used and dropped with the style.
                style.active.textColor = new Color(i / 255f, 0f, 0f, 1f);
                style.padding.left = i;
                GUIStyleState own = new GUIStyleState();
                own.textColor = Color.white;
                RectOffset ownOffset = new RectOffset(i, 0, 0, 0);
                if (i % 50 == 0)
                {
                    // Only the state and the offset are kept: they keep the style.
                    Color colour = new Color((round % 10) / 10f, (i % 7) / 7f, 0.5f, 1f);
                    style.hover.textColor = colour;
                    kept.Add(new Kept { state = style.hover, padding = style.padding, colour = colour, left = i });
                }
                else
                {
                    dropped.Add(new WeakReference(style));
                }
                dropped.Add(new WeakReference(own));
                dropped.Add(new WeakReference(ownOffset));
            }
        }

        [Test]
        public void FinalisersFreeRecordsWhileTheMainThreadMakesThem()
        {
            var dropped = new List<WeakReference>();
            var kept = new List<Kept>();
            for (int round = 0; round < kRounds; ++round)
            {
                DropRound(round, dropped, kept);
                // No wait: the finaliser thread frees this round's garbage
                // while the next round registers new records.
                GC.Collect();
                foreach (Kept k in kept)
                {
                    Assert.AreEqual(k.colour, k.state.textColor);
                    Assert.AreEqual(k.left, k.padding.left);
                }
            }
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            int alive = 0;
            foreach (WeakReference reference in dropped)
                if (reference.IsAlive)
                    ++alive;
            Assert.AreEqual(0, alive, "dropped styles, states and offsets left alive");
            foreach (Kept k in kept)
            {
                Assert.AreEqual(k.colour, k.state.textColor);
                Assert.AreEqual(k.left, k.padding.left);
            }
            GC.KeepAlive(kept);
        }
    }
}
