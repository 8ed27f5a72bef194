// The loop of the Material.SetColor benchmark: a game script setting one
// colour property of one material, count times.
using VornaEngine;

namespace BindingFixtures
{
    public static class MaterialBench
    {
        public static int SetColors(Material material, int nameID, int count)
        {
            Color color = new Color(0f, 0.5f, 1f, 1f);
            for (int i = 0; i < count; ++i)
            {
                color.r = i;
                material.SetColor(nameID, color);
            }
            return count;
        }
    }
}
