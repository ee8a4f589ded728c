// Build-time packer for the shell's built-in pages.
//
//   asset_pack OUTPUT.cpp HASHED_PATH  PATH MIME FILE  [PATH MIME FILE]...
//
// Writes a C++ source that defines tarnwick::config::detail::compiled_assets() (each file
// Brotli-compressed, with its path, media type and original size) and
// compiled_script_hash(): the SHA-256 of the asset at HASHED_PATH in the
// content-security-policy hash-source form "'sha256-<Base64>'". The hash is taken from the
// file's exact bytes, so it always matches the script as shipped.
//
// The output is written to a temporary file and renamed into place, so an interrupted build
// never leaves a half-written source behind.
#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Input {
    std::string path;
    std::string mime;
    std::string file;
    std::string bytes;
    std::string compressed;
};

int refuse(const std::string& message) {
    std::fprintf(stderr, "asset_pack: %s\n", message.c_str());
    return 1;
}

bool read_file(const std::string& name, std::string& out) {
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) return false;
    out.clear();
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) out.append(chunk, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return !failed;
}

bool compress(const std::string& bytes, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) return false;
    out.resize(size);
    const BROTLI_BOOL ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                                 bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (ok != BROTLI_TRUE) return false;
    out.resize(size);
    return true;
}

std::string hash_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

// Paths and media types become string literals; refuse anything that would need escaping.
bool plain_literal(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < 0x21 || c > 0x7e || c == '"' || c == '\\') return false;
    }
    return true;
}

std::string render(const std::vector<Input>& inputs, const std::string& script_hash) {
    std::ostringstream out;
    out << "// Generated at build time by asset_pack from the files under support/. Do not edit.\n"
           "#include <cstdint>\n"
           "#include <span>\n"
           "#include <string_view>\n\n"
           "#include \"foundation/config.hpp\"\n\n"
           "namespace tarnwick::config::detail {\n"
           "namespace {\n\n";
    static const char* const kHex = "0123456789abcdef";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        out << "// " << inputs[i].path << " (" << inputs[i].bytes.size() << " bytes before compression)\n";
        out << "constexpr std::uint8_t kAsset" << i << "[] = {";
        const std::string& data = inputs[i].compressed;
        for (std::size_t j = 0; j < data.size(); ++j) {
            const auto byte = static_cast<unsigned char>(data[j]);
            out << (j % 16 == 0 ? "\n    " : " ") << "0x" << kHex[byte >> 4] << kHex[byte & 0xf] << ",";
        }
        out << "\n};\n\n";
    }
    out << "constexpr Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        out << "    {\"" << inputs[i].path << "\", \"" << inputs[i].mime << "\", " << inputs[i].bytes.size()
            << "u, std::span<const std::uint8_t>(kAsset" << i << ")},\n";
    }
    out << "};\n\n"
           "}  // namespace\n\n"
           "std::span<const Asset> compiled_assets() { return kAssets; }\n\n"
           "std::string_view compiled_script_hash() { return \""
        << script_hash
        << "\"; }\n\n"
           "}  // namespace tarnwick::config::detail\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 3) % 3 != 0) {
        return refuse("usage: asset_pack OUTPUT.cpp HASHED_PATH PATH MIME FILE [PATH MIME FILE]...");
    }
    if (sodium_init() < 0) return refuse("libsodium could not be initialised");

    const std::string output = argv[1];
    const std::string hashed_path = argv[2];
    std::vector<Input> inputs;
    std::string script_hash;
    for (int i = 3; i < argc; i += 3) {
        Input input{argv[i], argv[i + 1], argv[i + 2], {}, {}};
        if (!plain_literal(input.path) || input.path.front() != '/' || !plain_literal(input.mime)) {
            return refuse("asset path or media type is not a plain absolute path and type: " + input.path);
        }
        for (const auto& earlier : inputs) {
            if (earlier.path == input.path) return refuse("asset path given twice: " + input.path);
        }
        if (!read_file(input.file, input.bytes)) return refuse("cannot read " + input.file);
        if (!compress(input.bytes, input.compressed)) return refuse("cannot compress " + input.file);
        if (input.path == hashed_path) script_hash = hash_source(input.bytes);
        inputs.push_back(std::move(input));
    }
    if (script_hash.empty()) return refuse("the hashed path " + hashed_path + " is not among the assets");

    const std::string text = render(inputs, script_hash);
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return refuse("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) return refuse("cannot replace " + output);
    return 0;
}
