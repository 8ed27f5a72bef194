/*
 * Checks the browser's layout, its open and close path, and the escaping of its error page. The
 * fixture installs a recording implementation of the screen takeover hooks, so what the controller
 * does to the window, the status bar and the pause state can be read back from plain vectors. The
 * close button is driven through SendTouchUpInside and the failure page through the controller's
 * own delegate method, so no test needs a rendered page or a real touch.
 */
#include "Classes/Vorna/WebViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/ScreenTakeover.h"

namespace
{
class WebTakeover : public ScreenTakeoverHooks
{
public:
    // Calls are appended rather than overwritten, so a test sees their number and order as well as
    // their values.
    void SetPlayerPause(int state) override { pauseStates.push_back(state); }
    DisplayWindow* GetApplicationWindow() override { return &window; }
    void SetStatusBarHidden(bool hidden) override { statusBar.push_back(hidden); }
    DisplayWindow window{320.0f, 480.0f, 0, true, true};
    std::vector<int> pauseStates;
    std::vector<bool> statusBar;
};

class WebViewTest : public testing::Test
{
protected:
    void SetUp() override { InstallScreenTakeoverHooks(&m_Takeover); }
    // The hooks point at a member of the fixture, so they are taken out before it is destroyed.
    void TearDown() override { InstallScreenTakeoverHooks(nullptr); }
    WebTakeover m_Takeover;
};
}  // namespace

TEST_F(WebViewTest, TheBrowserHasItsFixedGeometry)
{
    WebViewController controller;
    const WebView& web = controller.GetWebView();
    EXPECT_EQ(web.bounds, (ViewRect{0, 0, 320, 432}));
    // 432 / 2 = 216 below a top of 16 makes the view span y 16 to 448; the close bar, 32 high and
    // centred on 464, takes 448 to 480, the window's bottom edge.
    EXPECT_EQ(web.center, (ViewPoint{160, 16 + 216}));
    EXPECT_TRUE(web.whiteBackground);
    EXPECT_TRUE(web.scalesPageToFit);
    EXPECT_EQ(web.delegate, &controller);
    const ShellButton& close = controller.GetCloseButton();
    EXPECT_EQ(close.bounds, (ViewRect{0, 0, 320, 32}));
    EXPECT_EQ(close.center, (ViewPoint{160, 448 + 16}));
    EXPECT_EQ(close.buttonType, 1);
    EXPECT_EQ(close.title, "Close");
    EXPECT_TRUE(close.clearBackground);
}

TEST_F(WebViewTest, AFailedLoadShowsTheErrorPageAndCloseStillResumesWithStateZero)
{
    WebViewController controller;
    controller.Load("https://example.org/news");
    EXPECT_EQ(controller.GetWebView().GetWindow(), &m_Takeover.window);
    EXPECT_EQ(controller.GetCloseButton().GetWindow(), &m_Takeover.window);
    EXPECT_EQ(m_Takeover.statusBar, std::vector<bool>{false});
    EXPECT_EQ(controller.GetWebView().GetRequestURL(), "https://example.org/news");
    // This host renders no pages: the load fails with its reason.
    EXPECT_EQ(controller.GetWebView().GetLoadedHTML(),
              "<html><center><font size=+5 color='red'>An error occurred:<br>Web pages cannot be shown on this "
              "device.</font></center></html>");
    // The failed load alone must not report a pause state; the 0 arrives once the close button is
    // pressed.
    EXPECT_TRUE(m_Takeover.pauseStates.empty());

    controller.GetCloseButton().SendTouchUpInside();
    EXPECT_EQ(controller.GetWebView().GetWindow(), nullptr);
    EXPECT_EQ(controller.GetCloseButton().GetWindow(), nullptr);
    EXPECT_EQ(m_Takeover.statusBar, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_Takeover.pauseStates, std::vector<int>{0});
}

TEST_F(WebViewTest, TheErrorTextIsEscapedBeforeItJoinsThePage)
{
    struct Case
    {
        const char* description;
        // The text expected between the page's fixed head and tail. An ampersand made by escaping
        // is not escaped again ("<" gives "&lt;"), and percent signs pass unchanged, so the text
        // must not act as a format.
        const char* shown;
    } const cases[] = {
        {"plain", "plain"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
        {"100% %s %@", "100% %s %@"},
        {"", ""},
    };
    // One controller serves all the cases, so each failure has to replace the page the previous
    // one left.
    WebViewController controller;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        controller.WebViewDidFailLoadWithError(c.description);
        EXPECT_EQ(controller.GetWebView().GetLoadedHTML(),
                  std::string("<html><center><font size=+5 color='red'>An error occurred:<br>") + c.shown +
                      "</font></center></html>");
    }
}
