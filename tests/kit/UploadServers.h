#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Servers for the upload tests, started on 127.0.0.1 at a free port in a
// folder of their own and stopped with the object: OpenSSH's sshd (SFTP, key
// login for the user running the test) and nginx with its WebDAV module
// (HTTPS with a certificate of its own, basic login).
class SftpServer
{
public:
    SftpServer();
    ~SftpServer();
    // Empty when the server program is there; otherwise why not.
    static QString Missing();
    // The user running the test, who logs in with ClientKey().
    static QString User();
    // `fileBlocks` > 0: the server can write no file larger than that many
    // 512-byte blocks (a full disk).
    bool Start(int fileBlocks = 0);
    void Stop();
    quint16 Port() const { return port_; }
    QString Folder() const { return dir_.filePath(QStringLiteral("www")); }
    QString ClientKey() const { return dir_.filePath(QStringLiteral("client")); }
    QString OtherKey() const { return dir_.filePath(QStringLiteral("other")); }
    // "[127.0.0.1]:port ssh-ed25519 AAAA..."; with `other` a key the server does not have.
    QString KnownHostsLine(bool other = false) const;
    QString Fingerprint() const;
    QString Url() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

class DavServer
{
public:
    DavServer();
    ~DavServer();
    static QString Missing();
    bool Start();
    void Stop();
    QString Folder() const { return dir_.filePath(QStringLiteral("www")); }
    QString Certificate() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString Url() const;
    static QString User() { return QStringLiteral("veranstalter"); }
    static QString Password() { return QStringLiteral("geheim-123"); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};
