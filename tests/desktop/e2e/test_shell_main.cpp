// The desktop shell with a test page beside the embedded dashboard:
//   ampdeck-test-shell [--page PATH] [--page-script FILE]... [--show] [--screenshot FILE] [--click ID]...
//                      [--update-endpoint URL --update-ca FILE --update-pubkey BASE64 --install-path FILE]
// The page's console goes to stdout, where the end-to-end test reads the page's report.
#include "desktop/lib.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace velkora::desktop::test_page_files {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
}  // namespace velkora::desktop::test_page_files

int main(int argc, char** argv) {
    using namespace velkora::desktop;
    static std::vector<EmbeddedFile> files;
    for (std::size_t i = 0; i < dashboard_files::kFileCount; ++i) files.push_back(dashboard_files::kFiles[i]);
    for (std::size_t i = 0; i < test_page_files::kFileCount; ++i) files.push_back(test_page_files::kFiles[i]);

    RunOptions options;
    options.assets = AssetTable(files);
    options.console_to_stdout = true;
    auto updater = [&options]() -> UpdaterSettings& {
        if (!options.updater) options.updater = UpdaterSettings{};
        return *options.updater;
    };
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--page") && has_value) options.start_path = argv[++i];
        else if (!std::strcmp(argv[i], "--page-script") && has_value) {
            std::ifstream file(argv[++i]);
            if (!file) return 2;
            std::ostringstream source;
            source << file.rdbuf();
            options.page_scripts.push_back(source.str());
        } else if (!std::strcmp(argv[i], "--show")) options.show_window = true;
        else if (!std::strcmp(argv[i], "--screenshot") && has_value) options.screenshot_path = argv[++i];
        else if (!std::strcmp(argv[i], "--click") && has_value) options.tray_clicks.emplace_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--update-endpoint") && has_value) updater().endpoint = argv[++i];
        else if (!std::strcmp(argv[i], "--update-ca") && has_value) updater().ca_file = argv[++i];
        else if (!std::strcmp(argv[i], "--update-pubkey") && has_value) updater().pubkey = argv[++i];
        else if (!std::strcmp(argv[i], "--install-path") && has_value) updater().install_path = argv[++i];
        else return 2;
    }
    return run(std::move(options));
}
