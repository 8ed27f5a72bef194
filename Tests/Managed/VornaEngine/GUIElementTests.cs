// Screen-space GUI elements as HUD scripts use them: a GUI text's text,
// alignment, anchor and own material, a GUI texture's colour, texture and
// inset, and the element and layer hit tests.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIElementTests
    {
        readonly List<GameObject> m_Made = new List<GameObject>();

        [SetUp]
        public void Start()
        {
            RenderHost.SetWindowSize(960, 640);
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

        GameObject Made(string name)
        {
            GameObject holder = Host.NewGameObject(name);
            m_Made.Add(holder);
            return holder;
        }

        // A texture element whose screen rectangle is its inset alone: at
        // the origin, with no scale.
        GUITexture Box(string name, Rect inset, float z, int layer)
        {
            GameObject holder = Made(name);
            holder.layer = layer;
            holder.transform.localPosition = new Vector3(0, 0, z);
            holder.transform.localScale = new Vector3(0, 0, 1);
            GUITexture box = holder.AddComponent("GUITexture") as GUITexture;
            box.pixelInset = inset;
            return box;
        }

        [Test]
        public void AGUITextStoresItsTextAlignmentAndAnchor()
        {
            GUIText text = Made("label").AddComponent("GUIText") as GUIText;
            text.text = "Wärme ✓";
            Assert.AreEqual("Wärme ✓", RenderHost.TextField(text), "UTF-8 across and back");
            text.text = "";
            Assert.AreEqual("", RenderHost.TextField(text));
            text.text = null;
            Assert.AreEqual("", RenderHost.TextField(text));
            text.alignment = TextAlignment.Right;
            text.anchor = TextAnchor.LowerCenter;
            Assert.AreEqual(2, RenderHost.TextAlignmentField(text));
            Assert.AreEqual((int)TextAnchor.LowerCenter, RenderHost.TextAnchorField(text));
            // Only the low 16 bits are kept.
            text.alignment = (TextAlignment)0x10001;
            Assert.AreEqual(1, RenderHost.TextAlignmentField(text));
        }

        [Test]
        public void AGUITextsMaterialIsItsOwnCopyOfTheDefaultFontMaterial()
        {
            GUIText text = Made("first").AddComponent("GUIText") as GUIText;
            Material own = text.material;
            Assert.IsNotNull(own);
            StringAssert.EndsWith(" (Instance)", own.name);
            Assert.AreSame(own, text.material, "a second read gives the same copy");
            GUIText other = Made("second").AddComponent("GUIText") as GUIText;
            Material otherOwn = other.material;
            Assert.AreNotSame(own, otherOwn);
            Assert.AreEqual(own.name, otherOwn.name);
        }

        [Test]
        public void AGUITexturesColourTextureAndInsetRoundTrip()
        {
            GUITexture box = Made("box").AddComponent("GUITexture") as GUITexture;
            Assert.AreEqual(new Color(0.5f, 0.5f, 0.5f, 0.5f), box.color, "the default colour");
            Color colour = new Color(0.1f, 2.0f, -1.0f, 0.3f);
            box.color = colour;
            Assert.AreEqual(colour, box.color);
            Rect inset = new Rect(-4.5f, 7, 120, 30.25f);
            box.pixelInset = inset;
            Assert.AreEqual(inset, box.pixelInset);

            Assert.IsNull(box.texture);
            Texture2D picture = new Texture2D(4, 2);
            box.texture = picture;
            Assert.AreSame(picture, box.texture);
            box.texture = null;
            Assert.IsNull(box.texture, "null clears");
            Object.DestroyImmediate(picture);
        }

        [Test]
        public void TheElementTestTakesTheNearEdgesAndNotTheFarOnes()
        {
            GUITexture box = Box("button", new Rect(100, 50, 40, 20), 0, 0);
            var cases = new[] {
                new { x = 100.0f, y = 50.0f, hit = true },
                new { x = 139.99f, y = 69.99f, hit = true },
                new { x = 140.0f, y = 60.0f, hit = false },
                new { x = 120.0f, y = 70.0f, hit = false },
                new { x = 99.99f, y = 60.0f, hit = false },
                new { x = 120.0f, y = 49.99f, hit = false },
                new { x = float.NaN, y = 60.0f, hit = false },
                new { x = 120.0f, y = float.NaN, hit = false },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.hit, box.HitTest(new Vector3(c.x, c.y, 1e6f)), "(" + c.x + ", " + c.y + ")");
        }

        [Test]
        public void WithoutACameraTheWindowIsTheReference()
        {
            // Placed by its transform: the window's middle, half its size.
            GameObject holder = Made("centre");
            holder.transform.localPosition = new Vector3(0.5f, 0.5f, 0);
            holder.transform.localScale = new Vector3(0.5f, 0.5f, 1);
            GUITexture box = holder.AddComponent("GUITexture") as GUITexture;
            box.pixelInset = new Rect(0, 0, 0, 0);
            Assert.IsTrue(box.HitTest(new Vector3(240, 160, 0)));
            Assert.IsTrue(box.HitTest(new Vector3(400, 300, 0)));
            Assert.IsFalse(box.HitTest(new Vector3(720, 320, 0)));
            RenderHost.SetWindowSize(480, 320);
            Assert.IsTrue(box.HitTest(new Vector3(120, 80, 0)));
            Assert.IsFalse(box.HitTest(new Vector3(400, 300, 0)), "the window's rectangle changed");
        }

        [Test]
        public void TheLayerTestFindsTheNearestElementOnTheCamerasLayers()
        {
            GameObject eye = Made("eye");
            Camera camera = eye.AddComponent("Camera") as Camera;
            GUILayer layer = eye.AddComponent("GUILayer") as GUILayer;
            Assert.IsNotNull(layer);
            RenderHost.SetViewport(camera, 0.5f, 0, 0.5f, 1);

            GUITexture back = Box("back", new Rect(0, 0, 960, 640), 1, 0);
            GUITexture front = Box("front", new Rect(100, 100, 100, 100), 5, 0);
            GUITexture twin = Box("twin", new Rect(100, 100, 100, 100), 5, 0);
            GUITexture ignored = Box("ignore raycast", new Rect(0, 0, 960, 640), 9, 2);
            GUITexture masked = Box("masked", new Rect(0, 0, 960, 640), 8, 4);
            camera.cullingMask = ~(1 << 4);
            // The elements switched on join the layer's registry at its next draw.
            camera.Render();

            // (530, 150) lies in the camera's half; in the camera's viewport it
            // is (50 / 480, 150 / 640), scaled to the window: (100, 150).
            GUITexture lowerId = front.GetInstanceId() < twin.GetInstanceId() ? front : twin;
            Assert.AreSame(lowerId, layer.HitTest(new Vector3(530, 150, 0)), "the largest z, then the lower id");
            Assert.AreSame(back, layer.HitTest(new Vector3(900, 600, 0)));
            Assert.IsNull(layer.HitTest(new Vector3(100, 150, 0)), "outside the viewport");
            Assert.IsNull(layer.HitTest(new Vector3(float.NaN, 150, 0)));
            camera.cullingMask = -1;
            Assert.AreSame(masked, layer.HitTest(new Vector3(900, 600, 0)), "on the mask now; layer 2 never");
            Assert.IsNotNull(ignored);
        }

        [Test]
        public void ADestroyedElementRaisesTheEmptyNullReference()
        {
            GUITexture deadBox = Made("box").AddComponent("GUITexture") as GUITexture;
            GUIText deadText = Made("text").AddComponent("GUIText") as GUIText;
            GUILayer deadLayer = Made("layer").AddComponent("GUILayer") as GUILayer;
            Object.DestroyImmediate(deadBox);
            Object.DestroyImmediate(deadText);
            Object.DestroyImmediate(deadLayer);
            var calls = new Dictionary<string, Action> {
                { "color", () => { Color c = deadBox.color; } },
                { "pixelInset", () => deadBox.pixelInset = new Rect() },
                { "texture", () => deadBox.texture = null },
                { "HitTest", () => deadBox.HitTest(Vector3.zero) },
                { "text", () => deadText.text = "x" },
                { "material", () => { Material m = deadText.material; } },
                { "layer HitTest", () => deadLayer.HitTest(Vector3.zero) },
            };
            foreach (var call in calls)
                Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => call.Value(), call.Key).Message, call.Key);
        }
    }
}
