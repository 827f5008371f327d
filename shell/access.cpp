/*
 * Compiles wildcard label patterns into tokens and decides whether a page may call a command.
 * check_command_access lets through unprefixed app commands when the table does not ask to check
 * them, and always lets through the channel-data command. Any other call needs a non-empty result
 * from matching_grants. That function first looks for a denied record fitting the caller, which
 * refuses the call outright, then collects the fitting allowed records; record_fits demands a
 * matching execution context and then a matching web-view or window label.
 */
#include "shell/access.h"

#include <algorithm>

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

using Token = LabelPattern::Token;

// Iterative wildcard match with single backtracking point for the last '*':
// linear in practice, never recursive, so no input can exhaust the stack.
bool match_tokens(const std::vector<Token>& tokens, std::string_view s) {
    // For "a*c" against "abc": 'a' matches, the star is recorded at i = 1, 'c' misses 'b', so the
    // star takes one more character and 'c' then matches at i = 2.
    std::size_t t = 0;
    std::size_t i = 0;
    std::size_t star_t = std::string_view::npos;
    std::size_t star_i = 0;
    while (i < s.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) {
            // Recording the star before trying anything else makes it first match zero characters.
            star_t = t++;
            star_i = i;
        } else if (t < tokens.size() &&
                   (tokens[t].kind == Token::Kind::any_one ||
                    (tokens[t].kind == Token::Kind::literal && tokens[t].ch == s[i]))) {
            ++t;
            ++i;
        } else if (star_t != std::string_view::npos) {
            t = star_t + 1;
            i = ++star_i;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) ++t;
    return t == tokens.size();
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view subject) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const LabelPattern& p) { return pattern_matches(p, subject); });
}

bool record_fits(const CommandGrant& grant, const CallOrigin& origin) {
    switch (grant.exec_context.kind) {
        case ExecContext::Kind::local:
            if (!origin.local) return false;
            break;
        case ExecContext::Kind::remote:
            // A remote record without a URL pattern never fits.
            if (origin.local || !grant.exec_context.url_pattern ||
                !pattern_matches(*grant.exec_context.url_pattern, origin.remote_url)) {
                return false;
            }
            break;
    }
    // A record whose two pattern lists are both empty fits no caller.
    return any_matches(grant.webview_patterns, origin.webview_label) ||
           any_matches(grant.window_patterns, origin.window_label);
}

}  // namespace

Result<LabelPattern> compile_label_pattern(std::string_view text) {
    LabelPattern pattern;
    pattern.text.assign(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*') {
            // Runs of '*' mean the same as one.
            if (pattern.tokens.empty() || pattern.tokens.back().kind != Token::Kind::any_run) {
                pattern.tokens.push_back({Token::Kind::any_run, 0});
            }
        } else if (c == '?') {
            pattern.tokens.push_back({Token::Kind::any_one, 0});
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                return Result<LabelPattern>::error("pattern `" + pattern.text +
                                                   "` ends with an unfinished escape");
            }
            // The escaped character becomes a literal, so "a**\?" gives literal 'a', one any_run
            // and a literal '?'.
            pattern.tokens.push_back({Token::Kind::literal, text[++i]});
        } else {
            pattern.tokens.push_back({Token::Kind::literal, c});
        }
    }
    return pattern;
}

bool pattern_matches(const LabelPattern& pattern, std::string_view subject) {
    return match_tokens(pattern.tokens, subject);
}

RuntimeAuthority build_runtime_authority(PermissionManifests manifests, GrantTable grants) {
    return RuntimeAuthority{std::move(manifests), std::move(grants)};
}

std::vector<const CommandGrant*> matching_grants(const RuntimeAuthority& authority,
                                                 std::string_view name, const CallOrigin& origin) {
    std::vector<const CommandGrant*> out;
    const GrantTable& table = authority.grants;
    if (auto denied = table.denied.find(name); denied != table.denied.end()) {
        for (const auto& record : denied->second) {
            // A fitting denied record wins over any allowed one: the result is empty, so the call
            // is refused.
            if (record_fits(record, origin)) return out;
        }
    }
    if (auto allowed = table.allowed.find(name); allowed != table.allowed.end()) {
        for (const auto& record : allowed->second) {
            // The pointers refer into authority.grants and are valid only while that authority
            // lives.
            if (record_fits(record, origin)) out.push_back(&record);
        }
    }
    return out;
}

std::optional<std::string> check_command_access(const RuntimeAuthority& authority,
                                                std::string_view name, const CallOrigin& origin) {
    // substr clips short names, so a name shorter than the prefix just compares unequal.
    const bool plugin = name.substr(0, kPluginPrefix.size()) == kPluginPrefix;
    if (!plugin && !authority.grants.check_app_commands) return std::nullopt;
    // The channel-data command is let through before the grants are read, so no denied record can
    // block it.
    if (name == kFetchChannelDataCommand) return std::nullopt;
    if (!matching_grants(authority, name, origin).empty()) return std::nullopt;
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace shell
