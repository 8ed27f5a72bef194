#pragma once
// The retained screen-space GUI: GUIElement (class 133), the base of GUI
// texts and GUI textures, and GUILayer (class 92), which a camera's game
// object carries to have the camera draw the enabled elements after the
// scene, lowest transform z first, and answer which element lies under a
// screen position.
//
// Enabled elements are kept in one process-wide registry, ordered by
// instance id. Enabling and disabling only queue a change; the changes are
// applied at the start of the next GUI layer render, so an element switched
// on or off while a layer draws takes part from the next render on.
//
// Main thread only.
#include <cstdint>
#include <span>

#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Scene/Behaviour.h"

class Camera;
struct ClassBinding;

class GUIElement : public Behaviour
{
    VORNA_OBJECT_CLASS(GUIElement, 133)
public:
    explicit GUIElement(int memoryLabel) : Behaviour(memoryLabel) {}

    /// Draws the element for a camera whose pixel rect (window origin
    /// dropped) is cameraRect.
    virtual void RenderGUIElement(const Rectf& cameraRect) = 0;
    /// The element's rectangle in pixels, y up.
    virtual Rectf GetScreenRect(const Rectf& cameraRect) = 0;
    /// Whether the point lies in the screen rect; the far edges are outside.
    bool HitTest(const Vector2f& point, const Rectf& cameraRect);

protected:
    /// Queue the element's entry into or exit from the registry.
    void AddToManager() override;
    void RemoveFromManager() override;
};

class GUILayer : public Behaviour
{
    VORNA_OBJECT_CLASS(GUILayer, 92)
public:
    explicit GUILayer(int memoryLabel) : Behaviour(memoryLabel) {}

    /// Applies the pending registry changes, then draws the elements on the
    /// camera's culling mask in ascending transform z.
    void Render();
    /// The element under the screen position with the highest z (the lowest
    /// instance id among equal ones); null outside the camera's viewport,
    /// for elements on layer 2 and for a layer without a camera.
    GUIElement* HitTest(const Vector2f& screenPosition);

protected:
    /// A GUI layer belongs to no manager.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

/// The registry's element ids, ascending, as the last render left them.
std::span<const int32_t> GetRegisteredGUIElements();
/// How many enable and disable events wait for the next render.
size_t GetPendingGUIElementChanges();

/// The class bindings of GUIElement, GUILayer and GUITexture. GUILayer's start-up makes
/// the registry and hooks the layer into the camera's rendering; its
/// clean-up undoes both.
std::span<const ClassBinding> GetGUILayerClassBindings();
