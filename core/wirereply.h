#pragma once

#include "answerreader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

// The network of the checked fetch: each request connects by itself to the address its URL names, which
// must be an address (the checked one), never a name to look up; the request's "Host" header carries
// the name the server is asked by, and over TLS the certificate is checked against the request's peer
// verify name. No request goes through a proxy or a port of this program's own, and nothing listens.
// Each answer is read by an AnswerReader within the answer limit set last (see WireReply).
class WireNetwork : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit WireNetwork(QObject *parent = nullptr);

    // The most the server may send for the next requests: status line, headers, framing and body.
    void setAnswerLimit(qint64 bytes) { m_answerLimit = bytes; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    qint64 m_answerLimit = 1024 * 1024;
};

// One request over its own connection (HTTP/1.1, one request, "Connection: close"), answered as the
// network layer answers: status and headers as attributes and raw headers, the body (framing removed,
// Content-Encoding left as it came) as the reply's bytes, an HTTP error status as the error named for it
// just before finished, and a connection that could not be made, or ended early, as its error. It reads
// from the connection only as far as the reader leaves room (setReadBufferSize): what is not taken stays
// in the kernel. A header, chunk-size line or trailer longer than AnswerReader::kMaxHeaderBytes, and an
// answer longer than its limit, end the connection with an error and a log line.
class WireReply : public QNetworkReply
{
    Q_OBJECT

public:
    WireReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, const QByteArray &body,
              qint64 answerLimit, QObject *parent);
    ~WireReply() override;

    void abort() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    // The request's bytes, or empty (and why) when it cannot be sent as it is.
    QByteArray requestBytes(QString *why) const;
    void connectToServer();
    void send();
    // Takes what the connection has brought, as far as there is room for the body.
    void pump();
    void socketError(QAbstractSocket::SocketError error);
    void answerEnded();
    // The final header, as attributes and raw headers.
    void passHeader();
    void fail(QNetworkReply::NetworkError code, const QString &text);
    void readerFailed();

    QByteArray m_method;
    QByteArray m_body;
    QAbstractSocket *m_socket = nullptr;
    AnswerReader m_reader;
    bool m_headerPassedOn = false;
    bool m_connectionEnded = false;
    bool m_pumpQueued = false;
    // Bytes of the connection the reader has not taken yet (it had no room for them).
    QByteArray m_waiting;
    // The body as read so far and not yet taken by the reply's reader.
    QByteArray m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_room = 0; // 0: no bound
};
