#include "app/MainWindow.h"

#include "app/DecoderPanel.h"

namespace {
// The window's own minimum height (BuildUi), without the decoders' panel.
constexpr int BaseMinimumHeight = 426;
} // namespace

void MainWindow::ApplyDecoders()
{
    decoderPanel_->Apply(
        settings_, [this] { return settings_.Dist; }, [this] { return settings_.Acc; });
    // The panel takes its height below the protocol, never from the read-out and the input rows.
    const int panel = decoderPanel_->isVisibleTo(this) ? decoderPanel_->sizeHint().height() : 0;
    setMinimumHeight(BaseMinimumHeight + panel);
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}
