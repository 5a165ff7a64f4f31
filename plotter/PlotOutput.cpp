/*
 * Sends the output pass to a plotter port or a file: the constructor picks one by the target's
 * name, Write hands each piece to it, and Commit finishes it.
 */
#include "plotter/PlotOutput.h"

#include "platform/system/Ports.h"
#include "plotter/Plotters.h"

TPlotOutput::TPlotOutput(const std::string& target)
{
    if (IsPortName(target))
        port_ = std::make_unique<TPortStream>(target, [] {
            // PlotMessagePump may be empty, so it is checked before each call.
            if (PlotMessagePump)
                PlotMessagePump();
        });
    else
        file_ = std::make_unique<TReplacingFile>(target);
}

TPlotOutput::~TPlotOutput() = default;

void TPlotOutput::Write(const std::string& piece)
{
    // The constructor sets exactly one of port_ and file_, so a null port_ means file_ is set.
    if (port_)
        port_->WriteBuffer(piece.data(), int64_t(piece.size()));
    else
        file_->Write(piece);
}

void TPlotOutput::Commit()
{
    if (port_)
        port_->Close();
    else
        file_->Commit();
}
