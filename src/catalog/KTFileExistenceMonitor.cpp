/*
 * Answers, off the main thread, whether the files behind watched image records exist and whether
 * they changed on disk. Records sit in a hash, each with a serial number from its add. A timer
 * tick or a zero-delay shot starts a pass, which copies each live record's path into an Entry,
 * runs the state check on the serial queue with answers cached per path, and posts them back.
 * deliver() applies them only to records still watched under the same serial and path. It then
 * emits the signals, and starts one more pass if checkNow() asked for one meanwhile.
 */
#include "KTFileExistenceMonitor.h"

#include "KTDispatch.h"
#include "KTFileName.h"
#include "KTImageMO.h"
#include "KTRecordRef.h"

#include <QPointer>

#include <utility>
#include <vector>

#include <sys/stat.h>

KTFileState KTFileExistenceMonitor::fileState(const QString &path)
{
    struct stat info = {};
    // A failed stat yields the default state: not there, and nothing else known.
    if (!KTFileName::stat(path, &info))
        return {};
    // The modification time is cut to whole milliseconds: tv_sec 12 and tv_nsec 345678901 give 12
    // * 1000 + 345 = 12345.
    return {true, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
            quint64(info.st_ino)};
}

bool KTFileExistenceMonitor::fileDiffers(const KTImageMO &record, const KTFileState &state)
{
    const std::optional<quint64> size = record.size();
    const QDateTime modified = record.modificationDate();
    // A missing size or time on either side answers false, so only a complete comparison can
    // report a change.
    if (!state.size || !state.modified || !size || !modified.isValid())
        return false;
    const std::optional<quint64> fileNumber = record.imageID();
    // The file number joins the comparison only when both the record and the state know it; a size
    // or time mismatch is enough on its own.
    return qint64(*size) != *state.size || modified.toMSecsSinceEpoch() != *state.modified ||
           (fileNumber && state.fileNumber && *fileNumber != *state.fileNumber);
}

struct KTFileExistenceMonitor::Entry
{
    // Read only on the main thread; carried through the pass, so a handle.
    KTRecordRef<KTImageMO> record;
    // The serial of the add that put the record in m_records; deliver() matches it, so an answer
    // for a record removed and added again is dropped.
    quint64 serial = 0;
    QString path;
};

KTFileExistenceMonitor &KTFileExistenceMonitor::sharedMonitor()
{
    Q_ASSERT(isMainThread());
    // Allocated once and never deleted, so its destructor does not run at exit.
    static auto *monitor = new KTFileExistenceMonitor;
    return *monitor;
}

KTFileExistenceMonitor::KTFileExistenceMonitor(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_check(&fileState),
      m_queue(std::make_unique<KTSerialQueue>(QStringLiteral("file existence")))
{
    m_timer.setInterval(interval);
    // Each tick is an ordinary checkNow(), so a tick during a running pass only marks another pass
    // as wanted.
    m_timer.callOnTimeout(this, [this] { checkNow(); });
}

KTFileExistenceMonitor::~KTFileExistenceMonitor() = default;

void KTFileExistenceMonitor::addRecord(KTImageMO *record)
{
    Q_ASSERT(isMainThread());
    // A deleted record has no file to watch: a view that still shows it until its list reloads
    // would otherwise keep it in every pass for the rest of the run.
    if (!record || record->isDeleted() || m_records.contains(record))
        return;
    // Serials start at 1, so the 0 that QHash::value returns for a record no longer held never
    // matches an Entry.
    m_records.insert(record, ++m_nextSerial);
    if (!m_timer.isActive())
        m_timer.start();
    // Views take their records while a grid lays itself out: one pass for all of them.
    if (!m_soonScheduled) {
        m_soonScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_soonScheduled = false;
            checkNow();
        });
    }
}

void KTFileExistenceMonitor::removeRecord(KTImageMO *record)
{
    Q_ASSERT(isMainThread());
    m_records.remove(record);
    // The timer stops with the last record and restarts on the next add. A pass already running is
    // not cancelled; deliver() drops its answers.
    if (m_records.isEmpty())
        m_timer.stop();
}

void KTFileExistenceMonitor::setExistenceCheck(ExistenceCheck check)
{
    Q_ASSERT(isMainThread());
    if (!check) {
        m_check = &fileState;
        return;
    }
    // The bool check is wrapped as a state with no size, time or file number, so fileDiffers()
    // never reports a change while it is in place.
    m_check = [check = std::move(check)](const QString &path) { return KTFileState{check(path), {}, {}, {}}; };
}

void KTFileExistenceMonitor::setStateCheck(StateCheck check)
{
    Q_ASSERT(isMainThread());
    m_check = check ? std::move(check) : StateCheck(&fileState);
}

void KTFileExistenceMonitor::checkNow()
{
    Q_ASSERT(isMainThread());
    if (m_passRunning) {
        m_passWanted = true;
        return;
    }
    startPass();
}

void KTFileExistenceMonitor::startPass()
{
    if (m_records.isEmpty())
        return;
    std::vector<Entry> entries;
    entries.reserve(std::size_t(m_records.size()));
    for (auto it = m_records.begin(); it != m_records.end();) {
        auto *record = const_cast<KTImageMO *>(it.key());
        // Deleted records are pruned here. Records without a path stay monitored but are not asked
        // about in this pass.
        if (record->isDeleted()) {
            it = m_records.erase(it);
            continue;
        }
        const QString path = record->path();
        if (!path.isNull())
            entries.push_back(Entry{record, it.value(), path});
        ++it;
    }
    if (m_records.isEmpty())
        m_timer.stop();
    if (entries.empty())
        return;
    // The check is copied into the job, so a seam set afterwards applies only to later passes.
    // QPointer lets a posted answer find the monitor gone and do nothing.
    m_passRunning = true;
    m_queue->async([self = QPointer(this), check = m_check, entries = std::move(entries)]() mutable {
        // Records of a RAW+JPEG folder often share nothing, but views may show one record twice.
        QHash<QString, KTFileState> known;
        std::vector<KTFileState> answers;
        answers.reserve(entries.size());
        for (const Entry &entry : entries) {
            auto found = known.constFind(entry.path);
            // Each distinct path is checked once per pass, and its answer is reused for every
            // entry that shares it.
            if (found == known.cend())
                found = known.insert(entry.path, check(entry.path));
            answers.push_back(found.value());
        }
        postToMain([self, entries = std::move(entries), answers = std::move(answers)] {
            if (self)
                self->deliver(entries, answers);
        });
    });
}

void KTFileExistenceMonitor::deliver(const std::vector<Entry> &entries, const std::vector<KTFileState> &answers)
{
    // Cleared first, so that the startPass() at the end, or a checkNow() made from a signal
    // handler, can start a new pass.
    m_passRunning = false;
    int changed = 0;
    QList<KTImageMO *> changedFiles;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        // An observer of an earlier record may have let this one go, or the record may have moved
        // or gone.
        KTImageMO *record = entry.record.get();
        // A serial of 0 (record removed) or a different one (removed and added again) drops the
        // answer, as does a path that changed since the pass copied it.
        if (!record || m_records.value(record) != entry.serial || record->path() != entry.path)
            continue;
        if (record->isDeleted()) {
            m_records.remove(record);
            continue;
        }
        const KTFileState &state = answers[i];
        if (record->applyFileExistence(state.exists))
            ++changed;
        // Only files that exist are compared with their record.
        if (state.exists && fileDiffers(*record, state) && !changedFiles.contains(record))
            changedFiles.append(record);
    }
    // `checked` counts every entry of the pass, including those dropped above.
    emit passDelivered(int(entries.size()), changed);
    if (!changedFiles.isEmpty())
        emit imageFilesChanged(changedFiles);
    // A checkNow() that arrived during the pass is honoured once here, however many times it was
    // asked.
    if (std::exchange(m_passWanted, false))
        startPass();
}
