// The retained GUI on the camera side: the element registry and its pending
// changes, the GUI layer's drawing order and hit tests, GUI texture's screen
// rect, nine-slice grid, property sheet and DrawGUITexture, over a Null
// device whose dynamic buffer keeps what each chunk received.
#include <gtest/gtest.h>

#include "Runtime/Textures/BuiltinTextures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Names of the drawn elements in drawing order. It outlives a single test, so SetUp empties it,
// and tests that render twice clear it in between.
std::vector<std::string> s_Drawn;

/// An element with a fixed screen rect that records its draws.
class TestElement final : public GUIElement
{
    VORNA_OBJECT_CLASS(TestElement, 132)
public:
    explicit TestElement(int label) : GUIElement(label) {}
    void RenderGUIElement(const Rectf&) override { s_Drawn.push_back(GetGameObject()->GetName()); }
    // Ignores the camera rect, so a test places an element directly in window pixels and its
    // transform matters for z alone.
    Rectf GetScreenRect(const Rectf&) override { return rect; }
    Rectf rect;
};

/// Keeps what each chunk received.
class ChunkRecorder final : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int, void** outVertices,
                  void** outIndices) override
    {
        m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
        // Sized for the requested maximum and zeroed, so nothing is left from the previous chunk.
        // The pointers handed out stay valid until the next GetChunk, which may reallocate.
        vertices.assign(size_t(m_Stride) * maxVertices, 0);
        indices.assign(maxIndices, 0);
        *outVertices = vertices.data();
        *outIndices = indices.data();
        ++chunks;
        return !refuse;
    }
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override
    {
        // The caller reports here how much of the chunk it really filled. Tests check these counts
        // before they read vertices.
        released = {vertexCount, indexCount};
    }
    void DrawChunk(const ChannelBindings&) override { ++draws; }

    // Mirrors the interleaved layout of a chunk with position, colour and one pair of texture
    // coordinates. At() reads the bytes through this struct, so its results make sense only for
    // chunks requested with exactly those channels.
    struct Vertex
    {
        float x, y, z;
        ColorRGBA32 colour;
        float u, v;
    };
    // The index is unchecked and must lie below the vertex maximum of the latest GetChunk.
    const Vertex& At(int k) const { return reinterpret_cast<const Vertex*>(vertices.data())[k]; }

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::pair<uint32_t, uint32_t> released;
    int chunks = 0;
    int draws = 0;
    bool refuse = false;
};

// Sends requests for the dynamic buffer to one recorder that lives inside the device. Successive
// draws overwrite each other's data there, while the chunk and draw counters keep adding up.
class ChunkDevice final : public GfxDeviceNull
{
public:
    explicit ChunkDevice(const GraphicsCaps& caps) : GfxDeviceNull(caps) {}
    DynamicVBO* GetDynamicVBO() override { return &recorder; }
    ChunkRecorder recorder;
};

constexpr const char* kGUITextureShaderText =
    "Shader \"Hidden/Internal-GUITexture\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
    "SubShader { Pass { ZTest Always ZWrite Off SetTexture [_MainTex] { combine primary * texture double } } } }";

class GUILayerTest : public testing::Test
{
protected:
    static std::span<const ClassBinding> MoreClassBindings()
    {
        // The vector is static because the caller receives a span, which owns nothing and would
        // dangle if the list were a local.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings{GetBehaviourClassBinding(), GetQualitySettingsClassBinding()};
            bindings.insert(bindings.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            // Registers the test element under its own class id, so that CreateObjectFromCode can
            // build it the same way as the engine's classes.
            bindings.push_back(ClassBinding{TestElement::kClassId, "GUIText", int(sizeof(TestElement)),
                                            &ProduceObject<TestElement>, nullptr, nullptr, nullptr});
            return bindings;
        }();
        return more;
    }
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        // Without support for other sizes, textures are allocated at powers of two. The test of
        // enlarged images depends on this to get 128 x 64 for a 100 x 50 image.
        caps.npotTextureSupport = kNPOTNone;
        auto device = std::make_unique<ChunkDevice>(caps);
        // The raw pointer is taken before ownership moves to SetGfxDevice. It is good until
        // TearDown replaces the device.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), MoreClassBindings());
        // Any handler left over is dropped first, then the identifiers are set up, and the
        // dispatch table is built last, once the classes are registered and the camera binding has
        // been initialized.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        BuildMessageDispatchTable();
        InitializeRenderManager();
        // The expected rects and hit points in the tests are worked out for this 200 x 100 window.
        GetRenderManager().SetWindowRect(Rectf(0, 0, 200, 100));
        s_Drawn.clear();
    }
    void TearDown() override
    {
        // A binding may have no cleanup function, hence the test before the call.
        for (const ClassBinding& binding : GetGUILayerClassBindings())
            if (binding.cleanup)
                binding.cleanup();
        ClearGUITextureMaterial();
        CleanupRenderManager();
        ReleaseMessageHandler();
        StopShaderAssetObjectModel();
        // The render settings' class start-up made them; they went with
        // the object model.
        ForgetBuiltinTextures();
        // The device goes after the object model, so objects destroyed there still find a device.
        // m_Device must not be used beyond this point.
        SetGfxDevice(nullptr);
    }

    // For objects that need no game object, such as shaders and textures. Reset supplies the
    // defaults and has to precede FinishLoad.
    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }
    Shader* NewShader(const std::string& text)
    {
        auto* shader = New<Shader>();
        shader->SetScript(text);
        return shader;
    }
    const ScratchFolder& Folder() const { return m_Folder; }

    // Returns the object before activation. Callers attach the remaining components, set their
    // values and then call Activate, so activation meets a complete object.
    Vorna::GameObject* MakeObject(const std::string& name, Vector3f position, int layer = 0)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        gameObject->SetLayer(layer);
        return gameObject;
    }
    // Attaches a component without activating its object. Values that must be in place when the
    // component becomes active are set between this call and Activate.
    template <class T>
    T* Add(Vorna::GameObject& gameObject)
    {
        auto* component = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        component->Reset();
        component->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*component);
        return component;
    }
    /// A camera over the whole 200 x 100 window with a GUI layer.
    GUILayer* MakeLayer(Camera** outCamera = nullptr, bool withCamera = true)
    {
        Vorna::GameObject* gameObject = MakeObject("camera", Vector3f(0, 0, 0));
        Camera* camera = withCamera ? Add<Camera>(*gameObject) : nullptr;
        GUILayer* layer = Add<GUILayer>(*gameObject);
        gameObject->Activate();
        // With withCamera false, a caller that passes outCamera gets null back.
        if (outCamera)
            *outCamera = camera;
        return layer;
    }
    // The z position sets the drawing order. The screen rect is stored before activation, so the
    // element is never active with an unset rect.
    TestElement* MakeElement(const std::string& name, float z, Rectf rect, int layer = 0)
    {
        Vorna::GameObject* gameObject = MakeObject(name, Vector3f(0, 0, z), layer);
        TestElement* element = Add<TestElement>(*gameObject);
        element->rect = rect;
        gameObject->Activate();
        return element;
    }

    ChunkDevice* m_Device = nullptr;

private:
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};

// --- The registry and the layer ---

TEST_F(GUILayerTest, ChangesWaitForTheNextRenderAndAnElementIsRegisteredOnce)
{
    GUILayer* layer = MakeLayer();
    TestElement* element = MakeElement("a", 0, Rectf(0, 0, 10, 10));
    // Activation has only queued the element. The registry changes at the next render.
    EXPECT_TRUE(GetRegisteredGUIElements().empty());
    element->SetEnabled(false);
    element->SetEnabled(true);
    // Activation, disabling and enabling are queued one by one and not merged, although together
    // they amount to a single registration.
    EXPECT_EQ(GetPendingGUIElementChanges(), 3u);
    // Rendering applies the queue before it draws, so the element shows in this same call, with
    // one registry entry and one draw in spite of two additions.
    layer->Render();
    EXPECT_EQ(std::vector<int32_t>(GetRegisteredGUIElements().begin(), GetRegisteredGUIElements().end()),
              std::vector<int32_t>{element->GetInstanceId()});
    EXPECT_EQ(s_Drawn, std::vector<std::string>{"a"});

    // Disabled during a frame: still registered until the next render.
    element->SetEnabled(false);
    EXPECT_EQ(GetRegisteredGUIElements().size(), 1u);
    s_Drawn.clear();
    layer->Render();
    EXPECT_TRUE(GetRegisteredGUIElements().empty());
    EXPECT_TRUE(s_Drawn.empty());
}

TEST_F(GUILayerTest, ElementsDrawLowestZFirstAndEqualZHitsTheLowerId)
{
    GUILayer* layer = MakeLayer();
    MakeElement("top", 5, Rectf(0, 0, 200, 100));
    TestElement* first = MakeElement("first", 1, Rectf(0, 0, 50, 50));
    TestElement* second = MakeElement("second", 1, Rectf(0, 0, 50, 50));
    MakeElement("bottom", -3, Rectf(0, 0, 200, 100));
    layer->Render();
    ASSERT_EQ(s_Drawn.size(), 4u);
    EXPECT_EQ(s_Drawn.front(), "bottom");
    EXPECT_EQ(s_Drawn.back(), "top");
    // The hit goes to the highest z, which is the element drawn last and so the one visible on
    // top.
    EXPECT_EQ(layer->HitTest(Vector2f(10, 10))->GetGameObject()->GetName(), std::string("top"));
    // Both now lie above the element at z = 5. No render follows, so the hit test has to read the
    // current positions and not an order remembered from the last draw.
    first->GetGameObject()->GetTransform()->SetLocalPosition(Vector3f(0, 0, 9));
    second->GetGameObject()->GetTransform()->SetLocalPosition(Vector3f(0, 0, 9));
    // The ids are compared here because creation order does not promise that the first element has
    // the smaller one.
    TestElement* lower = first->GetInstanceId() < second->GetInstanceId() ? first : second;
    EXPECT_EQ(layer->HitTest(Vector2f(10, 10)), lower);
}

TEST_F(GUILayerTest, TheCullingMaskHidesElementsAndLayerTwoIsNeverHit)
{
    Camera* camera = nullptr;
    GUILayer* layer = MakeLayer(&camera);
    // Clears bit 5 alone, so the camera shows all layers but the fifth.
    camera->SetCullingMask(~(1u << 5));
    MakeElement("hidden", 3, Rectf(0, 0, 200, 100), 5);
    MakeElement("ignoreRaycast", 2, Rectf(0, 0, 200, 100), 2);
    TestElement* plain = MakeElement("plain", 1, Rectf(0, 0, 200, 100), 0);
    layer->Render();
    // The masked element is missing, and the other two come in rising z, 1 before 2. Layer 2 is
    // drawn like any other.
    EXPECT_EQ(s_Drawn, (std::vector<std::string>{"plain", "ignoreRaycast"}));
    // All three rects cover this point. The mask rules out z = 3 and the layer rules out z = 2, so
    // the hit falls through to the lowest element.
    EXPECT_EQ(layer->HitTest(Vector2f(50, 50)), plain);
}

TEST_F(GUILayerTest, HitTestsStayInsideTheViewportAndTheRectsNearEdges)
{
    Camera* camera = nullptr;
    GUILayer* layer = MakeLayer(&camera);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));  // 100 x 100 of the 200 x 100 window
    TestElement* element = MakeElement("e", 0, Rectf(20, 10, 30, 40));
    layer->Render();
    // The viewport point scales by the window over the camera rect: x 10
    // of the camera is 20 of the window.
    struct Case
    {
        Vector2f point;
        bool hit;
    } cases[] = {
        {{10, 10}, true},   // (20, 10): both near edges are inside
        {{24.9f, 49.9f}, true},
        {{25, 10}, false},  // x = 50 = rect.x + width: outside
        {{10, 50}, false},  // y = 50 = rect.y + height: outside
        {{9.9f, 10}, false},
        {{150, 20}, false},  // outside the camera's viewport, though the rect would reach
        {{-1, 20}, false},
    };
    // The rect spans x 20 to 50 and y 10 to 50. An x of 24.9 doubles to 49.8, just inside, and 9.9
    // doubles to 19.8, just short of the near edge. The viewport has the window's full height, so
    // y is not scaled.
    for (const Case& c : cases)
        EXPECT_EQ(layer->HitTest(c.point) == element, c.hit) << c.point.x << ", " << c.point.y;
    // The element's own test takes the point as it is.
    EXPECT_TRUE(element->HitTest(Vector2f(20, 10), Rectf(0, 0, 100, 100)));
    // Unscaled, x = 50 is the far edge, 20 + 30, which no longer belongs to the rect.
    EXPECT_FALSE(element->HitTest(Vector2f(50, 10), Rectf(0, 0, 100, 100)));
}

TEST_F(GUILayerTest, ALayerWithoutACameraHitsNothingAndTheCameraHookDrawsTheLayer)
{
    GUILayer* cameraless = MakeLayer(nullptr, false);
    MakeElement("e", 0, Rectf(0, 0, 200, 100));
    cameraless->Render();
    EXPECT_TRUE(s_Drawn.empty());
    EXPECT_EQ(cameraless->HitTest(Vector2f(10, 10)), nullptr);

    Camera* camera = nullptr;
    GUILayer* layer = MakeLayer(&camera);
    ASSERT_NE(GetCameraPipelineHooks().renderGUILayer, nullptr);
    // The hook is given the camera and finds the layer attached to the same game object. The
    // element appears once, so the cameraless layer has added no second draw.
    GetCameraPipelineHooks().renderGUILayer(*camera);
    EXPECT_EQ(s_Drawn, std::vector<std::string>{"e"});
    // A disabled layer must stay silent even when the camera still calls the hook.
    layer->SetEnabled(false);
    s_Drawn.clear();
    GetCameraPipelineHooks().renderGUILayer(*camera);
    EXPECT_TRUE(s_Drawn.empty());
}

// --- GUI texture ---

class GUITextureTest : public GUILayerTest
{
protected:
    void SetUp() override
    {
        GUILayerTest::SetUp();
        // The built-in resource file holds the shader at its engine id.
        Shader* shader = NewShader(kGUITextureShaderText);
        // The lookup goes by this name, so it has to match the one passed to FindBuiltinResource
        // below.
        shader->SetName("Internal-GUITexture.shader");
        SerializedFileWriter writer;
        writer.AddObject(*shader, 9002);
        ASSERT_TRUE(writer.WriteToFile(Folder().Join("builtin"), SerializedFileWriteOptions{}));
        // The file was written into the scratch folder, while this path is relative to it. The
        // path function must be set before the table is created and set up.
        SetBuiltinResourcesPathFunction([] { return std::string("builtin"); });
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its shader.
        ASSERT_NE(FindBuiltinResource<Shader>("Internal-GUITexture.shader"), nullptr);
    }
    void TearDown() override
    {
        // The base goes first, so the objects are gone before the table of built-in resources is
        // destroyed.
        GUILayerTest::TearDown();
        DestroyBuiltinResourceTable();
        SetBuiltinResourcesPathFunction(nullptr);
    }
    Texture2D* MakeTexture(int width, int height, bool mipMaps = false)
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, mipMaps ? kTextureCreateMipMaps : 0, 1));
        return texture;
    }
    GUITexture* MakeGUITexture(Vector3f position, Vector3f scale, Texture* texture)
    {
        Vorna::GameObject* gameObject = MakeObject("t", position);
        gameObject->GetTransform()->SetLocalScale(scale);
        GUITexture* element = Add<GUITexture>(*gameObject);
        element->SetTexture(texture);
        gameObject->Activate();
        return element;
    }
    // Reads the scale in x and y and the offset in z and w. The element needs a texture: without
    // one there is no sheet, and the sheet is dereferenced unchecked.
    Vector4f MainTexST(GUITexture& element)
    {
        const auto* entry = element.GetPropertySheet()->FindTexEnvEntry(FastPropertyName("_MainTex"));
        return entry != nullptr && entry->scaleOffsetValue != nullptr ? *entry->scaleOffsetValue : Vector4f();
    }
};

TEST_F(GUITextureTest, TheScreenRectFollowsPositionScaleAndInset)
{
    // Size is scale times camera size plus the inset's size. The near edge is position times
    // camera size, less half the scaled size, plus the inset's offset. In the third case x is 150
    // - 50 = 100 with width 100. In the last, x is 100 - 0 - 16 = 84 with width 32.
    struct Case
    {
        const char* name;
        Vector3f position, scale;
        Rectf inset, expected;
    } cases[] = {
        {"centre, scale 1: the camera rect", {0.5f, 0.5f, 0}, {1, 1, 1}, {}, {0, 0, 200, 100}},
        {"an inset of (-10, -10, 20, 20) adds ten pixels per side", {0.5f, 0.5f, 0}, {1, 1, 1},
         {-10, -10, 20, 20}, {-10, -10, 220, 120}},
        {"a quarter in the upper right", {0.75f, 0.75f, 0}, {0.5f, 0.5f, 1}, {}, {100, 50, 100, 50}},
        {"zero scale and a pixel inset: a fixed-size image", {0.5f, 0.5f, 0}, {0, 0, 1}, {-16, -8, 32, 16},
         {84, 42, 32, 16}},
    };
    GUITexture* element = MakeGUITexture(Vector3f(), Vector3f(1, 1, 1), MakeTexture(32, 32));
    Transform* transform = element->GetGameObject()->GetTransform();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        transform->SetLocalPosition(c.position);
        transform->SetLocalScale(c.scale);
        element->PixelInset() = c.inset;
        EXPECT_EQ(element->GetScreenRect(Rectf(0, 0, 200, 100)), c.expected);
    }
}

TEST_F(GUITextureTest, NineSliceBordersKeepTheirTexelsAtAnySize)
{
    // A zero scale leaves the pixel inset as the sole source of the size.
    GUITexture* element = MakeGUITexture(Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 1), MakeTexture(32, 32));
    element->SetBorders(8, 8, 8, 8);
    // Shows the conversion to bytes: 0.5 becomes 128, and 2 is clamped to 255.
    element->SetColor(ColorRGBAf(1, 0.5f, 0, 2));
    const ChunkRecorder& chunk = m_Device->recorder;
    // The texture's own size, an enlarged one, and an odd one whose edges fall on half pixels.
    for (float size : {32.0f, 40.0f, 97.0f})
    {
        SCOPED_TRACE(size);
        element->PixelInset() = Rectf(-size / 2, -size / 2, size, size);
        element->RenderGUIElement(Rectf(0, 0, 200, 100));
        // Three by three cells need a 4 x 4 grid of 16 vertices, and nine cells of two triangles
        // take 54 indices.
        ASSERT_EQ(chunk.released, (std::pair<uint32_t, uint32_t>(16, 54)));
        EXPECT_EQ(chunk.draws > 0, true);
        // Both edges are rounded the same way, which keeps the size. For 97 the left edge 51.5
        // becomes 52 and the right edge 148.5 becomes 149, still 97 apart.
        const float x0 = std::floor(100 - size / 2 + 0.5f), x3 = std::floor(100 + size / 2 + 0.5f);
        const float y0 = std::floor(50 - size / 2 + 0.5f), y3 = std::floor(50 + size / 2 + 0.5f);
        // The inner lines stay 8 pixels from the edges at each size, and the coordinates stay at 8
        // / 32 = 0.25 from either end. Only the middle cells stretch.
        const float xs[4] = {x0, x0 + 8, x3 - 8, x3};
        const float ys[4] = {y0, y0 + 8, y3 - 8, y3};
        const float uvs[4] = {0, 0.25f, 0.75f, 1};
        for (int k = 0; k < 16; ++k)
        {
            // Vertices run along x first: k % 4 is the column and k / 4 the row.
            const auto& v = chunk.At(k);
            EXPECT_EQ(v.x, xs[k % 4]) << k;
            EXPECT_EQ(v.y, ys[k / 4]) << k;
            EXPECT_FLOAT_EQ(v.u, uvs[k % 4]) << k;
            EXPECT_FLOAT_EQ(v.v, uvs[k / 4]) << k;
            EXPECT_EQ(v.colour, ColorRGBA32(255, 128, 0, 255));
        }
    }
    // The 54 indices, cell by cell, row by row.
    std::vector<uint16_t> expected;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // i is the cell's first corner, i + 1 its neighbour in the row and i + 4 the one in
            // the next row. The first cell gives 0, 4, 1, 1, 4, 5 and the last, with i = 10, gives
            // 10, 14, 11, 11, 14, 15.
            const uint16_t i = uint16_t(4 * row + column);
            expected.insert(expected.end(), {i, uint16_t(i + 4), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 4),
                                             uint16_t(i + 5)});
        }
    // The recorder sizes its indices by the requested maximum, so this also proves that exactly 54
    // were asked for.
    EXPECT_EQ(chunk.indices, expected);
}

TEST_F(GUITextureTest, EdgesSnapToWholePixels)
{
    GUITexture* element = MakeGUITexture(Vector3f(0, 0, 0), Vector3f(0, 0, 1), MakeTexture(32, 32));
    const ChunkRecorder& chunk = m_Device->recorder;
    struct Case
    {
        float x, expected;
    } cases[] = {{10.5f, 11}, {-0.5f, 0}, {10.49f, 10}, {-0.51f, -1}};
    // The rule is floor(x + 0.5), so halves move up on both sides of zero: -0.5 gives 0, where
    // rounding away from zero would give -1. With position and scale at zero, the inset's x is the
    // edge itself.
    for (const Case& c : cases)
    {
        element->PixelInset() = Rectf(c.x, 0, 20, 20);
        element->RenderGUIElement(Rectf(0, 0, 200, 100));
        EXPECT_EQ(chunk.At(0).x, c.expected) << c.x;
    }
}

TEST_F(GUITextureTest, AnEnlargedImageSamplesItsShareOfTheAllocation)
{
    Texture2D* npot = MakeTexture(100, 50);
    ASSERT_EQ(npot->GetGLWidth(), 128);
    ASSERT_EQ(npot->GetGLHeight(), 64);
    GUITexture* element = MakeGUITexture(Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), npot);
    // The image fills 100 of 128 columns and 50 of 64 rows, 0.78125 in both directions. Sampling
    // up to 1 would reach into the unused part of the allocation.
    EXPECT_EQ(MainTexST(*element), Vector4f(0.78125f, 0.78125f, 0, 0));
    GUITexture* pot = MakeGUITexture(Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), MakeTexture(64, 32));
    EXPECT_EQ(MainTexST(*pot), Vector4f(1, 1, 0, 0));
}

TEST_F(GUITextureTest, TheSheetIsRebuiltAfterSizeLimitAndColourChanges)
{
    Texture2D* texture = MakeTexture(32, 32, true);
    GUITexture* element = MakeGUITexture(Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), texture);
    const Rectf camera(0, 0, 200, 100);
    // The pointer serves as the mark of a rebuild: the same address means that the cached sheet
    // was kept.
    Pennaform::PropertySheet* sheet = element->GetPropertySheet();
    ASSERT_NE(sheet, nullptr);
    element->RenderGUIElement(camera);
    EXPECT_EQ(element->GetPropertySheet(), sheet);  // nothing changed

    // A new colour takes effect at the next GetPropertySheet, with no render in between. The size
    // and limit changes below are followed by a render before the sheet is looked at.
    element->SetColor(ColorRGBAf(1, 1, 1, 1));
    EXPECT_NE(element->GetPropertySheet(), sheet);
    sheet = element->GetPropertySheet();

    // 64 x 16 has as many pixels as 32 x 32, so the change shows in the dimensions and not in the
    // pixel count.
    ASSERT_TRUE(texture->Resize(64, 16, kTexFormatRGBA32, kTextureCreateMipMaps));
    element->RenderGUIElement(camera);
    EXPECT_NE(element->GetPropertySheet(), sheet);
    sheet = element->GetPropertySheet();

    const int limit = Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(limit + 1, false);
    element->RenderGUIElement(camera);
    EXPECT_NE(element->GetPropertySheet(), sheet);
    // The limit is global to all textures, so it is put back for the tests that follow.
    Texture::SetMasterTextureLimit(limit, false);

    // Without a texture nothing is drawn and no sheet is kept.
    GUITexture* bare = MakeGUITexture(Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), nullptr);
    const int chunks = m_Device->recorder.chunks;
    bare->RenderGUIElement(camera);
    EXPECT_EQ(bare->GetPropertySheet(), nullptr);
    EXPECT_EQ(m_Device->recorder.chunks, chunks);
}

TEST_F(GUITextureTest, DrawGUITextureShowsTheSourceRectTopAtTheTop)
{
    Texture2D* texture = MakeTexture(32, 16);
    const ChunkRecorder& chunk = m_Device->recorder;
    DrawGUITexture(Rectf(10, 20, 40, 30), texture, Rectf(0.5f, 0, 0.5f, 1), 0, 0, 0, 0,
                   ColorRGBA32(1, 2, 3, 4), nullptr);
    ASSERT_EQ(chunk.released, (std::pair<uint32_t, uint32_t>(4, 6)));
    struct Expected
    {
        // The rect covers x 10 to 50 and y 20 to 50, and the source is the right half of the
        // texture, u from 0.5 to 1. The first row of vertices lies at y = 50 with v = 0, and v = 1
        // lands at y = 20.
        float x, y, u, v;
    } corners[4] = {{10, 50, 0.5f, 0}, {50, 50, 1, 0}, {10, 20, 0.5f, 1}, {50, 20, 1, 1}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(chunk.At(k).x, corners[k].x) << k;
        EXPECT_EQ(chunk.At(k).y, corners[k].y) << k;
        EXPECT_FLOAT_EQ(chunk.At(k).u, corners[k].u) << k;
        EXPECT_FLOAT_EQ(chunk.At(k).v, corners[k].v) << k;
        EXPECT_EQ(chunk.At(k).colour, ColorRGBA32(1, 2, 3, 4));
    }
    // The same cell pattern as in the nine-slice grid, with rows of two vertices: i, i + 2, i + 1,
    // then i + 1, i + 2, i + 3.
    EXPECT_EQ(chunk.indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_GT(chunk.draws, 0);

    // Borders measure against the whole texture whatever the source.
    DrawGUITexture(Rectf(0, 0, 64, 64), texture, Rectf(0.5f, 0, 0.5f, 1), 8, 8, 4, 4, ColorRGBA32(), nullptr);
    ASSERT_EQ(chunk.released, (std::pair<uint32_t, uint32_t>(16, 54)));
    // Eight texels of 32 are 0.25, so both inner columns arrive at u = 0.75 and the middle column
    // has no width in the source. Measured against the 16-texel source, the border would come to
    // 0.5.
    EXPECT_FLOAT_EQ(chunk.At(1).u, 0.5f + 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(chunk.At(2).u, 1.0f - 8.0f / 32.0f);
    EXPECT_EQ(chunk.At(4).y, 60.0f);  // row 1: Y3 - bottom
    EXPECT_FLOAT_EQ(chunk.At(4).v, 4.0f / 16.0f);

    LogCapture log;
    const int chunks = chunk.chunks;
    // A null texture is reported once and returns before a chunk is requested, so the counter
    // stays as it was.
    DrawGUITexture(Rectf(0, 0, 8, 8), nullptr, ColorRGBA32(), nullptr);
    EXPECT_EQ(log.Count("DrawGUITexture: texture is null"), 1);
    EXPECT_EQ(chunk.chunks, chunks);
}
}  // namespace
