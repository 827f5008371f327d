// Strict decoding of the "mins" argument.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/shell.h"

namespace verdalune::testkit {
namespace {

struct Case {
    const char* args;
    std::optional<std::uint32_t> value;  // none: refused
};

// Builds a call named `set_work_dur`, so each refusal text can be checked for the command's name,
// and decodes its `mins` key through `decode_u32_arg`.
shell::Result<std::uint32_t> decode(const char* args) {
    shell::CommandCall call;
    call.name = "set_work_dur";
    call.args_json = args;
    return shell::decode_u32_arg(call, "mins");
}

// Only a plain non-negative integer literal from 0 to 4294967295, as a top-level member that
// appears once, is accepted. The rest of the object must also be well-formed JSON, down to string
// escapes and values the decoder never returns. Signs, fractions, exponents, leading zeros, `-0`,
// non-number values and trailing text are all refused.
TEST(DecodeU32Arg, AcceptsOnlyPlainUnsignedIntegersInRange) {
    const Case cases[] = {
        {R"({"mins":20})", 20u},
        {R"({"mins":0})", 0u},
        {R"({"mins":4294967295})", 4294967295u},
        {R"( { "mins" : 25 , "other": [1, {"x": null}, "s\"\u00e9"], "b": true } )", 25u},
        {R"({"a":-1.5e3,"mins":7})", 7u},
        {R"({"\u006dins":9})", 9u},  // an escaped key is the same key
        {R"({"mins":"20"})", std::nullopt},
        {R"({"mins":-1})", std::nullopt},
        {R"({"mins":-0})", std::nullopt},
        {R"({"mins":20.0})", std::nullopt},
        {R"({"mins":20.5})", std::nullopt},
        {R"({"mins":2e1})", std::nullopt},
        {R"({"mins":2E+1})", std::nullopt},
        {R"({"mins":4294967296})", std::nullopt},
        {R"({"mins":99999999999999999999999})", std::nullopt},
        {R"({"mins":020})", std::nullopt},
        {R"({"mins":+20})", std::nullopt},
        {R"({"mins":null})", std::nullopt},
        {R"({"mins":true})", std::nullopt},
        {R"({"mins":[20]})", std::nullopt},
        {R"({"mins":{"v":20}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"Mins":20})", std::nullopt},
        {R"({"mins ":20})", std::nullopt},
        {R"({"other":{"mins":20}})", std::nullopt},  // only top-level members count
        {R"({"mins":20,"mins":21})", std::nullopt},
        {R"({"mins":20,})", std::nullopt},
        {R"({"mins":20} x)", std::nullopt},
        {R"({"mins":20)", std::nullopt},
        {R"({"mins" 20})", std::nullopt},
        {R"({'mins':20})", std::nullopt},
        {R"({"mins":20,"x":tru})", std::nullopt},
        {R"({"mins":20,"x":"\ud800"})", std::nullopt},
        {R"({"mins":20,"x":"\q"})", std::nullopt},
        {"{\"mins\":20,\"x\":\"a\nb\"}", std::nullopt},
        {R"([20])", std::nullopt},
        {R"(20)", std::nullopt},
        {R"()", std::nullopt},
    };
    // SCOPED_TRACE prefixes any failure with the input, since the table's cases share one
    // assertion path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto got = decode(c.args);
        if (c.value) {
            ASSERT_TRUE(got.ok()) << got.error_text();
            EXPECT_EQ(got.value(), *c.value);
        } else {
            // This message is only printed when `ok()` unexpectedly held, so `value()` is readable
            // there.
            ASSERT_FALSE(got.ok()) << got.value();
            // Every refusal, whatever its cause, names both the key and the command in backticks.
            EXPECT_NE(got.error_text().find("`mins`"), std::string::npos) << got.error_text();
            EXPECT_NE(got.error_text().find("`set_work_dur`"), std::string::npos)
                << got.error_text();
        }
    }
}

// A value of the wrong kind and an absent key give different reasons after the shared prefix.
TEST(DecodeU32Arg, RefusalSaysWhatWasWrong) {
    EXPECT_EQ(
        decode(R"({"mins":20.5})").error_text(),
        "invalid args `mins` for command `set_work_dur`: expected an unsigned 32-bit integer");
    EXPECT_EQ(decode(R"({})").error_text(),
              "invalid args `mins` for command `set_work_dur`: missing required key `mins`");
}

// The 100000 brackets sit in another key's value, after a valid `mins`. The test only requires a
// refusal, with the process still running.
TEST(DecodeU32Arg, DeepNestingIsRefusedNotOverflowed) {
    std::string args = R"({"mins":1,"x":)";
    args += std::string(100000, '[');
    args += std::string(100000, ']');
    args += '}';
    EXPECT_FALSE(
        shell::decode_u32_arg(shell::CommandCall{"set_work_dur", args, "main", {}}, "mins").ok());
}

}  // namespace
}  // namespace verdalune::testkit
