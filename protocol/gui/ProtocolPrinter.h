#pragma once

#include "protocol/PageLayout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPrinter>

#include <functional>

class ProtocolView;
class QWidget;

// The program's one printer: the settings dialog sets it up, the protocol is
// printed on it as a ruled table, without a print dialog.
class ProtocolPrinter
{
public:
    ProtocolPrinter();
    ProtocolPrinter(const ProtocolPrinter&) = delete;
    ProtocolPrinter& operator=(const ProtocolPrinter&) = delete;

    QPrinter& Printer() { return printer_; }
    PrintOptions& Options() { return options_; }

    // The system's print dialog used as printer set-up: printer (printing into a
    // PDF file included), paper and orientation. True when the operator confirmed;
    // a cancelled dialog leaves the printer as it was.
    bool PrinterSetup(QWidget* parent);

    // The print button: job title from the executable's name, page title with the
    // time, all data rows; then PrintGrid.
    bool PrintProtocol(const ProtocolView& grid, QString& error, const QDateTime& now = QDateTime::currentDateTime(),
                       const QString& executablePath = QCoreApplication::applicationFilePath());

    // Prints rows FromRow to ToRow of the grid. False with "No Printer is
    // installed" in `error` when the system has no printer and no output file was
    // chosen; nothing is started then. Failures of the printing system once the
    // job runs are thrown as std::runtime_error.
    bool PrintGrid(const ProtocolView& grid, QString& error);

    // Whether the system has a printer; tests put their own answer in place.
    void SetPrintersInstalled(std::function<bool()> printersInstalled);

    // The grid's measures and texts as the page layout takes them.
    static PageLayout::Grid LayoutGrid(const ProtocolView& grid);

private:
    QPrinter printer_;
    PrintOptions options_;
    std::function<bool()> printersInstalled_;
};
