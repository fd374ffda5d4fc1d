#pragma once
// The RTSP test server program as a child process of a test: started with its options, its URL read from its
// "RTSP ready on" line (15 s at most), ended with the object.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// The test server as a child process; its URL from its "RTSP ready on" line.
class TestServer {
public:
    explicit TestServer(std::vector<std::string> args) {
        args.insert(args.begin(), RTSP_TEST_SERVER);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        fd_ = out[0];
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end && url_.empty()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fd_, &c, 1) != 1) break;
            if (c != '\n') {
                line += c;
                continue;
            }
            const std::string ready = "RTSP ready on ";
            if (line.compare(0, ready.size(), ready) == 0) url_ = line.substr(ready.size());
            line.clear();
        }
    }
    ~TestServer() {
        stop();
        if (fd_ >= 0) close(fd_);
    }
    // Ends the server at once, its sessions with it.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& url() const { return url_; }
    // The URL with credentials written into it.
    std::string urlWith(const std::string& user, const std::string& password) const {
        return "rtsp://" + user + ":" + password + "@" + url_.substr(7);
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string url_;
};

