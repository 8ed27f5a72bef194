// Game objects and components from scripts: lookups by type and name, in
// the subtree and as arrays; messages up, down and across; activation and
// tags; creation and component adds; the component's own members. Every
// tree is built by the test, and behaviours record their calls in one trace.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace ObjectApi
{
    public static class Trace
    {
        public static readonly List<string> calls = new List<string>();
        public static string Text() { return string.Join(",", calls.ToArray()); }
    }

    // Script classes deriving from each other.
    public class Hull : VornaEngine.MonoBehaviour {}
    public class Armoured : Hull {}
    public class Heavy : Armoured {}
    public class Marker : VornaEngine.MonoBehaviour {}

    // Records who received a message, and its argument.
    public class Echo : VornaEngine.MonoBehaviour
    {
        protected void Note(string what) { Trace.calls.Add(gameObject.name + "." + GetType().Name + what); }
        void Ping() { Note(""); }
        void Say(object value) { Note("=" + (value == null ? "null" : value.ToString())); }
    }

    public class EchoToo : Echo {}

    // Destroys its own game object when pinged.
    public class Wrecker : Echo
    {
        void Ping()
        {
            Note("");
            DestroyImmediate(gameObject);
        }
    }

    // Changes the hierarchy while its game object is being deactivated.
    public class Mover : VornaEngine.MonoBehaviour
    {
        public static VornaEngine.Transform newParent;
        public static VornaEngine.Transform detachFrom;
        public static bool returned;

        void OnDisable()
        {
            if (newParent != null)
                transform.parent = newParent;
            if (detachFrom != null)
                detachFrom.DetachChildren();
            returned = true;
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameObjectTests
    {
        Dictionary<string, GameObject> objects;

        [SetUp]
        public void ClearTrace()
        {
            ObjectApi.Trace.calls.Clear();
            ObjectApi.Mover.newParent = null;
            ObjectApi.Mover.detachFrom = null;
            ObjectApi.Mover.returned = false;
            objects = new Dictionary<string, GameObject>();
        }

        [Test]
        public void CreatePrimitiveMakesTheShapeWithItsColliderAndTheDefaultMaterial()
        {
            GameObject cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
            Assert.IsNotNull(cube, "the cube");
            Assert.AreEqual("Cube", cube.name);
            Assert.IsNotNull(cube.GetComponent<BoxCollider>(), "its box collider");
            Renderer cubeRenderer = cube.GetComponent<Renderer>();
            Assert.IsNotNull(cubeRenderer, "its renderer");
            Assert.IsNotNull(cubeRenderer.sharedMaterial, "its material");
            GameObject cylinder = GameObject.CreatePrimitive(PrimitiveType.Cylinder);
            Assert.AreEqual("Cylinder", cylinder.name);
            Assert.AreSame(cubeRenderer.sharedMaterial, cylinder.GetComponent<Renderer>().sharedMaterial);
            Assert.IsNull(GameObject.CreatePrimitive((PrimitiveType)6));
            Object.DestroyImmediate(cube);
            Object.DestroyImmediate(cylinder);
        }

        GameObject Make(string name, string parent)
        {
            GameObject made = new GameObject(name);
            if (parent != null)
                made.transform.parent = objects[parent].transform;
            objects[name] = made;
            return made;
        }

        static string Describe(Component c)
        {
            return c == null ? "null" : c.gameObject.name + "." + c.GetType().Name;
        }

        static string Describe(Component[] found)
        {
            if (found == null)
                return "no array";
            List<string> names = new List<string>();
            foreach (Component c in found)
                names.Add(Describe(c));
            return string.Join(",", names.ToArray());
        }

        static bool Logged(string text)
        {
            for (int i = 0; i < Host.LogCount(); ++i)
                if (Host.LogText(i) == text)
                    return true;
            return false;
        }

        static List<string> LogTexts()
        {
            List<string> texts = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                texts.Add(Host.LogText(i));
            return texts;
        }

        // --- Lookups ---

        // Root [Hull]
        // |- A [Armoured, disabled]
        // |  `- A1 [Marker]
        // |- B, inactive [Heavy, Hull]
        // |  `- B1 [Heavy]
        // `- C
        //    `- C1 [Heavy]
        void LookupTree()
        {
            Make("Root", null).AddComponent<ObjectApi.Hull>();
            Make("A", "Root").AddComponent<ObjectApi.Armoured>().enabled = false;
            Make("A1", "A").AddComponent<ObjectApi.Marker>();
            GameObject b = Make("B", "Root");
            b.AddComponent<ObjectApi.Heavy>();
            b.AddComponent<ObjectApi.Hull>();
            Make("B1", "B").AddComponent<ObjectApi.Heavy>();
            Make("C", "Root");
            Make("C1", "C").AddComponent<ObjectApi.Heavy>();
            b.SetActive(false);
        }

        string Lookup(string on, string how)
        {
            GameObject g = objects[on];
            Component c = g.transform;
            switch (how)
            {
                case "GetComponent<Hull>": return Describe(g.GetComponent<ObjectApi.Hull>());
                case "GetComponent<Heavy>": return Describe(g.GetComponent<ObjectApi.Heavy>());
                case "GetComponent<Transform>": return Describe(g.GetComponent<Transform>());
                case "GetComponent<Behaviour>": return Describe(g.GetComponent<Behaviour>());
                case "GetComponent<Rigidbody>": return Describe(g.GetComponent<Rigidbody>());
                case "GetComponent(Type)": return Describe(g.GetComponent(typeof(ObjectApi.Hull)));
                case "component GetComponent<Hull>": return Describe(c.GetComponent<ObjectApi.Hull>());
                case "component GetComponent(Type)": return Describe(c.GetComponent(typeof(ObjectApi.Armoured)));
                case "GetComponent(\"Hull\")": return Describe(g.GetComponent("Hull"));
                case "GetComponent(\"Transform\")": return Describe(g.GetComponent("Transform"));
                case "GetComponent(\"Behaviour\")": return Describe(g.GetComponent("Behaviour"));
                case "GetComponent(\"Nope\")": return Describe(g.GetComponent("Nope"));
                case "component GetComponent(\"Hull\")": return Describe(c.GetComponent("Hull"));
                case "GetComponents<Hull>": return Describe(g.GetComponents<ObjectApi.Hull>());
                case "GetComponents(Type)": return Describe(g.GetComponents(typeof(ObjectApi.Hull)));
                case "component GetComponents<Hull>": return Describe(c.GetComponents<ObjectApi.Hull>());
                case "GetComponentsInSubtree<Hull>()": return Describe(g.GetComponentsInSubtree<ObjectApi.Hull>());
                case "GetComponentsInSubtree<Hull>(true)": return Describe(g.GetComponentsInSubtree<ObjectApi.Hull>(true));
                case "GetComponentsInSubtree(Type)": return Describe(g.GetComponentsInSubtree(typeof(ObjectApi.Hull)));
                case "GetComponentsInSubtree(Type, true)":
                    return Describe(g.GetComponentsInSubtree(typeof(ObjectApi.Hull), true));
                case "FindComponentInSubtree<Hull>": return Describe(g.FindComponentInSubtree<ObjectApi.Hull>());
                case "FindComponentInSubtree<Heavy>": return Describe(g.FindComponentInSubtree<ObjectApi.Heavy>());
                case "FindComponentInSubtree<Marker>": return Describe(g.FindComponentInSubtree<ObjectApi.Marker>());
                case "FindComponentInSubtree(Type)": return Describe(g.FindComponentInSubtree(typeof(ObjectApi.Heavy)));
                case "FindComponentInSubtree<Transform>": return Describe(g.FindComponentInSubtree<Transform>());
                case "FindComponentInSubtree<Rigidbody>": return Describe(g.FindComponentInSubtree<Rigidbody>());
                case "FindComponentInSubtree(null)":
                    try { return Describe(g.FindComponentInSubtree(null)); }
                    catch (ArgumentException e) { return e.GetType().Name + ": " + e.Message; }
                case "ForwardToGameObject": return Describe(c.ForwardToGameObject(typeof(ObjectApi.Heavy)));
            }
            throw new ArgumentException("no lookup " + how);
        }

        [TestCase("Root", "GetComponent<Hull>", "Root.Hull")]
        [TestCase("A", "GetComponent<Hull>", "A.Armoured", Description = "a disabled behaviour of a derived class")]
        [TestCase("A", "GetComponent<Heavy>", "null", Description = "a base class is not a derived one")]
        [TestCase("B", "GetComponent<Heavy>", "B.Heavy", Description = "an inactive object answers for itself")]
        [TestCase("C", "GetComponent<Hull>", "null")]
        [TestCase("C", "GetComponent<Transform>", "C.Transform")]
        [TestCase("A", "GetComponent<Behaviour>", "A.Armoured")]
        [TestCase("Root", "GetComponent<Rigidbody>", "null")]
        [TestCase("A", "GetComponent(Type)", "A.Armoured")]
        [TestCase("A", "component GetComponent<Hull>", "A.Armoured")]
        [TestCase("B1", "component GetComponent(Type)", "B1.Heavy")]
        [TestCase("A", "GetComponent(\"Hull\")", "A.Armoured", Description = "a script class's descendant by the class's name")]
        [TestCase("B", "GetComponent(\"Hull\")", "B.Heavy")]
        [TestCase("A", "GetComponent(\"Transform\")", "A.Transform")]
        [TestCase("A", "GetComponent(\"Behaviour\")", "A.Armoured", Description = "an engine class by name")]
        [TestCase("A", "GetComponent(\"Nope\")", "null")]
        [TestCase("C", "GetComponent(\"Hull\")", "null")]
        [TestCase("A", "component GetComponent(\"Hull\")", "A.Armoured")]
        [TestCase("B", "GetComponents<Hull>", "B.Heavy,B.Hull")]
        [TestCase("B", "GetComponents(Type)", "B.Heavy,B.Hull")]
        [TestCase("B", "component GetComponents<Hull>", "B.Heavy,B.Hull")]
        [TestCase("C", "GetComponents<Hull>", "")]
        [TestCase("Root", "GetComponentsInSubtree<Hull>()", "Root.Hull,A.Armoured,C1.Heavy")]
        [TestCase("Root", "GetComponentsInSubtree(Type)", "Root.Hull,A.Armoured,C1.Heavy")]
        [TestCase("Root", "GetComponentsInSubtree<Hull>(true)", "Root.Hull,A.Armoured,B.Heavy,B.Hull,B1.Heavy,C1.Heavy")]
        [TestCase("Root", "GetComponentsInSubtree(Type, true)", "Root.Hull,A.Armoured,B.Heavy,B.Hull,B1.Heavy,C1.Heavy")]
        [TestCase("B", "GetComponentsInSubtree<Hull>()", "")]
        [TestCase("B", "GetComponentsInSubtree<Hull>(true)", "B.Heavy,B.Hull,B1.Heavy")]
        [TestCase("Root", "FindComponentInSubtree<Hull>", "Root.Hull", Description = "the object before its children")]
        [TestCase("A", "FindComponentInSubtree<Hull>", "A.Armoured")]
        [TestCase("Root", "FindComponentInSubtree<Marker>", "A1.Marker")]
        [TestCase("Root", "FindComponentInSubtree<Heavy>", "C1.Heavy",
                  Description = "past the first child's subtree and through the inactive one, to the grandchild")]
        [TestCase("Root", "FindComponentInSubtree(Type)", "C1.Heavy")]
        [TestCase("B", "FindComponentInSubtree<Heavy>", "null", Description = "an inactive root, with the component itself and below")]
        [TestCase("B1", "FindComponentInSubtree<Heavy>", "null")]
        [TestCase("A", "FindComponentInSubtree<Heavy>", "null")]
        [TestCase("C", "FindComponentInSubtree<Transform>", "C.Transform", Description = "an engine class")]
        [TestCase("B", "FindComponentInSubtree<Transform>", "null")]
        [TestCase("Root", "FindComponentInSubtree<Rigidbody>", "null", Description = "the whole tree, nothing found")]
        [TestCase("C", "FindComponentInSubtree(null)", "ArgumentException: Type can not be null.")]
        [TestCase("B", "FindComponentInSubtree(null)", "null", Description = "no active object asks for the type")]
        [TestCase("C", "ForwardToGameObject", "C1.Heavy")]
        [TestCase("B", "ForwardToGameObject", "null")]
        public void LookupsOverOneTree(string on, string how, string expected)
        {
            LookupTree();
            Assert.AreEqual(expected, Lookup(on, how));
        }

        [Test]
        public void TypedArraysHaveTheSearchedElementTypeAndTheOthersComponent()
        {
            LookupTree();
            GameObject b = objects["B"];
            Assert.AreEqual(typeof(ObjectApi.Hull), b.GetComponents<ObjectApi.Hull>().GetType().GetElementType());
            Assert.AreEqual(typeof(ObjectApi.Hull), b.transform.GetComponents<ObjectApi.Hull>().GetType().GetElementType());
            Assert.AreEqual(typeof(ObjectApi.Hull), b.GetComponentsInSubtree<ObjectApi.Hull>(true).GetType().GetElementType());
            Assert.AreEqual(typeof(Component), b.GetComponents(typeof(ObjectApi.Hull)).GetType().GetElementType());
            Assert.AreEqual(typeof(Component), b.GetComponentsInSubtree(typeof(ObjectApi.Hull), true).GetType().GetElementType());
            Assert.AreEqual(typeof(Transform), b.GetComponents<Transform>().GetType().GetElementType());
            Assert.AreEqual(0, objects["C"].GetComponents<ObjectApi.Hull>().Length);
        }

        [Test]
        public void GetComponentOfANullTypeRaisesAnArgumentException()
        {
            GameObject g = Make("Ship", null);
            ArgumentException raised = Assert.Throws<ArgumentException>(delegate { g.GetComponent((Type)null); });
            Assert.AreEqual("Type can not be null.", raised.Message);
            raised = Assert.Throws<ArgumentException>(delegate { g.transform.GetComponent((Type)null); });
            Assert.AreEqual("Type can not be null.", raised.Message);
        }

        // --- Messages ---

        // Top [Echo, EchoToo]
        // `- Mid [Echo]
        //    |- Low1 [Echo, disabled]
        //    |  `- Deep [EchoToo]
        //    `- Low2, inactive [Echo]
        void MessageTree()
        {
            GameObject top = Make("Top", null);
            top.AddComponent<ObjectApi.Echo>();
            top.AddComponent<ObjectApi.EchoToo>();
            Make("Mid", "Top").AddComponent<ObjectApi.Echo>();
            Make("Low1", "Mid").AddComponent<ObjectApi.Echo>().enabled = false;
            Make("Deep", "Low1").AddComponent<ObjectApi.EchoToo>();
            Make("Low2", "Mid").AddComponent<ObjectApi.Echo>();
            objects["Low2"].SetActive(false);
        }

        static void Send(GameObject g, string how, string method, SendMessageOptions options)
        {
            if (how == "SendMessage")
                g.SendMessage(method, null, options);
            else if (how == "SendMessageUpwards")
                g.SendMessageUpwards(method, null, options);
            else if (how == "BroadcastMessage")
                g.BroadcastMessage(method, null, options);
            else
                g.transform.SendMessage(method, null, options);
        }

        [TestCase("Mid", "SendMessage", "Mid.Echo")]
        [TestCase("Top", "SendMessage", "Top.Echo,Top.EchoToo", Description = "in component order")]
        [TestCase("Low1", "SendMessage", "Low1.Echo", Description = "a disabled receiver is called")]
        [TestCase("Low2", "SendMessage", "", Description = "an inactive object calls nothing")]
        [TestCase("Mid", "Component.SendMessage", "Mid.Echo")]
        [TestCase("Low2", "Component.SendMessage", "")]
        [TestCase("Deep", "SendMessageUpwards", "Deep.EchoToo,Low1.Echo,Mid.Echo,Top.Echo,Top.EchoToo")]
        [TestCase("Low2", "SendMessageUpwards", "Mid.Echo,Top.Echo,Top.EchoToo", Description = "its active parents still receive")]
        [TestCase("Top", "BroadcastMessage", "Top.Echo,Top.EchoToo,Mid.Echo,Low1.Echo,Deep.EchoToo",
                  Description = "depth first, active children only")]
        [TestCase("Low1", "BroadcastMessage", "Low1.Echo,Deep.EchoToo")]
        [TestCase("Low2", "BroadcastMessage", "")]
        public void MessagesReachTheirReceiversInOrderWhateverTheOptions(string from, string how, string expected)
        {
            MessageTree();
            Host.ClearLog();
            foreach (int options in new int[] { 0, 1, 2, -1 })
            {
                ObjectApi.Trace.calls.Clear();
                Send(objects[from], how, "Ping", (SendMessageOptions)options);
                Assert.AreEqual(expected, ObjectApi.Trace.Text(), "options " + options);
            }
            ObjectApi.Trace.calls.Clear();
            Send(objects[from], how, "Nobody", 0);
            Assert.AreEqual("", ObjectApi.Trace.Text());
            CollectionAssert.IsEmpty(LogTexts(), "nothing is logged, received or not");
        }

        // A null argument reaches a method without parameters; a method
        // that wants one is refused with the engine's error.
        [Test]
        public void TheShortFormsPassNullOrTheirValue()
        {
            GameObject g = Make("Mid", null);
            g.AddComponent<ObjectApi.Echo>();
            Component c = g.transform;
            Host.ClearLog();
            g.SendMessage("Say", 1);
            g.SendMessageUpwards("Say", 2);
            g.BroadcastMessage("Say", 3);
            c.SendMessage("Say", 4);
            c.SendMessage("Say", "five", SendMessageOptions.RequireReceiver);
            Assert.AreEqual("Mid.Echo=1,Mid.Echo=2,Mid.Echo=3,Mid.Echo=4,Mid.Echo=five", ObjectApi.Trace.Text());
            CollectionAssert.IsEmpty(LogTexts());

            ObjectApi.Trace.calls.Clear();
            Action[] nullForms = {
                delegate { g.SendMessage("Say"); },
                delegate { g.SendMessage("Say", SendMessageOptions.DontRequireReceiver); },
                delegate { g.SendMessageUpwards("Say"); },
                delegate { g.SendMessageUpwards("Say", SendMessageOptions.DontRequireReceiver); },
                delegate { g.BroadcastMessage("Say"); },
                delegate { g.BroadcastMessage("Say", SendMessageOptions.DontRequireReceiver); },
                delegate { c.SendMessage("Say", SendMessageOptions.DontRequireReceiver); },
                delegate { c.SendMessage("Say"); },
            };
            for (int i = 0; i < nullForms.Length; ++i)
            {
                Host.ClearLog();
                nullForms[i]();
                CollectionAssert.AreEqual(new string[] {
                    "Failed to call function Say of class Echo\n" +
                    "Calling function Say with no parameters but the function requires 1." }, LogTexts(), "form " + i);
            }
            Assert.AreEqual("", ObjectApi.Trace.Text());

            g.SendMessage("Ping");
            g.SendMessageUpwards("Ping", SendMessageOptions.DontRequireReceiver);
            g.BroadcastMessage("Ping");
            c.SendMessage("Ping", SendMessageOptions.DontRequireReceiver);
            c.SendMessage("Ping");
            Assert.AreEqual("Mid.Echo,Mid.Echo,Mid.Echo,Mid.Echo,Mid.Echo", ObjectApi.Trace.Text());
        }

        [Test]
        public void AReceiverThatDestroysItsGameObjectStopsTheDelivery()
        {
            GameObject g = Make("Doomed", null);
            g.AddComponent<ObjectApi.Echo>();
            g.AddComponent<ObjectApi.Wrecker>();
            g.AddComponent<ObjectApi.EchoToo>();
            g.SendMessage("Ping");
            Assert.AreEqual("Doomed.Echo,Doomed.Wrecker", ObjectApi.Trace.Text());
            Assert.IsFalse(g);
        }

        // --- Activation ---

        [TestCase("SetActive")]
        [TestCase("active")]
        public void SetActiveAndTheActivePropertyAreOneSwitch(string writer)
        {
            GameObject g = Make("Ship", null);
            Component c = g.transform;
            foreach (bool value in new bool[] { false, true, false })
            {
                if (writer == "SetActive")
                    g.SetActive(value);
                else
                    g.active = value;
                Assert.AreEqual(value, g.activeSelf, "activeSelf");
                Assert.AreEqual(value, g.activeInHierarchy, "activeInHierarchy");
                Assert.AreEqual(value, g.active, "active");
                Assert.AreEqual(value, c.active, "the component's active");
            }
            // Each undoes the other.
            g.SetActive(false);
            g.active = true;
            Assert.IsTrue(g.activeSelf);
            g.active = false;
            g.SetActive(true);
            Assert.IsTrue(g.activeSelf);
        }

        [Test]
        public void UnderAnInactiveParentTheOwnFlagStaysUpAndTheHierarchysIsDown()
        {
            Make("Parent", null);
            GameObject child = Make("Child", "Parent");
            objects["Parent"].SetActive(false);
            Assert.IsTrue(child.activeSelf);
            Assert.IsFalse(child.activeInHierarchy);
            Assert.IsFalse(child.active);
            Assert.IsFalse(child.transform.active);
            objects["Parent"].SetActive(true);
            Assert.IsTrue(child.activeInHierarchy);
        }

        [Test]
        public void SetActiveRecursivelySetsEveryOwnFlagOfTheSubtree()
        {
            Make("Root", null);
            Make("A", "Root");
            Make("A1", "A");
            Make("B", "Root");
            objects["A1"].SetActive(false);
            objects["A"].SetActive(false);
            objects["B"].SetActive(false);

            objects["Root"].SetActiveRecursively(true);
            foreach (GameObject g in objects.Values)
            {
                Assert.IsTrue(g.activeSelf, g.name);
                Assert.IsTrue(g.activeInHierarchy, g.name);
            }
            objects["A"].SetActiveRecursively(false);
            Assert.IsFalse(objects["A"].activeSelf);
            Assert.IsFalse(objects["A1"].activeSelf);
            Assert.IsTrue(objects["Root"].activeSelf);
            Assert.IsTrue(objects["B"].activeSelf);
        }

        [Test]
        public void ReparentingWhileDeactivatingIsRefusedAndDetachChildrenReturns()
        {
            Make("Root", null);
            GameObject child = Make("Child", "Root");
            child.AddComponent<ObjectApi.Mover>();
            GameObject elsewhere = Make("Elsewhere", null);
            Make("Grandchild", "Child");
            ObjectApi.Mover.newParent = elsewhere.transform;
            ObjectApi.Mover.detachFrom = child.transform;
            Host.ClearLog();

            objects["Root"].SetActive(false);
            Assert.IsTrue(ObjectApi.Mover.returned, "OnDisable ran and DetachChildren returned");
            Assert.IsTrue(Logged("Cannot change GameObject hierarchy while activating or deactivating the parent."),
                          string.Join(" | ", LogTexts().ToArray()));
            Assert.AreEqual(objects["Root"].transform, child.transform.parent);
            Assert.AreEqual(child.transform, objects["Grandchild"].transform.parent);

            // Outside the change the same calls go through.
            child.transform.parent = elsewhere.transform;
            Assert.AreEqual(elsewhere.transform, child.transform.parent);
            child.transform.DetachChildren();
            Assert.AreEqual(0, child.transform.childCount);
        }

        // --- Tags ---

        [TestCase("set_tag")]
        [TestCase("CompareTag")]
        [TestCase("FindGameObjectWithTag")]
        [TestCase("FindTagged")]
        [TestCase("FindGameObjectsWithTag")]
        public void AnUndefinedTagNameRaises(string call)
        {
            GameObject g = Make("Ship", null);
            VornaException raised = Assert.Throws<VornaException>(delegate {
                if (call == "set_tag")
                    g.tag = "Nope";
                else if (call == "CompareTag")
                    g.CompareTag("Nope");
                else if (call == "FindGameObjectWithTag")
                    GameObject.FindGameObjectWithTag("Nope");
                else if (call == "FindTagged")
                    GameObject.FindTagged("Nope");
                else
                    GameObject.FindGameObjectsWithTag("Nope");
            });
            Assert.AreEqual("Tag: Nope is not defined!", raised.Message);
            Assert.AreEqual("Untagged", g.tag);
        }

        [Test]
        public void TagSearchesSeeActiveObjectsOnly()
        {
            GameObject shown = Make("Shown", null);
            GameObject hidden = Make("Hidden", null);
            GameObject spare = Make("Spare", null);
            shown.tag = "Finish";
            hidden.tag = "Finish";
            spare.tag = "Respawn";
            hidden.SetActive(false);
            spare.SetActive(false);

            Assert.AreEqual("Finish", shown.tag);
            Assert.IsTrue(shown.CompareTag("Finish"));
            Assert.IsFalse(shown.CompareTag("Respawn"));
            Assert.AreEqual(shown, GameObject.FindGameObjectWithTag("Finish"));
            Assert.AreEqual(shown, GameObject.FindTagged("Finish"));
            GameObject[] finished = GameObject.FindGameObjectsWithTag("Finish");
            Assert.AreEqual(1, finished.Length);
            Assert.AreEqual(shown, finished[0]);

            GameObject[] none = GameObject.FindGameObjectsWithTag("Respawn");
            Assert.IsNotNull(none, "an empty array, not null");
            Assert.AreEqual(0, none.Length);
            Assert.IsNull(GameObject.FindGameObjectWithTag("Respawn"));
        }

        [Test]
        public void ATagNumberWithoutANameRaisesOnReading()
        {
            GameObject g = Make("Ship", null);
            Host.SetTagNumber(g, 4);
            VornaException raised = Assert.Throws<VornaException>(delegate { string t = g.tag; });
            Assert.AreEqual("GameObject has undefined tag!", raised.Message);
            Assert.IsFalse(g.CompareTag("Untagged"));
        }

        [Test]
        public void StaticFlagsReadFalseAndAnimationCallsOnlyLog()
        {
            GameObject g = Make("Ship", null);
            g.isStatic = true;
            Assert.IsFalse(g.isStatic);
            Host.ClearLog();
            g.PlayAnimation(null);
            g.StopAnimation();
            CollectionAssert.AreEqual(new string[] {
                "gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();",
                "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();" }, LogTexts());
            Assert.AreEqual(g.GetInstanceId(), Host.LogContext(0));
        }

        // --- Creation ---

        [Test]
        public void ANewGameObjectHasItsNameOrTheDefaultAndATransform()
        {
            GameObject unnamed = new GameObject(null);
            GameObject plain = new GameObject();
            GameObject named = new GameObject("Ship");
            Assert.AreEqual("New Game Object", unnamed.name);
            Assert.AreEqual("New Game Object", plain.name);
            Assert.AreEqual("Ship", named.name);
            foreach (GameObject g in new GameObject[] { unnamed, plain, named })
            {
                Assert.IsTrue(g);
                Assert.IsNotNull(g.transform);
                Assert.AreEqual(g.transform, g.GetComponent<Transform>());
                Assert.AreEqual(g, g.transform.gameObject);
                Assert.AreSame(g, g.gameObject);
                Assert.IsTrue(g.activeSelf);
                Assert.AreEqual(1, g.GetComponents(typeof(Component)).Length);
            }
        }

        [Test]
        public void TheTypeListIsAddedInOrderPastARefusedType()
        {
            Host.ClearLog();
            GameObject g = new GameObject("G", typeof(ObjectApi.Hull), typeof(Material), typeof(ObjectApi.Marker));
            Assert.AreEqual("G.Transform,G.Hull,G.Marker", Describe(g.GetComponents(typeof(Component))));
            Assert.AreEqual(1, Host.LogCount(), string.Join(" | ", LogTexts().ToArray()));
            Assert.AreEqual(g.GetInstanceId(), Host.LogContext(0));
        }

        [TestCase("VornaEngine.Nope", "Can't add component because class 'Nope' doesn't exist!")]
        [TestCase("Nope", "Can't add component because class 'Nope' doesn't exist!")]
        [TestCase("Material", "Can't add component because 'Material' is not derived from Component.")]
        [TestCase("VornaEngine.Material", "Can't add component because 'Material' is not derived from Component.")]
        public void AddComponentByANameTheEngineRefusesLogsWhyAndGivesNull(string className, string message)
        {
            GameObject g = Make("Ship", null);
            Host.ClearLog();
            Assert.IsNull(g.AddComponent(className));
            CollectionAssert.AreEqual(new string[] { message }, LogTexts());
            Assert.AreEqual(g.GetInstanceId(), Host.LogContext(0));
            Assert.AreEqual(1, g.GetComponents(typeof(Component)).Length);
        }

        [Test]
        public void AddComponentGivesTheNewComponentInEachForm()
        {
            GameObject g = Make("Ship", null);
            ObjectApi.Heavy heavy = g.AddComponent<ObjectApi.Heavy>();
            Assert.IsNotNull(heavy);
            Assert.AreEqual(g, heavy.gameObject);
            Component marker = g.AddComponent(typeof(ObjectApi.Marker));
            Assert.IsInstanceOf<ObjectApi.Marker>(marker);
            Host.RegisterScript(typeof(ObjectApi.Armoured));
            Component byName = g.AddComponent("Armoured");
            Assert.IsInstanceOf<ObjectApi.Armoured>(byName);
            Assert.AreEqual("Ship.Transform,Ship.Heavy,Ship.Marker,Ship.Armoured", Describe(g.GetComponents(typeof(Component))));
        }

        // --- The component's own members ---

        [Test]
        public void AComponentReachesItsGameObjectAndItsSiblings()
        {
            GameObject g = Make("Ship", null);
            ObjectApi.Marker marker = g.AddComponent<ObjectApi.Marker>();
            Assert.AreEqual(g, marker.gameObject);
            Assert.AreEqual(g.transform, marker.transform);
            Assert.AreEqual(g.transform, marker.transform.transform);
            Assert.IsTrue(marker.active);
            g.SetActive(false);
            Assert.IsFalse(marker.active);
        }

        [Test]
        public void ShortcutsOfClassesNotBuiltAnswerNull()
        {
            GameObject g = Make("Ship", null);
            Component c = g.transform;
            Object[] answers = {
                c.rigidbody, c.camera, c.light, c.animation, c.renderer, c.audio, c.guiText, c.guiTexture, c.collider,
                g.rigidbody, g.rigidbody2D, g.camera, g.light, g.animation, g.constantForce, g.renderer, g.audio,
                g.guiText, g.networkView, g.guiElement, g.guiTexture, g.collider, g.collider2D, g.hingeJoint,
                g.particleEmitter, g.particleSystem,
            };
            for (int i = 0; i < answers.Length; ++i)
                Assert.IsTrue((object)answers[i] == null, "shortcut " + i);
        }

        [Test]
        public void ControllerHitFieldsComeInTheEnginesOrder()
        {
            System.Reflection.FieldInfo[] fields = typeof(ControllerColliderHit).GetFields(
                System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic |
                System.Reflection.BindingFlags.Public);
            Type[] expected = { typeof(CharacterController), typeof(Collider), typeof(Vector3), typeof(Vector3),
                                typeof(Vector3), typeof(float), typeof(int) };
            Assert.AreEqual(expected.Length, fields.Length);
            for (int i = 0; i < expected.Length; ++i)
                Assert.AreEqual(expected[i], fields[i].FieldType, "field " + i);
            Assert.IsTrue(typeof(ControllerColliderHit).IsLayoutSequential);
            ControllerColliderHit hit = new ControllerColliderHit();
            Assert.IsNull(hit.collider);
            Assert.AreEqual(Vector3.zero, hit.point);
        }
    }
}
