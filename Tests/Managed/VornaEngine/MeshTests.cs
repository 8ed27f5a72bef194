// Meshes as scripts build and read them: channels as copies of the native
// elements, the access rules of a mesh whose data went to the device, index
// lists per sub-mesh, combining, and the mesh filter's own copy.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class MeshTests
    {
        [SetUp]
        public void ClearLog() { Host.ClearLog(); }

        static List<string> Logged()
        {
            List<string> logged = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                logged.Add(Host.LogText(i));
            return logged;
        }

        // A quad: four vertices with every channel, two triangles.
        static Mesh Quad(string name)
        {
            Mesh mesh = new Mesh();
            mesh.name = name;
            mesh.vertices = new[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(1, 1, 0), new Vector3(0, 1, 0) };
            mesh.normals = new[] { Vector3.back, Vector3.back, Vector3.back, Vector3.back };
            mesh.tangents = new[] { new Vector4(1, 0, 0, 1), new Vector4(1, 0, 0, 1), new Vector4(1, 0, 0, 1), new Vector4(1, 0, 0, -1) };
            mesh.uv = new[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1), new Vector2(0, 1) };
            mesh.uv2 = new[] { new Vector2(0.5f, 0), new Vector2(1, 0), new Vector2(1, 1), new Vector2(0, 1) };
            mesh.colors32 = new[] { new Color32(255, 0, 0, 255), new Color32(0, 255, 0, 255), new Color32(0, 0, 255, 255), new Color32(51, 102, 153, 204) };
            mesh.triangles = new[] { 0, 1, 2, 0, 2, 3 };
            return mesh;
        }

        [Test]
        public void ElementsAreTheNativeBytes()
        {
            // The channels are copied as raw bytes: the managed element sizes
            // must be the native ones.
            Assert.AreEqual(12, Marshal.SizeOf(typeof(Vector3)));
            Assert.AreEqual(16, Marshal.SizeOf(typeof(Vector4)));
            Assert.AreEqual(8, Marshal.SizeOf(typeof(Vector2)));
            Assert.AreEqual(16, Marshal.SizeOf(typeof(Color)));
            Assert.AreEqual(4, Marshal.SizeOf(typeof(Color32)));
            Assert.AreEqual(32, Marshal.SizeOf(typeof(BoneWeight)));
            Assert.AreEqual(64, Marshal.SizeOf(typeof(Matrix4x4)));

            Mesh mesh = Quad("bytes");
            Assert.AreEqual(new Vector3(1, 1, 0), mesh.vertices[2]);
            Assert.AreEqual(new Vector4(1, 0, 0, -1), mesh.tangents[3]);
            Assert.AreEqual(new Vector2(0.5f, 0), mesh.uv2[0]);
            Color32 c = mesh.colors32[3];
            Assert.AreEqual(new[] { 51, 102, 153, 204 }, new int[] { c.r, c.g, c.b, c.a });
            Color f = mesh.colors[3];
            Assert.AreEqual(102 / 255.0f, f.g, 1e-6f);

            BoneWeight w = new BoneWeight();
            w.weight0 = 0.75f;
            w.weight1 = 0.25f;
            w.boneIndex0 = 3;
            w.boneIndex1 = 1;
            mesh.boneWeights = new[] { w, w, w, w };
            BoneWeight back = mesh.boneWeights[2];
            Assert.AreEqual(0.75f, back.weight0);
            Assert.AreEqual(0.25f, back.weight1);
            Assert.AreEqual(3, back.boneIndex0);
            Assert.AreEqual(1, back.boneIndex1);

            Matrix4x4 pose = Matrix4x4.identity;
            pose.m03 = 5;
            pose.m21 = -2;
            mesh.bindposes = new[] { Matrix4x4.identity, pose };
            Assert.AreEqual(2, mesh.bindposes.Length);
            Assert.AreEqual(pose, mesh.bindposes[1]);
        }

        [Test]
        public void ArraysAreCopiesAndBoundsRoundTrip()
        {
            Mesh mesh = Quad("copies");
            Vector3[] vertices = mesh.vertices;
            vertices[0] = new Vector3(9, 9, 9);
            Assert.AreEqual(Vector3.zero, mesh.vertices[0], "not assigned back");
            mesh.vertices = vertices;
            Assert.AreEqual(new Vector3(9, 9, 9), mesh.vertices[0]);

            Bounds bounds = new Bounds();
            bounds.center = new Vector3(1.5f, -2, 3);
            bounds.extents = new Vector3(4, 5, 6);
            mesh.bounds = bounds;
            Assert.AreEqual(bounds.center, mesh.bounds.center);
            Assert.AreEqual(bounds.extents, mesh.bounds.extents);
        }

        [Test]
        public void MissingChannelsAreEmpty()
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new[] { Vector3.zero, Vector3.one, Vector3.up };
            Assert.AreEqual(0, mesh.colors.Length);
            Assert.AreEqual(0, mesh.colors32.Length);
            Assert.AreEqual(0, mesh.boneWeights.Length);
            Assert.AreEqual(0, mesh.bindposes.Length);
            Assert.AreEqual(3, mesh.vertexCount);
            // A null array removes the channel.
            mesh.uv = new[] { Vector2.zero, Vector2.one, new Vector2(0, 1) };
            mesh.uv = null;
            Assert.AreEqual(0, mesh.uv.Length);
            CollectionAssert.IsEmpty(Logged());
        }

        // member, the text an unreadable mesh logs (or null for none), and
        // whether the call returns an array that must then be empty.
        static readonly object[][] s_Unreadable =
        {
            new object[] { "vertices", "Not allowed to access vertices on mesh 'sealed'" },
            new object[] { "normals", "Not allowed to access normals on mesh 'sealed'" },
            new object[] { "tangents", "Not allowed to access tangents on mesh 'sealed'" },
            new object[] { "uv", "Not allowed to access uv on mesh 'sealed'" },
            new object[] { "uv2", "Not allowed to access uv2 on mesh 'sealed'" },
            new object[] { "colors", "Not allowed to access colors on mesh 'sealed'" },
            new object[] { "colors32", "Not allowed to access colors on mesh 'sealed'" },
            new object[] { "triangles", "Not allowed to access triangles on mesh 'sealed'" },
            new object[] { "GetTriangles", "Not allowed to call GetTriangles() on mesh 'sealed'" },
            new object[] { "SetTriangles", "Not allowed to call SetTriangles() on mesh 'sealed'" },
            new object[] { "GetIndices", "Not allowed to call GetIndices() on mesh 'sealed'" },
            new object[] { "SetIndices", "Not allowed to call SetIndices() on mesh 'sealed'" },
            new object[] { "RecalculateBounds", "Not allowed to call RecalculateBounds() on mesh 'sealed'" },
            new object[] { "RecalculateNormals", "Not allowed to call RecalculateNormals() on mesh 'sealed'" },
            new object[] { "GetTriangleStrip", null },
            new object[] { "SetTriangleStrip", null },
            new object[] { "MarkDynamic", null },
            new object[] { "UploadMeshData", null },
        };

        static Array Use(Mesh mesh, string member, bool write)
        {
            switch (member)
            {
                case "vertices": if (write) mesh.vertices = new Vector3[4]; return mesh.vertices;
                case "normals": if (write) mesh.normals = new Vector3[4]; return mesh.normals;
                case "tangents": if (write) mesh.tangents = new Vector4[4]; return mesh.tangents;
                case "uv": if (write) mesh.uv = new Vector2[4]; return mesh.uv;
                case "uv2": if (write) mesh.uv2 = new Vector2[4]; return mesh.uv2;
                case "colors": if (write) mesh.colors = new Color[4]; return mesh.colors;
                case "colors32": if (write) mesh.colors32 = new Color32[4]; return mesh.colors32;
                case "triangles": if (write) mesh.triangles = new[] { 0, 1, 2 }; return mesh.triangles;
                case "GetTriangles": return mesh.GetTriangles(0);
                case "SetTriangles": mesh.SetTriangles(new[] { 0, 1, 2 }, 0); return null;
                case "GetIndices": return mesh.GetIndices(0);
                case "SetIndices": mesh.SetIndices(new[] { 0, 1 }, MeshTopology.Lines, 0); return null;
                case "RecalculateBounds": mesh.RecalculateBounds(); return null;
                case "RecalculateNormals": mesh.RecalculateNormals(); return null;
                case "GetTriangleStrip": return mesh.GetTriangleStrip(0);
                case "SetTriangleStrip": mesh.SetTriangleStrip(new[] { 0, 1, 2, 3 }, 0); return null;
                case "MarkDynamic": mesh.MarkDynamic(); return null;
                case "UploadMeshData": mesh.UploadMeshData(true); return null;
            }
            throw new ArgumentException(member);
        }

        [Test]
        public void AMeshWhoseDataWentToTheDeviceRefusesScripts()
        {
            Mesh mesh = Quad("sealed");
            Assert.IsTrue(mesh.isReadable);
            mesh.UploadMeshData(true);
            Assert.IsFalse(mesh.isReadable);
            Assert.IsFalse(mesh.canAccess);
            foreach (object[] row in s_Unreadable)
            {
                string member = (string)row[0];
                string expected = (string)row[1];
                Host.ClearLog();
                Array result = Use(mesh, member, false);
                if (result != null && expected != null)
                    Assert.AreEqual(0, result.Length, member);
                List<string> logged = Logged();
                if (expected == null)
                    CollectionAssert.IsEmpty(logged, member + " is silent");
                else
                    CollectionAssert.AreEqual(new[] { expected }, logged, member);
                // Setters change nothing.
                if (expected != null && char.IsLower(member[0]))
                {
                    Host.ClearLog();
                    Use(mesh, member, true);
                    Assert.AreEqual(2, Host.LogCount(), member + ": the setter and the getter refuse");
                }
            }
            Assert.AreEqual(4, mesh.vertexCount);
            Assert.AreEqual(1, mesh.subMeshCount);
        }

        [Test]
        public void SubMeshesAndTopologies()
        {
            Mesh mesh = Quad("parts");
            mesh.subMeshCount = 3;
            mesh.SetTriangles(new[] { 0, 1, 2 }, 1);
            mesh.SetIndices(new[] { 0, 1, 1, 2 }, MeshTopology.Lines, 2);
            Assert.AreEqual(MeshTopology.Lines, mesh.GetTopology(2));
            CollectionAssert.AreEqual(new[] { 0, 1, 1, 2 }, mesh.GetIndices(2));
            CollectionAssert.AreEqual(new[] { 0, 1, 2 }, mesh.GetTriangles(1));

            Host.ClearLog();
            foreach (int outside in new[] { -1, 3 })
                Assert.AreEqual((MeshTopology)0, mesh.GetTopology(outside));
            CollectionAssert.AreEqual(new[] { "Failed getting topology. Submesh index is out of bounds.",
                                              "Failed getting topology. Submesh index is out of bounds." }, Logged());

            Host.ClearLog();
            mesh.subMeshCount = -1;
            CollectionAssert.AreEqual(new[] { "subMeshCount can't be set to negative value" }, Logged());
            Assert.AreEqual(3, mesh.subMeshCount);

            // The triangles of every sub-mesh, then one sub-mesh of them.
            mesh.triangles = new[] { 0, 1, 2, 0, 2, 3 };
            Assert.AreEqual(1, mesh.subMeshCount);
            CollectionAssert.AreEqual(new[] { 0, 1, 2, 0, 2, 3 }, mesh.triangles);

            // A strip round trip: two triangles sharing an edge.
            mesh.SetTriangleStrip(new[] { 0, 1, 3, 2 }, 0);
            // A window at an odd position keeps the winding: (second, first, third).
            CollectionAssert.AreEqual(new[] { 0, 1, 3, 3, 1, 2 }, mesh.GetTriangles(0));
            Assert.AreEqual(4, mesh.GetTriangleStrip(0).Length);
        }

        [Test]
        public void CombiningMergesAndAppliesTheMatrices()
        {
            Mesh a = Quad("a");
            Mesh b = Quad("b");
            Mesh gone = Quad("gone");
            CombineInstance first = new CombineInstance();
            first.mesh = a;
            first.transform = Matrix4x4.identity;
            CombineInstance second = new CombineInstance();
            second.mesh = b;
            second.transform = Matrix4x4.TRS(new Vector3(10, 0, 0), Quaternion.identity, Vector3.one);
            Mesh target = new Mesh();
            target.CombineMeshes(new[] { first, second });
            Assert.AreEqual(8, target.vertexCount);
            Assert.AreEqual(1, target.subMeshCount, "merged into one sub-mesh");
            Assert.AreEqual(new Vector3(11, 1, 0), target.vertices[6], "the second input moved by its matrix");
            Assert.AreEqual(12, target.triangles.Length);

            target.CombineMeshes(new[] { first, second }, false);
            Assert.AreEqual(2, target.subMeshCount);

            // A destroyed input passes as null, which the combiner reports.
            CombineInstance destroyed = new CombineInstance();
            destroyed.mesh = gone;
            destroyed.transform = Matrix4x4.identity;
            Object.DestroyImmediate(gone);
            Host.ClearLog();
            target.CombineMeshes(new[] { first, destroyed });
            StringAssert.Contains("Combine mesh instance 1 is null.", string.Join("|", Logged().ToArray()));
            Assert.AreEqual(4, target.vertexCount);

            // A null list is empty.
            target.CombineMeshes(null);
            Assert.AreEqual(0, target.vertexCount);
        }

        [Test]
        public void BlendShapeNamesOutsideTheChannelsAreNull()
        {
            Mesh mesh = Quad("shapes");
            Assert.AreEqual(0, mesh.blendShapeCount);
            Assert.IsNull(mesh.GetBlendShapeName(0));
            Assert.IsNull(mesh.GetBlendShapeName(-1));
            Assert.AreEqual(-1, mesh.GetBlendShapeIndex("smile"));
        }

        [Test]
        public void AFiltersMeshIsItsOwnCopyOnce()
        {
            GameObject holder = Host.NewGameObject("filtered");
            MeshFilter filter = holder.AddComponent<MeshFilter>();
            Mesh empty = filter.mesh;
            Assert.IsNotNull(empty, "without a mesh: an empty new one");
            Assert.AreEqual(0, empty.vertexCount);

            Mesh shared = Quad("Shared");
            filter.mesh = shared;
            Mesh own = filter.mesh;
            Assert.AreSame(own, filter.mesh, "read twice, one copy");
            Assert.AreNotEqual(shared.GetInstanceId(), own.GetInstanceId());
            Assert.AreEqual("Shared Instance", own.name);
            own.vertices = new Vector3[4];
            Assert.AreEqual(new Vector3(1, 1, 0), shared.vertices[2], "the shared mesh is unchanged");
            Object.DestroyImmediate(holder);
        }
    }
}
