#pragma once

#include "live/LiveSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// Where the live results go on the organiser's web space.
struct UploadTarget
{
    // The folder: sftp://host[:port]/path/, ftps://host/path/ (TLS from the
    // first byte), ftp://host/path/ (TLS demanded by AUTH TLS), or
    // https://host/path/ (WebDAV). Plain HTTP and FTP without TLS are refused:
    // they would send the password in the clear.
    QString Url;
    QString User;
    QString Password;
    // The SSH host keys the program knows (OpenSSH's format); a key met for
    // the first time is taken only after the operator confirmed it.
    QString KnownHostsFile;
    // An SSH key instead of (or besides) the password: the private key's file, its ".pub" beside it.
    QString KeyFile;
    // Certificates to trust besides the system's (a host with a certificate of its own).
    QString CaFile;
};

// One file to put into the target folder.
struct UploadFile
{
    QString Name; // a plain name, no folders
    QByteArray Content;
};

// The pages, their script and style sheet, and the data of a snapshot, as a
// static web host serves them.
QList<UploadFile> LiveUploadFiles(const LiveSnapshot& snapshot);

// Whether a snapshot shows a race: started, or with finishes (a loaded or
// restored protocol). Until a run's first such snapshot the uploader holds
// back, as the host may hold the last race's results, which a start of the
// program only to print must not wipe.
bool ShowsRace(const LiveSnapshot& snapshot);

// Why a transfer failed, as far as the uploader tells causes apart.
enum class UploadFault
{
    None,
    Unreachable,    // no answer, refused, timed out
    Login,          // the user name or password was refused
    HostKeyUnknown, // an SFTP server met for the first time: its key waits for the operator
    HostKeyChanged, // an SFTP server's key differs from the one known: refused
    Certificate,    // the TLS certificate could not be verified
    Full,           // the server could not store the file (disk full, quota)
    Other,
};

// Puts files on a web space through libcurl, on a thread of its own: the
// race hands its files and goes on. Every interval the files whose content
// changed since their last upload are sent, each under a temporary name and
// then renamed over the old one, so that a visitor never reads half a file.
// A failure is retried with a growing pause; Trouble is emitted once when
// uploads start failing (and again only when the cause changes), Recovered
// once when they work again.
class LiveUploader : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds Interval{2000};
        std::chrono::milliseconds FirstRetry{1000};
        std::chrono::milliseconds LongestRetry{30000};
        std::chrono::milliseconds ConnectTimeout{10000};
        std::chrono::milliseconds TransferTimeout{120000};
    };

    explicit LiveUploader(UploadTarget target, Timing timing, QObject* parent = nullptr);
    explicit LiveUploader(UploadTarget target, QObject* parent = nullptr) : LiveUploader(std::move(target), Timing(), parent) {}
    // Stops the thread; an upload under way is cut short.
    ~LiveUploader() override;

    // Any thread: the snapshot the next upload takes its files from (rendered
    // on the uploader's thread). One without a race is held back until a race
    // came or the operator said to publish (PublishAnyway).
    void Offer(LiveSnapshotPtr snapshot);
    // Any thread: the operator's word to publish also a snapshot without a race.
    void PublishAnyway();
    // Whether snapshots are held back still (no race yet in this run).
    bool HoldsBack() const;
    // Any thread but the uploader's: waits until what was offered so far is on
    // the server, at most `limit`; false when it did not get there in time.
    bool Flush(std::chrono::milliseconds limit);
    // Any thread: more files to keep up to date (the result lists after the race).
    void OfferFiles(const QList<UploadFile>& files);
    // The SSH host key the operator confirmed (its SHA-256 fingerprint as
    // Trouble told it): taken into the known hosts on the next attempt.
    void TrustHostKey(const QString& fingerprint);

    // The files as the server has them now, by name (for tests and the window).
    QHash<QString, QByteArray> Uploaded() const;

signals:
    // `detail`: a German text for the window; for HostKeyUnknown the fingerprint to confirm.
    void Trouble(UploadFault fault, const QString& detail);
    void Recovered();
    // After each round that put at least one file on the server.
    void Sent(int files);

private:
    void Run();
    // Uploads what changed; the fault of the first file that failed.
    UploadFault Round(QString* detail);

    UploadTarget target_;
    Timing timing_;
    std::unique_ptr<QThread> thread_;

    mutable QMutex mutex_;
    QWaitCondition wake_;
    std::atomic<bool> stopping_{false};
    QWaitCondition settled_; // a round ended
    bool publishing_ = false;
    bool flushWanted_ = false;
    uint64_t roundsStarted_ = 0;
    uint64_t roundsDone_ = 0;
    UploadFault lastFault_ = UploadFault::None;
    LiveSnapshotPtr snapshot_;
    LiveSnapshotPtr held_; // the latest snapshot without a race, while holding back
    QHash<QString, QByteArray> extra_;
    QString trusted_;
    QHash<QString, QByteArray> uploaded_; // name: content as last uploaded

    // The uploader's thread only.
    uint64_t renderedVersion_ = 0;
    QList<UploadFile> rendered_;
};
