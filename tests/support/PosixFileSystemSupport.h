// Helpers for the tests of the Linux file-system layer: listing a directory
// whole, a checkpoint hook that is cleared however a test ends, a file outside
// the tree that nothing may change, and a private mount namespace.
#pragma once
#ifndef _WIN32

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "engine/FileSystem.h"

namespace tidora::test {

constexpr uint32_t kListAll = kMaskWithHiddenAndSystem;

// Every entry of a directory listing, by name.
inline std::map<std::string, DirectoryEntry> ListAll(const Directory& dir,
                                                     uint32_t mask = kListAll) {
    std::map<std::string, DirectoryEntry> entries;
    DirectoryListing listing = dir.List(mask);
    DirectoryEntry entry;
    while (listing.Next(entry)) entries[entry.Name] = entry;
    return entries;
}

inline DirectoryEntry Listed(const Directory& dir, const std::string& name) {
    auto entries = ListAll(dir);
    auto it = entries.find(name);
    if (it == entries.end()) throw std::runtime_error("not listed: " + name);
    return it->second;
}

// A file outside the tree that no operation on the tree may change.
struct Canary {
    Canary() {
        outside.MakeFile("canary", "precious");
        outside.SetMode("canary", 0444);
        outside.MakeDir("elsewhere");
        outside.MakeFile("elsewhere/inner", "also precious");
    }
    std::string Path() const { return outside.Path("canary"); }
    void ExpectUntouched() const {
        EXPECT_TRUE(outside.Exists("canary"));
        EXPECT_EQ(outside.Mode("canary"), 0444u);
        EXPECT_EQ(outside.Read("canary"), "precious");
        EXPECT_EQ(outside.Read("elsewhere/inner"), "also precious");
    }
    TempTree outside;
};

// Runs fn in a forked child with a private mount namespace; its exit code
// is the result, 77 when mounting is not possible here.
inline int InPrivateMountNamespace(const std::function<int()>& fn) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(77);
        _exit(fn());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace tidora::test

#endif  // _WIN32
