// Which texture names of the context the device takes from scripts: only
// names that GL itself reports as textures.
#include <gtest/gtest.h>

#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using namespace GLESTest;

class NativeTextureGl : public DeviceFixture
{
};

TEST_F(NativeTextureGl, OnlyANameThatGLKnowsAsATextureIsAdopted)
{
    GfxDeviceGLES20& device = MakeDevice();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A generated name becomes a texture once bound.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    struct Case
    {
        const char* name;
        uint32_t nativeName;
        bool adopted;
    } const cases[] = {
        {"a bound texture", texture, true},
        {"none", 0, false},
        {"a name never generated", texture + 1000, false},
        {"a buffer's name", buffer == texture ? buffer + 2000 : buffer, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device.IsNativeTexture(c.nativeName), c.adopted);
    }
    glDeleteTextures(1, &texture);
    EXPECT_FALSE(device.IsNativeTexture(texture)) << "a deleted texture";
    glDeleteBuffers(1, &buffer);
}
}  // namespace
