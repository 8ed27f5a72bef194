#pragma once
// The render plug-ins' user-visible texts, exactly as the shell reports them.
// Tests compare against these byte for byte.

/// What a render-delegate array raises when it meets a member that is not a
/// render delegate.
inline constexpr const char kOnlyRenderDelegatesInArray[] =
    "only render delegates can be added to RenderPluginArrayDelegate";

/// The event's method name (e.g. "onOrientationChange:").
inline constexpr const char kRenderDelegateEventBeforeMainDisplay[] =
    "Render delegate event %s arrived before mainDisplayInited: and was not sent";
inline constexpr const char kRenderDelegateMainDisplayInitedTwice[] =
    "mainDisplayInited: arrived a second time; the render delegate keeps the first main display surface";
