/*
 * Stores key-value settings in an INI file through QSettings. The constructor loads every key into
 * m_values, and a lookup falls back to the registered defaults. Each change is kept in m_pending
 * as a value, or as nullopt for a removal, and batches are written on a serial queue through a
 * single-shot timer, at most about once per kWriteInterval. flush() writes at once on the calling
 * thread. m_mutex guards the values and the pending batch, and m_writeMutex lets only one write
 * touch the file at a time.
 */
#include "KTUserDefaults.h"

#include "KTSerialQueue.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace {

// Values whose type the INI format would lose are stored as a serialised QVariant behind
// this marker.
const QByteArray kTypedValueMarker = QByteArrayLiteral("\x01KTV1");

bool isStoredAsItself(const QVariant &value)
{
    // Only strings are kept as they are; other types, numbers and bools included, go through
    // encode() so that they read back with their type.
    return value.typeId() == QMetaType::QString;
}

QVariant encode(const QVariant &value)
{
    if (isStoredAsItself(value))
        return value;
    // The marker comes first, and the QDataStream appends the serialised value after it.
    QByteArray bytes = kTypedValueMarker;
    QDataStream stream(&bytes, QIODevice::Append);
    // decode() sets the same stream version, so both sides read the bytes the same way.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << value;
    return bytes;
}

QVariant decode(const QVariant &stored)
{
    // A value without the marker, such as a plain string, is returned as stored.
    if (stored.typeId() != QMetaType::QByteArray)
        return stored;
    const QByteArray bytes = stored.toByteArray();
    if (!bytes.startsWith(kTypedValueMarker))
        return stored;
    QDataStream stream(bytes.mid(kTypedValueMarker.size()));
    stream.setVersion(QDataStream::Qt_6_0);
    QVariant value;
    stream >> value;
    // A payload that cannot be read yields an invalid QVariant; stored in m_values, it hides any
    // registered default for its key.
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

void flushStandardUserDefaults()
{
    KTUserDefaults::standardUserDefaults().flush();
}

} // namespace

KTUserDefaults &KTUserDefaults::standardUserDefaults()
{
    // Built once, on the first call, and never deleted.
    static auto *defaults = [] {
        // The QSettings object is used only to find the per-user INI file path.
        QSettings locate(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vireoscope"),
                         QStringLiteral("Vireoscope"));
        auto *made = new KTUserDefaults(locate.fileName());
        // Kept for the whole process (objects may read it while they are destroyed): the last
        // changes are written when the application ends and, failing that, at exit.
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, made, [made] { made->flush(); });
        // A flush with nothing pending returns the last result, so several of these flushes
        // running is harmless.
        qAddPostRoutine(flushStandardUserDefaults);
        std::atexit(flushStandardUserDefaults);
        return made;
    }();
    return *defaults;
}

KTUserDefaults::KTUserDefaults(const QString &path)
    : m_path(path), m_writeQueue(std::make_unique<KTSerialQueue>(QStringLiteral("KTUserDefaults")))
{
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        m_values.insert(key, decode(settings.value(key)));
    m_writeTimer.setSingleShot(true);
    // A coarse timer may fire up to a twentieth early: the writes would come closer than a second.
    m_writeTimer.setTimerType(Qt::PreciseTimer);
    // The scheduled flag is cleared before the write, so a change made meanwhile schedules the
    // next batch; the file is written on the queue, not on the timer's thread.
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        {
            std::lock_guard lock(m_mutex);
            m_writeScheduled = false;
            m_lastWrite = std::chrono::steady_clock::now();
        }
        m_writeQueue->async([this] { writePending(); });
    });
}

KTUserDefaults::~KTUserDefaults()
{
    // The timer is stopped so that no queued write starts after the final synchronous flush.
    m_writeTimer.stop();
    flush();
    m_writeQueue.reset();
}

void KTUserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            // A key with a stored value is skipped, since its default is hidden. For example,
            // registering {"a": 1} signals "a" the first time, but not when 1 is registered again.
            if (!m_values.contains(it.key()) && m_registered.value(it.key()) != it.value())
                changed.append(it.key());
        }
        // Keys already registered are overwritten.
        m_registered.insert(defaults);
    }
    for (const QString &key : std::as_const(changed))
        emit valueChanged(key);
}

QVariant KTUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return effectiveValue(key);
}

bool KTUserDefaults::hasStoredValue(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

bool KTUserDefaults::boolForKey(const QString &key) const
{
    return objectForKey(key).toBool();
}

qint64 KTUserDefaults::integerForKey(const QString &key) const
{
    return objectForKey(key).toLongLong();
}

double KTUserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

float KTUserDefaults::floatForKey(const QString &key) const
{
    return objectForKey(key).toFloat();
}

QString KTUserDefaults::stringForKey(const QString &key) const
{
    return objectForKey(key).toString();
}

QStringList KTUserDefaults::stringArrayForKey(const QString &key) const
{
    return objectForKey(key).toStringList();
}

QVariantList KTUserDefaults::arrayForKey(const QString &key) const
{
    return objectForKey(key).toList();
}

QVariantMap KTUserDefaults::dictionaryForKey(const QString &key) const
{
    return objectForKey(key).toMap();
}

void KTUserDefaults::setObject(const QVariant &value, const QString &key)
{
    // An invalid value means the key is removed.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // The new value is compared with the effective value, so storing a value equal to the
        // registered default stores it but signals nothing.
        changed = effectiveValue(key) != value;
        const auto stored = m_values.constFind(key);
        // The type check means a value that compares equal but has another type still replaces the
        // stored one and is written.
        if (stored != m_values.cend() && stored->typeId() == value.typeId() && *stored == value)
            return;
        m_values.insert(key, value);
        // A pending change to the same key is replaced, so only the latest one is written.
        noteChange(key, encode(value));
    }
    // Called after the lock is released, because scheduleWrite() takes the same non-recursive
    // mutex.
    scheduleWrite();
    if (changed)
        emit valueChanged(key);
}

void KTUserDefaults::removeObjectForKey(const QString &key)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_values.contains(key))
            return;
        const QVariant before = effectiveValue(key);
        m_values.remove(key);
        noteChange(key, std::nullopt);
        // When the registered default revealed by the removal equals the old value, nothing is
        // signalled.
        changed = effectiveValue(key) != before;
    }
    scheduleWrite();
    if (changed)
        emit valueChanged(key);
}

QVariant KTUserDefaults::effectiveValue(const QString &key) const
{
    const auto stored = m_values.constFind(key);
    if (stored != m_values.cend())
        return *stored;
    return m_registered.value(key);
}

void KTUserDefaults::noteChange(const QString &key, std::optional<QVariant> stored)
{
    m_pending.insert(key, std::move(stored));
}

void KTUserDefaults::scheduleWrite()
{
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        // One write is scheduled at a time; changes made before it runs join its batch.
        if (m_writeScheduled || m_pending.isEmpty())
            return;
        m_writeScheduled = true;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_lastWrite);
        // For example, with an interval of 1000 ms and a last write 300 ms ago, the delay is 700
        // ms; once a full interval has passed, it is 0.
        delay = std::clamp(kWriteInterval - since, std::chrono::milliseconds{0}, kWriteInterval);
    }
    // The timer belongs to the thread that made this object.
    QMetaObject::invokeMethod(&m_writeTimer, [this, delay] { m_writeTimer.start(delay); });
}

bool KTUserDefaults::synchronize()
{
    scheduleWrite();
    std::lock_guard lock(m_mutex);
    // The write just scheduled has not run yet: this reports the last write that finished.
    return m_lastWriteSucceeded;
}

bool KTUserDefaults::flush()
{
    return writePending();
}

bool KTUserDefaults::writePending()
{
    // Keeps a flush and a queued write from running at once; the second one takes whatever is
    // still pending.
    std::lock_guard writing(m_writeMutex);
    QHash<QString, std::optional<QVariant>> changes;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties m_pending, so changes made during the write go into the next batch.
        changes.swap(m_pending);
        if (changes.isEmpty())
            return m_lastWriteSucceeded;
    }
    QSettings settings(m_path, QSettings::IniFormat);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // nullopt marks a removal.
        if (it.value())
            settings.setValue(it.key(), *it.value());
        else
            settings.remove(it.key());
    }
    settings.sync();
    const bool ok = settings.status() == QSettings::NoError;
    {
        std::lock_guard lock(m_mutex);
        m_lastWriteSucceeded = ok;
        // What could not be written waits for the next write, unless a newer change replaced it.
        if (!ok) {
            for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
                // A failed change goes back only where no newer change to its key has arrived.
                if (!m_pending.contains(it.key()))
                    m_pending.insert(it.key(), it.value());
            }
        }
    }
    // Emitted on whichever thread did the write, the queue's or the caller of flush().
    emit written(ok);
    return ok;
}

QMetaObject::Connection KTUserDefaults::observeKey(const QString &key, QObject *receiver,
                                                   std::function<void()> callback)
{
    // The receiver is the connection's context: the callback stops when the receiver is destroyed
    // and runs in the receiver's thread, only for the given key.
    return connect(this, &KTUserDefaults::valueChanged, receiver,
                   [key, callback = std::move(callback)](const QString &changedKey) {
                       if (changedKey == key)
                           callback();
                   });
}
