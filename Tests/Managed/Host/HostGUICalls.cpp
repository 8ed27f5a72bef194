// VornaTests.GUIHost: the engine's GUI manager for the GUI tests, which
// dispatches events to the fixtures' script behaviours, and the native GUI
// state read back directly, as the oracle of what the managed GUI set.
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/ScriptBindings/GUIRecords.h"
#include "Runtime/IMGUI/ScriptBindings/GUIStyleRecords.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/InputManager.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
bool s_OwnsManager = false;

void StartGUIManager()
{
    if (GetGUIManager())
        return;
    CreateGUIManager();
    GetGUIManager()->SetDialogQuery([]() -> Behaviour* { return nullptr; });
    GetGUIManager()->SetRealtimeSource([]() { return 0.0; });
    InstallGUIWindows();
    s_OwnsManager = true;
}

/// Back to a lone GUI state, as the other tests have it.
void StopGUIManager()
{
    // The text meshes the test drew are its objects, destroyed when it
    // ends: the cache must not hand them to the next test.
    FlushTextMeshGenerators();
    if (!s_OwnsManager)
        return;
    DestroyGUIManager();
    UninstallGUIWindows();
    s_OwnsManager = false;
    CreateGUIState();
}

void SendGUIEvent(int32_t type, float x, float y, int32_t keyCode, int32_t modifiers)
{
    GUIManager* manager = GetGUIManager();
    if (!manager)
        return;
    InputEventRecord event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.keyCode = uint16_t(keyCode);
    event.modifiers = modifiers;
    manager->QueueEvent(event);
    manager->ProcessQueuedEvents();
}

/// A key event carrying a character, at the pointer position x, y.
void SendGUICharacter(int32_t type, int32_t character, float x, float y)
{
    GUIManager* manager = GetGUIManager();
    if (!manager)
        return;
    InputEventRecord event;
    event.type = type;
    event.character = uint16_t(character);
    event.mousePosition = Vector2f(x, y);
    manager->QueueEvent(event);
    manager->ProcessQueuedEvents();
}

void SetUseGUILayout(MonoObject* behaviour, uint8_t on)
{
    if (auto* script = dynamic_cast<MonoBehaviour*>(ScriptingObjectGetCachedPtr(behaviour)))
        script->SetUseGUILayout(on != 0);
}

void RepaintGUI()
{
    if (GUIManager* manager = GetGUIManager())
        manager->Repaint();
}

// --- The native state ---

int32_t NativeDepth()
{
    return GetGUIState().depth;
}

uint8_t NativeChanged()
{
    return GetGUIState().changed ? 1 : 0;
}

int32_t NativeOnGUIDepth()
{
    return GetGUIState().onGUIDepth;
}

void NativeColor(int32_t which, ColorRGBAf* colour)
{
    const GUIState& state = GetGUIState();
    *colour = which == 0 ? state.color : which == 1 ? state.backgroundColor : state.contentColor;
}

int32_t NativeKeyboardControl()
{
    return GetGUIState().keyboardControl;
}

void SetNativeKeyboardControl(int32_t id)
{
    GetGUIState().keyboardControl = id;
}

int32_t NativeFocusedWindow()
{
    const GUIState& state = GetGUIState();
    return state.windows ? state.windows->focusedWindow : -1;
}

void SetNativeFocusedWindow(int32_t id)
{
    GUIState& state = GetGUIState();
    if (!state.windows)
        state.windows = new GUIWindowState();
    state.windows->focusedWindow = id;
}

/// The windows front to back as "id:depth" separated by spaces, the modal
/// one last as "modal id:depth"; the running dispatch's set, else the
/// manager's between events.
MonoString* NativeWindows()
{
    const GUIWindowState* set = GetGUIState().windows;
    if (!set && GetGUIManager())
        set = GetGUIManager()->GetKeyboardState().windows;
    std::string text;
    if (set)
    {
        for (const auto& window : set->windows)
            text += (text.empty() ? "" : " ") + std::to_string(window->id) + ":" + std::to_string(window->depth);
        if (set->modalWindow)
            text += (text.empty() ? "modal " : " modal ") + std::to_string(set->modalWindow->id) + ":" +
                    std::to_string(set->modalWindow->depth);
    }
    return mono_string_new(mono_domain_get(), text.c_str());
}

/// The running pass's tab fields: scan state, first, previous, next, last;
/// all 0 outside a pass.
void NativeTabFields(int32_t* scan, int32_t* first, int32_t* previous, int32_t* next, int32_t* last)
{
    const ObjectGUIState* table = GetGUIState().objectState;
    *scan = table ? table->focusSearch : 0;
    *first = table ? table->first : 0;
    *previous = table ? table->previous : 0;
    *next = table ? table->next : 0;
    *last = table ? table->last : 0;
}

/// The running pass's table: its cursor, and the rectangle of entry index
/// (x of -2 when there is no such entry).
int32_t NativeTableCursor()
{
    const ObjectGUIState* table = GetGUIState().objectState;
    return table ? table->position : -1;
}

void NativeEntryRect(int32_t index, Rectf* rect)
{
    const ObjectGUIState* table = GetGUIState().objectState;
    if (!table || index < 0 || size_t(index) >= table->entries.size())
        *rect = Rectf(-2, -2, -2, -2);
    else
        *rect = table->entries[size_t(index)].rect;
}

int32_t NativeNextId()
{
    return GetGUIState().controls->nextPermanentId;
}

/// Makes every GUIClip call of a test see a fresh stack: the screen entry
/// alone (withBase) or nothing at all, and the identity matrix.
void ResetClip(uint8_t withBase)
{
    GUIState& state = GetGUIState();
    state.clip = GUIClipState();
    if (withBase)
        state.clip.BeginOnGUI(state.GetCurrentEvent());
}

int32_t NativeClipCount()
{
    return int32_t(GetGUIState().clip.GetCount());
}

uint8_t InputTextFieldFlag()
{
    const InputManager* input = GetInputManager();
    return input && input->GetTextFieldInput() ? 1 : 0;
}

void SetInputTextFieldFlag(uint8_t on)
{
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(on != 0);
}

// --- What the GUI draws, and its test hooks ---

/// One texture quad (kind 0) or text (kind 1) as the drawing code sent it,
/// or a Graphics.DrawTexture record (kind 2).
struct DrawnItem
{
    int32_t kind = 0;
    Rectf rect;
    int32_t texture = 0;
    ColorRGBA32 colour;
    std::u16string text;
    Rectf source;          // kind 2
    int32_t material = 0;  // kind 2
};

class RecordingObserver final : public GUIDrawingObserver
{
public:
    std::vector<DrawnItem> items;
    void OnClipRect(const Rectf&) override {}
    void OnTexture(const Rectf& rect, Texture* texture, int, int, int, int, ColorRGBA32 colour) override
    {
        DrawnItem item;
        item.rect = rect;
        item.texture = texture ? texture->GetInstanceId() : 0;
        item.colour = colour;
        items.push_back(item);
    }
    void OnText(const Rectf& rect, TextMeshGenerator& generator) override
    {
        DrawnItem item;
        item.kind = 1;
        item.rect = rect;
        const UTF16String& text = generator.GetText();
        item.text.assign(reinterpret_cast<const char16_t*>(text.text), size_t(text.length));
        // The text's colour: its mesh's first vertex.
        if (Mesh* mesh = generator.GetMesh(); mesh && mesh->GetVertexCount() != 0)
        {
            std::vector<ColorRGBA32> colours(mesh->GetVertexCount());
            mesh->ExtractColorArray32(colours.data());
            item.colour = colours[0];
        }
        items.push_back(item);
    }
};

RecordingObserver s_Recorder;
float s_LineHeight = 0.0f;

Object* ObjectOf(MonoObject* wrapper)
{
    return wrapper ? ScriptingObjectGetCachedPtr(wrapper) : nullptr;
}

void RecordDrawTexture(const ScriptingDrawTextureArguments& arguments)
{
    DrawnItem item;
    item.kind = 2;
    item.rect = arguments.screenRect;
    item.source = arguments.sourceRect;
    Object* texture = ObjectOf(arguments.texture);
    item.texture = texture ? texture->GetInstanceId() : 0;
    Object* material = ObjectOf(arguments.mat);
    item.material = material ? material->GetInstanceId() : 0;
    item.colour = arguments.color;
    s_Recorder.items.push_back(item);
}

void RecordDrawing(uint8_t on)
{
    s_Recorder.items.clear();
    SetGUIDrawingObserver(on ? &s_Recorder : nullptr);
    SetGraphicsDrawTextureHookForTests(on ? &RecordDrawTexture : nullptr);
}

/// A Graphics.DrawTexture item's source rectangle and material id.
void DrawnSource(int32_t index, Rectf* source, int32_t* material)
{
    if (index < 0 || index >= int32_t(s_Recorder.items.size()))
        return;
    *source = s_Recorder.items[size_t(index)].source;
    *material = s_Recorder.items[size_t(index)].material;
}

/// The default GUI font's script object; null for none.
MonoObject* NativeDefaultFont()
{
    Font* font = GetDefaultGUIFont();
    return font ? ObjectToScriptingObject(font) : nullptr;
}

int32_t DrawnCount()
{
    return int32_t(s_Recorder.items.size());
}

/// Item index: its kind, rectangle, texture id and colour bytes (r, g, b, a
/// packed little-end first); its text, null for a texture.
MonoString* Drawn(int32_t index, int32_t* kind, Rectf* rect, int32_t* texture, int32_t* colour)
{
    if (index < 0 || index >= DrawnCount())
        return nullptr;
    const DrawnItem& item = s_Recorder.items[size_t(index)];
    *kind = item.kind;
    *rect = item.rect;
    *texture = item.texture;
    *colour = int32_t(uint32_t(item.colour.r) | uint32_t(item.colour.g) << 8 | uint32_t(item.colour.b) << 16 |
                      uint32_t(item.colour.a) << 24);
    if (item.kind == 0)
        return nullptr;
    return mono_string_from_utf16(reinterpret_cast<mono_unichar2*>(const_cast<char16_t*>(item.text.c_str())));
}

/// A state's background, which scripts cannot set themselves.
void SetStateBackground(MonoObject* state, MonoObject* texture)
{
    auto* record = static_cast<GUIStyleState*>(*NativeRecordField(state));
    Object* object = texture ? ScriptingObjectGetCachedPtr(texture) : nullptr;
    record->background.instanceId = object ? object->GetInstanceId() : 0;
}

/// A style's fixed width, which scripts can read but not set.
void SetFixedWidth(MonoObject* style, float value)
{
    static_cast<GUIStyle*>(*NativeRecordField(style))->m_FixedWidth = value;
}

/// The native record's rich-text flag, which scripts cannot read.
uint8_t StyleRichText(MonoObject* style)
{
    return static_cast<GUIStyle*>(*NativeRecordField(style))->m_RichText ? 1 : 0;
}

void SetImagePosition(MonoObject* style, int32_t value)
{
    static_cast<GUIStyle*>(*NativeRecordField(style))->m_ImagePosition = value;
}

/// Every style's native line height answers value; 0 restores the font's.
void SetLineHeight(float value)
{
    s_LineHeight = value;
    GUIStyleLineHeightHook hook = [](const void*) { return s_LineHeight; };
    SetGUIStyleLineHeightHookForTests(value != 0.0f ? hook : nullptr);
}

void SetCursorFlashOffset(float seconds)
{
    if (GUIManager* manager = GetGUIManager())
        manager->SetCursorFlashOffset(seconds);
}

/// A static font of size 16, line spacing 20: every printable letter 10
/// wide, the space 5.
MonoObject* MakeFixtureFont()
{
    Object* object = CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    auto* font = static_cast<Font*>(object);
    font->SetFontSize(16);
    font->SetLineSpacingField(20.0f);
    font->SetAscent(14.0f);
    std::vector<CharacterInfo> glyphs;
    for (int c = 32; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = c;
        info.width = c == ' ' ? 5.0f : 10.0f;
        info.vert = c == ' ' ? Rectf() : Rectf(1.0f, 0.0f, 8.0f, -12.0f);
        info.uv = Rectf(float(c) / 128.0f, 0.5f, 1.0f / 128.0f, 0.25f);
        glyphs.push_back(info);
    }
    font->SetCharacterInfos(glyphs);
    Object* texture = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    texture->Reset();
    texture->FinishLoad(kFinishLoadCreatedFromCode);
    font->SetTexture(PPtr<Texture>(static_cast<Texture*>(texture)));
    return ObjectToScriptingObject(font);
}

/// The built-in resources from the demo's data folder, where the built-in
/// skin, its pictures and the GUI shaders are; the GUI forgets what it
/// loaded before.
void UseDemoBuiltinResources()
{
    SetBuiltinResourcesPathFunction(
        [] { return std::string(VORNA_DEMO_DATA) + "/" + kDefaultResourcesFileName; });
    DestroyBuiltinResourceTable();
    CreateBuiltinResourceTable();
    SetupBuiltinResourceTable();
    ForgetGUIDrawingResources();
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GUIHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterGUIHostCalls()
{
    Add("StartGUIManager", &StartGUIManager);
    Add("StopGUIManager", &StopGUIManager);
    Add("SendGUIEvent", &SendGUIEvent);
    Add("RepaintGUI", &RepaintGUI);
    Add("SetUseGUILayout", &SetUseGUILayout);
    Add("NativeDepth", &NativeDepth);
    Add("NativeChanged", &NativeChanged);
    Add("NativeOnGUIDepth", &NativeOnGUIDepth);
    Add("NativeColor", &NativeColor);
    Add("NativeKeyboardControl", &NativeKeyboardControl);
    Add("SetNativeKeyboardControl", &SetNativeKeyboardControl);
    Add("NativeFocusedWindow", &NativeFocusedWindow);
    Add("SetNativeFocusedWindow", &SetNativeFocusedWindow);
    Add("NativeWindows", &NativeWindows);
    Add("NativeTabFields", &NativeTabFields);
    Add("NativeTableCursor", &NativeTableCursor);
    Add("NativeEntryRect", &NativeEntryRect);
    Add("NativeNextId", &NativeNextId);
    Add("ResetClip", &ResetClip);
    Add("NativeClipCount", &NativeClipCount);
    Add("InputTextFieldFlag", &InputTextFieldFlag);
    Add("SetInputTextFieldFlag", &SetInputTextFieldFlag);
    Add("SendGUICharacter", &SendGUICharacter);
    Add("RecordDrawing", &RecordDrawing);
    Add("DrawnCount", &DrawnCount);
    Add("Drawn", &Drawn);
    Add("DrawnSource", &DrawnSource);
    Add("NativeDefaultFont", &NativeDefaultFont);
    Add("SetStateBackground", &SetStateBackground);
    Add("SetFixedWidth", &SetFixedWidth);
    Add("SetImagePosition", &SetImagePosition);
    Add("StyleRichText", &StyleRichText);
    Add("SetLineHeight", &SetLineHeight);
    Add("SetCursorFlashOffset", &SetCursorFlashOffset);
    Add("MakeFixtureFont", &MakeFixtureFont);
    Add("UseDemoBuiltinResources", &UseDemoBuiltinResources);
}
}  // namespace managed_tests
