// The command bridge: the page posts {cmd, args} to the script message
// handler "vl" and gets one reply, a JSON envelope {"ok":…} or {"err":"…"}.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "shell/bridge_message.h"
#include "shell/gtk/gptr.h"
#include "shell/gtk/js_value.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"

namespace shell::gtk {

// The reply channel of one page call. Answered at most once from any thread;
// the reply itself is handed to WebKit on the main thread. A slot dropped
// unanswered answers with an error, so no page waits forever and no reply
// object leaks.
class ReplySlot {
public:
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context, std::string command);
    ~ReplySlot();
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // False when the call was answered already; this answer is then dropped.
    bool answer(bool ok, std::string body);
    bool answered() const { return answered_.load(); }
    const std::string& command() const { return command_; }
    void set_command(std::string command) { command_ = std::move(command); }

    using ReplyRef = GPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref,
                          webkit_script_message_reply_ref>;

private:
    // Both belong to the main thread; the answer hands them over there.
    ReplyRef reply_;
    GObjectPtr<JSCContext> context_;
    std::string command_;
    std::atomic<bool> answered_{false};
};

using ReplyPtr = std::shared_ptr<ReplySlot>;

// A well-formed message: the command name and its argument object.
struct BridgeMessage {
    std::string cmd;
    std::string args_json;  // always a JSON object
    JscValuePtr args;       // the same object as a value
};

// Checks the shape of a posted value; the error text says what is wrong.
Result<BridgeMessage> parse_bridge_message(JSCValue* value);

// Registers the "vl" handler on the window's content manager.
void connect_bridge(WindowRecord& window);

// Serves one parsed call from the window's page (exposed for the benchmark
// and tests; the handler calls it).
void dispatch_call(WindowRecord& window, BridgeMessage message, const ReplyPtr& reply);

}  // namespace shell::gtk
