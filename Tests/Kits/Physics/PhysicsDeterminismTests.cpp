/*
 * Checks that the same scene, stepped the same way, ends in exactly the same bits, both within one
 * process and in a second one. RunScene builds and steps the scene and returns its final state as
 * floats, which Bytes turns into raw memory for comparison. The main test runs it twice, then
 * starts its own executable again with an environment variable naming a file. The child test
 * writes its state there, and the parent reads it back and compares.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
constexpr const char* kStateFileVariable = "VORNA_PHYSICS_DETERMINISM_FILE";

/// 200 boxes, half in stacks and half scattered and spinning, 600 steps;
/// every pose and velocity at the end, as raw floats.
std::vector<float> RunScene()
{
    // Declared before the SDK, so it is destroyed after the SDK that holds its address.
    RecordingOutput output;
    auto sdk = PhysicsSDK::create(kInterfaceVersion, nullptr, &output);
    PhysicsSceneDesc desc;
    desc.gravity = {0, -9.81f, 0};
    PhysicsScene scene = sdk->createScene(desc);
    scene.setTiming(1.0f, 8, kTimeStepVariable);
    PhysicsActorDesc floor;
    floor.globalPose.position = {0, -1, 0};
    floor.shapes.push_back(BoxShape(60, 1, 60));
    scene.createActor(floor);

    // The fixed seed gives every run the same draws. Braced lists evaluate left to right, so each
    // draw also lands in the same component.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> spread(-15, 15), turn(-1, 1);
    std::vector<PhysicsActor> boxes;
    PhysicsBodyDesc body;
    body.mass = 1;
    for (int i = 0; i < 200; ++i)
    {
        PhysicsActorDesc actor;
        actor.body = &body;
        actor.shapes.push_back(BoxShape(0.5f, 0.5f, 0.5f));
        // Ten stacks of ten: box 37 stands at x = 7 * 3 - 15 = 6 and y = 0.5 + 3 * 1.01 = 3.53,
        // leaving a gap of 0.01 between boxes.
        if (i < 100)
            actor.globalPose.position = {float(i % 10) * 3 - 15, 0.5f + float(i / 10) * 1.01f, -10};
        else
        {
            actor.globalPose.position = {spread(random), 2 + float(i - 100) * 0.3f, spread(random)};
            // With w fixed at 1 the length is at least 1, so the division below cannot be by zero.
            PhysicsQuat q{turn(random), turn(random), turn(random), 1};
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            actor.globalPose.rotation = {q.x / n, q.y / n, q.z / n, q.w / n};
        }
        PhysicsActor made = scene.createActor(actor);
        made.updateMassFromShapes(0, 1);
        if (i >= 100)
            made.setAngularVelocity({turn(random) * 3, turn(random) * 3, turn(random) * 3});
        boxes.push_back(made);
    }
    for (int step = 0; step < 600; ++step)
    {
        scene.simulate(1.0f / 60.0f);
        scene.flushStream();
        scene.fetchResults(true);
    }
    std::vector<float> state;
    for (PhysicsActor& box : boxes)
    {
        const PhysicsPose p = box.getGlobalPose();
        const PhysicsVec3 v = box.getLinearVelocity(), w = box.getAngularVelocity();
        // Each box adds 13 floats, with its height at offset 1. The settling check at the end of
        // the file strides by this layout.
        state.insert(state.end(), {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y,
                                   p.rotation.z, p.rotation.w, v.x, v.y, v.z, w.x, w.y, w.z});
    }
    return state;
}

// Bytes compare more strictly than floats: 0 and -0 differ, while a NaN equals an identical NaN.
std::vector<uint8_t> Bytes(const std::vector<float>& state)
{
    std::vector<uint8_t> bytes(state.size() * sizeof(float));
    std::memcpy(bytes.data(), state.data(), bytes.size());
    return bytes;
}
} // namespace

// Runs only as the child of the test below.
TEST(PhysicsDeterminism, ChildWritesItsState)
{
    const char* path = std::getenv(kStateFileVariable);
    if (!path)
        GTEST_SKIP() << "the child run of PhysicsDeterminism.BitIdenticalAcrossRunsAndProcesses";
    const std::vector<uint8_t> bytes = Bytes(RunScene());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child exits.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

TEST(PhysicsDeterminism, BitIdenticalAcrossRunsAndProcesses)
{
    const std::vector<uint8_t> first = Bytes(RunScene());
    const std::vector<uint8_t> second = Bytes(RunScene());
    EXPECT_EQ(first, second);

    const std::string path = ::testing::TempDir() + "/physics_determinism_" + std::to_string(getpid());
    // The parent's own pid is written into the path because /proc/self would name whichever
    // process resolves it, such as the shell.
    const std::string command = std::string(kStateFileVariable) + "=" + path +
                                " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=PhysicsDeterminism.ChildWritesItsState >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> child((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(child.size(), first.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers of 200 * 13 * 4 =
    // 10400 bytes.
    EXPECT_TRUE(child == first) << "the second process stepped to other poses";

    // The boxes did fall, collide and settle: the run is not trivially equal.
    std::vector<float> state(first.size() / sizeof(float));
    std::memcpy(state.data(), first.data(), first.size());
    int resting = 0;
    for (size_t i = 0; i < state.size(); i += 13)
        resting += state[i + 1] < 3 && state[i + 1] > 0.3f;
    EXPECT_GT(resting, 150);
}
