// Cameras and lights as scripts use them: settings and what each one marks,
// the pixel rectangle, matrices and point conversions, finding the main and
// every camera, rendering another camera from inside a camera's render, and
// a light's clamped intensity and colour.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests.CameraApi
{
    public class RenderProbe : MonoBehaviour
    {
        public static List<string> calls = new List<string>();
        public static Camera renderFromInside;
        public static int currentIdInside;
        public static Camera currentInside;

        void OnPreRender()
        {
            Camera own = GetComponent<Camera>();
            calls.Add("pre " + gameObject.name);
            currentInside = Camera.current;
            Camera other = renderFromInside;
            if (other == null)
                return;
            renderFromInside = null;
            other.Render();
            // What the outer render goes on with.
            currentIdInside = RenderHost.CurrentCameraId();
            if (own != null)
                calls.Add("back in " + gameObject.name);
        }
    }
}

namespace VornaEngine.Tests
{
    using CameraApi;

    [TestFixture]
    public class CameraTests
    {
        const int kMainCameraTag = 5;
        readonly List<GameObject> m_Made = new List<GameObject>();

        [SetUp]
        public void Start()
        {
            RenderHost.SetWindowSize(960, 640);
            RenderProbe.calls.Clear();
            RenderProbe.renderFromInside = null;
            RenderProbe.currentInside = null;
            Host.ClearLog();
        }

        [TearDown]
        public void DestroyMade()
        {
            foreach (GameObject made in m_Made)
                if (made != null)
                    Object.DestroyImmediate(made);
            m_Made.Clear();
        }

        Camera NewCamera(string name)
        {
            GameObject holder = Host.NewGameObject(name);
            m_Made.Add(holder);
            return holder.AddComponent("Camera") as Camera;
        }

        static Matrix4x4 Perspective(float fovDegrees, float aspect, float near, float far)
        {
            double f = 1.0 / Math.Tan(fovDegrees * Math.PI / 360.0);
            Matrix4x4 m = new Matrix4x4();
            m[0, 0] = (float)(f / aspect);
            m[1, 1] = (float)f;
            m[2, 2] = (far + near) / (near - far);
            m[2, 3] = 2.0f * far * near / (near - far);
            m[3, 2] = -1.0f;
            return m;
        }

        static void AssertMatrix(Matrix4x4 expected, Matrix4x4 actual, double tolerance, string what)
        {
            for (int i = 0; i < 16; ++i)
                Assert.AreEqual(expected[i], actual[i], tolerance * Math.Max(1.0, Math.Abs(expected[i])), what + " [" + i + "]");
        }

        [Test]
        public void TheDefaultsReadAsANewCameraHasThem()
        {
            Camera camera = NewCamera("defaults");
            Color background = camera.backgroundColor;
            Assert.AreEqual(0.19215687f, background.r, 1e-7);
            Assert.AreEqual(0.3019608f, background.g, 1e-7);
            Assert.AreEqual(0.4745098f, background.b, 1e-7);
            Assert.AreEqual(0.019607844f, background.a, 1e-7);
            Assert.AreEqual(-1, camera.eventMask);
            Assert.AreEqual(-1, camera.cullingMask);
            Assert.AreEqual(CameraClearFlags.Skybox, camera.clearFlags);
            Assert.AreEqual(60.0f, camera.fieldOfView);
            Assert.AreEqual(0.3f, camera.nearClipPlane);
            Assert.AreEqual(1000.0f, camera.farClipPlane);
            Assert.AreEqual(DepthTextureMode.None, camera.depthTextureMode);
        }

        [Test]
        public void ProjectionSettersMarkTheProjectionAndTheOthersStoreAlone()
        {
            var cases = new[] {
                new { what = "fieldOfView", marks = true, apply = (Action<Camera>)(c => c.fieldOfView = 45), read = (Func<Camera, object>)(c => c.fieldOfView), expected = (object)45.0f },
                new { what = "nearClipPlane", marks = true, apply = (Action<Camera>)(c => c.nearClipPlane = 2), read = (Func<Camera, object>)(c => c.nearClipPlane), expected = (object)2.0f },
                new { what = "farClipPlane", marks = true, apply = (Action<Camera>)(c => c.farClipPlane = 50), read = (Func<Camera, object>)(c => c.farClipPlane), expected = (object)50.0f },
                new { what = "orthographicSize", marks = true, apply = (Action<Camera>)(c => c.orthographicSize = 3), read = (Func<Camera, object>)(c => c.orthographicSize), expected = (object)3.0f },
                new { what = "orthographic", marks = true, apply = (Action<Camera>)(c => c.orthographic = true), read = (Func<Camera, object>)(c => c.orthographic), expected = (object)true },
                new { what = "aspect", marks = true, apply = (Action<Camera>)(c => c.aspect = 2), read = (Func<Camera, object>)(c => c.aspect), expected = (object)2.0f },
                new { what = "backgroundColor", marks = false, apply = (Action<Camera>)(c => c.backgroundColor = new Color(1, 0.5f, 0.25f, 2)), read = (Func<Camera, object>)(c => c.backgroundColor), expected = (object)new Color(1, 0.5f, 0.25f, 2) },
                new { what = "depthTextureMode", marks = false, apply = (Action<Camera>)(c => c.depthTextureMode = DepthTextureMode.Depth), read = (Func<Camera, object>)(c => c.depthTextureMode), expected = (object)DepthTextureMode.Depth },
                new { what = "cullingMask", marks = false, apply = (Action<Camera>)(c => c.cullingMask = 6), read = (Func<Camera, object>)(c => c.cullingMask), expected = (object)6 },
                new { what = "clearFlags", marks = false, apply = (Action<Camera>)(c => c.clearFlags = CameraClearFlags.SolidColor), read = (Func<Camera, object>)(c => c.clearFlags), expected = (object)CameraClearFlags.SolidColor },
                // An unknown path is kept as given; the render loop decides.
                new { what = "renderingPath", marks = false, apply = (Action<Camera>)(c => c.renderingPath = (RenderingPath)5), read = (Func<Camera, object>)(c => RenderHost.RenderingPathField(c)), expected = (object)5 },
            };
            foreach (var c in cases)
            {
                Camera camera = NewCamera(c.what);
                Matrix4x4 before = camera.projectionMatrix;
                Assert.IsFalse(RenderHost.IsProjectionDirty(camera), c.what + ": read once, clean");
                c.apply(camera);
                Assert.AreEqual(c.marks, RenderHost.IsProjectionDirty(camera), c.what + " marks the projection");
                Assert.AreEqual(c.expected, c.read(camera), c.what);
                if (!c.marks)
                    AssertMatrix(before, camera.projectionMatrix, 0, c.what + " leaves the projection");
            }
        }

        [Test]
        public void AnExplicitAspectOutlivesAWindowResize()
        {
            Camera camera = NewCamera("aspect");
            Assert.AreEqual(1.5f, camera.aspect, 1e-6, "960 by 640");
            camera.aspect = 2;
            RenderHost.SetWindowSize(800, 800);
            Assert.AreEqual(2.0f, camera.aspect);
            Camera implicitAspect = NewCamera("implicit");
            Assert.AreEqual(1.0f, implicitAspect.aspect, 1e-6, "an implicit aspect follows the window");
        }

        [Test]
        public void ThePixelRectangleIsTheViewportsShareOfTheWindow()
        {
            Camera camera = NewCamera("half");
            RenderHost.SetViewport(camera, 0.5f, 0, 0.5f, 1);
            Assert.AreEqual(new Rect(480, 0, 480, 640), camera.pixelRect);
            Assert.AreEqual(480.0f, camera.pixelWidth);
            Assert.AreEqual(640.0f, camera.pixelHeight);
        }

        [Test]
        public void ANullOrDestroyedTargetTextureMeansTheScreen()
        {
            Camera camera = NewCamera("target");
            RenderTexture texture = new RenderTexture(16, 16, 0);
            camera.targetTexture = texture;
            Assert.AreSame(texture, camera.targetTexture);
            Assert.AreEqual(texture.GetInstanceId(), RenderHost.TargetTextureId(camera));
            camera.targetTexture = null;
            Assert.IsNull(camera.targetTexture);
            Assert.AreEqual(0, RenderHost.TargetTextureId(camera));

            camera.targetTexture = texture;
            RenderTexture gone = texture;
            Object.DestroyImmediate(texture);
            camera.targetTexture = gone;
            Assert.AreEqual(0, RenderHost.TargetTextureId(camera), "a destroyed texture is no target");
        }

        [Test]
        public void ACustomProjectionIgnoresLaterFieldOfViewChanges()
        {
            Camera camera = NewCamera("custom");
            AssertMatrix(Perspective(60, 1.5f, 0.3f, 1000), camera.projectionMatrix, 1e-6, "the implicit projection");
            camera.fieldOfView = 30;
            AssertMatrix(Perspective(30, 1.5f, 0.3f, 1000), camera.projectionMatrix, 1e-6, "rebuilt after the change");

            Matrix4x4 custom = Perspective(90, 1, 1, 10);
            custom[0, 3] = 0.25f;
            camera.projectionMatrix = custom;
            Assert.IsFalse(RenderHost.IsProjectionImplicit(camera));
            camera.fieldOfView = 70;
            AssertMatrix(custom, camera.projectionMatrix, 0, "the custom projection stays");
        }

        // A managed matrix need only be 4-aligned: here it follows a float.
        class MatrixHolder
        {
            public float before;
            public Matrix4x4 matrix;
        }

        [Test]
        public void MatricesCrossFromAnyAlignment()
        {
            Camera camera = NewCamera("aligned");
            MatrixHolder holder = new MatrixHolder();
            holder.before = 1;
            holder.matrix = Perspective(50, 2, 0.5f, 20);
            camera.projectionMatrix = holder.matrix;
            holder.matrix = camera.projectionMatrix;
            AssertMatrix(Perspective(50, 2, 0.5f, 20), holder.matrix, 0, "through a field");
            camera.worldToCameraMatrix = holder.matrix;
            holder.matrix = camera.worldToCameraMatrix;
            AssertMatrix(Perspective(50, 2, 0.5f, 20), holder.matrix, 0, "the view through a field");
            Assert.AreEqual(1.0f, holder.before);
        }

        [Test]
        public void AViewMatrixWrittenBackIsCustomAndUnchanged()
        {
            Camera camera = NewCamera("view");
            camera.transform.position = new Vector3(1, 2, 3);
            Matrix4x4 view = camera.worldToCameraMatrix;
            Assert.IsTrue(RenderHost.IsViewImplicit(camera));
            // The view of a camera at (1, 2, 3) looking down -z of its own
            // space: a translation, z flipped.
            Assert.AreEqual(-1.0f, view[0, 3], 1e-6);
            Assert.AreEqual(-2.0f, view[1, 3], 1e-6);
            Assert.AreEqual(3.0f, view[2, 3], 1e-6);
            Assert.AreEqual(-1.0f, view[2, 2], 1e-6);
            Vector3 before = camera.WorldToScreenPoint(new Vector3(2, 2, 8));
            camera.worldToCameraMatrix = view;
            Assert.IsFalse(RenderHost.IsViewImplicit(camera));
            AssertMatrix(view, camera.worldToCameraMatrix, 0, "the view read back");
            Assert.AreEqual(before, camera.WorldToScreenPoint(new Vector3(2, 2, 8)), "the picture is unchanged");
            // A custom view no longer follows the transform.
            camera.transform.position = new Vector3(9, 9, 9);
            AssertMatrix(view, camera.worldToCameraMatrix, 0, "after a move");
        }

        [Test]
        public void WorldPointsLandOnThePixelsTheProjectionGives()
        {
            Camera camera = NewCamera("screen");
            Assert.AreEqual(new Vector3(480, 320, 10), camera.WorldToScreenPoint(new Vector3(0, 0, 10)));
            // tan(30 degrees) at depth 10 reaches the top edge.
            float top = 10.0f * (float)Math.Tan(Math.PI / 6);
            Vector3 edge = camera.WorldToScreenPoint(new Vector3(0, top, 10));
            Assert.AreEqual(640.0f, edge.y, 1e-3);
        }

        [Test]
        public void WorldPointsLandOnTheTargetsPixelsWhileItLives()
        {
            // A live target answers from memory; once destroyed, the lookup
            // of its id goes the checked way and finds the screen again.
            Camera camera = NewCamera("targeted screen");
            RenderTexture texture = new RenderTexture(256, 128, 0);
            camera.targetTexture = texture;
            float top = 10.0f * (float)Math.Tan(Math.PI / 6);
            var cases = new[] {
                new { what = "texture", centre = new Vector3(128, 64, 10), height = 128f },
                new { what = "destroyed texture", centre = new Vector3(480, 320, 10), height = 640f },
            };
            foreach (var c in cases)
            {
                if (c.what == "destroyed texture")
                    Object.DestroyImmediate(texture);
                Assert.AreEqual(c.centre, camera.WorldToScreenPoint(new Vector3(0, 0, 10)), c.what);
                Assert.AreEqual(c.height, camera.WorldToScreenPoint(new Vector3(0, top, 10)).y, 1e-3, c.what);
            }
        }

        [Test]
        public void ScreenRaysIgnoreZAndHaveAUnitDirection()
        {
            Camera camera = NewCamera("rays");
            RenderHost.SetViewport(camera, 0.5f, 0, 0.5f, 1);
            Ray near = camera.ScreenPointToRay(new Vector3(600, 100, 0));
            Ray far = camera.ScreenPointToRay(new Vector3(600, 100, 100));
            Assert.AreEqual(near.origin, far.origin);
            Assert.AreEqual(near.direction, far.direction);
            Assert.AreEqual(1.0f, near.direction.magnitude, 1e-6);
            Assert.Greater(near.direction.z, 0.0f, "in front of the camera");

            Ray centre = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 7));
            Ray screenCentre = camera.ScreenPointToRay(new Vector3(720, 320, 0));
            Assert.AreEqual(screenCentre.origin, centre.origin);
            Assert.AreEqual(screenCentre.direction, centre.direction);
            Assert.AreEqual(0.0f, centre.direction.x, 1e-6);
            Assert.AreEqual(1.0f, centre.direction.z, 1e-6);
        }

        [Test]
        public void MainIsTheFirstEnabledCameraOfAMainCameraObject()
        {
            Assert.IsNull(Camera.main, "no camera");
            Camera untagged = NewCamera("untagged");
            Assert.IsNotNull(untagged);
            Assert.IsNull(Camera.main, "no tagged camera");

            Camera off = NewCamera("off");
            Host.SetTagNumber(off.gameObject, kMainCameraTag);
            off.enabled = false;
            Assert.IsNull(Camera.main, "a disabled camera is passed over");

            Camera on = NewCamera("on");
            Host.SetTagNumber(on.gameObject, kMainCameraTag);
            Assert.AreSame(on, Camera.main);
            off.enabled = true;
            Assert.AreSame(off, Camera.main);
        }

        [Test]
        public void AllCamerasListsTheScreensCamerasThenTheTargetedOnes()
        {
            Camera[] none = Camera.allCameras;
            Assert.IsNotNull(none);
            Assert.AreEqual(0, none.Length);

            // The list is chosen when the camera joins the render manager.
            Camera targeted = NewCamera("targeted");
            targeted.enabled = false;
            targeted.targetTexture = new RenderTexture(8, 8, 0);
            targeted.enabled = true;
            Camera deep = NewCamera("deep");
            Camera shallow = NewCamera("shallow");
            Camera off = NewCamera("off");
            off.enabled = false;
            Host.RunFrames(1);
            Camera[] all = Camera.allCameras;
            Assert.AreEqual(3, all.Length);
            Assert.AreSame(targeted, all[2], "the targeted list comes second");
            Assert.That(new[] { all[0], all[1] }, Is.EquivalentTo(new[] { deep, shallow }));
        }

        [Test]
        public void RenderingAnotherCameraInsideOneDrawsItOnceAndComesBack()
        {
            Camera outer = NewCamera("A");
            Host.AddScript(outer.gameObject, typeof(RenderProbe));
            Camera inner = NewCamera("B");
            Host.AddScript(inner.gameObject, typeof(RenderProbe));
            inner.enabled = false;  // only drawn on request

            RenderProbe.renderFromInside = inner;
            outer.Render();
            Assert.AreEqual("pre A,pre B,back in A", string.Join(",", RenderProbe.calls.ToArray()));
            Assert.AreEqual(outer.GetInstanceId(), RenderProbe.currentIdInside, "A is current again");
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void CurrentIsTheRenderingCameraAndACameraCannotRenderItself()
        {
            Camera camera = NewCamera("A");
            Host.AddScript(camera.gameObject, typeof(RenderProbe));
            RenderProbe.renderFromInside = camera;
            camera.Render();
            Assert.AreSame(camera, RenderProbe.currentInside);
            Assert.AreEqual("pre A,back in A", string.Join(",", RenderProbe.calls.ToArray()), "drawn once");
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual("Attempting to render from a camera that is currently rendering. Create a copy of the camera "
                            + "(Camear.CopyFrom) if you wish to do this.", Host.LogText(0));
        }

        [Test]
        public void ADestroyedCameraRaisesTheEmptyNullReference()
        {
            Camera camera = NewCamera("gone");
            Camera dead = camera;
            Object.DestroyImmediate(camera.gameObject);
            var calls = new Dictionary<string, Action> {
                { "fieldOfView", () => { float f = dead.fieldOfView; } },
                { "backgroundColor", () => { Color c = dead.backgroundColor; } },
                { "projectionMatrix", () => dead.projectionMatrix = Matrix4x4.identity },
                { "WorldToScreenPoint", () => dead.WorldToScreenPoint(Vector3.zero) },
                { "ScreenPointToRay", () => dead.ScreenPointToRay(Vector3.zero) },
                { "ViewportPointToRay", () => dead.ViewportPointToRay(Vector3.zero) },
                { "Render", () => dead.Render() },
            };
            foreach (var call in calls)
            {
                NullReferenceException raised = Assert.Throws<NullReferenceException>(() => call.Value(), call.Key);
                Assert.AreEqual("", raised.Message, call.Key);
            }
            Camera none = null;
            Assert.Throws<NullReferenceException>(() => none.WorldToScreenPoint(Vector3.zero));
        }

        [Test]
        public void ALightsIntensityIsClampedAndItsColourKept()
        {
            GameObject holder = Host.NewGameObject("lamp");
            m_Made.Add(holder);
            Light light = holder.AddComponent("Light") as Light;
            var cases = new[] { new { given = 9.0f, stored = 8.0f }, new { given = -1.0f, stored = 0.0f },
                                new { given = float.NaN, stored = 0.0f }, new { given = 2.5f, stored = 2.5f } };
            foreach (var c in cases)
            {
                light.intensity = c.given;
                Assert.AreEqual(c.stored, light.intensity, "intensity " + c.given);
            }
            Color colour = new Color(0.2f, 1.5f, -0.25f, 0.75f);
            light.color = colour;
            Assert.AreEqual(colour, light.color);
            Light dead = light;
            Object.DestroyImmediate(light);
            Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => dead.intensity = 1).Message);
        }

        [Test]
        public void ASkyboxsMaterialRoundTripsAndNoneStoresNothing()
        {
            GameObject holder = Host.NewGameObject("sky");
            m_Made.Add(holder);
            Skybox sky = holder.AddComponent("Skybox") as Skybox;
            Assert.IsNotNull(sky);
            Assert.IsNull(sky.material);
            Material material = (holder.AddComponent("MeshRenderer") as Renderer).material;
            sky.material = material;
            Assert.AreSame(material, sky.material);
            sky.material = null;
            Assert.IsNull(sky.material);
            // The reference keeps the id: a destroyed material reads as none.
            sky.material = material;
            Object.DestroyImmediate(material);
            Assert.IsNull(sky.material);

            Skybox dead = sky;
            Object.DestroyImmediate(sky);
            Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => { Material m = dead.material; }).Message);
            Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => dead.material = null).Message);
        }
    }
}
