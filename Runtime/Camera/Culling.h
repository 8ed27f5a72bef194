#pragma once
// Scene culling over the renderer scene's flat arrays: frustum planes, layer
// masks, per-layer distances and LOD masks decide which entries of the five
// input lists are visible; the visible renderers become VisibleNodes with
// their transform information copied. Camera::DoCull (Camera.h) sets the
// parameters up and calls CullScene.
//
// Main thread only.
#include "Runtime/Camera/CullResults.h"

class Camera;
class CullingScene;

/// Fills the renderer lists, the occlusion output and the culling
/// parameters of results for the camera on the given rendering path.
void PrepareCullResults(const CameraCullingParameters& params, Camera& camera, int renderPath, CullResults& results);
/// Reserves each visible-index list to its input list's count.
void PrepareOcclusionOutput(CullResults& results);

/// Culls the five lists, makes the visible nodes, marks the scene's
/// visibility, sends "OnWillRenderObject" and copies the transforms.
void CullScene(SceneCullingParameters& params, CullResults& results);
/// The occlusion kit's portal query for the static list and its box test
/// for the others, then FilterVisibleNodes; a camera in no cell of the data
/// (result code 5) falls back to the frustum path with occlusion switched
/// off for the camera and its shadows.
void CullSceneWithOcclusion(SceneCullingParameters& params, CullResults& results);
/// Shadow casters through the occlusion kit's caster query: static casters
/// into list 0, the others answered per box over lists 1 to 4 numbered as
/// one, then FilterVisibleNodes on all five. Without a query it is the
/// frustum path.
void CullShadowCastersWithOcclusion(const SceneCullingParameters& params, IndexList outLists[kCullingListCount]);
/// Whether the frustum tests take eight boxes at once (AVX) where the
/// processor can, the default there, or four (SSE). Both keep exactly the
/// same boxes. Returns the setting before.
bool SetWideFrustumTests(bool wide);
/// Whether the processor can run the eight-box tests.
bool WideFrustumTestsAvailable();
/// Frustum planes, then FilterVisibleNodes, for every list.
void CullSceneWithoutOcclusion(const SceneCullingParameters& params, IndexList outLists[kCullingListCount]);
/// Keeps, in order, the listed entries for which IsNodeVisible holds.
void FilterVisibleNodes(IndexList& list, const SceneNode* nodes, const AABB* bounds,
                        const SceneCullingParameters& params);
/// Layer mask, a live renderer that is not being removed, the LOD mask and
/// the per-layer distance.
bool IsNodeVisible(const SceneNode& node, const AABB& bounds, const SceneCullingParameters& params);
/// Sends "OnWillRenderObject" to each renderer's game object, in order, with
/// the renderer scene locked (removals wait until the camera is done).
void SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
/// Culls the lights, copies the transforms, builds each visible node's
/// light list (when params ask for them) and the shadowed lights.
void CullLightsAndBuildPerObjectLists(const SceneCullingParameters& params, CullResults& results);
/// Refreshes dirty renderers, then copies their transform information into
/// the visible nodes; with dirtyOnly, only that of the renderers that were
/// dirty (the others' copies are current).
void UpdateVisibleNodeTransforms(CullResults& results, bool dirtyOnly = false);
