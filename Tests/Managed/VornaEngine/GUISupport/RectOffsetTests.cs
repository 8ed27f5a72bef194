// Rectangle offsets over their native records: growing and shrinking
// rectangles, the sums, the text form, and the lives of owned records and of
// views into a style's record.
using System;
using System.Threading;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RectOffsetTests
    {
        // The padding's slot among a style's offsets.
        const int kPadding = 2;

        [Test]
        public void AddGrowsARectangleAndRemoveGivesItBack()
        {
            RectOffset offset = new RectOffset(1, 2, 3, 4);
            Rect start = new Rect(10f, 10f, 100f, 50f);
            Rect grown = offset.Add(start);
            Assert.AreEqual(new Rect(9f, 7f, 103f, 57f), grown);
            Assert.AreEqual(start, offset.Remove(grown));
            Assert.AreEqual(new Rect(11f, 13f, 97f, 43f), offset.Remove(start));
        }

        [TestCase(2, 3, 0, 0, Result = "5 0")]
        [TestCase(0, 0, 4, 6, Result = "0 10")]
        [TestCase(-1, 1, 7, -9, Result = "0 -2")]
        public string TheSumsAreLeftPlusRightAndTopPlusBottom(int left, int right, int top, int bottom)
        {
            RectOffset offset = new RectOffset(left, right, top, bottom);
            return offset.horizontal + " " + offset.vertical;
        }

        [Test]
        public void ANewOffsetIsZeroAndKeepsWhatIsSet()
        {
            RectOffset offset = new RectOffset();
            Assert.AreEqual("0 0 0 0", offset.left + " " + offset.right + " " + offset.top + " " + offset.bottom);
            offset.left = 5;
            offset.right = -6;
            offset.top = 7;
            offset.bottom = 8;
            Assert.AreEqual("5 -6 7 8", offset.left + " " + offset.right + " " + offset.top + " " + offset.bottom);
            Assert.AreEqual("RectOffset (l:5 r:-6 t:7 b:8)", offset.ToString());
        }

        [Test]
        public void AnOffsetWithoutARecordRaisesAnEmptyNullReference()
        {
            RectOffset empty = new RectOffset(null, IntPtr.Zero);
            NullReferenceException e = Assert.Throws<NullReferenceException>(() => { int unused = empty.left; });
            Assert.AreEqual("", e.Message);
            Assert.Throws<NullReferenceException>(() => empty.Add(new Rect(0f, 0f, 1f, 1f)));
        }

        // Views over a style's padding are dropped and collected while the
        // style lives on; its record must survive them (a release would be
        // a use after free under the address sanitizer).
        [Test]
        public void AnOffsetOverAStylesRecordIsNeverReleasedByItsFinaliser()
        {
            GUIStyle style = new GUIStyle();
            IntPtr padding = style.GetRectOffsetPtr(kPadding);
            new RectOffset(style, padding).left = 11;
            MakeViewsOnAnotherThread(style, padding);
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            RectOffset view = new RectOffset(style, padding);
            Assert.AreEqual(11, view.left);
            Assert.AreEqual(4, view.right);
            GC.KeepAlive(style);
        }

        // Made on a thread that is gone before the collection, so that no
        // stale stack slot keeps a view alive.
        static void MakeViewsOnAnotherThread(GUIStyle style, IntPtr padding)
        {
            Thread maker = new Thread(() =>
            {
                for (int i = 0; i < 16; ++i)
                    new RectOffset(style, padding).right = 4;
            });
            maker.Start();
            maker.Join();
        }

        [Test]
        public void OwnedOffsetsAreReleasedByTheirFinalisers()
        {
            // The engine keeps a set of the records it owns, so a record
            // that is never released stays reachable and the leak checker
            // cannot see it: the records are counted. Under the address
            // sanitizer a double release fails the run.
            int before = Host.RectOffsetRecordsAlive();
            Thread maker = new Thread(() =>
            {
                for (int i = 0; i < 64; ++i)
                    new RectOffset(i, i, i, i).ToString();
            });
            maker.Start();
            maker.Join();
            Assert.AreEqual(before + 64, Host.RectOffsetRecordsAlive());
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.AreEqual(before, Host.RectOffsetRecordsAlive());
        }
    }
}
