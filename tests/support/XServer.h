#pragma once
// A private X server (Xvfb, 1024 x 768 at 24 bits) for tests that need a real display: another
// program's clipboard, or where a window sits on the screen. Header only, as it stands on
// TProcess: only tests that link platform_system include it.

#include "platform/system/Processes.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace testsupport {

class XServer {
public:
    // Tries display numbers from first on, skipping those in use; Display() stays empty when
    // Xvfb would not start.
    explicit XServer(int first)
    {
        for (int n = first; n < first + 400 && !server_; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            int error = 0;
            server_ = TProcess::Start(FindHostProgram("Xvfb"),
                                      {":" + std::to_string(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                      SW_HIDE, "", error);
            // Another test program may have started a server on the same number a moment
            // before: its socket then exists while ours is still on its way out. The display is
            // ours only once its lock file names our server.
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            bool ours = false;
            for (int i = 0; i < 100 && server_ && server_->Running() && !ours; ++i) {
                ours = std::filesystem::exists(socket) && LockOwner(lock) == server_->Pid();
                if (!ours)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (ours && server_->Running())
                display_ = ":" + std::to_string(n);
            else if (server_) {
                server_->Terminate();
                server_->WaitForExit(5000);
                server_.reset();
            }
        }
    }
    ~XServer()
    {
        if (server_) {
            server_->Terminate();
            server_->WaitForExit(5000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server runs.
    const std::string& Display() const { return display_; }

private:
    // The process number an X server's lock file holds, or -1.
    static int LockOwner(const std::string& lock)
    {
        std::ifstream in(lock);
        int pid = -1;
        return in >> pid ? pid : -1;
    }

    std::unique_ptr<TProcess> server_;
    std::string display_;
};

} // namespace testsupport
