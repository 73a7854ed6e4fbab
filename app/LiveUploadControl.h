#pragma once

#include "live/LiveUpload.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QPushButton;
class QWidget;

// The window's side of publishing the live results to a web space: the
// target's dialog, the password in the desktop's key store (never in a
// settings file; for this session only when no key store answers), the
// uploader while it is switched on, and one line in the window that tells a
// failure once and its end.
class LiveUploadControl : public QObject
{
    Q_OBJECT

public:
    // `placeBase`: the settings file's path without ".ini"; the target's
    // address and user go to "<placeBase>-upload.ini", the SSH host keys to
    // "<placeBase>-known_hosts". `status` shows the state and opens the dialog.
    LiveUploadControl(const QString& placeBase, QWidget* window, QPushButton* status);
    ~LiveUploadControl() override;

    bool IsOn() const { return uploader_ != nullptr; }
    LiveUploader* Uploader() const { return uploader_.get(); }
    void Offer(const LiveSnapshotPtr& snapshot);
    // The result lists after the race, put beside the live pages.
    void OfferFiles(const QList<UploadFile>& files);

    // At exit: puts `last` on the server, waiting a few seconds at most; says
    // so when it could not. False when it did not get there.
    bool Finish(const LiveSnapshotPtr& last);
    // The operator's word to publish before this run has a race.
    void PublishNow();

    // The target's dialog; not modal, the race goes on.
    void ShowDialog();
    // Switches on with `target` as the dialog does; `password` goes to the key store.
    void Apply(UploadTarget target, bool on);

signals:
    // Switched on or off: the window hands snapshots only while it is on.
    void Switched();

private:
    void Restart(const UploadTarget& target);
    void ShowState(const QString& text, const char* colour);
    void ShowHoldingBack();
    QString KeyName(const UploadTarget& target) const;

    QString placeBase_;
    QWidget* window_;
    QPushButton* status_; // shows the state, opens the dialog
    std::unique_ptr<LiveUploader> uploader_;
    LiveSnapshotPtr latest_;
    bool holding_ = false; // the uploader holds back: no race yet in this run
    bool published_ = false; // this run had a race: a new uploader need not wait for one
    QString sessionPassword_; // when no key store is reachable
};
