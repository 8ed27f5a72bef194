#pragma once
// WebViewController: the in-application browser, a web view above a close
// button, both laid over the application's window in points:
// the web view at (0, 16), 320 x 432, white, scaling pages to fit; the
// button (type 1, "Close", clear background) at (0, 448), 320 x 32. Close
// takes both away, hides the status bar and resumes the player.
//
// This host renders no web pages: every load fails, and the page shows the
// error page, whose text is HTML-escaped. Nothing in this player opens the
// web view; Load is the calling convention for whoever does. Main thread
// only.
#include <functional>
#include <string>
#include <string_view>

#include "Classes/VornaAppController/ShellView.h"

class WebViewController;

/// The platform's web view, as far as the shell uses it.
class WebView : public ShellView
{
public:
    using ShellView::ShellView;
    bool whiteBackground = false;
    bool scalesPageToFit = false;
    WebViewController* delegate = nullptr;  // not owned

    /// Starts loading the URL. The host has no page renderer, so the load
    /// fails at once with the host's error text.
    void LoadRequest(const std::string& url);
    /// Shows the HTML text.
    void LoadHTMLString(const std::string& html);
    const std::string& GetRequestURL() const { return m_RequestURL; }
    const std::string& GetLoadedHTML() const { return m_LoadedHTML; }

private:
    std::string m_RequestURL;
    std::string m_LoadedHTML;
};

/// The platform's button, as far as the shell uses it.
class ShellButton : public ShellView
{
public:
    using ShellView::ShellView;
    int buttonType = 0;
    std::string title;
    bool clearBackground = false;
    std::function<void()> touchUpInside;
    /// The user lifted a finger inside the button.
    void SendTouchUpInside()
    {
        if (touchUpInside)
            touchUpInside();
    }
};

class WebViewController
{
public:
    WebViewController();
    /// Takes both views off the screen.
    ~WebViewController();
    WebViewController(const WebViewController&) = delete;
    WebViewController& operator=(const WebViewController&) = delete;

    WebView& GetWebView() { return m_WebView; }
    ShellButton& GetCloseButton() { return m_CloseButton; }

    /// load: both views onto the application's window, the status bar shown,
    /// the URL loading.
    void Load(const std::string& url);
    /// action: the close button.
    void Action();
    /// The page could not be loaded: the error page in its place.
    void WebViewDidFailLoadWithError(const std::string& localizedDescription);
    void WebViewDidStartLoad() {}
    void WebViewDidFinishLoad() {}

private:
    WebView m_WebView;
    ShellButton m_CloseButton;
};

/// text with &, <, >, " and ' replaced by their character references.
std::string EscapeHTML(std::string_view text);
/// The error page for an error's description (escaped).
std::string WebViewErrorPageHTML(std::string_view localizedDescription);
