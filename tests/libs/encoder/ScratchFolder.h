#pragma once
// A folder of its own for the files one test program writes, so that programs running at the same
// time never share files, and none are left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace kvc::testing {

// <temporary folder>/<prefix><process id>. Make it a global of the test program: the folder is
// removed with everything in it when the tests end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        ::testing::AddGlobalTestEnvironment(new Remover(path_));
    }

    // The folder, made when missing.
    std::filesystem::path Path() const {
        std::filesystem::create_directories(path_);
        return path_;
    }

private:
    class Remover : public ::testing::Environment {
    public:
        explicit Remover(std::filesystem::path path) : path_(std::move(path)) {}
        void TearDown() override { std::filesystem::remove_all(path_); }

    private:
        std::filesystem::path path_;
    };

    std::filesystem::path path_;
};

} // namespace kvc::testing
