// The blit to the screen goes through the engine's one LowerResBlitTexture
// once an object registry exists: made on the first blit, hidden and never
// saved, and pointed at whichever GL texture each blit copies.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "Classes/Vorna/BlitToScreen.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Keeps the sources it is handed and draws nothing, so the test can read which texture id a blit
// used without looking at pixels.
class RecordingBlit final : public BlitCopyMaterial
{
public:
    void Blit(const BlitSource& source, int, int) override { sources.push_back(source); }
    std::vector<BlitSource> sources;
};

class BlitTextureGl : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The core and texture bindings are joined because registration takes one list. Being
        // static, the list is built in the first SetUp and outlives the fixture.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            return all;
        }();
        ASSERT_TRUE(RegisterAllClasses(bindings));
        InitializeAllClasses();
        CallClassInitializers();
        std::string error;
        m_Context = HostGLContext::Create(2, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        // The context has to be current before the device is made, since the device is created
        // over whichever context is current.
        m_Scope = std::make_unique<HostGLContextScope>(*m_Context);
        LogCapture quiet;  // the device prints the GL's texts as it reads them
        SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
        InstallBlitCopyMaterial(&m_Blit);
    }
    void TearDown() override
    {
        // m_Blit is a member of this fixture, so the installed pointer must be withdrawn before
        // the fixture is destroyed.
        InstallBlitCopyMaterial(nullptr);
        SetRenderWindowRect(Rectf());
        // The objects go first, while the device and the GL context they may still need exist. The
        // device follows, then the id map, and the context last.
        ObjectModelTest::TearDown();
        DestroyGfxDevice();
        GetTextureIdMap().Clear();
        // The scope was built on the context by reference, so it has to end before the context is
        // destroyed.
        m_Scope.reset();
        m_Context.reset();
    }

    RecordingBlit m_Blit;
    std::unique_ptr<HostGLContext> m_Context;
    std::unique_ptr<HostGLContextScope> m_Scope;
};

TEST_F(BlitTextureGl, BlitsGoThroughTheOneSharedBlitTexture)
{
    GLuint textures[2] = {};
    glGenTextures(2, textures);

    VornaBlitTextureToScreen(textures[0], 4, 2, 16, 16);
    LowerResBlitTexture* shared = GetSharedBlitTexture();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetHideFlags(), kBlitTextureHideFlags);
    ASSERT_EQ(m_Blit.sources.size(), 1u);
    EXPECT_EQ(m_Blit.sources[0].textureID, shared->GetTextureID());
    EXPECT_EQ(GetBlitTextureID(), shared->GetTextureID());
    // The engine's texture id and the GL name are separate numbers, and the id map joins them.
    // This lookup shows which GL texture the shared object stands for after the blit.
    EXPECT_EQ(GetTextureIdMap().Find(shared->GetTextureID()), textures[0]);
    EXPECT_EQ(shared->GetDataWidth(), 4);
    EXPECT_EQ(shared->GetDataHeight(), 2);

    // A second blit of another texture reuses the same object and id.
    const int32_t instanceId = shared->GetInstanceId();
    VornaBlitTextureToScreen(textures[1], 8, 8, 16, 16);
    EXPECT_EQ(GetSharedBlitTexture()->GetInstanceId(), instanceId);
    ASSERT_EQ(m_Blit.sources.size(), 2u);
    // The id the material receives stays the same between blits. What changes is the map entry
    // behind it, which goes from textures[0] to textures[1], along with the recorded size.
    EXPECT_EQ(m_Blit.sources[1].textureID, m_Blit.sources[0].textureID);
    EXPECT_EQ(GetTextureIdMap().Find(shared->GetTextureID()), textures[1]);
    EXPECT_EQ(shared->GetDataWidth(), 8);
    glDeleteTextures(2, textures);
}
}  // namespace
