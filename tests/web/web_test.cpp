// SPDX-License-Identifier: MIT
// The web page, opened from disk in Chromium and in Firefox, against the X11
// build on the same steps: the same frames after the same keys and menu
// entries, within a bound; the menu's entries and roles, the help text, the
// keys that do nothing, a lost WebGL context, a HiDPI screen and both ends.
// One browser session a test, driven by driver.mjs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "help_text.h"
#include "xharness.h"

namespace {

// Two renderers' frames of one view may differ by at most this share of the
// pixels, a pixel differing where one of its channels differs by more than
// the tolerance.
const double maxDifferingShare = 0.005;
const int channelTolerance = 16;

enum { entrySurface, entryMesh, entryPoints, entryExit };

// The driver, in its own process, talking a line at a time.
class Browser {
public:
    explicit Browser(const std::string &name) : name_(name)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            execlp("node", "node", QUENDAL_WEB_DRIVER, name.c_str(), QUENDAL_WEB_PAGE, nullptr);
            perror("node");
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        char dir[] = "/tmp/quendal-web-test-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
    }

    ~Browser()
    {
        (void)!write(to_, "quit\n", 5);
        close(to_);
        close(from_);
        int status;
        waitpid(pid_, &status, 0);
        std::system(("rm -rf " + dir_).c_str());
    }

    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    // The answer to a command; a failing one fails the test where it stands.
    std::string ask(const std::string &command)
    {
        xt::doing(name_ + ": " + command);
        const std::string line = command + "\n";
        if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error(name_ + ": the driver has gone, at " + command);
        std::string answer;
        char c;
        while (read(from_, &c, 1) == 1 && c != '\n')
            answer += c;
        if (answer.rfind("ok", 0) != 0)
            throw std::runtime_error(name_ + ": " + command + ": " +
                                     (answer.empty() ? "the driver ended" : answer));
        return answer.size() > 3 ? answer.substr(3) : "";
    }

    int frames(const std::string &command) { return std::stoi(ask(command)); }

    xt::Image frame(const std::string &command = "frame")
    {
        const std::string path = dir_ + "/frame.ppm";
        ask(command + " " + path);
        return readPpm(path);
    }

    std::string text(const std::string &selector)
    {
        const std::string path = dir_ + "/text";
        ask("text " + selector + " " + path);
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    static xt::Image readPpm(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        std::string magic;
        int max = 0;
        xt::Image image;
        file >> magic >> image.width >> image.height >> max;
        file.get();
        if (magic != "P6" || max != 255)
            throw std::runtime_error("not a PPM the driver writes: " + path);
        image.pixels.resize(size_t(image.width) * image.height);
        for (uint32_t &p : image.pixels) {
            unsigned char rgb[3];
            file.read(reinterpret_cast<char *>(rgb), 3);
            p = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
        }
        return image;
    }

    std::string name_, dir_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

bool near(xt::Rgb p, xt::Rgb q)
{
    return std::abs(p.r - q.r) <= channelTolerance && std::abs(p.g - q.g) <= channelTolerance &&
           std::abs(p.b - q.b) <= channelTolerance;
}

// Whether the pixel of a at x, y has a near one in b at most a pixel away.
bool matched(const xt::Image &a, const xt::Image &b, int x, int y)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < b.width && v < b.height && near(a.at(x, y), b.at(u, v)))
                return true;
        }
    return false;
}

// The pixels where a channel differs by more than the tolerance; and those
// of them with no near pixel a pixel away in the other image, either way.
// Renderers may place a line's pixels a pixel apart: only the second count
// is bounded.
void farPixels(const xt::Image &a, const xt::Image &b, long &far, long &unmatched)
{
    far = unmatched = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            if (near(a.at(x, y), b.at(x, y)))
                continue;
            far++;
            unmatched += !matched(a, b, x, y) || !matched(b, a, x, y);
        }
}

void expectAlike(const xt::Image &web, const xt::Image &x11, const std::string &step)
{
    ASSERT_EQ(web.width, x11.width) << step;
    ASSERT_EQ(web.height, x11.height) << step;
    long far = 0, unmatched = 0;
    farPixels(web, x11, far, unmatched);
    const long bound = static_cast<long>(maxDifferingShare * web.width * web.height);
    std::printf("%s: %ld of %d pixels differ from the X11 build's, %ld with no match a pixel "
                "away (bound %ld)\n",
                step.c_str(), far, web.width * web.height, unmatched, bound);
    EXPECT_LE(unmatched, bound) << step << ": " << unmatched << " of " << web.width * web.height
                                << " pixels differ from the X11 build's by more than "
                                << channelTolerance << " with no match a pixel away";
}

// The same session in either browser, ended by Escape or by "Salir".
void session(const std::string &name, bool endByMenu)
{
    xt::Viewer viewer;
    Browser browser(name);
    const std::string opened = browser.ask("open");
    EXPECT_NE(opened.find("title=Morvo%3A%20quendal"), std::string::npos) << opened;
    expectAlike(browser.frame(), viewer.settled(), "the initial view");

    browser.frames("keys ArrowLeft ArrowLeft ArrowLeft ArrowUp z +");
    viewer.keys({"Left", "Left", "Left", "Up", "z", "plus"});
    expectAlike(browser.frame(), viewer.settled(), "after Left three times, Up, z and +");

    // The keypad's + and - are the same keys; Z, Right and Down turn back.
    browser.frames("keys NumpadAdd NumpadSubtract - Z ArrowRight ArrowDown");
    viewer.keys({"KP_Add", "KP_Subtract", "minus", "Z", "Right", "Down"});
    const xt::Image turned = viewer.settled();
    expectAlike(browser.frame(), turned, "after keypad + and -, -, Z, Right and Down");

    const int before = browser.frames("keys");
    EXPECT_EQ(browser.frames("keys a q Space F1 Home Shift"), before)
        << "a key that does nothing drew";
    expectAlike(browser.frame(), turned, "after keys that do nothing");

    const std::string entries = browser.ask("menu 200 200");
    EXPECT_EQ(entries, "Quendal Malla Puntos Salir") << "the menu's entries with role menuitem";
    browser.frames("choose 1");
    viewer.chooseMenuEntry(entryMesh);
    expectAlike(browser.frame(), viewer.settled(), "after Malla");
    browser.ask("menu 120 300");
    browser.frames("choose 2");
    viewer.chooseMenuEntry(entryPoints, 120, 300);
    const xt::Image all = viewer.settled();
    const xt::Image shown = browser.frame();
    expectAlike(shown, all, "after Puntos");

    browser.frames("lose");
    EXPECT_EQ(xt::differingPixels(browser.frame(), shown), 0) << "the frame after a lost context";

    browser.frames("keys h");
    EXPECT_EQ(browser.text("#output"), kHelpText);
    browser.frames("keys H");
    EXPECT_EQ(browser.text("#output"), std::string(kHelpText) + kHelpText);

    EXPECT_EQ(browser.ask("scaled 2"), "800 800 400 400")
        << "the canvas's size in device pixels and in CSS pixels at a pixel ratio of 2";

    int last = 0;
    if (endByMenu) {
        browser.ask("menu 200 200");
        last = browser.frames("choose 3");
    } else {
        last = browser.frames("keys Escape");
    }
    EXPECT_NE(browser.text("#status").find("exit status 0"), std::string::npos)
        << browser.text("#status");
    EXPECT_EQ(browser.frames("keys ArrowLeft"), last) << "the page drew after the end";
    expectAlike(browser.frame(), all, "after the end");
}

}  // namespace

TEST(Web, InHeadlessChromiumDrawsAsX11AndServesKeysMenuHelpAndEscape)
{
    session("chromium", false);
}

TEST(Web, InFirefoxOnXvfbDrawsAsX11AndServesKeysMenuHelpAndSalir) { session("firefox", true); }
