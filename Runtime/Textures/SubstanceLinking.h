#pragma once
// Linking procedural materials into kit data: PackSubstances hands the
// materials' packages to the kit's linker, reshuffles their outputs into the
// channel layout and format their textures ask for, and opens one kit handle
// on the linked data, which the linked materials then share.
#include <cstddef>
#include <cstdint>
#include <vector>

class ProceduralMaterial;
class ProceduralTexture;
struct ProcTexHandle;
struct ProcTexLinkerHandle;
struct SubstanceInput;

/// Linked data shared by the materials of one PackSubstances call (aligned
/// to 32). The last release closes the handle and frees the data when it is
/// an own copy; data from a package's cache stays with the package.
struct alignas(32) SubstanceLinkedData
{
    uint8_t* data = nullptr;
    size_t byteCount = 0;
    bool ownsData = false;
    ProcTexHandle* handle = nullptr;
    int32_t referenceCount = 0;
};

/// Releases one share; the last one closes the handle and frees the record.
void ReleaseSubstanceLinkedData(SubstanceLinkedData* linked);

/// Afterwards each listed material has a share of new linked data or has
/// flag 0x800 set.
void PackSubstances(const std::vector<ProceduralMaterial*>& materials);
bool ShuffleOutputs(ProcTexLinkerHandle* linker, const std::vector<ProceduralTexture*>& outputs,
                    std::vector<SubstanceInput>& inputs);
/// Identifier changes reported by the linker, applied to the material that
/// PackSubstances is packing.
void LinkerUIDCallback(uint32_t kind, uint32_t oldUid, uint32_t newUid);
void SetLinkerCurrentMaterial(ProceduralMaterial* material);
