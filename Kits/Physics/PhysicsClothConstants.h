#pragma once
// The cloth's numbers: flags, cooking flags and defaults.
#include <cstdint>

namespace PhysicsKit
{
// --- Cloth flags ---
/// The cloth keeps pressure times its rest volume.
constexpr uint32_t kClothPressure = 1;
/// The particles do not move.
constexpr uint32_t kClothStatic = 2;
/// The particles collide with no shape.
constexpr uint32_t kClothDisableCollision = 4;
constexpr uint32_t kClothSelfCollision = 8;
constexpr uint32_t kClothGravity = 0x20;
constexpr uint32_t kClothBending = 0x40;
constexpr uint32_t kClothDamping = 0x100;
/// Shapes' bodies feel the cloth's collisions.
constexpr uint32_t kClothCollisionTwoway = 0x200;
constexpr uint32_t kClothTearable = 0x1000;

// --- Attachment flags ---
constexpr uint32_t kClothAttachmentTwoway = 1;
constexpr uint32_t kClothAttachmentTearable = 2;

// --- Cloth-mesh cooking ---
constexpr uint32_t kClothMesh16BitIndices = 2;
/// The mesh is cooked so that a cloth of it may tear.
constexpr uint32_t kClothMeshTearable = 256;
/// Receive-buffer flag: indices and parent indices are 16-bit.
constexpr uint32_t kMeshData16BitIndices = 2;
constexpr uint32_t kCookedClothMesh = 3;

// --- Defaults ---
constexpr float kDefaultClothThickness = 0.01f;
constexpr float kDefaultClothTearFactor = 1.5f;
/// Seconds a resting cloth stays awake; also wakeUp()'s default.
constexpr float kDefaultClothWakeCounter = 0.4f;
constexpr float kDefaultClothSleepVelocity = 0.15f;
constexpr uint32_t kDefaultClothSolverIterations = 5;
/// A cloth's vertex count stays within 16-bit indices.
constexpr uint32_t kMaxClothVertices = 65535;
constexpr uint32_t kMaxClothTriangles = 1u << 20;
} // namespace PhysicsKit
