/*
 * Publishes the live pages to a remote folder through libcurl, over SFTP, FTP with TLS, or HTTPS.
 * Callers on any thread hand over snapshots, extra files and confirmed host keys under mutex_; one
 * worker thread runs Run, which repeats Round, then sleeps, retrying at growing intervals while
 * rounds fail. Each round renders a snapshot only when its version is new. It sends only files
 * whose bytes differ from what was last uploaded, each under a temporary name, then renamed over
 * the old one. Flush waits on settled_ until a round begun after the call ends without a fault.
 */
#include "live/LiveUpload.h"

#include "base/BackgroundPriority.h"
#include "live/LivePages.h"

#include <QCryptographicHash>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {
// The body being uploaded, and how far libcurl has read.
struct Reading
{
    const QByteArray* Data;
    qsizetype At = 0;
};

// Copies up to size*count bytes from the cursor and moves it on. Returning 0 ends the upload: a
// 10000-byte body read in 4096-byte chunks gives 4096, 4096, 1808, then 0.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* reading = static_cast<Reading*>(user);
    const size_t left = size_t(reading->Data->size() - reading->At);
    const size_t n = std::min(left, size * count);
    memcpy(buffer, reading->Data->constData() + reading->At, n);
    reading->At += qsizetype(n);
    return n;
}

// Claims every byte of the server's answer as taken, so the body is dropped without libcurl
// treating it as a write error.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// What the SSH host key check saw.
struct KeyCheck
{
    QString Trusted; // the fingerprint the operator confirmed
    QString Fingerprint;
    bool Unknown = false;
    bool Changed = false;
};

// As OpenSSH shows it: "SHA256:" and the hash in Base64 without padding.
QString Fingerprint(const curl_khkey* key)
{
    // libcurl passes either raw key bytes with their length, or, when len is 0, a zero-terminated
    // Base64 text, which is decoded first so both hash the same bytes.
    const QByteArray raw = key->len > 0 ? QByteArray(key->key, qsizetype(key->len))
                                        : QByteArray::fromBase64(QByteArray(key->key));
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::OmitTrailingEquals));
}

// The fingerprint is recorded on every call, so a rejected key can be shown to the operator. A key
// in the known-hosts file passes. A changed key is always refused. A new key is accepted, and
// written to the file, only when it equals the fingerprint the operator confirmed.
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* user)
{
    auto* check = static_cast<KeyCheck*>(user);
    check->Fingerprint = Fingerprint(found);
    switch (match) {
    case CURLKHMATCH_OK:
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        // Someone else may answer for the host: never sent a password.
        check->Changed = true;
        return CURLKHSTAT_REJECT;
    case CURLKHMATCH_MISSING:
    // Any other answer is handled like a key not yet in the file.
    case CURLKHMATCH_LAST:
        break;
    }
    if (!check->Trusted.isEmpty() && check->Trusted == check->Fingerprint)
        return CURLKHSTAT_FINE_ADD_TO_FILE;
    check->Unknown = true;
    return CURLKHSTAT_REJECT;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero ends the transfer: the uploader is going away.
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

using Handle = std::unique_ptr<CURL, void (*)(CURL*)>;
using List = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// libcurl's result decides first; the response status counts only when the transfer itself
// succeeded. Examples: 403 gives Login, 413 Full, 502 Unreachable, 404 Other. Status 0, as passed
// for SFTP and FTP, gives None.
UploadFault FaultOf(CURLcode code, long status)
{
    switch (code) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    // A generic SSH error counts as unreachable here; Round turns it into Full when data had
    // already gone out.
    case CURLE_SSH:
    case CURLE_PARTIAL_FILE:
        return UploadFault::Unreachable;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
        return UploadFault::Login;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return UploadFault::Certificate;
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_UPLOAD_FAILED:
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        return UploadFault::Full;
    default:
        return UploadFault::Other;
    }
    if (status == 401 || status == 403)
        return UploadFault::Login;
    if (status == 507 || status == 413)
        return UploadFault::Full;
    if (status >= 500)
        return UploadFault::Unreachable;
    if (status >= 400)
        return UploadFault::Other;
    return UploadFault::None;
}

QString FaultText(UploadFault fault)
{
    switch (fault) {
    // No fault has no text; the empty string is returned below.
    case UploadFault::None:
        break;
    case UploadFault::Unreachable:
        return QStringLiteral("Der Server ist nicht erreichbar.");
    case UploadFault::Login:
        return QStringLiteral("Der Server lehnt Benutzername oder Passwort ab.");
    case UploadFault::HostKeyUnknown:
        return QStringLiteral("Der Schlüssel des SFTP-Servers ist noch nicht bestätigt.");
    case UploadFault::HostKeyChanged:
        return QStringLiteral("Der Schlüssel des SFTP-Servers hat sich geändert: Verbindung abgelehnt. "
                              "Bitte beim Betreiber des Servers nachfragen.");
    case UploadFault::Certificate:
        return QStringLiteral("Das Zertifikat des Servers lässt sich nicht prüfen: Verbindung abgelehnt.");
    case UploadFault::Full:
        return QStringLiteral("Der Server kann die Datei nicht speichern (Speicher voll?).");
    case UploadFault::Other:
        return QStringLiteral("Das Hochladen ist fehlgeschlagen.");
    }
    return {};
}

// curl_global_init runs once per process before the first handle, even when several uploaders are
// built on different threads at once.
void EnsureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

// Idle with no finish yet means there is nothing worth publishing.
bool ShowsRace(const LiveSnapshot& snapshot)
{
    return snapshot.State != RaceState::Idle || !snapshot.Finishers.isEmpty();
}

QList<UploadFile> LiveUploadFiles(const LiveSnapshot& snapshot)
{
    // The script and style first, the data last: a page never refers to what is not there yet.
    return {{QStringLiteral("live.js"), LivePageAsset(QStringLiteral("live.js"))},
            {QStringLiteral("live.css"), LivePageAsset(QStringLiteral("live.css"))},
            {QStringLiteral("index.html"), LiveStaticPage(snapshot, false)},
            {QStringLiteral("sprecher.html"), LiveStaticPage(snapshot, true)},
            {QStringLiteral("results.json"), LiveCompleteJson(snapshot)}};
}

// A trailing slash is added so file names can be appended to the folder address. The worker starts
// at once, and its first round runs without waiting.
LiveUploader::LiveUploader(UploadTarget target, Timing timing, QObject* parent)
    : QObject(parent), target_(std::move(target)), timing_(timing)
{
    EnsureCurl();
    if (!target_.Url.endsWith(u'/'))
        target_.Url += u'/';
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
}

// stopping_ is set under the mutex and both sleepers are woken. The transfer callback reads
// stopping_, so an upload in progress aborts rather than running to its end before the thread can
// be joined.
LiveUploader::~LiveUploader()
{
    {
        const QMutexLocker lock(&mutex_);
        stopping_ = true;
        wake_.wakeAll();
    }
    thread_->wait();
}

// Until publishing starts, a snapshot showing no race is only held, not published. The first
// snapshot that shows a race switches publishing on for good. The thread is not woken: the new
// snapshot goes out at the next round.
void LiveUploader::Offer(LiveSnapshotPtr snapshot)
{
    const QMutexLocker lock(&mutex_);
    if (!publishing_ && snapshot && !ShowsRace(*snapshot)) {
        held_ = std::move(snapshot);
        return;
    }
    publishing_ = true;
    held_.reset();
    snapshot_ = std::move(snapshot);
}

// Publishing starts at once, with the held snapshot if there is one, and the woken thread starts a
// round.
void LiveUploader::PublishAnyway()
{
    const QMutexLocker lock(&mutex_);
    publishing_ = true;
    if (held_)
        snapshot_ = std::move(held_);
    held_.reset();
    wake_.wakeAll();
}

bool LiveUploader::HoldsBack() const
{
    const QMutexLocker lock(&mutex_);
    return !publishing_;
}

// Example: at the call roundsStarted_ is 5 and round 5 is still running. Its end makes roundsDone_
// 5, which is not enough; only round 6, begun after this call, can satisfy the wait. A round
// ending with a fault keeps Flush waiting, so a failing upload ends in false at the deadline.
bool LiveUploader::Flush(std::chrono::milliseconds limit)
{
    QMutexLocker lock(&mutex_);
    // A round under way may have taken an older snapshot: only one begun from now on counts.
    const uint64_t begun = roundsStarted_;
    flushWanted_ = true;
    wake_.wakeAll();
    const QDeadlineTimer deadline(limit.count());
    while (roundsDone_ <= begun || lastFault_ != UploadFault::None) {
        if (!settled_.wait(&mutex_, deadline))
            return false;
    }
    return true;
}

// Files are kept by name, with a later offer replacing earlier content; they are sent at the next
// round when they differ from what was uploaded.
void LiveUploader::OfferFiles(const QList<UploadFile>& files)
{
    const QMutexLocker lock(&mutex_);
    for (const UploadFile& file : files)
        extra_.insert(file.Name, file.Content);
}

// The thread is woken, so the next round retries at once with the confirmed key.
void LiveUploader::TrustHostKey(const QString& fingerprint)
{
    const QMutexLocker lock(&mutex_);
    trusted_ = fingerprint;
    wake_.wakeAll();
}

QHash<QString, QByteArray> LiveUploader::Uploaded() const
{
    const QMutexLocker lock(&mutex_);
    return uploaded_;
}

void LiveUploader::Run()
{
    // Rendering the complete data and encrypting them must not take the
    // processor from the window's thread: the uploads can wait a moment.
    LowerThisThreadsPriority();
    bool failing = false;
    UploadFault last = UploadFault::None;
    // Time to sleep after a round: the normal interval while uploads succeed.
    std::chrono::milliseconds pause = timing_.Interval;
    QMutexLocker lock(&mutex_);
    while (!stopping_) {
        // Both counters change only under the lock, which is what Flush compares against.
        ++roundsStarted_;
        flushWanted_ = false;
        // The lock is released during the network work, so callers offering snapshots never wait
        // on a transfer.
        lock.unlock();
        QString detail;
        const UploadFault fault = Round(&detail);
        lock.relock();
        ++roundsDone_;
        lastFault_ = fault;
        settled_.wakeAll();
        if (stopping_)
            break;
        if (fault == UploadFault::None) {
            if (failing)
                emit Recovered();
            failing = false;
            pause = timing_.Interval;
        } else {
            // Told once, not at every attempt; again only when the cause is another.
            if (!failing || fault != last)
                emit Trouble(fault, detail);
            // Backoff: the first failure waits FirstRetry, each further one doubles up to
            // LongestRetry; with 2 s and 60 s that is 2, 4, 8, 16, 32, 60, 60 seconds.
            pause = failing ? std::min(pause * 2, timing_.LongestRetry) : timing_.FirstRetry;
            failing = true;
            last = fault;
        }
        // A flush asked for during the round gets a round of its own at once.
        if (!flushWanted_)
            wake_.wait(&mutex_, QDeadlineTimer(pause.count()));
    }
}

// Shared state is copied under the lock, and everything after runs unlocked. rendered_ and
// renderedVersion_ are used only on this thread.
UploadFault LiveUploader::Round(QString* detail)
{
    LiveSnapshotPtr snapshot;
    QHash<QString, QByteArray> extra;
    QHash<QString, QByteArray> uploaded;
    KeyCheck keys;
    {
        const QMutexLocker lock(&mutex_);
        snapshot = snapshot_;
        extra = extra_;
        uploaded = uploaded_;
        keys.Trusted = trusted_;
    }
    // Rendering is the costly part, so it is done once per snapshot version; later rounds reuse
    // the files.
    if (snapshot && snapshot->Version != renderedVersion_) {
        rendered_ = LiveUploadFiles(*snapshot);
        renderedVersion_ = snapshot->Version;
    }
    // Only files whose bytes differ from the last successful upload are sent, so a round after a
    // partial failure sends just the rest.
    QList<UploadFile> changed;
    for (const UploadFile& file : rendered_) {
        if (!uploaded.contains(file.Name) || uploaded.value(file.Name) != file.Content)
            changed.append(file);
    }
    for (auto file = extra.cbegin(); file != extra.cend(); ++file) {
        if (!uploaded.contains(file.key()) || uploaded.value(file.key()) != file.value())
            changed.append({file.key(), file.value()});
    }
    // Nothing new means success without opening a connection.
    if (changed.isEmpty())
        return UploadFault::None;

    const QUrl folder(target_.Url);
    const QString scheme = folder.scheme().toLower();
    const bool sftp = scheme == QLatin1String("sftp");
    const bool ftp = scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
    const bool dav = scheme == QLatin1String("https");
    if (!sftp && !ftp && !dav) {
        *detail = QStringLiteral("Die Adresse muss mit sftp://, ftps://, ftp:// (mit TLS) oder https:// beginnen.");
        return UploadFault::Other;
    }

    // One handle per round. It is reset before each file so one file's options do not carry over,
    // while libcurl keeps its open connection for reuse.
    const Handle curl(curl_easy_init(), curl_easy_cleanup);
    int sent = 0;
    for (const UploadFile& file : changed) {
        curl_easy_reset(curl.get());
        // Example: index.html goes up as ".index.html.upload" and is renamed afterwards.
        const QString temporary = u'.' + file.Name + QStringLiteral(".upload");
        const QByteArray url = (target_.Url + temporary).toUtf8();
        const QByteArray finalUrl = (target_.Url + file.Name).toUtf8();
        const QByteArray user = target_.User.toUtf8();
        const QByteArray password = target_.Password.toUtf8();
        const QByteArray knownHosts = target_.KnownHostsFile.toLocal8Bit();
        const QByteArray keyFile = target_.KeyFile.toLocal8Bit();
        const QByteArray publicKey = keyFile + ".pub";
        const QByteArray caFile = target_.CaFile.toLocal8Bit();
        CURL* h = curl.get();
        // Signals are not used for timeouts, because this runs on a worker thread.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Only the folder's own scheme is allowed for this transfer.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme.toLatin1().constData());
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        if (!password.isEmpty())
            curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timing_.ConnectTimeout.count()));
        // A stalled transfer ends; a slow but moving one may take its time.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // A transfer moving less than one byte per second for TransferTimeout (30000 ms gives 30
        // s) is ended.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(timing_.TransferTimeout.count() / 1000));
        // Progress must be switched on, or the stop callback is never called.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stopping_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
        // Peers are always checked: certificates against the system's (and the given) authorities.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
        if (sftp) {
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                             long(keyFile.isEmpty() ? CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD
                                                    : CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD));
            if (!keyFile.isEmpty()) {
                curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile.constData());
                curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, publicKey.constData());
            }
            curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData());
            curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, CheckHostKey);
            curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &keys);
        }
        if (ftp)
            curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));

        // Up under a name of its own, then renamed over the old file in one step.
        const QString path = QUrl(target_.Url).path(QUrl::FullyDecoded);
        List quote(nullptr, curl_slist_free_all);
        if (sftp) {
            // OpenSSH's SFTP renames over no existing file (and libcurl asks for no POSIX rename):
            // the old one goes just before, in the same session. A visitor may miss the file for
            // that instant, and the page keeps what it showed, but never reads half a file.
            const QByteArray from = '"' + (path + temporary).toUtf8() + '"';
            const QByteArray to = '"' + (path + file.Name).toUtf8() + '"';
            // The leading asterisk tells libcurl to ignore this command's failure, so a first
            // upload with no old file to remove still goes on.
            quote.reset(curl_slist_append(nullptr, ("*rm " + to).constData()));
            curl_slist_append(quote.get(), ("rename " + from + ' ' + to).constData());
        } else if (ftp) {
            // FTP renames in the folder the upload went to, so the names are relative.
            quote.reset(curl_slist_append(nullptr, ("RNFR " + temporary.toUtf8()).constData()));
            curl_slist_append(quote.get(), ("RNTO " + file.Name.toUtf8()).constData());
        }
        // POSTQUOTE commands run after the upload has finished.
        if (quote)
            curl_easy_setopt(h, CURLOPT_POSTQUOTE, quote.get());
        Reading reading{&file.Content};
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &reading);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.Content.size()));
        CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // SFTP and FTP response codes are not HTTP statuses, so there only libcurl's result
        // counts.
        UploadFault fault = dav ? FaultOf(code, status) : FaultOf(code, 0);
        curl_off_t written = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &written);
        // SFTP tells a write the server refused only as an SSH error: after data went out, no room.
        if (sftp && code == CURLE_SSH && written > 0)
            fault = UploadFault::Full;
        // A successful HTTPS upload is then moved onto the final name, overwriting the old file.
        if (fault == UploadFault::None && dav) {
            curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "MOVE");
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
            List headers(curl_slist_append(nullptr, ("Destination: " + finalUrl).constData()), curl_slist_free_all);
            curl_slist_append(headers.get(), "Overwrite: T");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
            code = curl_easy_perform(h);
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            fault = FaultOf(code, status);
            // The header list is freed at the end of this block, so the handle must no longer
            // point to it.
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        }
        // A host key problem outranks any transfer error it caused. keys lives for the whole
        // round, so it also covers later files.
        if (keys.Changed)
            fault = UploadFault::HostKeyChanged;
        else if (keys.Unknown)
            fault = UploadFault::HostKeyUnknown;
        if (fault != UploadFault::None) {
            *detail = fault == UploadFault::HostKeyUnknown ? keys.Fingerprint : FaultText(fault);
            // Files already sent in this round are still reported before the failure is returned.
            if (sent > 0)
                emit Sent(sent);
            return fault;
        }
        ++sent;
        // Each file is recorded as soon as it is up, so a failure later in the round does not send
        // it again.
        const QMutexLocker lock(&mutex_);
        uploaded_.insert(file.Name, file.Content);
    }
    // Every changed file was sent, so the count is at least one.
    emit Sent(sent);
    return UploadFault::None;
}
