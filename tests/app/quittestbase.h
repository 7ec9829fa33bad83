#pragma once

// What the quit tests share: the screen fixture's install tree with a report server and the peers'
// journal, this process reading the instance segment and talking on the instance channel as peers do;
// the journal, the machine's state, the uploaded events and the stored rows to check. Each test program
// derives its class from this one.

#include "calllogs.h"
#include "installtree.h"
#include "peerjournal.h"
#include "programrun.h"
#include "screenfixture.h"
#include "sharedsegment.h"
#include "testwaits.h"
#include "webstandin.h"
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace quittests {

const QString kVm = QLatin1String(ScreenFixture::kVm);
const char *const kCheckWord = "fromOrvantaToCheckWhenStarting";
const char *const kQuitStart = "Control    : quit start";

inline qint64 nowMicros()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// One line of the peers' journal.
struct PeerEvent
{
    qint64 micros = -1;
    QString peer;
    QString what;
};

// Reads the segment of a machine as the instance manager does, as often as it can, and writes each
// change into the peers' journal: "segment <word> <microseconds of the last read before the change>",
// "segment gone ..." once it has disappeared.
class SegmentWatcher
{
public:
    explicit SegmentWatcher(const QString &vm)
        : m_thread([this, vm] {
              QString last = SharedSegment::peekText(vm);
              qint64 previousRead = nowMicros();
              while (!m_stop) {
                  const QString word = SharedSegment::peekText(vm);
                  if (word != last) {
                      const QString shown = word.isEmpty() ? QStringLiteral("gone") : word;
                      PeerJournal::append(
                          "segment",
                          (shown + QLatin1Char(' ') + QString::number(previousRead)).toStdString());
                      last = word;
                  }
                  previousRead = nowMicros();
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~SegmentWatcher() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};

} // namespace quittests

using namespace quittests;

class QuitTestBase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QString journalPath() const { return m_fixture->tree().root() + QStringLiteral("/peer-journal.txt"); }
    QList<PeerEvent> journal() const;
    QString vmState() const;
    QList<int> uploadedEvents(const WebStandIn &web) const;
    int storedRows() const;
    std::unique_ptr<ProgramRun> stopRequest() const;
    int logCount(const QString &text) const { return m_fixture->tree().logText().count(text); }

    std::unique_ptr<ScreenFixture> m_fixture;
    std::unique_ptr<WebStandIn> m_web;
};
