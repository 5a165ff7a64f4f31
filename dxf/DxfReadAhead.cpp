#include "dxf/DxfReadAhead.h"

#include "dxf/DxfLayers.h"
#include "dxf/DxfReader.h"
#include "platform/base/Classes.h"
#include "platform/base/FileUtils.h"
#include "platform/ui/Forms.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

// The state of the file at path, which a file written again changes even at the same size (its
// modification time); nothing when path is no regular file.
std::optional<struct stat> StateOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

class ReadAhead {
public:
    ReadAhead(std::string path, const struct stat& state) : path_(std::move(path)), state_(state)
    {
        thread_ = std::thread([this] { Read(); });
    }
    ~ReadAhead()
    {
        quiet_.stop = true;
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool Of(const std::string& path, const std::optional<struct stat>& state) const
    {
        return path == path_ && state && SameFileState(*state, state_);
    }

    // Waits for the read's end with the message loop running, as a load of its own.
    void Await()
    {
        std::unique_lock<std::mutex> lock(lock_);
        if (done_)
            return;
        dxf_running_load running;
        while (!ended_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_; })) {
            lock.unlock();
            DxfProgress = std::to_string(quiet_.percent.load(std::memory_order_relaxed)) + "%";
            if (Application)
                Application->ProcessMessages();
            lock.lock();
        }
    }

    // The drawing, once the read has ended cleanly (Await first).
    std::unique_ptr<DXF_Object> Take(TStringList* skipped)
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!drawing_)
            return nullptr;
        // The progress ends where the load's own read would have left it.
        DxfProgress = std::to_string(quiet_.percent.load(std::memory_order_relaxed)) + "%";
        if (skipped)
            for (int i = 0; i < skipped_.Count(); ++i)
                skipped->Add(skipped_[i]);
        return std::move(drawing_);
    }

private:
    void Read()
    {
        std::unique_ptr<DXF_Object> drawing;
        try {
            drawing = std::make_unique<DXF_Object>(path_, &skipped_, quiet_);
        } catch (...) {
            // A read that needs the user, failed or was stopped: the load reads the file itself.
            drawing.reset();
        }
        std::lock_guard<std::mutex> lock(lock_);
        drawing_ = std::move(drawing);
        done_ = true;
        ended_.notify_all();
    }

    const std::string path_;
    const struct stat state_;
    dxf_quiet_read quiet_;
    TStringList skipped_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::unique_ptr<DXF_Object> drawing_;
    std::thread thread_;
};

// The one read ahead; the user-interface thread alone starts, takes and drops it. It is stopped
// at the program's end at the latest.
std::unique_ptr<ReadAhead>& Current()
{
    static std::unique_ptr<ReadAhead> current;
    return current;
}

} // namespace

void DxfReadAhead(const std::string& path)
{
    const std::optional<struct stat> state = StateOf(path);
    std::unique_ptr<ReadAhead>& current = Current();
    if (current && current->Of(path, state))
        return;
    current.reset();
    if (state)
        current = std::make_unique<ReadAhead>(path, *state);
}

std::unique_ptr<DXF_Object> TakeDxfReadAhead(const std::string& path, TStringList* skipped)
{
    std::unique_ptr<ReadAhead> current = std::move(Current());
    if (!current || !current->Of(path, StateOf(path)))
        return nullptr;
    current->Await();
    // The file may have been written while it was read.
    if (!current->Of(path, StateOf(path)))
        return nullptr;
    return current->Take(skipped);
}

void DropDxfReadAhead() { Current().reset(); }
