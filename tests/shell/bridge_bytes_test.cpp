// Command names from a real page that are not plain text. A NUL inside the
// name reaches the command handler whole, so it matches no command; an
// unpaired surrogate is refused before any handler. Neither runs a command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"

namespace verdalune::testkit {
namespace {

class BridgeBytes : public ::testing::Test {
protected:
    void SetUp() override {
        t = make_app();
        ASSERT_TRUE(t->app);
        t->open("main");
    }
    // Posts {cmd: <name_js>, args: {}} past the page's bridge script.
    std::string post(const std::string& name_js) {
        return run_js(t->view("main"),
                      "const r = await window.webkit.messageHandlers.vl.postMessage({ cmd: " +
                          name_js + ", args: {} }); return JSON.parse(r);")
            .value_or("(no answer)");
    }
    std::vector<std::string> names() {
        std::lock_guard lock(t->recorder->mutex);
        return t->recorder->names;
    }
    std::unique_ptr<TestApp> t;
};

TEST_F(BridgeBytes, ANameWithANulReachesTheHandlerWholeAndIsNotFound) {
    using namespace std::string_literals;
    for (const auto& [js, bytes] : {std::pair{R"('get_state\u0000x')", "get_state\0x"s},
                                    std::pair{R"('get_state\u0000')", "get_state\0"s},
                                    std::pair{R"('\u0000get_state')", "\0get_state"s}}) {
        const std::string reply = post(js);
        // The error text names the command as the page wrote it, NUL and all.
        const std::string_view name = std::string_view(js).substr(1, std::strlen(js) - 2);
        EXPECT_EQ(reply, R"({"err":"Command )" + std::string(name) + R"( not found"})") << js;
        ASSERT_FALSE(names().empty());
        EXPECT_EQ(names().back(), bytes) << js;
    }
}

TEST_F(BridgeBytes, ANameWithAnUnpairedSurrogateIsRefusedBeforeAnyHandler) {
    for (const char* js :
         {R"('get_state\ud800')", R"('\udc00get_state')", R"('get_\ud800state')"}) {
        const std::size_t before = names().size();
        EXPECT_EQ(post(js),
                  R"({"err":"invalid command message: \"cmd\" is not valid Unicode text"})")
            << js;
        EXPECT_EQ(names().size(), before) << js;
    }
    // A proper pair is text like any other.
    EXPECT_EQ(post(R"('get_state\ud83d\ude00')"),
              "{\"err\":\"Command get_state\xF0\x9F\x98\x80 not found\"}");
}

}  // namespace
}  // namespace verdalune::testkit
