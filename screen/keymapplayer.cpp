#include "keymapplayer.h"

#include "androidtouchwidget.h"
#include "global.h"
#include "keymapdownloads.h"
#include "keytext.h"
#include "launcherrequest.h"
#include "logtags.h"
#include "programs.h"
#include "traynotice.h"
#include "vinputconnection.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

const QString kPosition = QStringLiteral("POSITION");
const QString kAim = QString::fromLatin1(KeyMapNames::kAim);
const QString kFire = QString::fromLatin1(KeyMapNames::kFire);
const QString kPosCenter = QString::fromLatin1(KeyMapNames::kPosCenter);
const QString kEnableKey = QStringLiteral("KeyboardKeyIsEnable");
const QString kOpacityKey = QStringLiteral("Opacity");
constexpr int kDefaultOpacity = 50;
// The pad finger rests this long at the pad's centre before it moves toward the first key's point.
constexpr int kPadStartMs = 50;
// A swipe: four steps of 50 pixels, 10 ms apart, each point kept inside the layer.
constexpr int kSlideSteps = 4;
constexpr int kSlideStep = 50;
constexpr int kSlideSleepMs = 10;
constexpr int kTilt = 7;

bool isPadKey(qint32 type)
{
    return type >= KeyMapPosUp && type <= KeyMapPosRight;
}

bool isSlide(qint32 type)
{
    return type >= KeyMapSlideUp && type <= KeyMapSlideRight;
}

} // namespace

KeyMapPlayer::KeyMapPlayer(AndroidTouchWidget *touch)
    : QObject(touch), m_touch(touch),
      m_downloads(new KeyMapDownloads(QString::fromLatin1(kDownloadProgram), this))
{
    qRegisterMetaType<KeyMap>("KeyMap");
    connect(m_downloads, &KeyMapDownloads::started, this, &KeyMapPlayer::downloadStarted);
    connect(m_downloads, &KeyMapDownloads::finished, this, &KeyMapPlayer::onDownloadFinished);
    m_padStart = new QTimer(this);
    m_padStart->setSingleShot(true);
    m_padStart->setTimerType(Qt::PreciseTimer);
    m_padStart->setInterval(kPadStartMs);
    connect(m_padStart, &QTimer::timeout, this, &KeyMapPlayer::padStarted);
}

void KeyMapPlayer::padStarted()
{
    const QList<PadEvent> queued = m_padQueue;
    m_padQueue.clear();
    if (!m_fingers.contains(kPosition))
        return;
    m_touch->touchMove(kPosition, m_padFirst.x(), m_padFirst.y());
    // The pad keys pressed and released meanwhile, in their order, as if they came now.
    for (int i = 0; i < queued.size(); ++i) {
        if (m_padStart->isActive()) {
            // A key started the pad anew: the rest waits for that start.
            m_padQueue = queued.mid(i);
            return;
        }
        const PadEvent &e = queued.at(i);
        if (e.press)
            padPress(e.name, e.item);
        else
            padRelease(e.name);
    }
}

void KeyMapPlayer::padPress(const QString &name, const KeyMapItem &item)
{
    m_pressedPadKeys.insert(name, item);
    if (m_pressedPadKeys.size() == 1) {
        // The finger rests at the centre for a moment, then heads for the key's point; a timer moves
        // it, so the GUI thread does not wait.
        touchDown(kPosition, currentKeyMap.value(kPosCenter).pos);
        m_padFirst = item.pos;
        m_padStart->start();
    } else {
        const QPoint p = padAverage();
        m_touch->touchMove(kPosition, p.x(), p.y());
    }
}

void KeyMapPlayer::padRelease(const QString &name)
{
    m_pressedPadKeys.remove(name);
    if (m_pressedPadKeys.isEmpty()) {
        touchUp(kPosition);
    } else {
        const QPoint p = padAverage();
        m_touch->touchMove(kPosition, p.x(), p.y());
    }
}

KeyMapPlayer::~KeyMapPlayer()
{
    saveSwitches();
}

bool KeyMapPlayer::fileRefused(const QString &package) const
{
    const QMutexLocker lock(&Global::keyMapMutex);
    return Global::keyMapRefusedSet.contains(package);
}

void KeyMapPlayer::setRefused(const QString &package, bool refused)
{
    const QMutexLocker lock(&Global::keyMapMutex);
    if (refused)
        Global::keyMapRefusedSet.insert(package);
    else
        Global::keyMapRefusedSet.remove(package);
}

bool KeyMapPlayer::applyLoad(const KeyMapFile::LoadResult &result)
{
    replaceCurrentKeyMap(KeyMap());
    if (result.status != KeyMapFile::LoadStatus::Loaded)
        setRefused(Global::currentPackage, false);
    switch (result.status) {
    case KeyMapFile::LoadStatus::NoFile:
        m_fileLoaded = false;
        return true;
    case KeyMapFile::LoadStatus::ParseError:
        // A file that is no JSON is as good as none: the next package change fetches it again.
        m_fileLoaded = false;
        playable(result);
        return true;
    case KeyMapFile::LoadStatus::ShapeMismatch:
        m_fileLoaded = playable(result);
        m_fileRotation = result.rotation;
        if (m_fileLoaded)
            qInfo().noquote() << ORV_LOG_ANDROID "key map of " + Global::currentPackage +
                                     " was made for another screen shape";
        return false;
    case KeyMapFile::LoadStatus::Loaded: {
        m_fileLoaded = playable(result);
        m_fileRotation = result.rotation;
        const int buttons = KeyMapFile::buttonCount(result.map);
        if (buttons > KeyMapFile::kMaxButtons) {
            // No game needs that many: such a map would only hold the window up. A download may
            // replace the file.
            qInfo().noquote() << ORV_LOG_ANDROID "key map of " + Global::currentPackage + " has " +
                                     QString::number(buttons) + " buttons, more than " +
                                     QString::number(KeyMapFile::kMaxButtons) + ": not played";
            setRefused(Global::currentPackage, true);
            tellRefused(Global::currentPackage, buttons);
            return true;
        }
        setRefused(Global::currentPackage, false);
        replaceCurrentKeyMap(result.map);
        m_drawnOn = result.rect.size();
        qInfo().noquote() << ORV_LOG_ANDROID "key map of " + Global::currentPackage +
                                 " in force: " + QString::number(result.map.size()) + " entries";
        return true;
    }
    }
    return true;
}

bool KeyMapPlayer::playable(const KeyMapFile::LoadResult &result)
{
    if (result.verdict == KeyMapFile::FileVerdict::Playable)
        return true;
    // Not a map the player saved or could play: as good as none, and fetched again.
    qInfo().noquote() << ORV_LOG_ANDROID "key map of " + Global::currentPackage + " is " +
                             KeyMapFile::verdictText(result.verdict) + ": it may be replaced by a download";
    return false;
}

void KeyMapPlayer::tellRefused(const QString &package, int buttons)
{
    // Once per package and run: the map is loaded again on every resize of the window.
    if (m_refusalsTold.contains(package))
        return;
    m_refusalsTold.insert(package);
    const QString text = tr("keymap_too_many_buttons");
    // Without its translation the key still carries the numbers.
    TrayNotice::message(
        text.contains(QLatin1String("%2"))
            ? text.arg(buttons).arg(KeyMapFile::kMaxButtons)
            : QStringLiteral("%1: %2 > %3").arg(text).arg(buttons).arg(KeyMapFile::kMaxButtons));
}

bool KeyMapPlayer::loadKeyMap()
{
    const QString path = KeyMapFile::filePath(Global::vmName, Global::currentPackage);
    if (path.isEmpty()) {
        // A name that is no Android package name reaches no file and starts no download.
        replaceCurrentKeyMap(KeyMap());
        m_fileLoaded = true;
        return true;
    }
    return applyLoad(KeyMapFile::load(path, m_touch->size()));
}

void KeyMapPlayer::reloadKeyMap()
{
    if (!loadKeyMap()) {
        // The map does not fit this screen: nothing of it may stay on the screen or hold a finger.
        clearOverlay();
        liftFingers();
        emit keyboardStatusChanged();
        return;
    }
    afterLoad();
}

void KeyMapPlayer::afterLoad()
{
    clearOverlay();
    const QString package = Global::currentPackage;
    if (!Global::keyMapEnabledMap.contains(package))
        readSwitch(package);
    if (Global::isKeyMapEnabled())
        buildOverlaySoon();
    emit keyboardStatusChanged();
}

void KeyMapPlayer::buildOverlaySoon()
{
    m_overlayPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_overlayPending && Global::isKeyMapEnabled())
                buildOverlay();
        },
        Qt::QueuedConnection);
}

void KeyMapPlayer::readSwitch(const QString &package)
{
    const QString path = KeyMapFile::settingsPath(Global::vmName);
    if (path.isEmpty() || !KeyMapFile::isValidPackageName(package))
        return;
    QSettings settings(path, QSettings::IniFormat);
    if (!settings.childGroups().contains(package))
        return;
    settings.beginGroup(package);
    QMutexLocker lock(&Global::keyMapMutex);
    Global::keyMapEnabledMap.insert(package, settings.value(kEnableKey, false).toBool());
    Global::keyMapOpacityMap.insert(package, settings.value(kOpacityKey, kDefaultOpacity).toInt());
}

void KeyMapPlayer::saveSwitches()
{
    const QString path = KeyMapFile::settingsPath(Global::vmName);
    if (path.isEmpty() || (Global::keyMapEnabledMap.isEmpty() && Global::keyMapOpacityMap.isEmpty()))
        return;
    QSettings settings(path, QSettings::IniFormat);
    QStringList packages = Global::keyMapEnabledMap.keys();
    std::sort(packages.begin(), packages.end());
    for (const QString &package : packages) {
        if (KeyMapFile::isValidPackageName(package))
            settings.setValue(package + QLatin1Char('/') + kEnableKey,
                              Global::keyMapEnabledMap.value(package));
    }
    packages = Global::keyMapOpacityMap.keys();
    std::sort(packages.begin(), packages.end());
    for (const QString &package : packages) {
        if (KeyMapFile::isValidPackageName(package))
            settings.setValue(package + QLatin1Char('/') + kOpacityKey,
                              Global::keyMapOpacityMap.value(package));
    }
}

void KeyMapPlayer::buildOverlay()
{
    clearOverlay();
    if (currentKeyMap.isEmpty())
        return;
    {
        QMutexLocker lock(&Global::keyMapMutex);
        Global::keyMapEnabledMap.insert(Global::currentPackage, true);
    }
    emit overlayBuildRequested(currentKeyMap, m_drawnOn);
    m_overlayShown = true;
    applyOpacity(Global::keyMapOpacityMap.value(Global::currentPackage, kDefaultOpacity));
}

void KeyMapPlayer::clearOverlay()
{
    m_overlayPending = false;
    m_overlayShown = false;
    emit overlayClearRequested();
}

void KeyMapPlayer::opacitySliderMoved(int value)
{
    const QString package = Global::currentPackage;
    const bool changed = Global::keyMapOpacityMap.value(package, -1) != value;
    applyOpacity(value);
    // The user's choice is kept at once, not only when the program ends: a crash does not lose it.
    if (changed)
        saveSwitch(package);
}

void KeyMapPlayer::applyOpacity(int value)
{
    {
        QMutexLocker lock(&Global::keyMapMutex);
        Global::keyMapOpacityMap.insert(Global::currentPackage, value);
    }
    emit opacityValueChanged(value);
    emit overlayOpacityRequested(value / 100.0);
}

void KeyMapPlayer::saveSwitch(const QString &package)
{
    const QString path = KeyMapFile::settingsPath(Global::vmName);
    if (path.isEmpty() || !KeyMapFile::isValidPackageName(package))
        return;
    QSettings settings(path, QSettings::IniFormat);
    if (Global::keyMapEnabledMap.contains(package))
        settings.setValue(package + QLatin1Char('/') + kEnableKey, Global::keyMapEnabledMap.value(package));
    if (Global::keyMapOpacityMap.contains(package))
        settings.setValue(package + QLatin1Char('/') + kOpacityKey, Global::keyMapOpacityMap.value(package));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning().noquote() << ORV_LOG_ANDROID "key map switches not written to " + path;
}

void KeyMapPlayer::onPackageChanged(const QString &package)
{
    qDebug().noquote() << " ---------------> " + package;
    liftFingers();
    clearOverlay();
    Global::currentPackage = package;
    m_aimMode = false;
    reloadKeyMap();
    if (!m_fileLoaded)
        startDownload();
}

void KeyMapPlayer::startDownload()
{
    const QString vm = Global::vmName;
    const QString package = Global::currentPackage;
    if (KeyMapFile::filePath(vm, package).isEmpty())
        return;
    if (!m_downloads->request(vm, package))
        qInfo().noquote() << ORV_LOG_ANDROID "key-map download for " + package + " already asked for";
}

void KeyMapPlayer::onDownloadFinished(const QString &package)
{
    // The file the downloader may have written is read off the GUI thread and handed over whole.
    const QString path = KeyMapFile::filePath(Global::vmName, package);
    if (path.isEmpty() || package != Global::currentPackage)
        return;
    const QSize size = m_touch->size();
    QPointer<KeyMapPlayer> guard(this);
    QThreadPool::globalInstance()->start([guard, package, path, size] {
        const KeyMapFile::LoadResult result = KeyMapFile::load(path, size);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, package, result] {
                if (guard)
                    guard->onDownloadLoaded(package, result);
            },
            Qt::QueuedConnection);
    });
}

void KeyMapPlayer::onDownloadLoaded(const QString &package, const KeyMapFile::LoadResult &result)
{
    // Only the package still in the foreground may replace the map in force.
    if (package != Global::currentPackage || result.status != KeyMapFile::LoadStatus::Loaded)
        return;
    applyLoad(result);
    afterLoad();
}

void KeyMapPlayer::onKeyboardStatusChanged()
{
    const QString package = Global::currentPackage;
    if (!Global::keyMapEnabledMap.contains(package)) {
        // A package that never had its key map switched on keeps it off until the editor saves one.
        qInfo().noquote() << ORV_LOG_ANDROID "key map switch: " + package + " has no key map";
        return;
    }
    const bool on = !Global::keyMapEnabledMap.value(package);
    {
        QMutexLocker lock(&Global::keyMapMutex);
        Global::keyMapEnabledMap.insert(package, on);
    }
    qInfo().noquote() << ORV_LOG_ANDROID "key map " + QLatin1String(on ? "on" : "off") + " for " + package;
    if (on) {
        buildOverlay();
    } else {
        clearOverlay();
        liftFingers();
    }
    emit keyControlSwitched(on);
    emit keyboardStatusChanged();
}

void KeyMapPlayer::keyBoardSettingSave()
{
    // The editor draws the map on the screen as it is.
    m_drawnOn = QSize();
    buildOverlay();
    emit keyboardStatusChanged();
}

void KeyMapPlayer::touchDown(const QString &id, const QPoint &p)
{
    m_fingers.insert(id);
    m_touch->touchDown(id, p.x(), p.y(), true);
}

void KeyMapPlayer::touchUp(const QString &id)
{
    m_fingers.remove(id);
    m_touch->touchUp(id);
}

void KeyMapPlayer::liftFingers()
{
    letGoKeys();
    // In name order, so that the lines of a lift are the same every time.
    QStringList fingers = m_fingers.values();
    fingers.sort();
    m_fingers.clear();
    for (const QString &id : fingers)
        m_touch->touchUp(id);
    emit fingersLifted();
}

void KeyMapPlayer::letGoKeys()
{
    // A pad finger still waiting at its centre takes its first step before it comes up, as it would
    // have had it not waited on the event loop; the keys queued behind it are lifted with the rest.
    if (m_padStart->isActive()) {
        m_padStart->stop();
        m_padQueue.clear();
        if (m_fingers.contains(kPosition))
            m_touch->touchMove(kPosition, m_padFirst.x(), m_padFirst.y());
    }
    // Swipes under way stop where they are; their fingers come up with the others.
    const QStringList slides = m_slides.keys();
    for (const QString &name : slides)
        stopSlide(name, false);
    // In name order, so that the lines of a lift are the same every time. The mouse's fingers are not
    // a key's.
    QStringList fingers = m_fingers.values();
    fingers.sort();
    for (const QString &id : fingers) {
        if (id == kAim || id == kFire)
            continue;
        m_fingers.remove(id);
        m_touch->touchUp(id);
    }
    m_pressedPadKeys.clear();
    if (m_tilted)
        sendTilt(0, 0);
}

QPoint KeyMapPlayer::padAverage() const
{
    double x = 0;
    double y = 0;
    for (const KeyMapItem &item : m_pressedPadKeys) {
        x += item.pos.x();
        y += item.pos.y();
    }
    const double n = m_pressedPadKeys.size();
    return QPoint(qRound(x / n), qRound(y / n));
}

void KeyMapPlayer::sendTilt(int a, int b)
{
    m_tilted = a != 0 || b != 0;
    VInputConnection::instance().SendMouseOrKeyEvent(VInputSensor, a, b);
}

QPoint KeyMapPlayer::insideLayer(const QPoint &p) const
{
    // A point of the layer is one of the guest's screen: a swipe that would leave it stops at its edge.
    return QPoint(qBound(0, p.x(), qMax(0, m_touch->width() - 1)),
                  qBound(0, p.y(), qMax(0, m_touch->height() - 1)));
}

void KeyMapPlayer::slide(const QString &name, const KeyMapItem &item)
{
    static const QPoint steps[] = {QPoint(0, -kSlideStep), QPoint(0, kSlideStep), QPoint(-kSlideStep, 0),
                                   QPoint(kSlideStep, 0)};
    // A swipe still running under this name ends first: one finger per name.
    stopSlide(name, true);
    Slide &run = m_slides[name];
    run.step = steps[item.type - KeyMapSlideUp];
    run.point = insideLayer(item.pos);
    run.timer = new QTimer(this);
    run.timer->setTimerType(Qt::PreciseTimer);
    run.timer->setInterval(kSlideSleepMs);
    touchDown(name, run.point);
    // The moves follow on the event loop, kSlideSleepMs apart; the GUI thread never waits for them.
    connect(run.timer, &QTimer::timeout, this, [this, name] {
        auto it = m_slides.find(name);
        if (it == m_slides.end())
            return;
        if (it->moves < kSlideSteps) {
            ++it->moves;
            it->point = insideLayer(it->point + it->step);
            m_touch->touchMove(name, it->point.x(), it->point.y());
            return;
        }
        stopSlide(name, true);
    });
    run.timer->start();
}

void KeyMapPlayer::stopSlide(const QString &name, bool lift)
{
    auto it = m_slides.find(name);
    if (it == m_slides.end())
        return;
    it->timer->stop();
    it->timer->deleteLater();
    m_slides.erase(it);
    if (lift)
        touchUp(name);
}

bool KeyMapPlayer::keyPress(const QString &name, KeyMapItem *played)
{
    if (!Global::isKeyMapEnabled())
        return false;
    if (name.isEmpty() || !currentKeyMap.contains(name))
        return false;
    const KeyMapItem item = currentKeyMap.value(name);
    if (played)
        *played = item;
    const bool rotated = m_touch->rotation() == 90 || m_touch->rotation() == 270;
    if (item.type == KeyMapKey) {
        touchDown(name, item.pos);
    } else if (isPadKey(item.type)) {
        // While the pad's finger waits at the centre, pad keys wait their turn behind its first move.
        if (m_padStart->isActive())
            m_padQueue.append({name, item, true});
        else
            padPress(name, item);
    } else if (item.type == KeyMapSenLeft) {
        rotated ? sendTilt(1, -kTilt) : sendTilt(0, kTilt);
    } else if (item.type == KeyMapSenRight) {
        rotated ? sendTilt(1, kTilt) : sendTilt(0, -kTilt);
    } else if (isSlide(item.type)) {
        slide(name, item);
    }
    return true;
}

void KeyMapPlayer::keyRelease(const QString &name, const KeyMapItem &item)
{
    // The entry of the press, whatever the map holds by now: a release ends what its press began.
    if (item.type == KeyMapKey) {
        touchUp(name);
    } else if (isPadKey(item.type)) {
        if (m_padStart->isActive())
            m_padQueue.append({name, item, false});
        else
            padRelease(name);
    } else if (item.type == KeyMapSenLeft || item.type == KeyMapSenRight) {
        sendTilt(0, 0);
    }
}

bool KeyMapPlayer::rightPress()
{
    if (!Global::isKeyMapEnabled())
        return false;
    const bool hasAim = currentKeyMap.contains(kAim);
    if (!hasAim && !currentKeyMap.contains(kFire)) {
        m_aimMode = false;
        return true;
    }
    m_aimMode = !m_aimMode;
    if (m_aimMode) {
        if (hasAim) {
            const QPoint aim = currentKeyMap.value(kAim).pos;
            touchDown(kAim, aim);
            m_touch->touchMove(kAim, aim.x(), aim.y());
            QCursor::setPos(m_touch->mapToGlobal(aim));
        }
        LauncherRequest::send(LauncherRequest::Toast,
                              QCoreApplication::translate("AndroidTouchWidget", "keyboard_mouse_right_open"));
    } else {
        if (hasAim)
            touchUp(kAim);
        LauncherRequest::send(
            LauncherRequest::Toast,
            QCoreApplication::translate("AndroidTouchWidget", "keyboard_mouse_right_close"));
    }
    return true;
}

bool KeyMapPlayer::mouseMove(const QPoint &point)
{
    if (!m_aimMode)
        return false;
    m_touch->touchMove(kAim, point.x(), point.y());
    return true;
}

bool KeyMapPlayer::leftPress(const QPoint &point)
{
    if (!Global::isKeyMapEnabled() || !m_aimMode)
        return false;
    const bool hasAim = currentKeyMap.contains(kAim);
    QPoint p;
    if (currentKeyMap.contains(kFire))
        p = currentKeyMap.value(kFire).pos;
    else if (hasAim)
        p = currentKeyMap.value(kAim).pos;
    m_firePressPoint = point;
    if (hasAim)
        touchUp(kAim);
    touchDown(kFire, p);
    return true;
}

void KeyMapPlayer::leftRelease()
{
    touchUp(kFire);
    if (m_aimMode && Global::isKeyMapEnabled() && currentKeyMap.contains(kAim)) {
        touchDown(kAim, m_firePressPoint);
        m_touch->touchMove(kAim, m_firePressPoint.x(), m_firePressPoint.y());
    }
}
