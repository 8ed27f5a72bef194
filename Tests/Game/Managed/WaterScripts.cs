// The water scripts on the Null device: their arithmetic against the numpy
// float32 models of Tests/Game/Models/water_models.py, the render modes by
// device and shader tag, the auxiliary cameras and textures (names, flags,
// sizes, lifetime), the state a render message leaves behind even when a
// script throws inside it, the tiled water's one reflection per camera and
// frame, and the quality, light-direction and keyword switches.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests.Water
{
    /// Draws where it stands and writes down which camera drew it: the
    /// auxiliary cameras' renders, seen from inside the scene.
    public class RenderWitness : MonoBehaviour
    {
        public static List<string> drawnBy = new List<string>();
        // Destroyed while the refraction renders: the water script's own
        // next call on it then throws inside its render message.
        public static Material destroyInsideRefraction;

        void OnWillRenderObject()
        {
            Camera current = Camera.current;
            drawnBy.Add(current != null ? current.gameObject.name : "none");
            if (destroyInsideRefraction != null && current != null
                && current.gameObject.name.StartsWith("WaterRefractionCamera", StringComparison.Ordinal))
            {
                VornaEngine.Object.DestroyImmediate(destroyInsideRefraction);
                destroyInsideRefraction = null;
            }
        }

        internal static int Count(string prefix)
        {
            int count = 0;
            foreach (string name in drawnBy)
                if (name.StartsWith(prefix, StringComparison.Ordinal))
                    ++count;
            return count;
        }
    }

    /// Counts the renders of the camera it sits on.
    public class RenderCounter : MonoBehaviour
    {
        public int renders;
        public CameraClearFlags clearFlags;
        public Color background;

        void OnPreRender()
        {
            ++renders;
            clearFlags = camera.clearFlags;
            background = camera.backgroundColor;
        }
    }

    static class WaterModels
    {
        internal static float[][] Run(params string[] arguments)
        {
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            string script = Environment.GetEnvironmentVariable("VORNA_GAME_WATER_MODEL");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(script, "VORNA_GAME_WATER_MODEL");
            var start = new ProcessStartInfo(python, "\"" + script + "\" " + string.Join(" ", arguments));
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            var rows = new List<float[]>();
            using (Process model = Process.Start(start))
            {
                string output = model.StandardOutput.ReadToEnd();
                string errors = model.StandardError.ReadToEnd();
                model.WaitForExit();
                Assert.AreEqual(0, model.ExitCode, errors);
                foreach (string line in output.Split('\n'))
                {
                    if (line.Length == 0)
                        continue;
                    string[] words = line.Split(' ');
                    var row = new float[words.Length];
                    for (int i = 0; i < words.Length; ++i)
                        row[i] = BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(words[i], 16)), 0);
                    rows.Add(row);
                }
            }
            return rows.ToArray();
        }

        internal static string Bits(float value)
        {
            return "0x" + BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("x8");
        }

        internal static string[] Bits(Matrix4x4 m)
        {
            var words = new string[16];
            for (int i = 0; i < 16; ++i)
                words[i] = Bits(m[i]);
            return words;
        }
    }

    static class WaterScene
    {
        internal const string TagShaderTemplate =
            "Shader \"Tests/Water {0}\" {{ Properties {{ _ReflectionTex (\"r\", 2D) = \"white\" {{}} "
            + "_RefractionTex (\"f\", 2D) = \"white\" {{}} }} "
            + "SubShader {{ Tags {{ \"WaterMode\" = \"{0}\" }} Pass {{ Color (0.2, 0.4, 0.6, 1) }} }} }}";

        internal static Material TagMaterial(string mode)
        {
            return WaterHost.NewMaterialFromShader(string.Format(TagShaderTemplate, mode));
        }

        internal static string GameShaderText(string name)
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_SHADER_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_SHADER_FOLDER");
            return File.ReadAllText(Path.Combine(folder, name + ".shader"));
        }

        // A square of side 2 in the xz plane, facing up.
        internal static Mesh Square()
        {
            var mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(-1, 0, -1), new Vector3(-1, 0, 1), new Vector3(1, 0, 1),
                                    new Vector3(1, 0, -1) };
            mesh.normals = new[] { Vector3.up, Vector3.up, Vector3.up, Vector3.up };
            mesh.triangles = new[] { 0, 1, 2, 0, 2, 3 };
            mesh.RecalculateBounds();
            return mesh;
        }

        // A cube of side 1 around its origin.
        internal static Mesh Cube()
        {
            var mesh = new Mesh();
            var vertices = new List<Vector3>();
            var triangles = new List<int>();
            Vector3[] axes = { Vector3.right, Vector3.up, Vector3.forward };
            for (int axis = 0; axis < 3; ++axis)
                for (int side = -1; side <= 1; side += 2)
                {
                    Vector3 n = axes[axis] * side;
                    Vector3 u = axes[(axis + 1) % 3] * 0.5f;
                    Vector3 v = axes[(axis + 2) % 3] * 0.5f * side;
                    int first = vertices.Count;
                    vertices.Add(n * 0.5f - u - v);
                    vertices.Add(n * 0.5f + u - v);
                    vertices.Add(n * 0.5f + u + v);
                    vertices.Add(n * 0.5f - u + v);
                    triangles.AddRange(new[] { first, first + 1, first + 2, first, first + 2, first + 3 });
                }
            mesh.vertices = vertices.ToArray();
            mesh.triangles = triangles.ToArray();
            mesh.RecalculateNormals();
            mesh.RecalculateBounds();
            return mesh;
        }

        internal static GameObject Drawn(string name, Mesh mesh, Material material, Vector3 position, Vector3 scale)
        {
            GameObject holder = Host.NewGameObject(name);
            ((MeshFilter)holder.AddComponent(typeof(MeshFilter))).mesh = mesh;
            WaterHost.SetSharedMaterial((Renderer)holder.AddComponent("MeshRenderer"), material);
            holder.transform.position = position;
            holder.transform.localScale = scale;
            return holder;
        }

        internal static Camera NewCamera(string name, Vector3 position, Vector3 lookAt)
        {
            GameObject holder = Host.NewGameObject(name);
            Camera camera = (Camera)holder.AddComponent(typeof(Camera));
            holder.transform.position = position;
            holder.transform.LookAt(lookAt);
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0.1f, 0.1f, 0.3f, 1f);
            camera.nearClipPlane = 0.3f;
            camera.farClipPlane = 100f;
            return camera;
        }

        internal static T Field<T>(object script, string name)
        {
            return (T)script.GetType()
                .GetField(name, BindingFlags.Instance | BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public)
                .GetValue(script);
        }

        internal static object CallStatic(Type type, string method, object[] arguments)
        {
            return type.GetMethod(method, BindingFlags.Static | BindingFlags.NonPublic).Invoke(null, arguments);
        }

        internal static object Call(object script, string method, params object[] arguments)
        {
            return script.GetType().GetMethod(method, BindingFlags.Instance | BindingFlags.NonPublic | BindingFlags.Public)
                .Invoke(script, arguments);
        }
    }
}

namespace VornaEngine.Tests
{
    using Water;

    [TestFixture]
    public class WaterTests
    {
        const int WaterLayer = 4;
        readonly List<VornaEngine.Object> m_Made = new List<VornaEngine.Object>();
        readonly List<MirrorReflectionRenderer> m_Mirrors = new List<MirrorReflectionRenderer>();
        static readonly string Simple = GameConstants.Text("Assembly-Game-firstpass", "WaterSimpleKeyword");
        static readonly string Reflective = GameConstants.Text("Assembly-Game-firstpass", "WaterReflectiveKeyword");
        static readonly string Refractive = GameConstants.Text("Assembly-Game-firstpass", "WaterRefractiveKeyword");

        [SetUp]
        public void SetUp()
        {
            Assert.IsTrue(WaterHost.SetDeviceSupport(true, true, true), "the host's Null device");
            RenderHost.SetWindowSize(256, 256);
            RenderWitness.drawnBy.Clear();
            RenderWitness.destroyInsideRefraction = null;
            QualitySettings.pixelLightCount = 3;
            foreach (string keyword in new[] { Simple, Reflective, Refractive })
                Shader.DisableKeyword(keyword);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            RenderWitness.destroyInsideRefraction = null;
            // The mirror's camera and texture belong to no scene object.
            foreach (MirrorReflectionRenderer mirror in m_Mirrors)
                if (mirror && mirror.reflectionCamera)
                {
                    if (mirror.reflectionCamera.targetTexture)
                        VornaEngine.Object.DestroyImmediate(mirror.reflectionCamera.targetTexture);
                    VornaEngine.Object.DestroyImmediate(mirror.reflectionCamera.gameObject);
                }
            m_Mirrors.Clear();
            foreach (VornaEngine.Object made in m_Made)
                if (made)
                    VornaEngine.Object.DestroyImmediate(made);
            m_Made.Clear();
            WaterHost.SetDeviceSupport(false, false, false);
        }

        T Made<T>(T made) where T : VornaEngine.Object
        {
            m_Made.Add(made);
            return made;
        }

        // The surface through the origin on the water layer, a witness above
        // it and one camera looking down at both.
        WaterReflectionRefraction Surface(Material material, out Camera camera)
        {
            GameObject surface = Made(WaterScene.Drawn("Surface", WaterScene.Square(), material, Vector3.zero,
                                                       new Vector3(10, 1, 10)));
            surface.layer = WaterLayer;
            var water = (WaterReflectionRefraction)Host.AddScript(surface, typeof(WaterReflectionRefraction));
            GameObject witness = Made(WaterScene.Drawn("Witness", WaterScene.Cube(), WaterScene.TagMaterial("None"),
                                                       new Vector3(0, 1, 0), Vector3.one));
            Host.AddScript(witness, typeof(RenderWitness));
            // Below the surface: only the refraction shows it.
            GameObject deep = Made(WaterScene.Drawn("Deep witness", WaterScene.Cube(), WaterScene.TagMaterial("None"),
                                                    new Vector3(0, -1.5f, 1), Vector3.one));
            Host.AddScript(deep, typeof(RenderWitness));
            camera = Made(WaterScene.NewCamera("Viewer", new Vector3(0, 4, -8), Vector3.zero));
            return water;
        }

        static bool KeywordOn(string keyword) { return WaterHost.KeywordEnabled(keyword); }

        static Matrix4x4 MatrixOf(Material material, string name)
        {
            Matrix4x4 value;
            Assert.IsTrue(WaterHost.MaterialMatrix(material, name, out value), name);
            return value;
        }

        // --- Arithmetic against the numpy models ---

        [Test]
        public void ThePlaneReflectionIsIMinusTwoNNTransposedWithItsTranslation()
        {
            var planes = new[] {
                new Vector4(0, 1, 0, -0.07f), new Vector4(1, 0, 0, 2.5f), new Vector4(0, 0, -1, 0),
                new Vector4(0.6f, 0.8f, 0, -3), new Vector4(0.267261f, 0.534522f, 0.801784f, 1.25f),
            };
            foreach (Vector4 plane in planes)
            {
                var arguments = new object[] { Matrix4x4.zero, plane };
                WaterScene.CallStatic(typeof(WaterReflectionRefraction), "PlaneReflectionMatrix", arguments);
                var byValue = (Matrix4x4)WaterScene.CallStatic(typeof(MirrorReflectionRenderer), "PlaneReflectionMatrix",
                                                                new object[] { Matrix4x4.identity, plane });
                var made = (Matrix4x4)arguments[0];
                float[] model = WaterModels.Run("reflect", WaterModels.Bits(plane.x), WaterModels.Bits(plane.y),
                                                WaterModels.Bits(plane.z), WaterModels.Bits(plane.w))[0];
                for (int i = 0; i < 16; ++i)
                {
                    Assert.AreEqual(model[i], made[i], 1e-6f, plane + " element " + i);
                    Assert.AreEqual(made[i], byValue[i], 0f, "the tiled water's copy, element " + i);
                }
            }
            // The surface of normal up through the origin with offset 0.07.
            var water = new object[] { Matrix4x4.zero, new Vector4(0, 1, 0, -0.07f) };
            WaterScene.CallStatic(typeof(WaterReflectionRefraction), "PlaneReflectionMatrix", water);
            Vector3 mapped = ((Matrix4x4)water[0]).MultiplyPoint(new Vector3(3, 1, -2));
            Assert.AreEqual(3f, mapped.x, 1e-6f);
            Assert.AreEqual(0.14f - 1f, mapped.y, 1e-6f);
            Assert.AreEqual(-2f, mapped.z, 1e-6f);
        }

        [Test]
        public void TheObliqueProjectionPutsItsNearPlaneOnTheClipPlane()
        {
            Camera camera = Made(WaterScene.NewCamera("Oblique", new Vector3(0, 3, -6), Vector3.zero)).camera;
            camera.aspect = 1f;
            camera.fieldOfView = 60f;
            // Planes in front of the camera, facing away from it, as the water's
            // clip planes are.
            var clips = new[] { new Vector4(0, 0.8f, -0.6f, -1.5f), new Vector4(0.3f, -0.2f, -0.932738f, -2f),
                                new Vector4(0, 0, -1, -1), new Vector4(-0.6f, 0.64f, -0.48f, -4f) };
            foreach (Vector4 clip in clips)
            {
                Matrix4x4 projection = camera.projectionMatrix;
                var arguments = new object[] { projection, clip };
                WaterScene.CallStatic(typeof(WaterReflectionRefraction), "ObliqueNearPlaneProjection", arguments);
                var made = (Matrix4x4)arguments[0];
                var byValue = (Matrix4x4)WaterScene.CallStatic(typeof(MirrorReflectionRenderer),
                                                                "ObliqueNearPlaneProjection",
                                                                new object[] { projection, clip });
                var words = new List<string> { "oblique" };
                words.AddRange(WaterModels.Bits(projection));
                for (int i = 0; i < 4; ++i)
                    words.Add(WaterModels.Bits(clip[i]));
                float[][] model = WaterModels.Run(words.ToArray());
                for (int i = 0; i < 16; ++i)
                {
                    Assert.AreEqual(model[0][i], made[i], 1e-4f * Math.Max(1f, Math.Abs(model[0][i])), clip + " element " + i);
                    Assert.AreEqual(made[i], byValue[i], 0f, "the tiled water's copy, element " + i);
                }
                foreach (float z in model[1])
                    Assert.AreEqual(-1f, z, 1e-4f, "a point on the clip plane lies on the near plane");
                foreach (float z in model[2])
                    Assert.Less(z, -1f, "a point on the clipped side lies before the near plane");
            }
        }

        [Test]
        public void ThePlaneInCameraSpaceAndTheSign()
        {
            Material material = Made(WaterScene.TagMaterial("Refractive"));
            Camera camera;
            WaterReflectionRefraction water = Surface(material, out camera);
            camera.transform.position = new Vector3(1, 5, -7);
            camera.transform.LookAt(new Vector3(0.5f, 0, 1));
            var cases = new[] {
                new { point = Vector3.zero, normal = Vector3.up, side = 1f },
                new { point = new Vector3(2, -1, 3), normal = new Vector3(0.6f, 0.8f, 0), side = -1f },
            };
            foreach (var c in cases)
            {
                var plane = (Vector4)WaterScene.Call(water, "PlaneInCameraSpace", camera, c.point, c.normal, c.side);
                var words = new List<string> { "plane" };
                words.AddRange(WaterModels.Bits(camera.worldToCameraMatrix));
                foreach (float v in new[] { c.point.x, c.point.y, c.point.z, c.normal.x, c.normal.y, c.normal.z, c.side,
                                            water.clipPlaneOffset })
                    words.Add(WaterModels.Bits(v));
                float[] model = WaterModels.Run(words.ToArray())[0];
                for (int i = 0; i < 4; ++i)
                    Assert.AreEqual(model[i], plane[i], 1e-5f, "component " + i);
            }
            var signs = new[] { new[] { 2.5f, 1f }, new[] { -0.001f, -1f }, new[] { 0f, 0f }, new[] { float.NaN, 0f } };
            foreach (float[] s in signs)
            {
                Assert.AreEqual(s[1], (float)WaterScene.CallStatic(typeof(WaterReflectionRefraction), "SignOf",
                                                                   new object[] { s[0] }), "SignOf " + s[0]);
                Assert.AreEqual(s[1], (float)WaterScene.CallStatic(typeof(MirrorReflectionRenderer), "SignOf",
                                                                   new object[] { s[0] }), "the tiled water's SignOf " + s[0]);
            }
        }

        [Test]
        public void TheWaveOffsetsAreRemaindersByOneAndTheMatricesScaleByTheWorldSize()
        {
            Material material = Made(WaterHost.NewMaterialFromShader(WaterScene.GameShaderText("Water")));
            Camera camera;
            WaterReflectionRefraction water = Surface(material, out camera);
            material.SetVector("WaveSpeed", new Vector4(19, 9, -16, -7));
            material.SetFloat("_WaveScale", 0.063f);
            Vector4 speed = material.GetVector("WaveSpeed");
            float scale = material.GetFloat("_WaveScale");
            Assert.AreEqual(-16f, speed.z);
            Vector3 size = water.renderer.bounds.size;
            Assert.AreEqual(20f, size.x, 1e-4f, "the renderer's world size");
            var scale4 = new Vector4(scale, scale, scale * 0.4f, scale * 0.45f);
            // The remainder at long level times, through the script's own step.
            foreach (float time in new[] { 0f, 7.5f, 1e3f, 1e6f })
            {
                var words = new List<string> { "waves" };
                foreach (float v in new[] { speed.x, speed.y, speed.z, speed.w, scale, time, size.x, size.y, size.z })
                    words.Add(WaterModels.Bits(v));
                float[][] model = WaterModels.Run(words.ToArray());
                float t = time / 20f;
                for (int i = 0; i < 4; ++i)
                {
                    float travelled = speed[i] * scale4[i] * t;
                    var offset = (float)WaterScene.CallStatic(typeof(WaterReflectionRefraction), "WaveOffset",
                                                              new object[] { travelled });
                    Assert.AreEqual(model[0][i], offset, 0f, "offset " + i + " at " + time + " s");
                    Assert.That(offset, Is.InRange(-0.5f, 0.5f));
                }
            }
            // The whole step at the level's own time.
            Host.RunFrames(3);
            WaterScene.Call(water, "Update");
            float now = Time.timeSinceLevelLoad;
            var nowWords = new List<string> { "waves" };
            foreach (float v in new[] { speed.x, speed.y, speed.z, speed.w, scale, now, size.x, size.y, size.z })
                nowWords.Add(WaterModels.Bits(v));
            float[][] expected = WaterModels.Run(nowWords.ToArray());
            Vector4 written = material.GetVector("_WaveOffset");
            Vector4 writtenScale = material.GetVector("_WaveScale4");
            for (int i = 0; i < 4; ++i)
            {
                Assert.AreEqual(expected[0][i], written[i], 0f, "offset " + i + " at " + now + " s");
                Assert.AreEqual(expected[0][4 + i], writtenScale[i], 0f, "scale " + i);
            }
            Matrix4x4 first = MatrixOf(material, "_WaveMatrix");
            Matrix4x4 second = MatrixOf(material, "_WaveMatrix2");
            for (int i = 0; i < 16; ++i)
            {
                Assert.AreEqual(expected[1][i], first[i], 1e-6f * Math.Max(1f, Math.Abs(expected[1][i])), "first matrix " + i);
                Assert.AreEqual(expected[2][i], second[i], 1e-6f * Math.Max(1f, Math.Abs(expected[2][i])), "second matrix " + i);
            }
        }

        // --- Modes and objects ---

        [Test]
        public void TheModeFollowsTheDeviceTheShaderTagAndTheRequest()
        {
            var table = new[] {
                new { renderTextures = false, tag = "Refractive", requested = 2, reflections = 0, refractions = 0, keyword = Simple },
                new { renderTextures = true, tag = "Reflective", requested = 2, reflections = 1, refractions = 0, keyword = Reflective },
                new { renderTextures = true, tag = "Refractive", requested = 0, reflections = 0, refractions = 0, keyword = Simple },
                new { renderTextures = true, tag = "Refractive", requested = 2, reflections = 1, refractions = 1, keyword = Refractive },
                new { renderTextures = true, tag = "Refractive", requested = 1, reflections = 1, refractions = 0, keyword = Reflective },
                new { renderTextures = true, tag = "Other", requested = 2, reflections = 0, refractions = 0, keyword = Simple },
            };
            foreach (var row in table)
            {
                TearDown();
                SetUp();
                WaterHost.SetDeviceSupport(true, row.renderTextures, true);
                Camera camera;
                WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial(row.tag)), out camera);
                water.requestedMode = (WaterRenderMode)row.requested;
                string what = row.tag + " requested " + row.requested + " render textures " + row.renderTextures;
                for (int frame = 0; frame < 2; ++frame)
                {
                    RenderWitness.drawnBy.Clear();
                    foreach (string keyword in new[] { Simple, Reflective, Refractive })
                        Shader.DisableKeyword(keyword);
                    camera.Render();
                    Assert.AreEqual(row.reflections, RenderWitness.Count("WaterReflectionCamera"), what + ": reflections");
                    Assert.AreEqual(row.refractions, RenderWitness.Count("WaterRefractionCamera"), what + ": refractions");
                    Assert.AreEqual(2, RenderWitness.Count("Viewer"), what + ": the viewer sees both witnesses");
                    foreach (string keyword in new[] { Simple, Reflective, Refractive })
                        Assert.AreEqual(keyword == row.keyword, KeywordOn(keyword), what + ": " + keyword + ", frame " + frame);
                }
                Assert.AreEqual(row.reflections > 0, water.reflectionTexture != null, what + ": reflection texture");
                Assert.AreEqual(row.refractions > 0, water.refractionTexture != null, what + ": refraction texture");
                Assert.AreEqual(0, Host.LogCount(), what + ": " + (Host.LogCount() > 0 ? Host.LogText(0) : ""));
            }
        }

        [Test]
        public void TwoCamerasGetTwoAuxiliaryPairsSharingTheTextures()
        {
            Camera first;
            WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial("Refractive")), out first);
            water.reflectionLayers = -1;
            Camera second = Made(WaterScene.NewCamera("Second", new Vector3(3, 2, -6), Vector3.zero));
            first.Render();
            second.Render();

            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            var refractions = WaterScene.Field<Dictionary<Camera, Camera>>(water, "refractionCameras");
            Assert.AreEqual(2, reflections.Count);
            Assert.AreEqual(2, refractions.Count);
            int id = water.GetInstanceId();
            foreach (Camera viewer in new[] { first, second })
            {
                var pairs = new[] {
                    new { auxiliary = reflections[viewer], prefix = "WaterReflectionCamera", texture = water.reflectionTexture },
                    new { auxiliary = refractions[viewer], prefix = "WaterRefractionCamera", texture = water.refractionTexture },
                };
                foreach (var pair in pairs)
                {
                    Assert.AreEqual(pair.prefix + id + "-for-" + viewer.GetInstanceId(), pair.auxiliary.gameObject.name);
                    Assert.AreEqual(13, Host.GetHideFlags(pair.auxiliary.gameObject));
                    Assert.IsFalse(pair.auxiliary.enabled, "renders only on demand");
                    Assert.AreSame(pair.texture, pair.auxiliary.targetTexture, "one texture for every camera");
                    Assert.AreEqual(0, pair.auxiliary.cullingMask & (1 << WaterLayer), "the water layer is never drawn");
                    Assert.AreEqual(-1 & ~(1 << WaterLayer), pair.auxiliary.cullingMask);
                    Assert.IsNotNull(pair.auxiliary.GetComponent(typeof(Skybox)));
                    Assert.IsNotNull(pair.auxiliary.GetComponent("FlareLayer"), "the auxiliary component");
                }
            }
            var textures = new[] {
                new { texture = water.reflectionTexture, prefix = "WaterReflectionTexture" },
                new { texture = water.refractionTexture, prefix = "WaterRefractionTexture" },
            };
            foreach (var t in textures)
            {
                Assert.AreEqual(t.prefix + id, t.texture.name);
                Assert.AreEqual(4, Host.GetHideFlags(t.texture));
                StringAssert.StartsWith("256x256 depth=1 ", TextureHost.DescribeRenderTexture(t.texture), "16-bit depth");
            }
            Assert.AreEqual(2, RenderWitness.Count("WaterReflectionCamera"));
            Assert.AreEqual(2, RenderWitness.Count("WaterRefractionCamera"));
        }

        [Test]
        public void ANewSizeMakesANewTextureAtTheNextRender()
        {
            Camera camera;
            WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial("Refractive")), out camera);
            camera.Render();
            RenderTexture old = water.reflectionTexture;
            int oldId = old.GetInstanceId();
            water.targetTextureSize = 512;
            Assert.AreSame(old, water.reflectionTexture, "nothing happens before the next render");
            camera.Render();
            Assert.IsFalse(Host.IsAlive(oldId), "the 256 texture is destroyed");
            StringAssert.StartsWith("512x512 ", TextureHost.DescribeRenderTexture(water.reflectionTexture));
            StringAssert.StartsWith("512x512 ", TextureHost.DescribeRenderTexture(water.refractionTexture));
            Assert.AreEqual(512, water.reflectionTextureSize);
            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            Assert.AreSame(water.reflectionTexture, reflections[camera].targetTexture);
        }

        [Test]
        public void DisablingDestroysEverythingAndEnablingMakesItAgain()
        {
            Camera camera;
            WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial("Refractive")), out camera);
            camera.Render();
            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            var refractions = WaterScene.Field<Dictionary<Camera, Camera>>(water, "refractionCameras");
            var ids = new List<int> { water.reflectionTexture.GetInstanceId(), water.refractionTexture.GetInstanceId(),
                                      reflections[camera].gameObject.GetInstanceId(),
                                      refractions[camera].gameObject.GetInstanceId() };
            water.enabled = false;
            foreach (int id in ids)
                Assert.IsFalse(Host.IsAlive(id), "object " + id + " is destroyed");
            Assert.IsNull(water.reflectionTexture);
            Assert.IsNull(water.refractionTexture);
            Assert.AreEqual(0, reflections.Count);
            Assert.AreEqual(0, refractions.Count);
            RenderWitness.drawnBy.Clear();
            camera.Render();
            Assert.AreEqual(0, RenderWitness.Count("Water"), "a disabled surface renders nothing");

            water.enabled = true;
            camera.Render();
            Assert.IsNotNull(water.reflectionTexture);
            Assert.IsNotNull(water.refractionTexture);
            Assert.AreEqual(1, reflections.Count);
            Assert.AreEqual(1, RenderWitness.Count("WaterReflectionCamera"));
            Assert.AreEqual(1, RenderWitness.Count("WaterRefractionCamera"));
        }

        [Test]
        public void ADestroyedAuxiliaryCameraIsMadeAgain()
        {
            Camera camera;
            WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial("Refractive")), out camera);
            camera.Render();
            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            VornaEngine.Object.DestroyImmediate(reflections[camera].gameObject);
            RenderWitness.drawnBy.Clear();
            camera.Render();
            Assert.IsTrue(reflections[camera], "a live camera again");
            Assert.AreEqual(1, reflections.Count);
            Assert.AreEqual(1, RenderWitness.Count("WaterReflectionCamera"));
        }

        [Test]
        public void ARenderMessageLeavesTheFlagLightsAndWindingAsTheyWere()
        {
            foreach (bool throwing in new[] { false, true })
            {
                TearDown();
                SetUp();
                Camera camera;
                Material material = WaterScene.TagMaterial("Refractive");
                WaterReflectionRefraction water = Surface(material, out camera);
                if (throwing)
                    RenderWitness.destroyInsideRefraction = material;
                else
                    Made(material);
                camera.Render();
                string what = throwing ? "after an exception inside" : "after a plain render";
                if (throwing)
                {
                    Assert.IsFalse(material, "the material went during the refraction");
                    Assert.That(Host.LogCount(), Is.GreaterThan(0), "the exception is logged");
                    StringAssert.Contains("NullReferenceException", Host.LogText(0));
                }
                Assert.AreEqual(3, QualitySettings.pixelLightCount, what + ": the pixel light count");
                Assert.AreEqual(0, WaterHost.UserBackfaceMode(), what + ": the winding");
                Assert.IsFalse(WaterScene.Field<bool>(water, "renderingAuxiliaries"), what + ": the flag");
                // The water keeps working: with a material again, the next frame renders.
                if (throwing)
                    WaterHost.SetSharedMaterial(water.renderer, Made(WaterScene.TagMaterial("Refractive")));
                RenderWitness.drawnBy.Clear();
                Host.ClearLog();
                camera.Render();
                Assert.AreEqual(1, RenderWitness.Count("WaterReflectionCamera"), what + ": the next frame reflects");
                Assert.AreEqual(1, RenderWitness.Count("WaterRefractionCamera"), what);
                Assert.AreEqual(0, Host.LogCount(), what);
            }
        }

        [Test]
        public void AnAuxiliaryCameraCopiesTheViewersSettings()
        {
            Camera camera;
            WaterReflectionRefraction water = Surface(Made(WaterScene.TagMaterial("Refractive")), out camera);
            camera.fieldOfView = 47f;
            camera.farClipPlane = 77f;
            camera.nearClipPlane = 0.6f;
            camera.backgroundColor = new Color(0.2f, 0.3f, 0.4f, 1f);
            Material sky = Made(WaterScene.TagMaterial("Sky"));
            camera.clearFlags = CameraClearFlags.Skybox;
            ((Skybox)camera.gameObject.AddComponent(typeof(Skybox))).material = sky;
            camera.Render();
            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            Camera auxiliary = reflections[camera];
            Assert.AreEqual(47f, auxiliary.fieldOfView);
            Assert.AreEqual(77f, auxiliary.farClipPlane);
            Assert.AreEqual(0.6f, auxiliary.nearClipPlane);
            Assert.AreEqual(CameraClearFlags.Skybox, auxiliary.clearFlags);
            Assert.AreEqual(camera.backgroundColor, auxiliary.backgroundColor);
            var auxiliarySky = (Skybox)auxiliary.GetComponent(typeof(Skybox));
            Assert.IsTrue(auxiliarySky.enabled);
            Assert.AreSame(sky, auxiliarySky.material);
            ((Skybox)camera.GetComponent(typeof(Skybox))).material = null;
            camera.Render();
            Assert.IsFalse(auxiliarySky.enabled, "no sky material: no sky");
        }

        // --- Tiled water ---

        MirrorReflectionRenderer TiledWater(Material material, int tiles, out WaterQualitySelector selector)
        {
            GameObject lake = Made(Host.NewGameObject("Lake"));
            lake.layer = WaterLayer;
            selector = (WaterQualitySelector)Host.AddScript(lake, typeof(WaterQualitySelector));
            selector.sharedMaterial = material;
            var mirror = (MirrorReflectionRenderer)Host.AddScript(lake, typeof(MirrorReflectionRenderer));
            mirror.reflectionMask = -1;
            m_Mirrors.Add(mirror);
            for (int i = 0; i < tiles; ++i)
            {
                GameObject tile = Made(WaterScene.Drawn("Tile" + i, WaterScene.Square(), material,
                                                        new Vector3((i % 5) * 2 - 4, 0, (i / 5) * 2), Vector3.one));
                tile.layer = WaterLayer;
                Host.SetParent(tile, lake);
                Host.AddScript(tile, typeof(WaterTileLink));
            }
            GameObject witness = Made(WaterScene.Drawn("Witness", WaterScene.Cube(), WaterScene.TagMaterial("None"),
                                                       new Vector3(0, 1, 1), Vector3.one));
            Host.AddScript(witness, typeof(RenderWitness));
            return mirror;
        }

        [Test]
        public void TenTilesReflectOncePerCameraAndFrame()
        {
            WaterQualitySelector selector;
            Material material = Made(WaterScene.TagMaterial("Tiles"));
            MirrorReflectionRenderer mirror = TiledWater(material, 10, out selector);
            Camera first = Made(WaterScene.NewCamera("First", new Vector3(0, 6, -8), new Vector3(0, 0, 1)));
            Host.RunFrames(1);
            Assert.IsNotNull(mirror.reflectionCamera, "made by the first tile");
            Assert.AreSame(material, mirror.sharedMaterial, "taken from the quality selector");
            var counter = (RenderCounter)Host.AddScript(mirror.reflectionCamera.gameObject, typeof(RenderCounter));
            Host.RunFrames(1);
            Assert.AreEqual(1, counter.renders, "ten tiles, one camera: one reflection");

            Camera second = Made(WaterScene.NewCamera("Second", new Vector3(2, 5, -7), new Vector3(0, 0, 1)));
            RenderTexture texture = mirror.reflectionCamera.targetTexture;
            Camera auxiliary = mirror.reflectionCamera;
            counter.renders = 0;
            Host.RunFrames(1);
            Assert.AreEqual(2, counter.renders, "two cameras: two reflections");
            Assert.AreSame(auxiliary, mirror.reflectionCamera, "one auxiliary camera");
            Assert.AreSame(texture, mirror.reflectionCamera.targetTexture, "one texture");
            Assert.AreEqual("Lake mirror of First", auxiliary.gameObject.name);
            Assert.AreEqual(0, auxiliary.cullingMask & (1 << WaterLayer));
            Assert.AreSame(auxiliary.gameObject, GameObject.Find("Lake mirror of First"));
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        [Test]
        public void TheMirrorTextureIsHalfTheCamerasPixelSize()
        {
            var sizes = new[] { new[] { 1024, 768, 512, 384 }, new[] { 1023, 767, 511, 383 } };
            foreach (int[] size in sizes)
            {
                TearDown();
                SetUp();
                RenderHost.SetWindowSize(size[0], size[1]);
                WaterQualitySelector selector;
                MirrorReflectionRenderer mirror = TiledWater(Made(WaterScene.TagMaterial("Tiles")), 1, out selector);
                Camera camera = Made(WaterScene.NewCamera("Viewer", new Vector3(0, 6, -8), Vector3.zero));
                Assert.AreEqual((float)size[0], camera.pixelWidth);
                Host.RunFrames(1);
                RenderTexture texture = mirror.reflectionCamera.targetTexture;
                StringAssert.StartsWith(size[2] + "x" + size[3] + " depth=2 ", TextureHost.DescribeRenderTexture(texture), "24-bit depth");
                Assert.AreEqual(4, Host.GetHideFlags(texture));
            }
        }

        [Test]
        public void TheMirrorClearsToItsColourAndReusesALeftoverObject()
        {
            GameObject leftover = Made(Host.NewGameObject("Lake mirror of Viewer"));
            WaterQualitySelector selector;
            MirrorReflectionRenderer mirror = TiledWater(Made(WaterScene.TagMaterial("Tiles")), 1, out selector);
            Camera camera = Made(WaterScene.NewCamera("Viewer", new Vector3(0, 6, -8), Vector3.zero));
            Host.RunFrames(1);
            Assert.AreSame(leftover, mirror.reflectionCamera.gameObject, "the object of that name, given a camera");
            var counter = (RenderCounter)Host.AddScript(leftover, typeof(RenderCounter));
            Host.RunFrames(1);
            Assert.AreEqual(1, counter.renders);
            Assert.AreEqual(CameraClearFlags.SolidColor, counter.clearFlags);
            Assert.AreEqual(Color.gray, counter.background, "grey, not the reset's black");
            Assert.AreEqual(DepthTextureMode.None, mirror.reflectionCamera.depthTextureMode);
            Assert.AreEqual(0, WaterHost.UserBackfaceMode(), "the winding is back");
        }

        [Test]
        public void TheMirrorsKeywordsAndAMaterialWithoutTheSampler()
        {
            WaterQualitySelector selector;
            Material material = Made(WaterScene.TagMaterial("Tiles"));
            MirrorReflectionRenderer mirror = TiledWater(material, 2, out selector);
            Camera camera = Made(WaterScene.NewCamera("Viewer", new Vector3(0, 6, -8), Vector3.zero));
            Host.RunFrames(1);
            Assert.IsTrue(KeywordOn(Reflective));
            Assert.IsFalse(KeywordOn(Simple));
            mirror.enabled = false;
            Assert.IsTrue(KeywordOn(Simple));
            Assert.IsFalse(KeywordOn(Reflective));
            mirror.enabled = true;
            Assert.IsTrue(KeywordOn(Reflective));
            Assert.IsFalse(KeywordOn(Simple));
            Assert.AreSame(mirror.reflectionCamera.targetTexture, WaterHost.MaterialTexture(material, "_ReflectionTex"));

            // A sampler the material lacks: no render, but the texture still.
            mirror.reflectionSampler = "_NoSuchTexture";
            var counter = (RenderCounter)Host.AddScript(mirror.reflectionCamera.gameObject, typeof(RenderCounter));
            Host.RunFrames(1);
            Assert.AreEqual(0, counter.renders);
            Assert.AreSame(mirror.reflectionCamera.targetTexture, WaterHost.MaterialTexture(material, "_NoSuchTexture"));
        }

        // --- Quality and switches ---

        [Test]
        public void QualitySetsTheLevelOfDetailAndEdgeBlending()
        {
            Material material = Made(WaterHost.NewMaterialFromShader(WaterScene.GameShaderText("TiledWater")));
            GameObject lake = Made(Host.NewGameObject("Lake"));
            var selector = (WaterQualitySelector)Host.AddScript(lake, typeof(WaterQualitySelector));
            selector.sharedMaterial = material;
            var levels = new[] { new[] { 2, 501 }, new[] { 1, 301 }, new[] { 0, 201 }, new[] { -1, 201 } };
            foreach (int[] level in levels)
            {
                selector.quality = (WaterQualityLevel)level[0];
                selector.ApplyQuality();
                Assert.AreEqual(level[1], WaterHost.ShaderMaximumLOD(material.shader), "quality " + level[0]);
            }
            Camera main = Made(WaterScene.NewCamera("Main", new Vector3(0, 6, -8), Vector3.zero));
            main.gameObject.tag = "MainCamera";
            main.depthTextureMode = DepthTextureMode.DepthNormals;
            selector.ApplyQuality();
            Assert.IsTrue(selector.edgeBlend);
            Assert.IsTrue(KeywordOn("WATER_EDGEBLEND_ON"));
            Assert.IsFalse(KeywordOn("WATER_EDGEBLEND_OFF"));
            Assert.AreEqual(DepthTextureMode.Depth | DepthTextureMode.DepthNormals, main.depthTextureMode,
                            "the depth bit added, the other kept");
            Camera other = Made(WaterScene.NewCamera("Other", Vector3.one, Vector3.zero));
            other.depthTextureMode = DepthTextureMode.DepthNormals;
            selector.OnTileRendering(null, other);
            Assert.AreEqual(DepthTextureMode.Depth | DepthTextureMode.DepthNormals, other.depthTextureMode);

            // The depth format refused: edges go hard for good.
            WaterHost.SetDeviceSupport(true, true, false);
            main.depthTextureMode = DepthTextureMode.None;
            other.depthTextureMode = DepthTextureMode.None;
            selector.ApplyQuality();
            Assert.IsFalse(selector.edgeBlend);
            Assert.IsTrue(KeywordOn("WATER_EDGEBLEND_OFF"));
            Assert.IsFalse(KeywordOn("WATER_EDGEBLEND_ON"));
            Assert.AreEqual(DepthTextureMode.None, main.depthTextureMode);
            selector.OnTileRendering(null, other);
            Assert.AreEqual(DepthTextureMode.None, other.depthTextureMode, "tiles leave depth modes alone");
            WaterHost.SetDeviceSupport(true, true, true);
            selector.ApplyQuality();
            Assert.IsFalse(selector.edgeBlend, "never back");
            main.gameObject.tag = "Untagged";
        }

        [Test]
        public void TheLightDirectionTheKeywordSwitchAndTheSnapshot()
        {
            Material material = Made(WaterHost.NewMaterialFromShader(WaterScene.GameShaderText("TiledWater")));
            GameObject lake = Made(Host.NewGameObject("Lake"));
            var selector = (WaterQualitySelector)Host.AddScript(lake, typeof(WaterQualitySelector));
            selector.sharedMaterial = material;
            var direction = (WaterLightDirection)Host.AddScript(lake, typeof(WaterLightDirection));
            GameObject sun = Made(Host.NewGameObject("Sun"));
            sun.transform.rotation = Quaternion.Euler(90, 0, 0);
            direction.lightTransform = sun.transform;
            Host.RunFrames(1);
            Assert.AreSame(selector, direction.waterBase);
            Vector4 written = material.GetVector("_WorldLightDir");
            Assert.AreEqual(0f, written.x, 1e-6f);
            Assert.AreEqual(-1f, written.y, 1e-6f);
            Assert.AreEqual(0f, written.z, 1e-6f);
            Assert.AreEqual(0f, written.w);

            // A switch disabled at start leaves the second keyword on.
            GameObject holder = Made(Host.NewGameObject("Switch"));
            var keywordSwitch = (WaterSurfaceKeywordSwitch)Host.AddScript(holder, typeof(WaterSurfaceKeywordSwitchVariant));
            Assert.IsTrue(KeywordOn("WATER_SURFACE_DETAIL"), "on while enabled");
            keywordSwitch.enabled = false;
            Host.RunFrames(1);
            Assert.IsTrue(KeywordOn("WATER_SURFACE_PLAIN"));
            Assert.IsFalse(KeywordOn("WATER_SURFACE_DETAIL"));
            typeof(WaterSurfaceKeywordSwitch).GetMethod("Start", BindingFlags.Instance | BindingFlags.NonPublic)
                .Invoke(keywordSwitch, null);
            Assert.IsTrue(KeywordOn("WATER_SURFACE_PLAIN"), "Start of a disabled switch");
            Assert.IsFalse(KeywordOn("WATER_SURFACE_DETAIL"));
            keywordSwitch.enabled = true;
            Assert.IsTrue(KeywordOn("WATER_SURFACE_DETAIL"));
            Assert.IsFalse(KeywordOn("WATER_SURFACE_PLAIN"));

            Mesh mesh = Made(WaterScene.Cube());
            Vector3[] before = mesh.vertices;
            Vector3[] normalsBefore = mesh.normals;
            var snapshot = new MeshVertexSnapshot(mesh);
            var moved = new Vector3[before.Length];
            var turned = new Vector3[before.Length];
            for (int i = 0; i < moved.Length; ++i)
            {
                moved[i] = before[i] * 3f;
                turned[i] = Vector3.up;
            }
            mesh.vertices = moved;
            mesh.normals = turned;
            snapshot.Restore();
            Assert.AreEqual(before, mesh.vertices);
            Assert.AreEqual(normalsBefore, mesh.normals);
        }
    }
}
