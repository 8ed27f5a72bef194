// Object identity and lifetime from scripts: comparison, instantiation,
// destruction, search, text forms, scriptable objects made with new, the
// engine's exception and native-record handles.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Formatters.Binary;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    public class Mover : VornaEngine.MonoBehaviour
    {
        public static int disabled;
        void OnDisable() { ++disabled; }
    }

    // Destroys its target in its first Update and notes what it saw right
    // after the call and in that frame's LateUpdate.
    public class Destroyer : VornaEngine.MonoBehaviour
    {
        public static VornaEngine.Object target;
        public static bool withZeroDelay;
        public static int disabledAfterCall = -1;
        public static bool liveAfterCall;
        public static bool liveInLateUpdate;
        static VornaEngine.Object s_Destroyed;

        void Update()
        {
            if ((object)target == null)
                return;
            if (withZeroDelay)
                Destroy(target, 0.0F);
            else
                Destroy(target);
            disabledAfterCall = Mover.disabled;
            liveAfterCall = target;
            s_Destroyed = target;
            target = null;
        }

        void LateUpdate()
        {
            if ((object)s_Destroyed == null)
                return;
            liveInLateUpdate = s_Destroyed;
            s_Destroyed = null;
        }
    }

    public class Settings : VornaEngine.ScriptableObject {}
}

public class Settings : VornaEngine.ScriptableObject {}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ObjectTests
    {
        // The objects a case names, made on first use within the case.
        Dictionary<string, Object> made;

        [SetUp]
        public void ForgetObjects()
        {
            made = new Dictionary<string, Object>();
            Game.Mover.disabled = 0;
            Game.Destroyer.target = null;
            Game.Destroyer.disabledAfterCall = -1;
            Game.Destroyer.liveInLateUpdate = true;
        }

        Object Named(string name)
        {
            Object found;
            if (made.TryGetValue(name, out found))
                return found;
            switch (name)
            {
                case "null":
                    found = null;
                    break;
                case "live":
                case "other live":
                    found = Host.NewGameObject(name);
                    break;
                case "destroyed":
                case "other destroyed":
                    found = Host.NewGameObject(name);
                    Object.DestroyImmediate(found);
                    break;
                case "id wrapper of live":
                    found = Host.MakeWrapper(typeof(GameObject), Named("live").GetInstanceId());
                    break;
                case "behaviour":
                    found = Host.AddScript((GameObject)Named("live"), typeof(Game.Mover));
                    break;
                case "id wrapper of behaviour":
                    found = Host.MakeWrapper(typeof(Game.Mover), Named("behaviour").GetInstanceId());
                    break;
                default:
                    throw new ArgumentException("no object " + name);
            }
            made[name] = found;
            return found;
        }

        [TestCase("null", "null", true)]
        [TestCase("live", "null", false)]
        [TestCase("null", "live", false)]
        [TestCase("live", "live", true)]
        [TestCase("live", "other live", false)]
        [TestCase("destroyed", "null", true)]
        [TestCase("null", "destroyed", true)]
        [TestCase("destroyed", "other destroyed", true)]
        [TestCase("live", "destroyed", false)]
        [TestCase("live", "id wrapper of live", true)]
        [TestCase("id wrapper of live", "null", false)]
        [TestCase("behaviour", "null", false)]
        [TestCase("id wrapper of behaviour", "null", true)]
        [TestCase("id wrapper of behaviour", "behaviour", false)]
        public void WrappersCompareByLivenessAndInstanceId(string left, string right, bool equal)
        {
            Object lhs = Named(left);
            Object rhs = Named(right);
            Assert.AreEqual(equal, lhs == rhs, "==");
            Assert.AreEqual(!equal, lhs != rhs, "!=");
            if ((object)lhs != null)
                Assert.AreEqual(equal, lhs.Equals(rhs), "Equals");
            if ((object)rhs == null)
                Assert.AreEqual(!equal, (bool)lhs, "the conversion to bool");
        }

        [Test]
        public void ADestroyedObjectKeepsItsIdAndHashAndEqualsAnythingThatIsNotAnObject()
        {
            GameObject ship = Host.NewGameObject("Ship");
            int id = ship.GetInstanceId();
            Assert.AreNotEqual(0, id);
            Assert.AreEqual(id, ship.GetHashCode());
            Assert.IsTrue(ship);
            Assert.IsFalse(ship.Equals("x"));
            Assert.IsFalse(ship.Equals(3));

            Object.DestroyImmediate(ship);
            Assert.IsFalse(ship);
            Assert.IsFalse(Host.IsAlive(id));
            Assert.AreEqual(id, ship.GetInstanceId());
            Assert.AreEqual(id, ship.GetHashCode());
            Assert.IsTrue(ship.Equals("x"));
            Assert.IsTrue(ship.Equals(3));
        }

        [Test]
        public void ADeadWrappersBindingRaisesAnEmptyNullReferenceAndItsTextIsNull()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Object.DestroyImmediate(ship);
            NullReferenceException raised = Assert.Throws<NullReferenceException>(delegate { string n = ship.name; });
            Assert.AreEqual("", raised.Message);
            raised = Assert.Throws<NullReferenceException>(delegate { ship.name = "Wreck"; });
            Assert.AreEqual("", raised.Message);
            Assert.AreEqual("null", ship.ToString());

            Object nothing = null;
            Assert.Throws<NullReferenceException>(delegate { string n = nothing.name; });
        }

        static void AssertClose(Vector3 expected, Vector3 actual)
        {
            Assert.AreEqual(expected.x, actual.x, 1e-4F, "x");
            Assert.AreEqual(expected.y, actual.y, 1e-4F, "y");
            Assert.AreEqual(expected.z, actual.z, 1e-4F, "z");
        }

        static void AssertClose(Quaternion expected, Quaternion actual)
        {
            // q and -q are the same rotation.
            float sign = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w < 0 ? -1 : 1;
            Assert.AreEqual(expected.x, sign * actual.x, 1e-4F, "qx");
            Assert.AreEqual(expected.y, sign * actual.y, 1e-4F, "qy");
            Assert.AreEqual(expected.z, sign * actual.z, 1e-4F, "qz");
            Assert.AreEqual(expected.w, sign * actual.w, 1e-4F, "qw");
        }

        static Vector3 V(float x, float y, float z)
        {
            Vector3 v; v.x = x; v.y = y; v.z = z;
            return v;
        }

        static Quaternion Q(float x, float y, float z, float w)
        {
            Quaternion q; q.x = x; q.y = y; q.z = z; q.w = w;
            return q;
        }

        [TestCase(false)]
        [TestCase(true)]
        public void InstantiatePlacesANamedCloneAtTheGivenPose(bool underRotatedParent)
        {
            GameObject ship = Host.NewGameObject("Ship");
            if (underRotatedParent)
            {
                GameObject dock = Host.NewGameObject("Dock");
                Vector3 dockPosition = V(5, 0, -2);
                Quaternion quarterTurn = Q(0, 0.70710677F, 0, 0.70710677F);
                Host.SetWorldPose(dock, ref dockPosition, ref quarterTurn);
                Host.SetParent(ship, dock);
            }
            Vector3 position = V(1, 2, 3);
            Quaternion rotation = Q(0.5F, 0.5F, 0.5F, 0.5F);
            GameObject clone = Object.Instantiate(ship, position, rotation) as GameObject;
            Assert.IsNotNull(clone);
            Assert.IsTrue(clone);
            Assert.AreNotEqual(ship.GetInstanceId(), clone.GetInstanceId());
            Assert.AreEqual("Ship(Clone)", clone.name);
            Vector3 placed;
            Quaternion turned;
            Host.GetWorldPose(clone, out placed, out turned);
            AssertClose(position, placed);
            AssertClose(rotation, turned);

            Object second = Object.Instantiate(clone, position, rotation);
            Assert.AreEqual("Ship(Clone)(Clone)", second.name);
        }

        [Test]
        public void InstantiatingAComponentGivesTheClonesComponent()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Game.Mover mover = (Game.Mover)Host.AddScript(ship, typeof(Game.Mover));
            Object copy = Object.Instantiate(mover, V(0, 0, 0), Q(0, 0, 0, 1));
            Game.Mover cloned = copy as Game.Mover;
            Assert.IsNotNull(cloned, "the clone's component, of the source's class");
            Assert.AreNotSame(mover, cloned);
            Assert.AreEqual("Ship(Clone)", cloned.gameObject.name);
            Assert.AreNotEqual(ship.GetInstanceId(), cloned.gameObject.GetInstanceId());
        }

        [Test]
        public void InstantiatingNullRaisesAnArgumentExceptionAndMakesNothing()
        {
            int before = Object.FindObjectsOfType(typeof(GameObject)).Length;
            Assert.Throws<ArgumentException>(delegate { Object.Instantiate(null, V(0, 0, 0), Q(0, 0, 0, 1)); });
            Assert.AreEqual(before, Object.FindObjectsOfType(typeof(GameObject)).Length);
        }

        [Test]
        public void InstantiatingADestroyedSourceRaisesANullReference()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Object.DestroyImmediate(ship);
            NullReferenceException raised = Assert.Throws<NullReferenceException>(
                delegate { Object.Instantiate(ship, V(0, 0, 0), Q(0, 0, 0, 1)); });
            Assert.AreEqual("", raised.Message);
        }

        [TestCase(false)]
        [TestCase(true)]
        public void DestroyFromUpdateDisablesAtOnceAndDestroysAfterTheFrame(bool withZeroDelay)
        {
            GameObject ship = Host.NewGameObject("Ship");
            Host.AddScript(ship, typeof(Game.Mover));
            Host.AddScript(Host.NewGameObject("Crew"), typeof(Game.Destroyer));
            Game.Destroyer.target = ship;
            Game.Destroyer.withZeroDelay = withZeroDelay;
            int id = ship.GetInstanceId();
            Assert.AreEqual(0, Game.Mover.disabled);

            Host.RunFrames(1);
            Assert.AreEqual(1, Game.Destroyer.disabledAfterCall, "OnDisable ran inside Destroy");
            Assert.IsTrue(Game.Destroyer.liveAfterCall, "the wrapper stays live until the pass");
            Assert.IsFalse(Game.Destroyer.liveInLateUpdate, "gone by LateUpdate: the pass after Update took it");
            Assert.IsFalse(Host.IsAlive(id), "gone after the frame's after-update pass");
            Assert.IsFalse(ship);
        }

        [Test]
        public void DestroyWithADelayWaitsForThatMuchGameTime()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Object.Destroy(ship, 0.5F);
            // A frame is 1/60 s: 0.5 s is 30 frames.
            Host.RunFrames(29);
            Assert.IsTrue(ship, "still there after 29 frames");
            Host.RunFrames(2);
            Assert.IsFalse(ship, "gone after 31 frames");
        }

        [Test]
        public void DestroyImmediateLeavesAnAssetUnlessAssetsMayGo()
        {
            Object asset = Host.NewAsset("Chart");
            Object.DestroyImmediate(asset);
            Assert.IsTrue(asset);
            Object.DestroyImmediate(asset, true);
            Assert.IsFalse(asset);

            GameObject ship = Host.NewGameObject("Ship");
            Object.DestroyImmediate(ship);
            Assert.IsFalse(ship);
        }

        [Test]
        public void FindObjectOfTypeAnswersNullOrTheLowestInstanceId()
        {
            Assert.IsNull(Object.FindObjectOfType(typeof(Game.Mover)));
            List<int> ids = new List<int>();
            for (int i = 0; i < 3; ++i)
                ids.Add(Host.AddScript(Host.NewGameObject("Ship " + i), typeof(Game.Mover)).GetInstanceId());
            ids.Sort();
            Object found = Object.FindObjectOfType(typeof(Game.Mover));
            Assert.IsNotNull(found);
            Assert.AreEqual(ids[0], found.GetInstanceId());
        }

        [Test]
        public void ToStringNamesTheObjectAndItsEngineOrScriptClass()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Assert.AreEqual("Ship (VornaEngine.GameObject)", ship.ToString());
            Assert.AreEqual("Ship (Game.Mover)", Host.AddScript(ship, typeof(Game.Mover)).ToString());
        }

        [TestCase(typeof(Game.Settings),
                  "Game.Settings must be instantiated using the ScriptableObject.CreateInstance method instead of new Settings.")]
        [TestCase(typeof(global::Settings),
                  "Settings must be instantiated using the ScriptableObject.CreateInstance method instead of new Settings.")]
        public void NewOnAScriptableObjectClassWarnsOnceAndGivesALiveObject(Type type, string warning)
        {
            Host.RegisterScript(type);
            Host.ClearLog();
            ScriptableObject settings = (ScriptableObject)Activator.CreateInstance(type);
            int warnings = 0;
            for (int i = 0; i < Host.LogCount(); ++i)
                if (Host.LogText(i) == warning)
                    ++warnings;
            Assert.AreEqual(1, warnings, "the warning, once");
            Assert.IsTrue(settings);
            Assert.AreNotEqual(0, settings.GetInstanceId());
        }

        [TestCase(0)]
        [TestCase(1)]
        [TestCase(2)]
        public void VornaExceptionCarriesItsResultCode(int constructor)
        {
            VornaException raised;
            if (constructor == 0)
                raised = new VornaException();
            else if (constructor == 1)
                raised = new VornaException("message");
            else
                raised = new VornaException("message", new InvalidOperationException());
            Assert.AreEqual(unchecked((int)0x80004003), raised.HResult);
            Assert.IsFalse(string.IsNullOrEmpty(raised.Message));
            Assert.IsInstanceOf<SystemException>(raised);
        }

        [Serializable]
        class StoredCodeException : VornaException
        {
            public StoredCodeException() : base("stored") { HResult = 1234; }
            protected StoredCodeException(SerializationInfo info, StreamingContext context) : base(info, context) {}
        }

        [Test]
        public void ARestoredVornaExceptionKeepsItsStoredCode()
        {
            BinaryFormatter formatter = new BinaryFormatter();
            MemoryStream stream = new MemoryStream();
            formatter.Serialize(stream, new StoredCodeException());
            stream.Position = 0;
            VornaException restored = (VornaException)formatter.Deserialize(stream);
            Assert.AreEqual(1234, restored.HResult);
            Assert.AreEqual("stored", restored.Message);

            stream = new MemoryStream();
            formatter.Serialize(stream, new VornaException("plain"));
            stream.Position = 0;
            Assert.AreEqual(unchecked((int)0x80004003), ((VornaException)formatter.Deserialize(stream)).HResult);
        }

        static NativeReference Handle(long pointer)
        {
            if (pointer < 0)
                return null;
            NativeReference handle = new NativeReference();
            handle.nativePtr = new IntPtr(pointer);
            return handle;
        }

        [TestCase(-1L, -1L, true)]
        [TestCase(-1L, 0L, true)]
        [TestCase(0L, -1L, true)]
        [TestCase(-1L, 0x40L, false)]
        [TestCase(0x40L, 0x40L, true)]
        [TestCase(0x40L, 0x48L, false)]
        [TestCase(0L, 0L, true)]
        public void NativeReferencesCompareByPointerAlone(long left, long right, bool equal)
        {
            // -1 stands for a null reference.
            NativeReference lhs = Handle(left);
            NativeReference rhs = Handle(right);
            Assert.AreEqual(equal, lhs == rhs, "==");
            Assert.AreEqual(!equal, lhs != rhs, "!=");
            if ((object)lhs != null)
                Assert.AreEqual(equal, lhs.Equals(rhs), "Equals");
        }

        [TestCase(-1L, false)]
        [TestCase(0L, false)]
        [TestCase(0x40L, true)]
        public void ANativeReferenceIsTrueWithAPointer(long pointer, bool expected)
        {
            Assert.AreEqual(expected, (bool)Handle(pointer));
        }

        [TestCase(0x10L, 16)]
        [TestCase(0x100000010L, 16)]
        [TestCase(0x7FFFFFFF80000000L, int.MinValue)]
        public void ANativeReferencesHashIsTheLowWordOfItsPointer(long pointer, int hash)
        {
            Assert.AreEqual(hash, Handle(pointer).GetHashCode());
        }

        [Test]
        public void HideFlagsKeepTheLowFourBitsAndAGameObjectPassesThemOn()
        {
            GameObject ship = Host.NewGameObject("Ship");
            Game.Mover mover = (Game.Mover)Host.AddScript(ship, typeof(Game.Mover));
            ship.hideFlags = (HideFlags)0x1F;
            Assert.AreEqual(0xF, Host.GetHideFlags(ship));
            Assert.AreEqual(0xF, Host.GetHideFlags(mover.transform));
            Assert.AreEqual(0xF, Host.GetHideFlags(mover));
            mover.hideFlags = HideFlags.DontSave;
            Assert.AreEqual(4, Host.GetHideFlags(mover));
            Assert.AreEqual(0xF, Host.GetHideFlags(ship));
        }
    }
}
