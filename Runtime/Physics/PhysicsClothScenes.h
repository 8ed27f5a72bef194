#pragma once
// The secondary kit scenes that simulate skinned cloth, once per frame, one
// job of the job scheduler per scene. A scene's load is the sum of its
// cloths' particle counts; a new skinned cloth goes to the first scene
// without cloth (filling an empty slot when it meets one) or else to the
// least-loaded one. A scene left without cloth is released at the next
// frame's update.
//
// PhysicsManager::UpdateSecondaryScenes skins the cloth-driving renderers
// and starts the jobs; WaitSecondaryScenes waits for them and copies the
// written-back vertices into the renderers' vertex buffers. Main thread,
// except StepSecondaryScene.
#include <cstdint>

#include "Kits/Physics/PhysicsScene.h"

/// The secondary scene for a new skinned cloth; null without a kit.
PhysicsScene PickSkinnedClothScene();
/// The job: steps one secondary scene (its record, see the .cpp) and
/// writes each cloth back into its renderer.
int32_t StepSecondaryScene(void* sceneRecord);
void WaitSecondaryScenes();
