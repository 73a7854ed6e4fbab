#include "app/MainWindow.h"

#include "app/DecoderPanel.h"
#include "sources/DecoderHub.h"

void MainWindow::ApplyDecoders()
{
    decoderPanel_->Apply(
        settings_, [this] { return settings_.Dist; }, [this] { return settings_.Acc; });
    // Chip finishes count like typed ones: ZIEL names the next place and the controls follow the protocol.
    connect(&decoderPanel_->Hub(), &DecoderHub::PassingsArrived, this, &MainWindow::ApplyControls,
            Qt::UniqueConnection);
    // The panel takes its height below the protocol, never from the read-out and the input rows.
    UpdateMinimumHeight();
}
