#pragma once
// The small ids that renderers report as a mesh's key to the render loop, so
// that draws of one mesh group together. Ids start at 1 and are reused: the
// most recently returned id is handed out first. Main thread only; nothing
// is locked.
#include <cstdint>
#include <vector>

class MeshIdPool
{
public:
    /// The most recently released id, else the next id never used.
    uint32_t Allocate();
    /// Makes id the next one handed out; 0 is ignored.
    void Release(uint32_t id);

    /// Forgets every id (tests and shutdown): the next one is 1 again.
    void Reset();

private:
    std::vector<uint32_t> m_Released;  // a stack: the back goes out first
    uint32_t m_NextUnused = 1;
};

/// The process's one pool.
MeshIdPool& GetMeshIdPool();
