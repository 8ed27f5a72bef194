#pragma once
// Deforming one skinned or blend-shaped mesh on the CPU: the active blend
// shapes with frame interpolation, then the bone blend. One SkinJobRecord
// per renderer; the device's skinning batch runs one job per record on the
// job scheduler's workers.
//
// Thread notes: a job reads its mesh's vertices, influences and blend
// shapes, its own bone matrices and weights, and writes only its
// destination and its own scratch block; no locks. Several jobs may read
// one mesh at once while nobody writes it.
#include <cstdint>

struct BlendShapeData;
struct MeshBlendShape;
struct SkinJobRecord;
struct SkinMeshInfo;

/// The whole deformation, synchronously. No bones and no weights: a byte
/// copy of sourceStride × vertexCount bytes.
void DeformSkinnedMesh(SkinJobRecord& record);
/// The job-scheduler entry: DeformSkinnedMesh on the SkinJobRecord; answers 0.
int32_t DeformSkinnedMeshJob(void* record);

/// The vector kernels for packed P, PN and PNT vertices; false when the
/// record is not one of them (tangents without normals, other strides or
/// offsets), for the generic routines to handle.
bool SkinMeshJob(SkinJobRecord& record);
void SkinMeshJobGeneric(SkinJobRecord& record);

/// destination = the source, plus the weighted frames of the active
/// channels (weights above 0.0001).
void ApplyBlendShapes(const SkinJobRecord& record, uint8_t* destination);
/// Adds one frame's deltas at weight (clamped to 1; nothing at 0.0001 or
/// below). Deltas outside the frame's arrays or the vertices are skipped.
void ApplyBlendShapeFrame(const MeshBlendShape& shape, const BlendShapeData& data, float weight,
                          const SkinJobRecord& record, uint8_t* destination);

/// The device's view of a record: its vertices, count, and the record in
/// userData. The record must outlive the batch (GfxDevice::EndSkinning).
SkinMeshInfo MakeSkinMeshInfo(SkinJobRecord& record);
/// Installs the skinning routines of the device's batch (keeping the other
/// batching routines): the job deforms a copy of the record into the
/// destination the device hands it, and the clean-up releases the record's
/// block. Main thread, at start-up.
void InstallSkinningRoutines();
