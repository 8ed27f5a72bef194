/*
 * Puts a web view and a close button over the application's window and takes them away again when
 * the button is touched. Load attaches both views and starts the request; the web view answers
 * through its delegate pointer before that call returns, and the failure handler gives it an error
 * page as its HTML. Action reverses what Load did to the screen and sets the player running.
 */
#include "Classes/Vorna/WebViewController.h"

#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
constexpr ViewRect kWebViewFrame{0.0f, 16.0f, 320.0f, 432.0f};
constexpr ViewRect kCloseButtonFrame{0.0f, 448.0f, 320.0f, 32.0f};
constexpr int kRoundedRectButtonType = 1;
}  // namespace

void WebView::LoadRequest(const std::string& url)
{
    m_RequestURL = url;
    // Cleared before the delegate is told, because the failure callback writes the error page into
    // this same string; clearing it afterwards would wipe that page.
    m_LoadedHTML.clear();
    if (delegate != nullptr)
    {
        delegate->WebViewDidStartLoad();
        delegate->WebViewDidFailLoadWithError(kWebViewNoPageRenderer);
    }
}

void WebView::LoadHTMLString(const std::string& html)
{
    m_LoadedHTML = html;
}

WebViewController::WebViewController() : m_WebView(kWebViewFrame), m_CloseButton(kCloseButtonFrame)
{
    m_WebView.whiteBackground = true;
    m_WebView.scalesPageToFit = true;
    m_WebView.delegate = this;
    m_CloseButton.buttonType = kRoundedRectButtonType;
    m_CloseButton.title = kWebViewCloseTitle;
    m_CloseButton.clearBackground = true;
    // Capturing this is sound because the button is a member and the controller can be neither
    // copied nor moved, so the callback cannot outlive or lose its target.
    m_CloseButton.touchUpInside = [this] { Action(); };
}

WebViewController::~WebViewController()
{
    m_WebView.delegate = nullptr;
    m_WebView.RemoveFromSuperview();
    m_CloseButton.RemoveFromSuperview();
}

void WebViewController::Load(const std::string& url)
{
    ScreenTakeoverHooks& hooks = GetScreenTakeoverHooks();
    // With no window the views stay off the screen, but the status bar change and the request
    // still go ahead.
    if (DisplayWindow* window = hooks.GetApplicationWindow())
    {
        m_WebView.AddToWindow(*window);
        m_CloseButton.AddToWindow(*window);
    }
    hooks.SetStatusBarHidden(false);
    m_WebView.LoadRequest(url);
}

void WebViewController::Action()
{
    m_WebView.RemoveFromSuperview();
    m_CloseButton.RemoveFromSuperview();
    ScreenTakeoverHooks& hooks = GetScreenTakeoverHooks();
    hooks.SetStatusBarHidden(true);
    hooks.SetPlayerPause(kPlayerRunning);
}

void WebViewController::WebViewDidFailLoadWithError(const std::string& localizedDescription)
{
    m_WebView.LoadHTMLString(WebViewErrorPageHTML(localizedDescription));
}

std::string EscapeHTML(std::string_view text)
{
    // Each source character is looked at once and the output is not scanned again, so an inserted
    // ampersand is not escaped twice: a&b becomes a&amp;b.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
    {
        switch (c)
        {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string WebViewErrorPageHTML(std::string_view localizedDescription)
{
    // Only the description is escaped, before it is formatted in, so the page's own markup stays
    // intact.
    const std::string escaped = EscapeHTML(localizedDescription);
    return FormatLogText(kWebViewErrorPageFormat, escaped.c_str());
}
