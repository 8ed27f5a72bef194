#pragma once
// AnimationEvent: a clip's record that names a script function to call when
// playback passes its time, with one optional argument; and the dispatch that
// calls it on the script components of a game object.
//
// An event comes from a file or a downloaded bundle and names a method of
// every script on its object, so only methods of the allowed signatures are
// called: none, or one float, int, string, enum, engine object or
// AnimationEvent parameter.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "Runtime/Core/Object/PPtr.h"

class AnimationState;
namespace Vorna
{
class Component;
}

struct AnimationEvent
{
    float time = 0.0f;               // "time": clip time in seconds
    std::string functionName;        // "functionName"
    std::string data;                // "data": the string argument
    PPtr<Object> objectReferenceParameter;  // "objectReferenceParameter"
    float floatParameter = 0.0f;     // "floatParameter"
    int32_t intParameter = 0;        // "intParameter": the int and enum argument
    int32_t messageOptions = 0;      // "messageOptions": stored, not read by the dispatch
    /// The legacy state being played while the event's function runs; null
    /// at all other times. Not serialized.
    AnimationState* stateSender = nullptr;

    static const char* GetTypeString() { return "AnimationEvent"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template <class TransferFunction>
void AnimationEvent::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Transfer(data, "data");
    transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
    transfer.Transfer(floatParameter, "floatParameter");
    transfer.Transfer(intParameter, "intParameter");
    transfer.Transfer(messageOptions, "messageOptions");
}

/// Calls the event's function on every script behaviour of the component's
/// game object that has it, in component order, with stateSender set to
/// state for the call (null when fired without a state). False, calling
/// nothing, when the game object is not active in the hierarchy.
bool FireAnimationEvent(AnimationEvent& event, AnimationState* state, Vorna::Component& component);
