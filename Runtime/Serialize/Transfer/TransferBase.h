#pragma once
// What every transfer kind shares: the options word fixed at construction
// and the user data. Field walks test the options and the kind's
// compile-time flags:
//   if constexpr (TransferFunction::kIsReading) ... after a field is read
#include <cstdint>

#include "Runtime/Serialize/Transfer/TransferFlags.h"

class TransferBase
{
public:
    explicit TransferBase(uint32_t options) : m_Options(options) {}

    uint32_t GetOptions() const { return m_Options; }
    bool HasOption(uint32_t option) const { return (m_Options & option) != 0; }
    uint32_t GetUserData() const { return m_UserData; }

    // Kind traits; each kind overrides the one that is true for it.
    static constexpr bool kIsReading = false;
    static constexpr bool kIsWriting = false;
    static constexpr bool kIsRemapping = false;
    static constexpr bool kIsBuildingTypeTree = false;

    /// Only the type-tree kind records versions.
    void SetVersion(int32_t) {}

protected:
    uint32_t m_Options;
    uint32_t m_UserData = 0;
};
