#include "app/MainWindow.h"

#include "app/DecoderPanel.h"
#include "sources/DecoderHub.h"

namespace {
// The window's own minimum height (BuildUi), without the decoders' panel.
constexpr int BaseMinimumHeight = 426;
} // namespace

void MainWindow::ApplyDecoders()
{
    decoderPanel_->Apply(
        settings_, [this] { return settings_.Dist; }, [this] { return settings_.Acc; });
    // Chip finishes count like typed ones: ZIEL names the next place and the controls follow the protocol.
    connect(&decoderPanel_->Hub(), &DecoderHub::PassingsArrived, this, &MainWindow::ApplyControls,
            Qt::UniqueConnection);
    // The panel takes its height below the protocol, never from the read-out and the input rows.
    const int panel = decoderPanel_->isVisibleTo(this) ? decoderPanel_->sizeHint().height() : 0;
    setMinimumHeight(BaseMinimumHeight + panel);
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}
