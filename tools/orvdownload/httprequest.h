#pragma once

#include "checkedfetch.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QTemporaryFile;

// Streams one GET into a file: the bytes go to a temporary file beside the target, which becomes the
// target only after a complete 2xx answer of at most kMaxBody bytes (decoded) that the acceptor takes, and
// only when no file of that name exists at that moment (a hard link, which never replaces: a file written
// meanwhile by someone else is kept) or the file there is one the replacer gives up. A stall of one
// interval without a byte, an error, a longer body or the overall limit end it and leave the target as
// it was.
class HttpDownload : public HttpWebBlockRequest
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBody = 4 * 1024 * 1024;

    HttpDownload();
    ~HttpDownload() override;

    // Downloads url + "?" + a random number into filePath; `intervalMs` is the stall limit and
    // `overallMs` the longest the whole transfer may take. 0 when the file is in place.
    int download(const QUrl &url, const QString &filePath, int intervalMs, int overallMs);
    // The absolute address of a 302 answer's target (relative ones resolved against the reply's
    // address); empty unless the last download ended on one.
    QString redirectLocation() const { return m_szRedirecteLocation; }
    bool redirected() const { return m_redirect; }
    bool saved() const { return m_saved; }
    // The file was complete but a file of the target's name appeared meanwhile and was kept.
    bool keptExisting() const { return m_keptExisting; }
    // Decides whether a complete body is worth keeping (by default every body is).
    void setAcceptor(std::function<bool(const QByteArray &)> acceptor) { m_acceptor = std::move(acceptor); }
    // Decides whether the file already at the target may be replaced: what it is, for the log, when it
    // may; empty when it is kept (by default every file is kept).
    void setReplacer(std::function<QString(const QByteArray &existing)> replacer)
    {
        m_replacer = std::move(replacer);
    }
    // The file that was at the target was replaced by this download.
    bool replacedExisting() const { return m_replacedExisting; }

public slots:
    void OnTimeOut() override;
    void OnQuit() override;
    void OnNetWorkError(QNetworkReply::NetworkError code) override;
    void OnReadyRead();
    void OnOverall();

private:
    void fail(int code);
    bool commit();

    // Raw bytes received (what counts against a stall) and as at the last tick.
    qint64 m_received = 0;
    qint64 m_lastSeen = 0;
    // The address asked for, before it was replaced by its checked address (redirects resolve against it).
    QUrl m_requested;
    QTemporaryFile *m_file = nullptr;
    QString m_target;
    // Replaces the file at the target when the replacer gives it up; false when it is kept.
    bool replaceExisting();

    std::function<bool(const QByteArray &)> m_acceptor;
    std::function<QString(const QByteArray &)> m_replacer;
    bool m_keptExisting = false;
    bool m_replacedExisting = false;
    QTimer m_timer;
    QTimer m_overall;
    QString m_szRedirecteLocation;
    bool m_redirect = false;
    bool m_saved = false;
};
