// The water's auxiliary views in pixels, on a 256 x 256 Mesa frame: the
// reflection against a plain camera placed at the mirrored pose (whose image
// is the reflection turned upside down), and what each view clips away.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    using Water;

    [TestFixture]
    public class WaterPixelsGlTests
    {
        const int Size = 256;
        const int WaterLayer = 4;
        const int DeepLayer = 8;

        static Material Solid(float r, float g, float b)
        {
            return WaterHost.NewMaterialFromShader(string.Format(
                System.Globalization.CultureInfo.InvariantCulture,
                "Shader \"Tests/Solid {0} {1} {2}\" {{ SubShader {{ Pass {{ Color ({0}, {1}, {2}, 1) }} }} }}", r, g, b));
        }

        static int Red(int rgb) { return (rgb >> 16) & 255; }
        static int Green(int rgb) { return (rgb >> 8) & 255; }
        static int Blue(int rgb) { return rgb & 255; }

        static int CountColour(int[] pixels, Func<int, bool> match)
        {
            int count = 0;
            foreach (int rgb in pixels)
                if (match(rgb))
                    ++count;
            return count;
        }

        static bool IsRed(int rgb) { return Red(rgb) > 200 && Green(rgb) < 50 && Blue(rgb) < 50; }
        static bool IsGreen(int rgb) { return Green(rgb) > 200 && Red(rgb) < 50 && Blue(rgb) < 50; }

        [Test]
        public void TheReflectionIsTheMirroredViewAndEachViewClipsItsSide()
        {
            Assert.IsTrue(GUIHost.HasFrame(), "run with --gl");
            RenderWitness.drawnBy.Clear();
            GameObject surface = WaterScene.Drawn("Surface", WaterScene.Square(), WaterScene.TagMaterial("Refractive"),
                                                  Vector3.zero, new Vector3(20, 1, 20));
            surface.layer = WaterLayer;
            var water = (WaterReflectionRefraction)Host.AddScript(surface, typeof(WaterReflectionRefraction));
            GameObject above = WaterScene.Drawn("Above", WaterScene.Cube(), Solid(1, 0, 0), new Vector3(0.3f, 1.2f, 0.5f),
                                                Vector3.one);
            above.transform.rotation = Quaternion.Euler(0, 30, 0);
            GameObject below = WaterScene.Drawn("Below", WaterScene.Cube(), Solid(0, 1, 0), new Vector3(-1.5f, -1.5f, 1),
                                                Vector3.one);
            below.layer = DeepLayer;

            Camera viewer = WaterScene.NewCamera("Viewer", new Vector3(0, 3, -6), new Vector3(0, 0.3f, 0));
            viewer.aspect = 1f;
            viewer.fieldOfView = 60f;
            viewer.backgroundColor = new Color(0, 0, 0.5f, 1);
            viewer.Render();
            Assert.IsNotNull(water.reflectionTexture, "the surface was drawn and reflected");
            int[] reflection = WaterHost.ReadRenderTexture(water.reflectionTexture);
            int[] refraction = WaterHost.ReadRenderTexture(water.refractionTexture);
            Assert.AreEqual(Size * Size, reflection.Length);

            // The plain camera: at the viewer's pose mirrored in the plane the
            // script reflects in (y = clip offset), pitch negated, its own
            // ordinary projection, and nothing from below the water.
            float mirrorY = water.clipPlaneOffset;
            Vector3 p = viewer.transform.position;
            Vector3 e = viewer.transform.eulerAngles;
            Camera plain = WaterScene.NewCamera("Plain", new Vector3(p.x, 2f * mirrorY - p.y, p.z), Vector3.zero);
            plain.transform.eulerAngles = new Vector3(-e.x, e.y, e.z);
            plain.aspect = 1f;
            plain.fieldOfView = 60f;
            plain.backgroundColor = viewer.backgroundColor;
            plain.cullingMask = ~((1 << WaterLayer) | (1 << DeepLayer));
            plain.enabled = false;
            var target = new RenderTexture(Size, Size, 16);
            plain.targetTexture = target;
            plain.Render();
            int[] expected = WaterHost.ReadRenderTexture(target);

            int close = 0;
            for (int y = 0; y < Size; ++y)
                for (int x = 0; x < Size; ++x)
                {
                    int a = reflection[y * Size + x];
                    int b = expected[(Size - 1 - y) * Size + x];
                    if (Math.Abs(Red(a) - Red(b)) <= 2 && Math.Abs(Green(a) - Green(b)) <= 2
                        && Math.Abs(Blue(a) - Blue(b)) <= 2)
                        ++close;
                }
            int redPixels = CountColour(expected, IsRed);
            Assert.Greater(redPixels, 500, "the plain camera sees the red cube");
            Assert.GreaterOrEqual(close, (int)(0.99 * Size * Size), "the reflection against the plain camera's view");

            Assert.AreEqual(0, CountColour(reflection, IsGreen), "nothing below the water is reflected");
            Assert.Greater(CountColour(refraction, IsGreen), 200, "the refraction shows what lies below");
            Assert.AreEqual(0, CountColour(refraction, IsRed), "and nothing above it");

            foreach (VornaEngine.Object made in new VornaEngine.Object[] { surface, above, below, viewer.gameObject,
                                                                          plain.gameObject, target })
                VornaEngine.Object.DestroyImmediate(made);
        }
    }
}
