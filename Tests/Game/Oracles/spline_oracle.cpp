// GLM's Catmull-Rom point for the managed tween tests: for CASES random
// arrays of 4 to 9 control points (seeded), a fraction t of the whole array,
// the section it falls in and GLM's point there. Every value crosses as the
// eight hex digits of its float bits.
//
// usage: spline_oracle SEED CASES
// One line per case: "k x0 y0 z0 ... t x y z".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>
#include <glm/vec3.hpp>

namespace
{
void PrintBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf(" %08x", static_cast<unsigned>(bits));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: spline_oracle SEED CASES\n");
        return 2;
    }
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    int cases = std::atoi(argv[2]);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    std::uniform_int_distribution<int> count(4, 9);
    for (int c = 0; c < cases; ++c)
    {
        int k = count(random);
        std::vector<glm::vec3> control(k);
        for (glm::vec3& point : control)
            point = glm::vec3(coordinate(random), coordinate(random), coordinate(random));
        // The ends and the section borders, then random fractions.
        float t = c == 0 ? 0.0f : c == 1 ? 1.0f : c == 2 ? 0.5f : fraction(random);
        int sections = k - 3;
        int section = std::min(static_cast<int>(std::floor(t * sections)), sections - 1);
        float u = t * sections - section;
        glm::vec3 point = glm::catmullRom(control[section], control[section + 1], control[section + 2],
                                          control[section + 3], u);
        std::printf("%d", k);
        for (const glm::vec3& p : control)
        {
            PrintBits(p.x);
            PrintBits(p.y);
            PrintBits(p.z);
        }
        PrintBits(t);
        PrintBits(point.x);
        PrintBits(point.y);
        PrintBits(point.z);
        std::printf("\n");
    }
    return 0;
}
