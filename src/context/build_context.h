// The application context: built once at start-up on a thread of its own and
// handed to the shell with the application.
#pragma once

#include <string_view>

#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/shell.h"

namespace verdalune {

// The compiled-in asset store: the five pages and scripts, their three script
// hash sources and no per-page hash sources.
shell::AssetStore embedded_asset_store();

// Builds the whole context from constants. Fails only when a compiled-in
// value does not parse; the error text is the line start-up writes before it
// ends the process with code 101.
shell::Result<shell::AppContext> build_context(shell::AssetStore assets);

// The two compiled-in texts that are parsed while the context is built.
struct ParsedConstants {
    std::string_view version_text;
    std::string_view dev_url;
};

// build_context with other texts for the two parses; the error text is
// "called `Result::unwrap()` on an `Err` value: " and the parser's description.
shell::Result<shell::AppContext> build_context_from(shell::AssetStore assets,
                                                    ParsedConstants constants);

// The body of the context thread: build_context, result handed back unchanged.
shell::Result<shell::AppContext> context_thread_body(shell::AssetStore assets);

}  // namespace verdalune
