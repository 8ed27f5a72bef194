#pragma once
// PhysicsMaterial: a surface of a scene, known to shapes by its index.
#include <cstdint>

#include "Kits/Physics/PhysicsTypes.h"

struct PhysicsMaterialDesc;

class PhysicsMaterial : public PhysicsHandle
{
public:
    uint16_t getMaterialIndex() const;
    /// Refused (with an error) when the descriptor is invalid.
    void loadFromDesc(const PhysicsMaterialDesc& desc);
    void saveToDesc(PhysicsMaterialDesc& outDesc) const;

    void setDynamicFriction(float value);
    float getDynamicFriction() const;
    void setStaticFriction(float value);
    float getStaticFriction() const;
    void setRestitution(float value);
    float getRestitution() const;
    void setDirOfAnisotropy(const PhysicsVec3& direction);
    PhysicsVec3 getDirOfAnisotropy() const;
    void setFlags(uint32_t flags);
    uint32_t getFlags() const;
    void setFrictionCombineMode(uint32_t mode);
    uint32_t getFrictionCombineMode() const;
    void setRestitutionCombineMode(uint32_t mode);
    uint32_t getRestitutionCombineMode() const;
};
