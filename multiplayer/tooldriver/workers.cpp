/*
 * Runs the manager's long batches on a worker thread of their own. BatchThreadAction moves itself
 * onto its own QThread when started and moves back to the thread that started it when the batch
 * ends. The thread's started signal runs the batch there, and its finished signal reports the end
 * on the home thread. CreatingActionThreadAction clones one instance per title, retrying a title
 * only on a name clash. StartPlayersThreadAction announces and requests each start row in order.
 */
#include "workers.h"

#include "instanceactions.h"
#include "managervboxtool.h"
#include "vboxoutput.h"

namespace OrvMulti {

BatchThreadAction::~BatchThreadAction()
{
    // Quits and waits, so the thread has stopped before its QThread member is destroyed.
    endBatchThread();
}

void BatchThreadAction::endBatchThread()
{
    thread.quit();
    thread.wait();
}

void BatchThreadAction::start()
{
    // A second start while a batch is still running is ignored.
    if (running || thread.isRunning())
        return;
    running = true;
    // The home thread is recorded so that finishBatch can hand the object back to it.
    m_home = QThread::currentThread();
    moveToThread(&thread);
    thread.start();
}

void BatchThreadAction::finishBatch()
{
    // Runs on the worker thread, which owns the object until now, so it can give it away. Once the
    // object is back home, the finished signal's handler runs on the home thread.
    moveToThread(m_home);
    thread.quit();
}

CreatingActionThreadAction::CreatingActionThreadAction()
{
    connect(batchThread(), &QThread::started, this, &CreatingActionThreadAction::OnBeginToCreate);
    connect(batchThread(), &QThread::finished, this, &CreatingActionThreadAction::OnCreatingFinish);
}

QString CreatingActionThreadAction::failureText() const
{
    return m_failureText;
}

void CreatingActionThreadAction::OnBeginToCreate()
{
    beginBatch();
    // The fields are copied first, so a change to them during the batch does not affect it.
    const QString from = source;
    const QStringList batch = titles;
    VBoxTool &tool = VBoxTool::instance();
    for (int i = 0; i < batch.size(); ++i) {
        emit BeginToCreate(i);
        bool created = false;
        for (int attempt = 0; attempt < kAttemptsPerTitle; ++attempt) {
            QString vm;
            if (InstanceActions::instance().clone(from, batch.at(i), &vm) == VBoxTool::Success) {
                emit FinishSucceed(i, vm);
                created = true;
                break;
            }
            m_failureText = tool.lastError();
            // The tool has already skipped or freed the taken number; other failures end the batch.
            if (!VBoxOutput::isAlreadyExists(m_failureText))
                break;
        }
        if (!created) {
            emit FinishFailed(i);
            // A failed title ends the batch. With three titles and the second failing, the events
            // are BeginToCreate(0), FinishSucceed(0), BeginToCreate(1) and FinishFailed(1); the
            // third title is never tried.
            break;
        }
    }
    finishBatch();
}

void CreatingActionThreadAction::OnCreatingFinish()
{
    // CreatingFinish is emitted only when takeRunning returns true.
    if (takeRunning())
        emit CreatingFinish();
}

StartPlayersThreadAction::StartPlayersThreadAction()
{
    connect(batchThread(), &QThread::started, this, &StartPlayersThreadAction::OnBeginToStart);
    connect(batchThread(), &QThread::finished, this, &StartPlayersThreadAction::OnStartFinish);
}

void StartPlayersThreadAction::OnBeginToStart()
{
    beginBatch();
    const QVector<int> rows = indexes;
    // All rows are requested in one pass, with no wait between them.
    for (const int row : rows) {
        emit WaitToStart(row);
        emit StartPlayerNow(row);
    }
    finishBatch();
}

void StartPlayersThreadAction::OnStartFinish()
{
    if (takeRunning())
        emit StartFinish();
}

} // namespace OrvMulti
