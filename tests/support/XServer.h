#pragma once
// A private X server (Xvfb, 1024 x 768 at 24 bits) for tests that need a real display: another
// program's clipboard, or where a window sits on the screen. It runs a window manager (openbox),
// as every Linux desktop does: windows get frames, the manager places and stacks them and gives
// the focus when it sees fit. A test that wants the bare server (the first window stays in
// front, activations come at once) asks for WindowManager::None. Header only, as it stands on
// TProcess: only tests that link platform_system include it.

#include "platform/system/Processes.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

enum class WindowManager { Openbox, None };

class XServer {
public:
    // Tries display numbers from first on, skipping those in use; Display() stays empty when
    // Xvfb would not start. With WindowManager::Openbox the manager runs on it before the
    // constructor returns; Managed() is false when openbox is not installed or did not start.
    explicit XServer(int first, WindowManager manager = WindowManager::Openbox)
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
        if (!display_.empty() && manager == WindowManager::Openbox)
            StartManager();
    }
    ~XServer()
    {
        if (manager_) {
            manager_->Terminate();
            manager_->WaitForExit(5000);
        }
        if (!config_.empty())
            std::filesystem::remove(config_);
        if (server_) {
            server_->Terminate();
            server_->WaitForExit(5000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server runs.
    const std::string& Display() const { return display_; }
    // True when a window manager runs on the server.
    bool Managed() const { return manager_ != nullptr; }

private:
    // Starts openbox on the display and waits until it has taken the screen (it then names its
    // check window on the root window), so that the first window a test maps is managed. The
    // system's own configuration is used (less its desktop menus), not the configuration of
    // whoever runs the tests.
    void StartManager()
    {
        const std::string openbox = FindHostProgram("openbox");
        if (openbox.empty())
            return;
        std::vector<std::string> args{"--sm-disable"};
        if (WriteConfig())
            args.insert(args.end(), {"--config-file", config_});
        // The child takes the display from the environment; this process's own stays as it was.
        const char* old = std::getenv("DISPLAY");
        const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", display_.c_str(), 1);
        int error = 0;
        manager_ = TProcess::Start(openbox, args, SW_HIDE, "", error);
        if (saved)
            setenv("DISPLAY", saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
        bool ready = false;
        for (int i = 0; i < 100 && manager_ && manager_->Running() && !ready; ++i) {
            ready =
                Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {"DISPLAY=" + display_}).Output.find("window id") !=
                std::string::npos;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ready && manager_) {
            manager_->Terminate();
            manager_->WaitForExit(5000);
            manager_.reset();
        }
    }

    // The system's openbox configuration without the menus of a click on the desktop: a click
    // that a busy machine delivers before the program's window is there would open the root
    // menu, which then takes every click that follows. Windows keep all their own bindings.
    bool WriteConfig()
    {
        std::ifstream in("/etc/xdg/openbox/rc.xml");
        if (!in)
            return false;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string menu : {"root-menu", "client-list-combined-menu"}) {
            const std::string action = "<action name=\"ShowMenu\"><menu>" + menu + "</menu></action>";
            for (size_t at; (at = text.find(action)) != std::string::npos;)
                text.erase(at, action.size());
        }
        config_ = (std::filesystem::temp_directory_path() /
                   ("openbox-rc-" + std::to_string(getpid()) + "-" + display_.substr(1) + ".xml"))
                      .string();
        std::ofstream out(config_, std::ios::binary | std::ios::trunc);
        out << text;
        return bool(out.flush());
    }

    // The process number an X server's lock file holds, or -1.
    static int LockOwner(const std::string& lock)
    {
        std::ifstream in(lock);
        int pid = -1;
        return in >> pid ? pid : -1;
    }

    std::unique_ptr<TProcess> server_;
    std::unique_ptr<TProcess> manager_;
    std::string display_;
    std::string config_; // the manager's configuration, removed with the server
};

} // namespace testsupport
