/*
 * Points descriptor 2 at a temporary file named after the process id and keeps a duplicate of the
 * old descriptor, which restore() puts back before the destructor removes the file.
 */
#include "support/stderr_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <utility>

namespace velkora::test {

StderrToFile::StderrToFile(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
      file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
      saved_(::dup(STDERR_FILENO)) {
    if (file_ >= 0) ::dup2(file_, STDERR_FILENO);
}

StderrToFile::~StderrToFile() {
    restore();
    std::filesystem::remove(path_);
}

std::string StderrToFile::text() const {
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void StderrToFile::restore() {
    // saved_ is -1 once restored, so the destructor's call after an explicit one does nothing.
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(std::exchange(saved_, -1));
    if (file_ >= 0) ::close(file_);
}

}  // namespace velkora::test
