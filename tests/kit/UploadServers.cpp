#include "UploadServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {
constexpr char Sshd[] = "/usr/sbin/sshd";
constexpr char Nginx[] = "/usr/sbin/nginx";

// With port 0 the system picks an unused port, and the probe closes on return so the server can
// take it; if listen fails, serverPort() is 0.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // True only if the program ends within 20 s, does not crash and exits with code 0.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool Write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    // Trimmed so a key line has no trailing newline; a file that cannot be opened gives an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Until something listens on the port, at most 10 s.
bool Listening(quint16 port)
{
    // A new socket on each try; the connect may take up to 200 ms, then a 50 ms pause follows.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

QString SftpServer::User()
{
    // The effective user, because AllowUsers and the key login must match the account the test
    // runs as; no entry gives an empty name.
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

SftpServer::SftpServer()
{
    const QString d = dir_.path();
    QDir(d).mkpath(QStringLiteral("www"));
    // Four ed25519 pairs without a passphrase: the server's host key, a second host key the server
    // never loads, the client key and a key that is not authorized.
    for (const char* key : {"host_key", "other_host_key", "client", "other"})
        Run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", d + u'/' + QLatin1String(key)});
    // Only client.pub may log in, so OtherKey() is refused.
    QFile::copy(d + QStringLiteral("/client.pub"), d + QStringLiteral("/authorized_keys"));
}

SftpServer::~SftpServer()
{
    Stop();
}

QString SftpServer::Missing()
{
    if (!QFileInfo(QLatin1String(Sshd)).isExecutable())
        return QStringLiteral("no OpenSSH server (/usr/sbin/sshd, package openssh-server)");
    return {};
}

bool SftpServer::Start(int fileBlocks)
{
    // Stopping first makes a second Start a restart rather than a second daemon.
    Stop();
    if (port_ == 0)
        port_ = FreePort();
    const QString d = dir_.path();
    // Its own everything: host key, keys that may log in, no PAM, no passwords.
    const QString config = QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
                                          "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\nUsePAM no\n"
                                          "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                          "PermitRootLogin prohibit-password\nAllowUsers %3\n"
                                          "Subsystem sftp internal-sftp\nLogLevel ERROR\n")
                               .arg(port_)
                               .arg(d, User());
    // Rewritten on each Start with the current port.
    Write(d + QStringLiteral("/sshd_config"), config.toUtf8());
    // sshd running as root wants its separation folder.
    if (geteuid() == 0)
        QDir().mkpath(QStringLiteral("/run/sshd"));
    // A size limit makes writes fail as on a full disk (the signal ignored, so that the write reports it).
    const QString limit = fileBlocks > 0 ? QStringLiteral("trap '' XFSZ; ulimit -f %1; ").arg(fileBlocks) : QString();
    // sshd's stderr, where -e sends its log, appears in the test's output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Run through sh so that the ulimit applies; exec replaces the shell, so process_ is sshd
    // itself and terminate reaches it; -D keeps it in the foreground.
    process_.start(QStringLiteral("/bin/sh"),
                   {"-c", limit + QStringLiteral("exec %1 -D -e -f %2/sshd_config").arg(QLatin1String(Sshd), d)});
    // A started process is not enough: the port must accept connections.
    return process_.waitForStarted(5000) && Listening(port_);
}

void SftpServer::Stop()
{
    // Terminate, wait up to 5 s, kill if still running, then wait again so that the process has
    // ended before the folder goes.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

QString SftpServer::KnownHostsLine(bool other) const
{
    const QList<QByteArray> key =
        Read(dir_.filePath(other ? QStringLiteral("other_host_key.pub") : QStringLiteral("host_key.pub"))).split(' ');
    // The bracketed host:port form is the one known_hosts uses for a port other than 22.
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
        .arg(port_)
        .arg(QString::fromLatin1(key.value(0)), QString::fromLatin1(key.value(1)));
}

QString SftpServer::Fingerprint() const
{
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", dir_.filePath(QStringLiteral("host_key.pub"))});
    process.waitForFinished(10000);
    // ssh-keygen -l prints the bit count first, so field 1 is the SHA256 fingerprint.
    return QString::fromLatin1(process.readAllStandardOutput().split(' ').value(1));
}

QString SftpServer::Url() const
{
    return QStringLiteral("sftp://127.0.0.1:%1%2/").arg(port_).arg(Folder());
}

DavServer::DavServer()
{
    const QString d = dir_.path();
    QDir(d).mkpath(QStringLiteral("www"));
    QDir(d).mkpath(QStringLiteral("body"));
    Run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2",
                                    "-keyout", d + QStringLiteral("/key.pem"), "-out", d + QStringLiteral("/cert.pem")});
    QProcess hash;
    // An apr1 hash, a form that nginx's auth_basic_user_file accepts.
    hash.start(QStringLiteral("openssl"), {"passwd", "-apr1", Password()});
    hash.waitForFinished(10000);
    // One line of the form "user:hash".
    Write(d + QStringLiteral("/htpasswd"), User().toUtf8() + ':' + hash.readAllStandardOutput().trimmed() + '\n');
}

DavServer::~DavServer()
{
    Stop();
}

QString DavServer::Missing()
{
    if (!QFileInfo(QLatin1String(Nginx)).isExecutable())
        return QStringLiteral("no nginx (/usr/sbin/nginx, package nginx-light)");
    return {};
}

bool DavServer::Start()
{
    Stop();
    if (port_ == 0)
        port_ = FreePort();
    const QString d = dir_.path();
    // daemon off and master_process off keep nginx a single foreground process, so that process_
    // is the server. client_body_temp_path uses the constructor's body folder.
    // create_full_put_path lets a PUT create missing folders such as live/. As root, the user line
    // keeps nginx running as root.
    const QString config =
        QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n%3"
                       "events { worker_connections 64; }\n"
                       "http {\n access_log off;\n client_body_temp_path %1/body;\n"
                       " server {\n  listen 127.0.0.1:%2 ssl;\n  ssl_certificate %1/cert.pem;\n"
                       "  ssl_certificate_key %1/key.pem;\n  root %1/www;\n  client_max_body_size 100m;\n"
                       "  location / {\n   dav_methods PUT DELETE MKCOL COPY MOVE;\n   create_full_put_path on;\n"
                       "   auth_basic \"upload\";\n   auth_basic_user_file %1/htpasswd;\n  }\n }\n}\n")
            .arg(d)
            .arg(port_)
            .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString());
    Write(d + QStringLiteral("/nginx.conf"), config.toUtf8());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -p sets the prefix and -e the error log, so even early errors land in the folder.
    process_.start(QLatin1String(Nginx), {"-p", d, "-c", d + QStringLiteral("/nginx.conf"), "-e", d + QStringLiteral("/error.log")});
    return process_.waitForStarted(5000) && Listening(port_);
}

void DavServer::Stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

QString DavServer::Url() const
{
    // Uploads go below /live/ inside the www root.
    return QStringLiteral("https://127.0.0.1:%1/live/").arg(port_);
}
