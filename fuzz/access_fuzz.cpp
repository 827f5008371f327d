// The access check on any command name, window and web-view label and page
// origin, against the program's own run-time authority; and label patterns
// of any text against any subject, compared with a plain table-filling
// matcher.
//
// Input, fields separated by line feeds (the last field takes the rest):
//   name, window label, web-view label[, remote page address]   - a call
//   "pattern", pattern text, subject                             - a match
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "shell/access.h"
#include "src/context/build_context.h"

namespace {

const shell::RuntimeAuthority& authority() {
    static const shell::RuntimeAuthority kAuthority = [] {
        auto context = verdalune::build_context(verdalune::embedded_asset_store());
        VL_FUZZ_CHECK(context.ok(), "the context does not build");
        return context.value().authority;
    }();
    return kAuthority;
}

bool granted_label(std::string_view label) {
    static constexpr std::array<std::string_view, 5> kLabels{"break", "eye", "main", "mini",
                                                             "posture"};
    return std::find(kLabels.begin(), kLabels.end(), label) != kLabels.end();
}

std::vector<std::string_view> fields(std::string_view input, std::size_t most) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < most) {
        const std::size_t nl = input.find('\n');
        if (nl == std::string_view::npos) break;
        out.push_back(input.substr(0, nl));
        input.remove_prefix(nl + 1);
    }
    out.push_back(input);
    return out;
}

void check_call(const std::vector<std::string_view>& f) {
    const std::string name(f[0]);
    shell::CallOrigin origin;
    origin.window_label = f.size() > 1 ? f[1] : "";
    origin.webview_label = f.size() > 2 ? f[2] : "";
    origin.local = f.size() <= 3;
    if (!origin.local) origin.remote_url = f[3];

    const auto refusal = shell::check_command_access(authority(), name, origin);
    const auto& allowed = authority().grants.allowed;
    const auto entry = allowed.find(name);

    bool expect_granted;
    if (!name.starts_with("plugin:")) {
        expect_granted = true;  // the program's own commands are not checked
    } else if (name == shell::kFetchChannelDataCommand) {
        expect_granted = true;
    } else {
        // Every record is local, names the five labels and no web view.
        expect_granted =
            origin.local && entry != allowed.end() && granted_label(origin.window_label);
    }
    VL_FUZZ_CHECK(refusal.has_value() != expect_granted, name.c_str());
    if (refusal) {
        VL_FUZZ_CHECK(*refusal == "Command " + name + " not allowed by ACL", refusal->c_str());
    }
    if (name.starts_with("plugin:") && entry != allowed.end()) {
        const auto records = shell::matching_grants(authority(), name, origin);
        VL_FUZZ_CHECK(records.size() == (expect_granted ? entry->second.size() : 0u),
                      "matching records disagree with the check");
    }
}

struct RefToken {
    enum class Kind { literal, one, run } kind;
    char ch;
};

// None for a text that ends inside an escape.
std::optional<std::vector<RefToken>> ref_compile(std::string_view text) {
    std::vector<RefToken> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) return std::nullopt;
            out.push_back({RefToken::Kind::literal, text[i]});
        } else if (text[i] == '*') {
            out.push_back({RefToken::Kind::run, 0});
        } else if (text[i] == '?') {
            out.push_back({RefToken::Kind::one, 0});
        } else {
            out.push_back({RefToken::Kind::literal, text[i]});
        }
    }
    return out;
}

// m[i][j]: the first i tokens match the first j characters.
bool ref_match(const std::vector<RefToken>& p, std::string_view s) {
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(s.size() + 1, 0));
    m[0][0] = 1;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        for (std::size_t j = 0; j <= s.size(); ++j) {
            const RefToken& t = p[i - 1];
            if (t.kind == RefToken::Kind::run) {
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            } else if (j > 0) {
                const bool fits = t.kind == RefToken::Kind::one || t.ch == s[j - 1];
                m[i][j] = fits && m[i - 1][j - 1];
            }
        }
    }
    return m[p.size()][s.size()] != 0;
}

void check_pattern(const std::vector<std::string_view>& f) {
    // The reference fills a table of pattern by subject; keep it small.
    const std::string text(f.size() > 1 ? f[1].substr(0, 128) : "");
    const std::string subject(f.size() > 2 ? f[2].substr(0, 256) : "");
    const auto compiled = shell::compile_label_pattern(text);
    const auto reference = ref_compile(text);
    VL_FUZZ_CHECK(compiled.ok() == reference.has_value(), text.c_str());
    if (!compiled) return;
    VL_FUZZ_CHECK(compiled.value().text == text, "pattern text not kept");
    VL_FUZZ_CHECK(
        shell::pattern_matches(compiled.value(), subject) == ref_match(*reference, subject),
        "match differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto f = fields(input, 4);
    if (f[0] == "pattern") {
        check_pattern(fields(input, 3));
    } else {
        check_call(f);
    }
    return 0;
}
