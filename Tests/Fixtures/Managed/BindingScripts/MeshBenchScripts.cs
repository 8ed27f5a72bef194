// The loops of bench_bindings' vertex benchmark: the same 1,024 vertices
// assigned to one mesh, through the property and through a platform call.
using System;
using System.Runtime.InteropServices;
using VornaEngine;

namespace BindingFixtures
{
    public static class MeshBench
    {
        const int kVertices = 1024;

        static Vector3[] Vertices()
        {
            Vector3[] vertices = new Vector3[kVertices];
            for (int i = 0; i < kVertices; ++i)
                vertices[i] = new Vector3(i, i * 0.5f, -i);
            return vertices;
        }

        public static int SetVertices(Mesh mesh, int count)
        {
            Vector3[] vertices = Vertices();
            for (int i = 0; i < count; ++i)
                mesh.vertices = vertices;
            return count;
        }

        [DllImport("__Internal")]
        static extern void VornaBenchMeshSetVertices(IntPtr mesh, Vector3[] vertices, int count);

        public static int SetVerticesThroughPInvoke(IntPtr mesh, int count)
        {
            Vector3[] vertices = Vertices();
            for (int i = 0; i < count; ++i)
                VornaBenchMeshSetVertices(mesh, vertices, vertices.Length);
            return count;
        }
    }
}
