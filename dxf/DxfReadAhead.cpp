#include "dxf/DxfReadAhead.h"

#include "dxf/DxfLayers.h"
#include "dxf/DxfReader.h"
#include "platform/base/Classes.h"
#include "platform/ui/Forms.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// What tells one state of a file from another: a file written again, even to the same size,
// has another modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    static FileStamp Of(const std::string& path)
    {
        FileStamp stamp;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            stamp.device = st.st_dev;
            stamp.inode = st.st_ino;
            stamp.size = st.st_size;
            stamp.modified = st.st_mtim;
        }
        return stamp;
    }
    bool Valid() const { return size >= 0; }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

class ReadAhead {
public:
    ReadAhead(std::string path, FileStamp stamp) : path_(std::move(path)), stamp_(stamp)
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

    bool Of(const std::string& path, const FileStamp& stamp) const { return path == path_ && stamp == stamp_; }

    // Waits for the read's end with the message loop running, as a load of its own.
    void Await()
    {
        std::unique_lock<std::mutex> lock(lock_);
        if (done_)
            return;
        dxf_running_load running;
        while (!done_) {
            ended_.wait_for(lock, std::chrono::milliseconds(1));
            if (done_)
                break;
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
    const FileStamp stamp_;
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
    const FileStamp stamp = FileStamp::Of(path);
    std::unique_ptr<ReadAhead>& current = Current();
    if (current && current->Of(path, stamp))
        return;
    current.reset();
    if (stamp.Valid())
        current = std::make_unique<ReadAhead>(path, stamp);
}

std::unique_ptr<DXF_Object> TakeDxfReadAhead(const std::string& path, TStringList* skipped)
{
    std::unique_ptr<ReadAhead> current = std::move(Current());
    if (!current || !current->Of(path, FileStamp::Of(path)))
        return nullptr;
    current->Await();
    // The file may have been written while it was read.
    if (!current->Of(path, FileStamp::Of(path)))
        return nullptr;
    return current->Take(skipped);
}

void DropDxfReadAhead() { Current().reset(); }
