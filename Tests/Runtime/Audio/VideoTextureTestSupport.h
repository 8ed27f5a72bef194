#pragma once
// A video texture whose frames the test writes: Update fills the frame with
// the test's pixels and uploads it, as a camera's texture would.
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Audio/BaseVideoTexture.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

class TestVideoTexture final : public BaseVideoTexture
{
public:
    explicit TestVideoTexture(int memoryLabel) : BaseVideoTexture(memoryLabel) {}

    void Update() override
    {
        events->push_back(std::string("update ") + GetName());
        if (!m_ImageBuffer || !pixelAt)
            return;
        for (int y = 0; y < m_VideoHeight; ++y)
            for (int x = 0; x < m_VideoWidth; ++x)
                m_ImageBuffer[size_t(y) * size_t(m_PaddedWidth) + size_t(x)] = pixelAt(x, y);
        UploadTextureData();
    }
    void Pause() override
    {
        events->push_back(std::string("pause ") + GetName());
        BaseVideoTexture::Pause();
    }
    void Stop() override
    {
        events->push_back(std::string("stop ") + GetName());
        BaseVideoTexture::Stop();
    }
    void ReleaseDeviceTexture(bool force) override
    {
        events->push_back(std::string("release ") + GetName() + (force ? " 1" : " 0"));
    }
    void RestoreDeviceTexture() override { events->push_back(std::string("restore ") + GetName()); }

    /// The frame's pixel at column x of row y.
    std::function<uint32_t(int x, int y)> pixelAt;
    /// What the registry's operations did; tests point several textures at
    /// one list.
    std::vector<std::string> ownEvents;
    std::vector<std::string>* events = &ownEvents;
};
