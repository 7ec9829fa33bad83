/*
 * Collects reports from any thread under the mutex, keeping only the newest of each kind, and
 * hands them on in the GUI thread. post stores the report and queues one call to schedule unless a
 * handing-on is already pending. schedule delivers at once or arms the single-shot timer for the
 * rest of the gap. deliver empties every slot, clears m_scheduled and emits the waiting signals in
 * a fixed order.
 */
#include "guesteventgate.h"

#include <QMutexLocker>

GuestEventGate::GuestEventGate(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &GuestEventGate::deliver);
}

void GuestEventGate::postPackageChanged(const QString &package)
{
    post(PackageChanged, package, false);
}

void GuestEventGate::postCopyText(const QString &text)
{
    post(CopyText, text, false);
}

void GuestEventGate::postScriptState(bool running)
{
    post(ScriptState, QString(), running);
}

void GuestEventGate::postCrash()
{
    post(Crash, QString(), false);
}

void GuestEventGate::post(Kind kind, const QString &text, bool flag)
{
    QMutexLocker lock(&m_mutex);
    Waiting &waiting = m_waiting[kind];
    waiting.waiting = true;
    waiting.text = text;
    waiting.flag = flag;
    if (m_scheduled)
        return;
    m_scheduled = true;
    // One queued call at a time, however many reports come.
    QMetaObject::invokeMethod(this, &GuestEventGate::schedule, Qt::QueuedConnection);
}

void GuestEventGate::schedule()
{
    // Before the first delivery the elapsed timer is invalid and counts as a full gap, so the
    // first report goes at once; 40 ms after a delivery the timer is armed for the remaining 60
    // ms.
    const qint64 since = m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : kMinGapMs;
    if (since >= kMinGapMs)
        deliver();
    else
        m_timer.start(int(kMinGapMs - since));
}

void GuestEventGate::deliver()
{
    Waiting taken[KindCount];
    {
        QMutexLocker lock(&m_mutex);
        for (int kind = 0; kind < KindCount; ++kind) {
            taken[kind] = m_waiting[kind];
            m_waiting[kind] = Waiting();
        }
        // Cleared under the same lock as the copy, so a post that comes after this point asks for
        // a new handing-on instead of joining a batch already taken.
        m_scheduled = false;
    }
    if (taken[PackageChanged].waiting)
        emit packageChanged(taken[PackageChanged].text);
    if (taken[CopyText].waiting)
        emit copyText(taken[CopyText].text);
    if (taken[ScriptState].waiting)
        emit scriptStateChanged(taken[ScriptState].flag);
    if (taken[Crash].waiting)
        emit crashed();
    // The gap is counted from the end of the handling: the GUI thread has it for its input.
    m_sinceDelivery.start();
}
