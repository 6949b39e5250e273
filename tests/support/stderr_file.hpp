#pragma once
// Stderr goes to a temporary file while it lives (the log thread writes to descriptor 2).
#include <filesystem>
#include <string>

namespace velkora::test {

class StderrToFile {
public:
    explicit StderrToFile(const std::string& name);
    ~StderrToFile();
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    bool ok() const { return file_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    std::string text() const;
    // Stderr back as it was; the file stays for reading until destruction.
    void restore();

private:
    std::filesystem::path path_;
    int file_;
    int saved_;
};

}  // namespace velkora::test
