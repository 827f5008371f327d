// Build-time asset packer: brotli-compresses the pages and scripts, computes
// the script hash sources, and writes one C++ source of constant data (the
// asset table, the shell's global page scripts and the icon pixels).
//
//   pack_assets --out FILE
//               --asset KEY=PATH ...        (table order)
//               --hash KEY ...              (hash source order; each an asset)
//               --script PATH ...           (global page scripts, in order)
//               --window-icon PATH --tray-icon PATH   (raw RGBA pixels)
//
// The output is rewritten only when its content changes.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;
constexpr std::size_t kTrayIconBytes = 22 * 22 * 4;

struct Asset {
    std::string key;
    std::string path;
    std::string plain;
    std::string stored;
};

struct Options {
    std::string out;
    std::vector<Asset> assets;
    std::vector<std::string> hash_keys;
    std::vector<std::string> scripts;
    std::string window_icon;
    std::string tray_icon;
};

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < size) v |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::optional<std::string> sha256_source(const std::string& plain) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(plain.data(), plain.size(), digest, &size, EVP_sha256(), nullptr)) {
        return std::nullopt;
    }
    return "'sha256-" + base64(digest, size) + "'";
}

// Bytes as a brace list of character literals, so any content is exact and no
// string-length limit applies.
void write_char_array(std::ostream& out, std::string_view name, std::string_view bytes,
                      std::string_view type) {
    out << "alignas(16) constexpr " << type << ' ' << name << "[] = {";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n    ";
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (type == "char") {
            out << "'\\x" << kHex[b >> 4] << kHex[b & 15] << "',";
        } else {
            out << "0x" << kHex[b >> 4] << kHex[b & 15] << ',';
        }
    }
    if (bytes.empty()) out << (type == "char" ? "'\\0'" : "0");
    out << "\n};\n";
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

bool parse_args(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (flag == "--out") {
            o.out = value;
        } else if (flag == "--asset") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0) return false;
            o.assets.push_back(Asset{value.substr(0, eq), value.substr(eq + 1), {}, {}});
        } else if (flag == "--hash") {
            o.hash_keys.push_back(value);
        } else if (flag == "--script") {
            o.scripts.push_back(value);
        } else if (flag == "--window-icon") {
            o.window_icon = value;
        } else if (flag == "--tray-icon") {
            o.tray_icon = value;
        } else {
            return false;
        }
    }
    return !o.out.empty() && !o.window_icon.empty() && !o.tray_icon.empty();
}

int fail(const std::string& text) {
    std::fprintf(stderr, "pack_assets: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_args(argc, argv, o)) return fail("bad arguments");

    for (auto& a : o.assets) {
        auto plain = read_file(a.path);
        if (!plain) return fail("cannot read " + a.path);
        a.plain = std::move(*plain);
        auto stored = compress(a.plain);
        if (!stored) return fail("cannot compress " + a.path);
        a.stored = std::move(*stored);
    }
    std::vector<std::string> hashes;
    for (const auto& key : o.hash_keys) {
        const Asset* found = nullptr;
        for (const auto& a : o.assets) {
            if (a.key == key) found = &a;
        }
        if (!found) return fail("hash of unknown asset " + key);
        auto h = sha256_source(found->plain);
        if (!h) return fail("cannot hash " + key);
        hashes.push_back(std::move(*h));
    }
    std::vector<std::string> scripts;
    for (const auto& path : o.scripts) {
        auto text = read_file(path);
        if (!text) return fail("cannot read " + path);
        scripts.push_back(std::move(*text));
    }
    const auto window_icon = read_file(o.window_icon);
    const auto tray_icon = read_file(o.tray_icon);
    if (!window_icon || window_icon->size() != kWindowIconBytes) {
        return fail("window icon must be 32x32 RGBA: " + o.window_icon);
    }
    if (!tray_icon || tray_icon->size() != kTrayIconBytes) {
        return fail("tray icon must be 22x22 RGBA: " + o.tray_icon);
    }

    std::ostringstream out;
    out << "// Generated by pack_assets from web/, shell/page_scripts/ and icons/. Do not edit.\n"
        << "#include \"src/context/embedded.h\"\n\n"
        << "namespace verdalune::embedded {\nnamespace {\n\n";
    for (std::size_t i = 0; i < o.assets.size(); ++i) {
        out << "// " << o.assets[i].key << ": " << o.assets[i].plain.size() << " bytes plain, "
            << o.assets[i].stored.size() << " stored\n";
        write_char_array(out, "kStored" + std::to_string(i), o.assets[i].stored, "std::uint8_t");
    }
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        write_char_array(out, "kScript" + std::to_string(i), scripts[i], "char");
    }
    out << "\n}  // namespace\n\n";

    out << "const shell::AssetEntry kAssets[kAssetCount] = {\n";
    for (std::size_t i = 0; i < o.assets.size(); ++i) {
        out << "    {" << quoted(o.assets[i].key) << ", {kStored" << i << ", "
            << o.assets[i].stored.size() << "}},\n";
    }
    out << "};\n\nconst std::string_view kScriptHashes[kScriptHashCount] = {\n";
    for (const auto& h : hashes) out << "    " << quoted(h) << ",\n";
    out << "};\n\nconst std::string_view kPageScripts[kPageScriptCount] = {\n";
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        out << "    {kScript" << i << ", " << scripts[i].size() << "},\n";
    }
    out << "};\n\n";
    out << "const std::uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4] = {";
    for (std::size_t i = 0; i < window_icon->size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << int(static_cast<unsigned char>((*window_icon)[i]))
            << ',';
    }
    out << "\n};\n\nconst std::uint8_t kTrayIconRgba[kTrayIconSize * kTrayIconSize * 4] = {";
    for (std::size_t i = 0; i < tray_icon->size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << int(static_cast<unsigned char>((*tray_icon)[i]))
            << ',';
    }
    out << "\n};\n\n}  // namespace verdalune::embedded\n";

    const std::string text = out.str();
    if (read_file(o.out) == text) return 0;
    std::ofstream file(o.out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) return fail("cannot write " + o.out);
    return 0;
}
