/*
 * Forwards the camera texture's playback calls to the capture core, which receives this texture as
 * its target at construction. Play sets m_IsPlaying while Pause and Stop clear it, without asking
 * the core for a result.
 */
#include "Runtime/Audio/WebCamTexture.h"

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Player/ScreenManager.h"

namespace
{
constexpr ClassBinding kWebCamTextureBinding = BindClass<WebCamTexture>();
}  // namespace

WebCamTexture::WebCamTexture(int memoryLabel) : BaseVideoTexture(memoryLabel), m_Core(*this)
{
}

WebCamTexture::~WebCamTexture() = default;

void WebCamTexture::Update()
{
    m_Core.Update();
}

void WebCamTexture::Play()
{
    m_Core.Play();
    m_IsPlaying = true;
}

void WebCamTexture::Pause()
{
    m_Core.Pause();
    m_IsPlaying = false;
}

void WebCamTexture::Stop()
{
    m_Core.Stop();
    // Only after the core has stopped, because the core fills this buffer through GetImageBuffer.
    ReleaseImageBuffer();
    m_IsPlaying = false;
}

int WebCamTexture::GetVideoRotationAngle() const
{
    const ScreenManager* screen = GetScreenManager();
    return m_Core.GetVideoRotationAngle(screen ? screen->GetScreenOrientation() : 1);
}

bool WebCamTexture::CanSetReadable(bool readable)
{
    // Answers the state in force: the requested one when the core accepts it, otherwise the core's
    // current one.
    return m_Core.SetReadable(readable) ? readable : m_Core.IsReadable();
}

const ClassBinding& GetWebCamTextureClassBinding()
{
    return kWebCamTextureBinding;
}
