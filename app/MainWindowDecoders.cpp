#include "app/MainWindow.h"

#include "app/DecoderPanel.h"

void MainWindow::ApplyDecoders()
{
    decoderPanel_->Apply(
        settings_, [this] { return settings_.Dist; }, [this] { return settings_.Acc; });
}
