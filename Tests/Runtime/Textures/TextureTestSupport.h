#pragma once
// Texture objects over a fresh object model (the shader assets' set plus the
// texture classes), a persistent manager over a scratch folder for files the
// writer library makes, and a recording device over the Null device whose
// capabilities each test chooses. The device also keeps every 2D upload:
// its pointer, its arguments and a copy of the bytes it was given.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

struct CapturedUpload
{
    TextureID texture;
    const uint8_t* pixels = nullptr;
    size_t dataSize = 0;
    int width = 0;
    int height = 0;
    int format = 0;
    int mipCount = 0;
    uint32_t flags = 0;
    int skip = 0;
    std::vector<uint8_t> bytes;
};

class CapturingGfxDevice : public RecordingGfxDevice
{
public:
    explicit CapturingGfxDevice(const GraphicsCaps& caps) : RecordingGfxDevice(std::make_unique<GfxDeviceNull>(caps))
    {
    }
    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize, int width,
                         int height, int format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                         int colorSpace) override
    {
        CapturedUpload upload{texture, pixels, dataSize, width, height, format, mipCount, uploadFlags, skipMipLevels,
                              {}};
        if (pixels != nullptr)
            upload.bytes.assign(pixels, pixels + dataSize);
        uploads.push_back(std::move(upload));
        RecordingGfxDevice::UploadTexture2D(texture, dimension, pixels, dataSize, width, height, format, mipCount,
                                            uploadFlags, skipMipLevels, colorSpace);
        if (onUpload)
            onUpload();
    }
    /// The logged calls of one name, as texts.
    std::vector<std::string> CallsNamed(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const GfxCall& call : GetLog())
            if (call.name == name)
                texts.push_back(call.ToString());
        return texts;
    }

    std::vector<CapturedUpload> uploads;
    std::function<void()> onUpload;
};

class TextureTest : public testing::Test
{
protected:
    void TearDown() override
    {
        if (!m_Started)
            return;
        Texture::SetMasterTextureLimit(0, false);
        Texture::SetAnisoLimitForced(1, true);
        StopShaderAssetObjectModel();
        SetGfxDevice(nullptr);
    }

    /// The object model over a device of the given non-power-of-two support
    /// (and largest texture side, when not 0).
    CapturingGfxDevice& Start(int npotSupport = kNPOTFull, int maxTextureSize = 0)
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.npotTextureSupport = npotSupport;
        if (maxTextureSize != 0)
            caps.maxTextureSize = maxTextureSize;
        auto device = std::make_unique<CapturingGfxDevice>(caps);
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
        m_Started = true;
        m_Device->ClearLog();
        return *m_Device;
    }
    CapturingGfxDevice& Device() { return *m_Device; }

    Texture2D* NewTexture()
    {
        Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<Texture2D*>(object);
    }
    /// A readable texture of the size and format whose bytes count up from
    /// seed (every image, every level).
    Texture2D* NewFilledTexture(int width, int height, TextureFormat format, bool mipMaps = false, int seed = 0)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMaps ? uint32_t(kTextureCreateMipMaps) : 0u, 1));
        uint8_t* data = texture->GetImageDataForWrite();
        for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
            data[i] = uint8_t(seed + i * 7);
        return texture;
    }

    void WriteFile(const std::string& name, const std::vector<Object*>& objects)
    {
        SerializedFileWriter writer;
        int32_t localId = 1;
        for (Object* object : objects)
            writer.AddObject(*object, localId++);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join(name), SerializedFileWriteOptions{}));
    }
    Object* Load(const std::string& name, int32_t localId)
    {
        return ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId));
    }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    CapturingGfxDevice* m_Device = nullptr;
    bool m_Started = false;
};
