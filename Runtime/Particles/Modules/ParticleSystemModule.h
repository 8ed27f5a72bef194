#pragma once
// The base of the sixteen particle modules: the "enabled" flag, stored
// first in every module's field walk. A module whose flag is off is skipped
// by every pass, except the initial module, which always runs.
#include <cstdint>

class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool enabled) : m_Enabled(enabled) {}
    virtual ~ParticleSystemModule() = default;

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }

    bool m_Enabled;  // "enabled"

protected:
    /// "enabled" ("bool"), then alignment to 4 bytes.
    template <class TransferFunction>
    void TransferEnabled(TransferFunction& transfer)
    {
        transfer.Transfer(m_Enabled, "enabled");
        transfer.Align();
    }
};

/// Each module class declares its field walk with this; the walks are
/// instantiated for the four transfer kinds in the modules' .cpp files.
#define VORNA_PARTICLE_MODULE(ClassName)                                  \
public:                                                                   \
    static const char* GetTypeString() { return #ClassName; }            \
    template <class TransferFunction>                                     \
    void Transfer(TransferFunction& transfer);
