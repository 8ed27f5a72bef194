/*
 * Gives each test its own SDK, connected at creation to an allocator that counts blocks and an
 * output that stores messages, so a test can make a call and then read back what it reported. The
 * shape helpers only fill in descriptors; AddStatic and AddDynamic turn those into actors of the
 * fixture's scene, and Step advances it. All three work through the scene member, so SetUp has to
 * come first. After Reset the scene is a new one, and its actors have to be added again.
 */
#pragma once
// What the physics kit's tests share: a recording output stream, a counting
// allocator, a bounded memory stream, and a scene with shape helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsMaterial.h"
#include "Kits/Physics/PhysicsReports.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Tests/Kits/Physics/PhysicsTestStream.h"

class RecordingOutput : public PhysicsOutputStream
{
public:
    struct Entry
    {
        std::string kind; // "error", "assert", "print"
        uint32_t code = 0;
        std::string message;
    };
    std::vector<Entry> entries;
    // Returned for every assertion violation; a test may change it before provoking one.
    int assertAnswer = PhysicsKit::kAssertContinue;

    void reportError(uint32_t code, const char* message, const char*, int) override
    {
        entries.push_back({"error", code, message});
    }
    int reportAssertViolation(const char* message, const char*, int) override
    {
        entries.push_back({"assert", 0, message});
        return assertAnswer;
    }
    void print(const char* message) override { entries.push_back({"print", 0, message}); }

    size_t count(const std::string& kind) const
    {
        size_t n = 0;
        // The comparison adds 1 or 0, so entries of kinds error, print, error give 2 for "error".
        for (const Entry& e : entries)
            n += e.kind == kind;
        return n;
    }
    bool contains(const std::string& text) const
    {
        for (const Entry& e : entries)
            if (e.message.find(text) != std::string::npos)
                return true;
        return false;
    }
};

/// Bullet allocates on whatever thread steps a scene.
class CountingAllocator : public PhysicsAllocator
{
public:
    std::atomic<long> live{0};
    std::atomic<long> total{0};
    void* allocate(size_t size, const char*, int) override
    {
        live++;
        total++;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 20 becomes 35 / 16 * 16 = 32, while 16 stays 16.
        return std::aligned_alloc(16, (size + 15) / 16 * 16);
    }
    void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }
    void release(void* block) override
    {
        // Freeing null is legal, but counting it would take live below the number of blocks still
        // held.
        if (block)
            live--;
        std::free(block);
    }
};

inline PhysicsPose At(float x, float y, float z)
{
    PhysicsPose pose;
    pose.position = {x, y, z};
    return pose;
}

// The dimensions are half extents: BoxShape(50, 1, 50) placed at y = -1 reaches up to y = 0.
inline PhysicsShapeDesc BoxShape(float hx, float hy, float hz, PhysicsPose local = {})
{
    PhysicsShapeDesc desc;
    desc.type = PhysicsKit::kShapeBox;
    desc.dimensions = {hx, hy, hz};
    desc.localPose = local;
    return desc;
}

inline PhysicsShapeDesc SphereShape(float radius, PhysicsPose local = {})
{
    PhysicsShapeDesc desc;
    desc.type = PhysicsKit::kShapeSphere;
    desc.radius = radius;
    desc.localPose = local;
    return desc;
}

/// An SDK with one scene under gravity (0, -9.81, 0), variable timing.
class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, &allocator, &output);
        // When the framework calls SetUp, a fatal failure here keeps the test body from running.
        ASSERT_TRUE(sdk);
        PhysicsSceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        scene = sdk->createScene(desc);
        ASSERT_FALSE(scene.isNull());
        scene.setTiming(1.0f, 8, PhysicsKit::kTimeStepVariable);
    }
    void TearDown() override { sdk.reset(); }
    /// A fresh SDK and scene, for the rows of a table.
    void Reset()
    {
        TearDown();
        // Cleared after the teardown, so messages from destroying the old SDK go too. The
        // allocator's counts carry on across a Reset.
        output.entries.clear();
        SetUp();
    }

    PhysicsActor AddStatic(const PhysicsShapeDesc& shape, PhysicsPose pose = {})
    {
        PhysicsActorDesc desc;
        desc.globalPose = pose;
        desc.shapes.push_back(shape);
        return scene.createActor(desc);
    }
    PhysicsActor AddDynamic(const std::vector<PhysicsShapeDesc>& shapes, PhysicsPose pose, float mass = 1,
                            uint32_t flags = 0)
    {
        PhysicsBodyDesc body;
        body.mass = mass;
        body.flags = flags;
        PhysicsActorDesc desc;
        // The descriptor holds only a pointer, so body has to live until createActor returns.
        desc.body = &body;
        desc.globalPose = pose;
        desc.shapes = shapes;
        return scene.createActor(desc);
    }
    /// A static floor whose top is at y = 0.
    PhysicsActor AddFloor() { return AddStatic(BoxShape(50, 1, 50), At(0, -1, 0)); }
    void Step(float dt = 0.02f, int count = 1)
    {
        // Each step's results are fetched before the next simulate, so callers see the state after
        // the last step.
        for (int i = 0; i < count; ++i)
        {
            scene.simulate(dt);
            scene.flushStream();
            scene.fetchResults(true);
        }
    }

    // The allocator and output are declared before sdk because members are destroyed in reverse
    // order, and the SDK was given pointers to both.
    CountingAllocator allocator;
    RecordingOutput output;
    std::unique_ptr<PhysicsSDK> sdk;
    PhysicsScene scene;
};
