// Build-time generator: writes a C++ source that carries files inside the executable.
//   embed_files OUT.cpp NAMESPACE --brotli-dir DIR     every file under DIR, Brotli-compressed,
//                                                      keyed by "/" + its path relative to DIR
//   embed_files OUT.cpp NAMESPACE --raw NAME=FILE...   the files as they are, under NAME
// The output is rewritten only when its inputs changed, so an unchanged build stays a no-op.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Input {
    std::string key;
    std::string bytes;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

// FNV-1a over names and contents: cheap, and enough to notice a changed input.
std::uint64_t fingerprint(const std::vector<Input>& inputs, bool compressed) {
    std::uint64_t h = compressed ? 1469598103934665603ull : 1099511628211ull;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    };
    for (const auto& in : inputs) {
        mix(in.key);
        mix(in.bytes);
    }
    return h;
}

void write_bytes(std::ostringstream& out, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
        if (i % 24 == 23) out << '\n';
    }
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 5) {
        std::fputs("usage: embed_files OUT.cpp NAMESPACE (--brotli-dir DIR | --raw NAME=FILE...)\n", stderr);
        return 2;
    }
    const fs::path out_path = argv[1];
    const std::string ns = argv[2];
    const std::string mode = argv[3];
    const bool compressed = mode == "--brotli-dir";
    std::vector<Input> inputs;
    if (compressed) {
        const fs::path dir = argv[4];
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            inputs.push_back({"/" + fs::relative(entry.path(), dir).generic_string(), read_file(entry.path())});
        }
        // The entry page first, then the rest by path: a stable order whatever the directory gives.
        std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
            if ((a.key == "/index.html") != (b.key == "/index.html")) return a.key == "/index.html";
            return a.key < b.key;
        });
    } else if (mode == "--raw") {
        for (int i = 4; i < argc; ++i) {
            std::string arg = argv[i];
            const auto eq = arg.find('=');
            if (eq == std::string::npos) throw std::runtime_error("expected NAME=FILE, got " + arg);
            inputs.push_back({arg.substr(0, eq), read_file(arg.substr(eq + 1))});
        }
    } else {
        throw std::runtime_error("unknown mode " + mode);
    }

    const std::string stamp = "// fingerprint " + std::to_string(fingerprint(inputs, compressed)) + "\n";
    if (fs::exists(out_path)) {
        std::ifstream existing(out_path);
        std::string first;
        std::getline(existing, first);
        if (first + "\n" == stamp) return 0;
    }

    std::ostringstream out;
    out << stamp << "// Generated at build time; do not edit.\n#include \"desktop/embedded_file.hpp\"\n\nnamespace " << ns
        << " {\n\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string data = compressed ? brotli(inputs[i].bytes) : inputs[i].bytes;
        out << "alignas(16) static const unsigned char kData" << i << "[] = {\n";
        write_bytes(out, data);
        out << "0};\n";  // a trailing zero keeps empty files valid C++; sizes below exclude it
        inputs[i].bytes = std::to_string(data.size());
    }
    out << "\nextern const ::velkora::desktop::EmbeddedFile kFiles[];\nextern const std::size_t kFileCount;\n"
        << "const ::velkora::desktop::EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < inputs.size(); ++i)
        out << "    {" << quoted(inputs[i].key) << ", kData" << i << ", " << inputs[i].bytes << "},\n";
    out << "};\nconst std::size_t kFileCount = " << inputs.size() << ";\n\n}  // namespace " << ns << "\n";

    fs::create_directories(out_path.parent_path());
    const fs::path tmp = out_path.string() + ".tmp";
    std::ofstream(tmp, std::ios::binary) << out.str();
    fs::rename(tmp, out_path);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "embed_files: %s\n", e.what());
    return 1;
}
