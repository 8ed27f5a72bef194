// The 2D physics queries scripts reach: the 2D colliders a 3D ray passes
// through, as a camera ray picks 2D objects.
namespace VornaEngine
{
    public partial class Physics2D
    {
        /// Fills results with the hits along the ray, at most its length, in
        /// the order the ray meets them; returns how many were written.
        public static int GetRayIntersectionNonAlloc(Ray ray, RaycastHit2D[] results, float distance, int layerMask)
        {
            return INTERNAL_CALL_GetRayIntersectionNonAlloc(ref ray, results, distance, layerMask);
        }
    }
}
