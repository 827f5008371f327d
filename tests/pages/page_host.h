// The page test host: loads one of our real pages into a WebKitGTK view,
// served through the "verdalune" scheme, with the test harness injected at
// document start (fake bridge, fake clock, recorders). Assertions evaluate
// script in the page; waits poll a condition with a bound, never sleep.
#pragma once

#include <chrono>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace verdalune::testkit {

// How requests to other hosts (the web-font service) fare.
enum class Network {
    refused,  // every connection is refused at once, as with no network
    hanging,  // connections are accepted and never answered
};

struct PageOptions {
    std::string page = "index.html";
    // JSON object given to the harness as window.__VL_TEST_CONFIG__:
    // {"replies": {cmd: entry}, "bridgeLate": bool, "startTime": ms,
    // "revived": bool (the shell's mark of a page loaded after a crash),
    // "window": the window's label (null for none; by default "main", or
    // "mini" for the mini page), "sharedStorage": bool (a first load keeps
    // what earlier pages left in the local storage)}.
    std::string config = "{}";
    int width = 420;
    int height = 600;
    bool transparent = false;
    Network network = Network::refused;
};

class PageHost {
public:
    explicit PageHost(PageOptions options);
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Evaluates an expression and gives JSON.stringify of its value (of the
    // awaited value with eval_async). Throws nothing: a script error comes back
    // as the text "!error: ...".
    std::string eval(const std::string& expression);
    std::string eval_async(const std::string& function_body);
    // Runs statements; gives "null" or "!error: ...".
    std::string exec(const std::string& statements);

    bool truth(const std::string& expression) { return eval(expression) == "true"; }
    double number(const std::string& expression);
    std::string text(const std::string& expression);  // a string value, unquoted

    // Polls the condition until it is true or the bound passes.
    bool wait_for(const std::string& condition,
                  std::chrono::milliseconds bound = std::chrono::seconds(15));

    // Fires the page's fake timers over ms, then lets the page's promise
    // chains run.
    void advance(int ms);
    // Lets pending promise chains and engine work run (one round trip).
    void settle();

    // Real pointer input through GTK, as the engine gets it from the display.
    // Presses and releases at the centre of the element with this id.
    void press(const std::string& element_id, int button = 1);
    void release(const std::string& element_id, int button = 1);
    void click(const std::string& element_id, int button = 1);
    void key(unsigned keyval);
    // Returns once the engine has handled all input sent so far.
    void sync_input();

    // Hides or shows the page's window, as the program hides a window to the
    // tray; returns once the document's visibility has followed.
    bool set_visible(bool visible);

    // Writes the visible page to a PNG file under the screenshot folder;
    // gives the file's path, or none.
    std::optional<std::string> screenshot(const std::string& name);

    WebKitWebView* view() const { return view_; }

private:
    std::string evaluate(const std::string& script);
    void pointer(double x, double y, int button, bool down);
    std::pair<double, double> centre(const std::string& element_id);

    PageOptions options_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace verdalune::testkit
