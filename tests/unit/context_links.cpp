#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/links.h"

namespace verdalune::testkit {
namespace {

constexpr std::string_view kWebMailPhone[] = {"http", "https", "mailto", "tel"};
constexpr std::string_view kWebMail[] = {"http", "https", "mailto"};

// Each address against the shell plug-in's schemes and the new-window ones.
TEST(Links, OneRuleForWhatOpensOutsideEachCallerWithItsSchemes) {
    struct Case {
        std::string address;
        bool web_mail_phone;
        bool web_mail;
    };
    const Case cases[] = {
        {"https://example.org/share?text=a%20b", true, true},
        {"http://example.org/", true, true},
        {"HTTPS://EXAMPLE.ORG/", true, true},
        {"https://user@example.org:8443/a#b", true, true},
        {"https://[::1]/", true, true},
        {"https://bücher.example/", true, true},
        {"mailto:someone@example.org", true, true},
        {"MailTo:someone@example.org", true, true},
        {"tel:+441234567", true, false},
        // No host, or a host no desktop should be asked to look up.
        {"http://", false, false},
        {"http:///path", false, false},
        {"http:example.org", false, false},
        {"https://ex ample.org/", false, false},
        {"https://ex%20ample.org/", false, false},
        {"https://ex%25ample.org/", false, false},  // decoded, the host holds a '%'
        {"https://ex\tample.org/", false, false},
        {"https://ex<ample.org/", false, false},
        {std::string("https://example.org/\0x", 22), false, false},
        {"https://example.org:99999/", false, false},
        // Nothing to write to or call.
        {"mailto:", false, false},
        {"tel:", false, false},
        // Schemes neither allows, and text that is no address.
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"verdalune://localhost/index.html", false, false},
        {"smb://server/share", false, false},
        {"httpx://example.org/", false, false},
        {"/usr/bin/xterm", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::opens_outside(c.address, kWebMailPhone), c.web_mail_phone) << c.address;
        EXPECT_EQ(shell::opens_outside(c.address, kWebMail), c.web_mail) << c.address;
    }
}

}  // namespace
}  // namespace verdalune::testkit
