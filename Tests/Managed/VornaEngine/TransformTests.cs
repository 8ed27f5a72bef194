// Transforms from scripts: moving and turning in world and self space, the
// degree conversion of the rotations about an axis, looking at targets, the
// direction axes and Euler angles, and the hierarchy with its child walk.
// Exact expectations are formed from the API's own pieces (the quaternion
// algebra, the engine's rotations and conversions) and compared bit for bit.
using System;
using System.Collections;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TransformTests
    {
        const float kTolerance = 1e-5F;

        static Transform NewTransform(string name)
        {
            return new GameObject(name).transform;
        }

        static Transform NewTransform(string name, Transform parent)
        {
            Transform made = NewTransform(name);
            made.parent = parent;
            return made;
        }

        static int Bits(float f) { return BitConverter.ToInt32(BitConverter.GetBytes(f), 0); }

        static string Bits(Vector3 v) { return Bits(v.x).ToString("X8") + " " + Bits(v.y).ToString("X8") + " " + Bits(v.z).ToString("X8"); }

        static string Bits(Quaternion q)
        {
            return Bits(q.x).ToString("X8") + " " + Bits(q.y).ToString("X8") + " " + Bits(q.z).ToString("X8") + " " +
                   Bits(q.w).ToString("X8");
        }

        static void AssertClose(Vector3 expected, Vector3 actual, string what)
        {
            Assert.AreEqual(expected.x, actual.x, kTolerance, what + " x");
            Assert.AreEqual(expected.y, actual.y, kTolerance, what + " y");
            Assert.AreEqual(expected.z, actual.z, kTolerance, what + " z");
        }

        // q and -q are one rotation.
        static void AssertClose(Quaternion expected, Quaternion actual, string what)
        {
            float sign = Quaternion.Dot(expected, actual) < 0 ? -1F : 1F;
            Assert.AreEqual(expected.x, sign * actual.x, kTolerance, what + " x");
            Assert.AreEqual(expected.y, sign * actual.y, kTolerance, what + " y");
            Assert.AreEqual(expected.z, sign * actual.z, kTolerance, what + " z");
            Assert.AreEqual(expected.w, sign * actual.w, kTolerance, what + " w");
        }

        static List<string> LogTexts()
        {
            List<string> texts = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                texts.Add(Host.LogText(i));
            return texts;
        }

        // --- Translate ---

        // The mover faces +x (a quarter turn about y: its x axis is the
        // world's -z) and is scaled by 2; the reference is turned a quarter
        // about z (its x axis is the world's y).
        [TestCase("Translate(v)", 0F, 0F, -1F)]
        [TestCase("Translate(v, Self)", 0F, 0F, -1F)]
        [TestCase("Translate(x, y, z)", 0F, 0F, -1F)]
        [TestCase("Translate(x, y, z, Self)", 0F, 0F, -1F)]
        [TestCase("Translate(v, World)", 1F, 0F, 0F)]
        [TestCase("Translate(x, y, z, World)", 1F, 0F, 0F)]
        [TestCase("Translate(v, live)", 0F, 1F, 0F)]
        [TestCase("Translate(x, y, z, live)", 0F, 1F, 0F)]
        [TestCase("Translate(v, dead)", 1F, 0F, 0F)]
        [TestCase("Translate(v, null)", 1F, 0F, 0F)]
        [TestCase("Translate(x, y, z, dead)", 1F, 0F, 0F)]
        public void TranslateMovesAlongTheChosenAxesUnscaled(string how, float dx, float dy, float dz)
        {
            Transform reference = NewTransform("Reference");
            reference.rotation = Quaternion.AngleAxis(90F, Vector3.forward);
            reference.localScale = new Vector3(3F, 3F, 3F);
            Transform dead = NewTransform("Dead");
            Object.DestroyImmediate(dead.gameObject);
            Transform scaledParent = NewTransform("Scaled");
            scaledParent.localScale = new Vector3(2F, 2F, 2F);
            scaledParent.position = new Vector3(-4F, 0F, 1F);

            foreach (bool underScaledParent in new bool[] { false, true })
            {
                Transform mover = underScaledParent ? NewTransform("Mover", scaledParent) : NewTransform("Mover");
                mover.position = new Vector3(1F, 2F, 3F);
                mover.rotation = Quaternion.AngleAxis(90F, Vector3.up);
                mover.localScale = new Vector3(2F, 2F, 2F);
                Vector3 start = mover.position;
                Vector3 v = new Vector3(1F, 0F, 0F);
                Vector3 expected;
                if (how.EndsWith("World)"))
                    expected = start + v;
                else if (how.EndsWith("live)"))
                    expected = start + reference.TransformDirection(v);
                else if (how.EndsWith("dead)") || how.EndsWith("null)"))
                    expected = start + v;
                else
                    expected = start + mover.TransformDirection(v);

                switch (how)
                {
                    case "Translate(v)": mover.Translate(v); break;
                    case "Translate(v, Self)": mover.Translate(v, Space.Self); break;
                    case "Translate(x, y, z)": mover.Translate(1F, 0F, 0F); break;
                    case "Translate(x, y, z, Self)": mover.Translate(1F, 0F, 0F, Space.Self); break;
                    case "Translate(v, World)": mover.Translate(v, Space.World); break;
                    case "Translate(x, y, z, World)": mover.Translate(1F, 0F, 0F, Space.World); break;
                    case "Translate(v, live)": mover.Translate(v, reference); break;
                    case "Translate(x, y, z, live)": mover.Translate(1F, 0F, 0F, reference); break;
                    case "Translate(v, dead)": mover.Translate(v, dead); break;
                    case "Translate(v, null)": mover.Translate(v, (Transform)null); break;
                    case "Translate(x, y, z, dead)": mover.Translate(1F, 0F, 0F, dead); break;
                    default: throw new ArgumentException(how);
                }
                string where = underScaledParent ? "under a scaled parent" : "a root";
                AssertClose(new Vector3(1F + dx, 2F + dy, 3F + dz), mover.position, where);
                if (!underScaledParent)
                    Assert.AreEqual(Bits(expected), Bits(mover.position), "the sum of the API's own pieces");
                Object.DestroyImmediate(mover.gameObject);
            }
        }

        // --- Rotate by Euler angles ---

        // Start rotation and the turn, both as Euler angles in degrees.
        static readonly float[][] kEulerTurns = {
            new float[] { 0F, 0F, 0F, 0F, 90F, 0F },
            new float[] { 10F, 20F, 30F, 45F, 0F, 0F },
            new float[] { 33F, -71F, 5F, 1.5F, 2.5F, 3.5F },
            new float[] { 80F, 190F, -35F, -12F, 47F, 101F },
            new float[] { 1F, 2F, 3F, 170F, -10F, 0.25F },
            new float[] { -60F, 15F, 250F, 0.1F, 0.2F, 0.3F },
            new float[] { 123F, 45F, 67F, 89F, 10F, 11F },
        };

        [Test]
        public void RotateInWorldSpaceIsRTimesRInverseQR()
        {
            Transform turned = NewTransform("Turned");
            Transform reference = NewTransform("Reference");
            Transform floats = NewTransform("Floats");
            int rowsWhereQRDiffers = 0;
            foreach (float[] row in kEulerTurns)
            {
                Quaternion start = Quaternion.Euler(row[0], row[1], row[2]);
                Vector3 e = new Vector3(row[3], row[4], row[5]);
                turned.rotation = start;
                floats.rotation = start;
                Quaternion r = turned.rotation;
                Quaternion q = Quaternion.Euler(e.x, e.y, e.z);
                reference.rotation = r * ((Quaternion.Inverse(r) * q) * r);
                Quaternion expected = reference.rotation;
                reference.rotation = q * r;
                if (Bits(reference.rotation) != Bits(expected))
                    ++rowsWhereQRDiffers;

                turned.Rotate(e, Space.World);
                floats.Rotate(e.x, e.y, e.z, Space.World);
                string what = "start " + start + ", turn " + e;
                Assert.AreEqual(Bits(expected), Bits(turned.rotation), what);
                Assert.AreEqual(Bits(expected), Bits(floats.rotation), what + ", three floats");
                AssertClose(q * r, turned.rotation, what + ", a pre-multiplication");
            }
            Assert.Greater(rowsWhereQRDiffers, 0, "a row where q * r differs in the last bits");
        }

        [Test]
        public void RotateInSelfSpaceMultipliesTheLocalRotation()
        {
            Transform parent = NewTransform("Parent");
            parent.rotation = Quaternion.Euler(20F, -40F, 60F);
            Transform turned = NewTransform("Turned", parent);
            Transform reference = NewTransform("Reference", parent);
            foreach (float[] row in kEulerTurns)
            {
                foreach (int form in new int[] { 0, 1, 2, 3 })
                {
                    turned.localRotation = Quaternion.Euler(row[0], row[1], row[2]);
                    Quaternion local = turned.localRotation;
                    Vector3 e = new Vector3(row[3], row[4], row[5]);
                    reference.localRotation = local * Quaternion.Euler(e.x, e.y, e.z);
                    if (form == 0)
                        turned.Rotate(e);
                    else if (form == 1)
                        turned.Rotate(e, Space.Self);
                    else if (form == 2)
                        turned.Rotate(e.x, e.y, e.z);
                    else
                        turned.Rotate(e.x, e.y, e.z, Space.Self);
                    Assert.AreEqual(Bits(reference.localRotation), Bits(turned.localRotation), "form " + form + ", turn " + e);
                }
            }
        }

        // --- Degrees to radians ---

        // Angles whose radians, formed from the float constant, differ from
        // the float of the exact conversion.
        static readonly float[] kAngles = { 6.75F, 27F, 54F, -40.75F, 12.75F };

        static float Radians(float degrees) { return (float)((double)degrees * (double)0.017453292F); }

        [Test]
        public void TheAxisRotationsTurnDegreesIntoRadiansByTheFloatConstant()
        {
            Assert.AreEqual(0x3C8EFA35, Bits(0.017453292F));
            Transform parent = NewTransform("Parent");
            parent.rotation = Quaternion.Euler(15F, 25F, 35F);
            Transform turned = NewTransform("Turned", parent);
            Transform reference = NewTransform("Reference", parent);
            Vector3 axis = new Vector3(0.3F, -0.5F, 0.8F);
            Vector3 point = new Vector3(2F, -1F, 0.5F);
            foreach (float angle in kAngles)
            {
                float radians = Radians(angle);
                Assert.AreNotEqual(Bits((float)(angle * Math.PI / 180.0)), Bits(radians), angle + " tells the two apart");
                foreach (string how in new string[] { "self", "world", "about a point" })
                {
                    Quaternion start = Quaternion.Euler(angle, 2F * angle, 10F);
                    turned.rotation = start;
                    reference.rotation = start;
                    turned.localPosition = new Vector3(1F, 2F, 3F);
                    if (how == "self")
                    {
                        turned.Rotate(axis, angle);
                        reference.RotateAround(reference.TransformDirection(axis), radians);
                    }
                    else if (how == "world")
                    {
                        turned.Rotate(axis, angle, Space.World);
                        reference.RotateAround(axis, radians);
                    }
                    else
                    {
                        turned.RotateAround(point, axis, angle);
                        reference.RotateAroundInternal(axis, radians);
                    }
                    Assert.AreEqual(Bits(reference.rotation), Bits(turned.rotation), how + " " + angle);
                }
            }
            // Self space is the default.
            turned.rotation = Quaternion.identity;
            reference.rotation = Quaternion.identity;
            turned.Rotate(axis, 27F, Space.Self);
            reference.Rotate(axis, 27F);
            Assert.AreEqual(Bits(reference.rotation), Bits(turned.rotation));
        }

        [Test]
        public void RotateTakesDegreesAndRotateAroundAnAxisRadians()
        {
            Transform t = NewTransform("T");
            t.Rotate(Vector3.up, 90F);
            AssertClose(new Vector3(1F, 0F, 0F), t.forward, "a quarter turn");
            AssertClose(Quaternion.AngleAxis(90F, Vector3.up), t.rotation, "a quarter turn");

            t.rotation = Quaternion.identity;
            t.RotateAround(Vector3.up, 90F);
            AssertClose(new Vector3(Mathf.Sin(90F), 0F, Mathf.Cos(90F)), t.forward, "90 radians");

            t.rotation = Quaternion.identity;
            t.RotateAroundLocal(Vector3.up, (float)(Math.PI / 2.0));
            AssertClose(new Vector3(1F, 0F, 0F), t.forward, "a quarter turn in radians about the local axis");
        }

        [Test]
        public void RotateAroundAPointOrbitsAndTurnsByTheSameAngle()
        {
            Transform t = NewTransform("T");
            Vector3 own = new Vector3(1.5F, -2.25F, 3F);
            t.position = own;
            t.RotateAround(own, Vector3.up, 90F);
            Assert.AreEqual(Bits(own), Bits(t.position), "about its own position it stays");
            AssertClose(new Vector3(1F, 0F, 0F), t.forward, "and turns");

            t.position = new Vector3(1F, 0F, 0F);
            t.rotation = Quaternion.identity;
            t.RotateAround(Vector3.zero, Vector3.up, 90F);
            AssertClose(new Vector3(0F, 0F, -1F), t.position, "orbits the point");
            AssertClose(new Vector3(1F, 0F, 0F), t.forward, "facing the way it turned");
        }

        // --- Looking ---

        [Test]
        public void LookAtTurnsTheForwardAxisOntoTheTarget()
        {
            Transform t = NewTransform("T");
            Transform target = NewTransform("Target");
            t.position = new Vector3(1F, 1F, 1F);
            target.position = new Vector3(1F, 1F, -4F);
            t.LookAt(target);
            AssertClose(new Vector3(0F, 0F, -1F), t.forward, "LookAt(Transform)");
            AssertClose(Vector3.up, t.up, "with the world's up");

            t.LookAt(new Vector3(6F, 1F, 1F));
            AssertClose(new Vector3(1F, 0F, 0F), t.forward, "LookAt(Vector3)");

            t.LookAt(target, new Vector3(1F, 0F, 0F));
            AssertClose(new Vector3(0F, 0F, -1F), t.forward, "LookAt(Transform, up)");
            AssertClose(new Vector3(1F, 0F, 0F), t.up, "LookAt(Transform, up)'s up");

            t.LookAt(new Vector3(1F, 6F, 1F), new Vector3(0F, 0F, 1F));
            AssertClose(Vector3.up, t.forward, "LookAt(Vector3, up)");
            AssertClose(new Vector3(0F, 0F, 1F), t.up, "LookAt(Vector3, up)'s up");
        }

        [Test]
        public void LookAtItsOwnPositionOrAGoneTargetChangesNothing()
        {
            Transform t = NewTransform("T");
            t.position = new Vector3(2F, 3F, 4F);
            t.rotation = Quaternion.Euler(10F, 20F, 30F);
            string before = Bits(t.rotation);
            Transform gone = NewTransform("Gone");
            gone.position = new Vector3(50F, 0F, 0F);
            Object.DestroyImmediate(gone.gameObject);
            Host.ClearLog();

            t.LookAt(t.position);
            Assert.AreEqual(before, Bits(t.rotation), "its own position");
            t.LookAt(t.position, Vector3.forward);
            Assert.AreEqual(before, Bits(t.rotation), "its own position with an up");
            t.LookAt(gone);
            Assert.AreEqual(before, Bits(t.rotation), "a destroyed target");
            t.LookAt(gone, Vector3.right);
            t.LookAt((Transform)null);
            Assert.AreEqual(before, Bits(t.rotation), "no target");
            CollectionAssert.IsEmpty(LogTexts());
        }

        // --- Axes and Euler angles ---

        [Test]
        public void TheDirectionAxesAreTheRotationAppliedToTheUnitAxes()
        {
            Transform parent = NewTransform("Parent");
            parent.rotation = Quaternion.Euler(-30F, 45F, 5F);
            Transform t = NewTransform("T", parent);
            t.localRotation = Quaternion.Euler(10F, 20F, 30F);
            Quaternion r = t.rotation;
            Assert.AreEqual(Bits(r * new Vector3(1F, 0F, 0F)), Bits(t.right));
            Assert.AreEqual(Bits(r * new Vector3(0F, 1F, 0F)), Bits(t.up));
            Assert.AreEqual(Bits(r * new Vector3(0F, 0F, 1F)), Bits(t.forward));
            AssertClose(t.TransformDirection(1F, 0F, 0F), t.right, "right");
            AssertClose(t.TransformDirection(0F, 0F, 1F), t.forward, "forward");
        }

        [Test]
        public void ForwardOfTheWorldsZIsTheIdentityAndRightAndUpTakeTheShortestArc()
        {
            Transform parent = NewTransform("Parent");
            parent.rotation = Quaternion.Euler(70F, -20F, 33F);
            foreach (Transform t in new Transform[] { NewTransform("Root"), NewTransform("Child", parent) })
            {
                t.rotation = Quaternion.Euler(5F, 60F, -80F);
                t.forward = new Vector3(0F, 0F, 1F);
                AssertClose(Quaternion.identity, t.rotation, "forward = z");

                Transform reference = NewTransform("Reference", t.parent);
                Vector3 to = new Vector3(0.2F, 0.9F, -0.4F).normalized;
                t.right = to;
                reference.rotation = Quaternion.FromToRotation(Vector3.right, to);
                Assert.AreEqual(Bits(reference.rotation), Bits(t.rotation), "right");
                AssertClose(to, t.right, "right");
                t.up = to;
                reference.rotation = Quaternion.FromToRotation(Vector3.up, to);
                Assert.AreEqual(Bits(reference.rotation), Bits(t.rotation), "up");
                AssertClose(to, t.up, "up");
                t.forward = to;
                reference.rotation = Quaternion.LookRotation(to, Vector3.up);
                Assert.AreEqual(Bits(reference.rotation), Bits(t.rotation), "forward");
            }
        }

        [TestCase(10F, 20F, 30F, 10F, 20F, 30F)]
        [TestCase(-10F, 370F, 0F, 350F, 10F, 0F)]
        [TestCase(0F, 0F, 0F, 0F, 0F, 0F)]
        [TestCase(45F, 135F, 270F, 45F, 135F, 270F)]
        public void EulerAnglesRoundTripInDegrees(float x, float y, float z, float ex, float ey, float ez)
        {
            Transform t = NewTransform("T");
            t.eulerAngles = new Vector3(x, y, z);
            AssertClose(Quaternion.Euler(x, y, z), t.rotation, "rotation");
            Vector3 back = t.eulerAngles;
            Assert.AreEqual(Bits(t.rotation.eulerAngles), Bits(back), "the rotation's own angles");
            Assert.AreEqual(ex, back.x, 1e-3F, "x");
            Assert.AreEqual(ey, back.y, 1e-3F, "y");
            Assert.AreEqual(ez, back.z, 1e-3F, "z");
        }

        // --- The hierarchy ---

        static Transform ThreeChildren(out Transform[] children)
        {
            Transform parent = NewTransform("P");
            children = new Transform[3];
            for (int i = 0; i < 3; ++i)
                children[i] = NewTransform("C" + i, parent);
            return parent;
        }

        static string Walk(IEnumerator walk)
        {
            List<string> names = new List<string>();
            while (walk.MoveNext())
                names.Add(((Transform)walk.Current).name);
            return string.Join(",", names.ToArray());
        }

        [Test]
        public void TheChildWalkYieldsEachChildInOrderAndResetRepeatsIt()
        {
            Transform[] children;
            Transform parent = ThreeChildren(out children);
            IEnumerator walk = parent.GetEnumerator();
            VornaException raised = Assert.Throws<VornaException>(delegate { object o = walk.Current; });
            Assert.AreEqual("Transform child out of bounds", raised.Message, "before the first step");
            Assert.AreEqual("C0,C1,C2", Walk(walk));
            Assert.IsFalse(walk.MoveNext(), "it stays at the end");
            Assert.Throws<VornaException>(delegate { object o = walk.Current; }, "past the end");
            walk.Reset();
            Assert.AreEqual("C0,C1,C2", Walk(walk));

            List<Transform> seen = new List<Transform>();
            foreach (Transform child in parent)
                seen.Add(child);
            CollectionAssert.AreEqual(children, seen);
            Assert.AreEqual("", Walk(children[0].GetEnumerator()), "no children");
        }

        [TestCase("add", "C0,C1,C2,Late")]
        [TestCase("remove", "C0,C1")]
        public void TheChildWalkReadsTheCountAtEveryStep(string change, string expected)
        {
            Transform[] children;
            Transform parent = ThreeChildren(out children);
            Transform elsewhere = NewTransform("Elsewhere");
            List<string> names = new List<string>();
            foreach (Transform child in parent)
            {
                names.Add(child.name);
                if (names.Count != 1)
                    continue;
                if (change == "add")
                    NewTransform("Late", parent);
                else
                    children[2].parent = elsewhere;
            }
            Assert.AreEqual(expected, string.Join(",", names.ToArray()));
        }

        [TestCase(3)]
        [TestCase(-1)]
        public void GetChildOutsideTheChildrenRaises(int index)
        {
            Transform[] children;
            Transform parent = ThreeChildren(out children);
            VornaException raised = Assert.Throws<VornaException>(delegate { parent.GetChild(index); });
            Assert.AreEqual("Transform child out of bounds", raised.Message);
            Assert.AreEqual(children[2], parent.GetChild(2));
            Assert.AreEqual(3, parent.childCount);
            Assert.AreEqual(3, parent.GetChildCount());
        }

        // Root
        // |- A
        // |  `- A1
        // `- B
        //    `- B1
        [TestCase("A", "A1", "A1")]
        [TestCase("A", "../B", "B")]
        [TestCase("A1", "../../B/B1", "B1")]
        [TestCase("Root", "B/B1", "B1")]
        [TestCase("Root", "B1", null)]
        [TestCase("A", "Nope", null)]
        [TestCase("Root", "..", null)]
        public void FindFollowsNamesAndClimbsByDotDot(string from, string path, string expected)
        {
            Dictionary<string, Transform> tree = new Dictionary<string, Transform>();
            tree["Root"] = NewTransform("Root");
            tree["A"] = NewTransform("A", tree["Root"]);
            tree["A1"] = NewTransform("A1", tree["A"]);
            tree["B"] = NewTransform("B", tree["Root"]);
            tree["B1"] = NewTransform("B1", tree["B"]);
            Transform found = tree[from].Find(path);
            Transform byName = tree[from].FindByName(path);
            if (expected == null)
            {
                Assert.IsNull(found);
                Assert.IsNull(byName);
            }
            else
            {
                Assert.AreEqual(tree[expected], found);
                Assert.AreEqual(tree[expected], byName);
            }
        }

        [Test]
        public void IsChildOfAndRootFollowTheAncestors()
        {
            Transform root = NewTransform("Root");
            Transform a = NewTransform("A", root);
            Transform a1 = NewTransform("A1", a);
            Transform other = NewTransform("Other");
            Assert.IsTrue(a.IsChildOf(a), "itself");
            Assert.IsTrue(a1.IsChildOf(a));
            Assert.IsTrue(a1.IsChildOf(root));
            Assert.IsFalse(root.IsChildOf(a1));
            Assert.IsFalse(a.IsChildOf(other));
            Assert.AreEqual(root, a1.root);
            Assert.AreEqual(root, root.root);
            Assert.AreEqual(a, a1.parent);
            Assert.IsNull(root.parent);
        }

        [Test]
        public void ReparentingKeepsTheWorldPose()
        {
            Transform parent = NewTransform("Parent");
            parent.position = new Vector3(5F, -1F, 2F);
            parent.rotation = Quaternion.Euler(0F, 90F, 30F);
            parent.localScale = new Vector3(2F, 2F, 2F);
            Transform t = NewTransform("T");
            t.position = new Vector3(1F, 2F, 3F);
            t.rotation = Quaternion.Euler(10F, 20F, 30F);
            Vector3 position = t.position;
            Quaternion rotation = t.rotation;

            t.parent = parent;
            Assert.AreEqual(parent, t.parent);
            AssertClose(position, t.position, "position under the parent");
            AssertClose(rotation, t.rotation, "rotation under the parent");
            AssertClose(parent.InverseTransformPoint(position), t.localPosition, "the local position");
            AssertClose(new Vector3(0.5F, 0.5F, 0.5F), t.localScale, "the local scale");

            t.parent = null;
            Assert.IsNull(t.parent);
            AssertClose(position, t.position, "position as a root again");
            AssertClose(rotation, t.rotation, "rotation as a root again");
        }

        [Test]
        public void AParentUnderTheTransformItselfIsRefusedSilently()
        {
            Transform root = NewTransform("Root");
            Transform a = NewTransform("A", root);
            Transform a1 = NewTransform("A1", a);
            Host.ClearLog();
            a.parent = a1;
            Assert.AreEqual(root, a.parent);
            Assert.AreEqual(a, a1.parent);
            root.parent = a1;
            Assert.IsNull(root.parent);
            CollectionAssert.IsEmpty(LogTexts());
        }

        [Test]
        public void DetachChildrenMakesEveryChildARootInItsPlace()
        {
            Transform[] children;
            Transform parent = ThreeChildren(out children);
            parent.position = new Vector3(3F, 0F, 0F);
            children[1].localPosition = new Vector3(1F, 0F, 0F);
            parent.DetachChildren();
            Assert.AreEqual(0, parent.childCount);
            foreach (Transform child in children)
                Assert.IsNull(child.parent);
            AssertClose(new Vector3(4F, 0F, 0F), children[1].position, "kept in place");
        }
    }
}
