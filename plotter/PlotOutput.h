#pragma once
// Where the output pass writes: a plotter port or a file. A port gets every piece as soon as it
// is formed; a file is written under a temporary name beside it and takes the place of the old
// file only when the pass has finished, so a failed or cancelled pass leaves the old file as
// it was.

#include "platform/base/Streams.h"
#include "plotter/ReplacingFile.h"

#include <memory>
#include <string>

class TPortStream;

class TPlotOutput {
public:
    // Opens the target: a port name ("Lpt1", "Com2", any case; also as a path's last part) opens
    // the port, anything else is a file taken relative to the current folder. A name with
    // wildcards or an empty one is no file name: EInOutError 123.
    explicit TPlotOutput(const std::string& target);
    ~TPlotOutput();
    TPlotOutput(const TPlotOutput&) = delete;
    TPlotOutput& operator=(const TPlotOutput&) = delete;

    void Write(const std::string& piece);
    // Finishes the target: a port is drained and closed, a file takes its name. Without it a
    // file target is thrown away.
    void Commit();

private:
    std::unique_ptr<TPortStream> port_;
    std::unique_ptr<TReplacingFile> file_;
};
