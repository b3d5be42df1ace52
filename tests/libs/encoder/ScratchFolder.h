#pragma once
// A folder of its own for the files one test program writes, so that programs running at the same
// time never share files, and none are left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace kvc::testing {

// <temporary folder>/<prefix><process id>, made when missing.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Removes the scratch folder of this prefix, with everything in it, when the tests end.
class RemoveScratchFolder : public ::testing::Environment {
public:
    explicit RemoveScratchFolder(std::string prefix) : prefix_(std::move(prefix)) {}
    void TearDown() override { std::filesystem::remove_all(ScratchFolder(prefix_)); }

private:
    std::string prefix_;
};

} // namespace kvc::testing
