/*
 * Checks which URLs reach the installed opener, what is logged for the refused ones, and how the
 * opener starts its program. The scheme is parsed first, and the decision to open or refuse rests
 * on it. The fixture swaps in a recording opener, so those tests start no program. The last test
 * runs a real script that writes down its arguments.
 */
#include "Classes/Vorna/OpenURL.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Reports success for whatever it gets, so a false from OpenURLExternally must come from the URL
// check and not from the opener.
class RecordingOpener : public URLOpener
{
public:
    bool Open(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

class OpenURLTest : public testing::Test
{
protected:
    void SetUp() override { InstallURLOpener(&m_Opener); }
    // The installed pointer refers to a fixture member, so it is cleared before that member is
    // destroyed.
    void TearDown() override { InstallURLOpener(nullptr); }
    RecordingOpener m_Opener;
};
}  // namespace

TEST(URLScheme, LettersThenSchemeCharactersThenAColon)
{
    // The scheme comes back in lower case, so "HTTPS" gives "https". It is empty when the text
    // starts with a non-letter, has no colon, or has a character such as a space before the colon.
    struct Case
    {
        const char* url;
        const char* scheme;
    } const cases[] = {
        {"http://example.org", "http"}, {"HTTPS://example.org", "https"}, {"mailto:a@b.c", "mailto"},
        {"svn+ssh://host", "svn+ssh"},  {"x-y.z:1", "x-y.z"},           {"file:///etc/passwd", "file"},
        {"//example.org", ""},          {"1http://a", ""},              {"http//a", ""},
        {"", ""},                       {":", ""},                      {"ht tp://a", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(URLScheme(c.url), c.scheme);
    }
}

TEST_F(OpenURLTest, OnlyWebAndMailURLsAreHandedOnOthersAreRefusedWithAnError)
{
    struct Case
    {
        std::string url;
        bool opened;
        const char* error;  // "" when opened
    } const cases[] = {
        {"http://example.org/a?b=c", true, ""},
        {"HTTPS://example.org/", true, ""},
        {"mailto:support@example.org?subject=hi", true, ""},
        {"file:///etc/passwd", false,
         "OpenURL: not opened, URLs of the scheme 'file' are refused; only http, https and mailto are opened"},
        {"javascript:alert(1)", false,
         "OpenURL: not opened, URLs of the scheme 'javascript' are refused; only http, https and mailto are opened"},
        {"--help", false,
         "OpenURL: not opened, the text is not a URL (a scheme, then ':', and no control characters)"},
        {"", false, "OpenURL: not opened, the text is not a URL (a scheme, then ':', and no control characters)"},
        {"http://example.org/\nsecond line", false,
         "OpenURL: not opened, the text is not a URL (a scheme, then ':', and no control characters)"},
        {std::string("http://a\0b", 10), false,
         "OpenURL: not opened, the text is not a URL (a scheme, then ':', and no control characters)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        m_Opener.opened.clear();
        // Made anew for each case, so the entries counted below belong to this URL alone.
        LogCapture log;
        EXPECT_EQ(OpenURLExternally(c.url), c.opened);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (c.opened)
        {
            EXPECT_EQ(m_Opener.opened, std::vector<std::string>{c.url});
            EXPECT_TRUE(entries.empty());
        }
        else
        {
            EXPECT_TRUE(m_Opener.opened.empty());
            // An ASSERT, because entries[0] is read next.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.error);
            EXPECT_EQ(entries[0].type, LogType_Error);
        }
    }
}

// The opener runs its program directly: a URL full of shell syntax arrives
// as one argument, and nothing of it is run.
TEST(XdgOpenURLOpener, TheURLIsTheProgramsOneArgument)
{
    ScratchFolder scratch;
    const std::string program = scratch.Join("fake-open");
    const std::string record = scratch.Join("arguments");
    const std::string marker = scratch.Join("injected");
    {
        // The stream closes at the end of this block, which writes the script out in full before
        // it is run.
        std::ofstream script(program);
        // Records the number of arguments, then the first one, each on its own line.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << "'\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    XdgOpenURLOpener opener(program, true);
    // Quotes, a semicolon, an ampersand, a command substitution and backticks: a shell reading
    // this text would run touch and create the marker file.
    const std::string url = "http://example.org/a b?q=\"x\";touch '" + marker + "'&$(touch " + marker + ")`id`";
    ASSERT_TRUE(opener.Open(url));
    // Read straight after Open returns, so the program must have finished by then.
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    // The leading 1 shows that the space in the URL did not split it into two arguments.
    EXPECT_EQ(text.str(), "1\n" + url + "\n");
    EXPECT_FALSE(std::ifstream(marker).good()) << "nothing of the URL ran";

    LogCapture log;
    XdgOpenURLOpener missing(scratch.Join("no-such-program"), true);
    EXPECT_FALSE(missing.Open("http://example.org"));
    EXPECT_EQ(log.Count("OpenURL: xdg-open could not be started ("), 1);
}
