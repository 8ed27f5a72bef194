// Renderers as scripts use them: materials and their per-renderer copies,
// world bounds, and a skinned renderer's bones, root bone, quality, local
// bounds and blend-shape weights.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RendererTests
    {
        GameObject m_Holder;

        [TearDown]
        public void DestroyHolder()
        {
            if (m_Holder != null)
                Object.DestroyImmediate(m_Holder);
        }

        [Test]
        public void AnEmptySlotHasNoSharedMaterial()
        {
            // A new renderer has one slot and no material in it.
            m_Holder = Host.NewGameObject("plain");
            Renderer renderer = m_Holder.AddComponent("MeshRenderer") as Renderer;
            Assert.IsNotNull(renderer);
            Assert.IsNull(renderer.sharedMaterial);
            Assert.IsTrue(renderer.enabled);
            renderer.enabled = false;
            Assert.IsFalse(renderer.enabled);
        }

        [Test]
        public void TheOwnMaterialIsOneCopy()
        {
            m_Holder = Host.NewGameObject("copied");
            Renderer renderer = m_Holder.AddComponent("MeshRenderer") as Renderer;
            Material own = renderer.material;
            Assert.IsNotNull(own);
            Assert.AreSame(own, renderer.material, "read twice, one copy");
            Assert.AreSame(own, renderer.sharedMaterial, "the copy now fills the slot");
            Material[] all = renderer.materials;
            Assert.AreEqual(1, all.Length);
            Assert.AreSame(own, all[0]);
            // Another renderer keeps its own.
            Renderer other = Host.NewGameObject("other").AddComponent("MeshRenderer") as Renderer;
            Assert.AreNotSame(own, other.material);
            Object.DestroyImmediate(other.gameObject);
        }

        [Test]
        public void BoundsWithoutARendererThatDrawsAreTheMeshFiltersMesh()
        {
            m_Holder = Host.NewGameObject("bounded");
            Renderer renderer = m_Holder.AddComponent("MeshRenderer") as Renderer;
            MeshFilter filter = m_Holder.AddComponent<MeshFilter>();
            Mesh mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(-1, 0, 0), new Vector3(3, 2, 0), new Vector3(0, 0, 4) };
            filter.mesh = mesh;
            renderer.enabled = false;
            Bounds bounds = renderer.bounds;
            Assert.AreEqual(new Vector3(1, 1, 2), bounds.center);
            Assert.AreEqual(new Vector3(2, 1, 2), bounds.extents);
        }

        [Test]
        public void BonesRootBoneAndQualityAreStoredAsGiven()
        {
            m_Holder = Host.NewGameObject("skinned");
            SkinnedMeshRenderer skin = m_Holder.AddComponent<SkinnedMeshRenderer>();
            Transform bone = Host.NewGameObject("bone").transform;
            Transform gone = Host.NewGameObject("gone").transform;
            skin.bones = new[] { bone, null, m_Holder.transform };
            Transform[] bones = skin.bones;
            Assert.AreEqual(3, bones.Length);
            Assert.AreSame(bone, bones[0]);
            Assert.IsNull(bones[1]);
            skin.bones = null;
            Assert.AreEqual(0, skin.bones.Length);

            skin.rootBone = bone;
            Assert.AreSame(bone, skin.rootBone);
            Object.DestroyImmediate(gone.gameObject);
            skin.rootBone = gone;
            Assert.IsNull(skin.rootBone, "a destroyed transform is an empty reference");

            foreach (int quality in new[] { 0, 1, 2, 3, 4, -1, 7 })
            {
                skin.quality = (SkinQuality)quality;
                Assert.AreEqual(quality, (int)skin.quality);
            }

            Bounds local = new Bounds();
            local.center = new Vector3(1, 2, 3);
            local.extents = new Vector3(2, 4, 6);
            skin.localBounds = local;
            Assert.AreEqual(local.center, skin.localBounds.center);
            Assert.AreEqual(local.extents, skin.localBounds.extents);
            Assert.AreEqual(0f, skin.GetBlendShapeWeight(0));
            Assert.IsTrue(skin.skinNormals);
            skin.skinNormals = false;
            Assert.IsTrue(skin.skinNormals);

            skin.updateWhenOffscreen = true;
            Assert.IsTrue(skin.updateWhenOffscreen);
            Mesh mesh = new Mesh();
            skin.sharedMesh = mesh;
            Assert.AreSame(mesh, skin.sharedMesh);
            Object.DestroyImmediate(bone.gameObject);
        }

        [Test]
        public void BakingIntoNothingRaisesTheEmptyException()
        {
            m_Holder = Host.NewGameObject("baker");
            SkinnedMeshRenderer skin = m_Holder.AddComponent<SkinnedMeshRenderer>();
            Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => skin.BakeMesh(null)).Message);
            Mesh gone = new Mesh();
            Object.DestroyImmediate(gone);
            Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => skin.BakeMesh(gone)).Message);
            Assert.Throws<NullReferenceException>(() => ((SkinnedMeshRenderer)null).BakeMesh(new Mesh()));
        }
    }
}
