#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTFolderMO.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTModeShareActions.h"
#include "KTObjectContext.h"
#include "KTSessionFlow.h"
#include "KTSqliteDatabase.h"
#include "KTTasksNotifier.h"
#include "KTTransferMO.h"
#include "KTTransferResult.h"
#include "KTWindowSystem.h"
#include "KTWorkspace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <iostream>
#include <optional>
#include <random>

namespace {

/// Tells a process of this program what it plays: "session" (the scripted session, killed at
/// some moment) or "restart" (the next launch over what the kill left).
const char kRoleVariable[] = "VS_KILL_ROLE";
const char kSeedVariable[] = "VS_KILL_SEED";
/// Tells the restart that the kill left a store whose import had not ended.
const char kUnfinishedImportVariable[] = "VS_KILL_UNFINISHED_IMPORT";
/// Tells the restart what the kill left in the store's journal of moves and trashes: the messages
/// that the next start says of them, one a line, oldest first.
const char kJobsToTellVariable[] = "VS_KILL_JOBS_TO_TELL";
const QString kLogName = QStringLiteral("decisions.log");
/// Kills per shard; the shards run side by side.
constexpr int kKillsPerShard = 6;
/// The log's mark of a moment when the application held nothing unsaved: everything the user had
/// seen until then was in the store.
const QString kDurableMark = QStringLiteral("durable");

/// The state of one image as the user sees it: where its file is, and its decision.
using Session = QMap<QString, QString>;

QString stateOf(const QString &folder, bool picked, bool rejected)
{
    const QString flags =
        QString(picked ? QStringLiteral("P") : QString()) + (rejected ? QStringLiteral("R") : QString());
    return folder + QLatin1Char(':') + (flags.isEmpty() ? QStringLiteral("-") : flags);
}

QString folderTag(const QString &path, const QString &card, const QString &target)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == card)
        return QStringLiteral("card");
    if (folder == target)
        return QStringLiteral("picked");
    return QStringLiteral("elsewhere");
}

QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

/// One line of the log: when the user saw a state of the session, or a durable mark.
struct Snapshot
{
    qint64 at = 0;
    QString what;
    Session session;

    bool isDurableMark() const { return what == kDurableMark; }
};

/// What the log tells of the saves: the index of the last step whose state (or a later one) the
/// store must hold, and the waits from each step to the mark that followed it.
struct Durability
{
    /// The last step logged before the last durable mark; nullopt when no mark followed a step.
    std::optional<std::size_t> lastDurableStep;
    qint64 lastMarkAt = 0;
    /// The longest wait from a step to the first mark after it, and the number of such waits.
    qint64 longestWaitMs = 0;
    int waits = 0;
};

Durability durabilityOf(const std::vector<Snapshot> &log)
{
    Durability durability;
    std::optional<std::size_t> firstUnsaved;
    std::optional<std::size_t> lastStep;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!log[i].isDurableMark()) {
            lastStep = i;
            if (!firstUnsaved)
                firstUnsaved = i;
            continue;
        }
        if (firstUnsaved) {
            durability.longestWaitMs = std::max(durability.longestWaitMs, log[i].at - log[*firstUnsaved].at);
            ++durability.waits;
            firstUnsaved.reset();
        }
        durability.lastDurableStep = lastStep;
        durability.lastMarkAt = log[i].at;
    }
    return durability;
}

std::vector<Snapshot> readLog(const QString &path)
{
    std::vector<Snapshot> snapshots;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return snapshots;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A line cut by the kill has no end mark.
        if (!line.endsWith(" ."))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        Snapshot snapshot;
        snapshot.at = fields.value(0).toLongLong();
        snapshot.what = QString::fromUtf8(fields.value(1));
        for (int i = 2; i + 1 < fields.size(); ++i) {
            const QString entry = QString::fromUtf8(fields[i]);
            const qsizetype at = entry.indexOf(QLatin1Char('='));
            snapshot.session.insert(entry.left(at), entry.mid(at + 1));
        }
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

class KTKillTest : public KTEndToEndTest, public ::testing::WithParamInterface<int>
{
protected:
    QString card() const { return QDir(home()).filePath(QStringLiteral("Card")); }
    QString target() const { return QDir(home()).filePath(QStringLiteral("Picked")); }

    /// Appends what the user sees now to the log, flushed to the kernel at once: it survives the
    /// kill that ends this process.
    void logState(const char *what)
    {
        QByteArray line = what;
        for (KTImageMO *image : catalogue().images()) {
            line += ' ' + QFileInfo(image->path()).fileName().toUtf8() + '=' +
                    stateOf(folderTag(image->path(), card(), target()), image->picked().value_or(false),
                            image->rejected().value_or(false))
                        .toUtf8();
        }
        logLine(line);
        ++m_stepsSinceMark;
    }

    void logLine(const QByteArray &text)
    {
        if (!m_log.isOpen()) {
            m_log.setFileName(QDir(home()).filePath(kLogName));
            ASSERT_TRUE(m_log.open(QIODevice::WriteOnly | QIODevice::Append));
        }
        if (text == kDurableMark.toUtf8())
            m_stepsSinceMark = 0;
        m_log.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + text + " .\n");
        m_log.flush();
    }

    /// Marks the log whenever the application holds nothing unsaved after a step: the store then
    /// holds what the user sees. Looked at on every turn of the event loop, which the session's
    /// pauses and waits turn.
    void startMarkingDurability()
    {
        m_durableCheck.setInterval(20);
        QObject::connect(&m_durableCheck, &QTimer::timeout, [this] {
            if (m_stepsSinceMark > 0 && !catalogue().hasChanges())
                logLine(kDurableMark.toUtf8());
        });
        m_durableCheck.start();
    }

    /// A photographer's pace: several keys a second.
    static void pause() { QTest::qWait(120); }

    void decide(std::mt19937 &random, int steps)
    {
        const struct
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char *name;
            int weight;
        } keys[] = {
            {Qt::Key_P, Qt::ControlModifier, "pick", 4},
            {Qt::Key_R, Qt::ControlModifier, "reject", 4},
            {Qt::Key_Right, Qt::NoModifier, "next", 3},
            {Qt::Key_BracketRight, Qt::ControlModifier, "next-group", 2},
            {Qt::Key_Return, Qt::ControlModifier, "resolve", 2},
            {Qt::Key_Z, Qt::ControlModifier, "undo", 1},
            {Qt::Key_Space, Qt::NoModifier, "space", 1},
        };
        int total = 0;
        for (const auto &k : keys)
            total += k.weight;
        for (int step = 0; step < steps; ++step) {
            int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
            for (const auto &k : keys) {
                if ((pick -= k.weight) < 0) {
                    press(k.key, k.modifiers);
                    logState(k.name);
                    break;
                }
            }
            pause();
        }
    }

    /// The scripted session: an import, decisions by key in the similar groups, the rejects moved
    /// to the trash, the picks moved to a folder, more decisions in the timeline.
    void runScriptedSession(unsigned seed)
    {
        std::mt19937 random(seed);
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({card()}));
        startMarkingDurability();
        logState("loaded");
        press(Qt::Key_Space);
        decide(random, 16);

        press(Qt::Key_J);
        pause();
        if (!rejectedNames().isEmpty()) {
            alerts->answer(KTAlert::kDefaultReturn);
            press(Qt::Key_A, Qt::ControlModifier);
            press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(waitUntil([&] { return rejectedNames().isEmpty(); }, std::chrono::seconds(120)));
            ASSERT_TRUE(waitUntilIdle());
            logState("trashed");
        }

        press(Qt::Key_P);
        pause();
        if (!pickedNames().isEmpty()) {
            QDir().mkpath(target());
            KTModeShareActions::setFolderPanel(
                [this](QWidget *, qsizetype, bool, std::function<void(const QString &)> completion) {
                    completion(target());
                });
            const int moves = tasks.count(kTaskDidFinishNotification, QStringLiteral("Moving Images"));
            press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(waitForTaskEnd(QStringLiteral("Moving Images"), moves + 1));
            ASSERT_TRUE(waitUntilIdle());
            logState("moved");
        }

        press(Qt::Key_T);
        pause();
        decide(random, 8);
        logState("end");
    }

    /// Starts this test in a new process as `role` over `childHome`.
    void startRole(QProcess &process, const QString &role, const QString &childHome, unsigned seed,
                   bool unfinishedImport = false, const QStringList &jobsToTell = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VS_TEST_HOME"), childHome);
        environment.insert(QString::fromLatin1(kRoleVariable), role);
        environment.insert(QString::fromLatin1(kSeedVariable), QString::number(seed));
        if (unfinishedImport)
            environment.insert(QString::fromLatin1(kUnfinishedImportVariable), QStringLiteral("1"));
        if (!jobsToTell.isEmpty())
            environment.insert(QString::fromLatin1(kJobsToTellVariable), jobsToTell.join(QLatin1Char('\n')));
        environment.insert(QStringLiteral("VS_E2E_ALONE"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(process.waitForStarted());
    }

    /// What the kill left in `childHome`, `killedAt` (ms since the epoch) into the session whose
    /// photos had the hashes `originals` (by file name). `unfinishedImport` tells whether the store
    /// holds sources still waiting for their import (the kill came before the import was stored),
    /// `jobsToTell` what the next start says of the jobs its journal keeps: the trash of the rejects
    /// or the move of the picks (the kill came during the job, or before its end was stored).
    void checkWhatSurvived(const QString &childHome, qint64 killedAt,
                           const QMap<QString, QByteArray> &originals, bool *unfinishedImport,
                           QStringList *jobsToTell)
    {
        *unfinishedImport = false;
        jobsToTell->clear();
        const QString childCard = QDir(childHome).filePath(QStringLiteral("Card"));
        const QString childTarget = QDir(childHome).filePath(QStringLiteral("Picked"));

        // Every photo is in exactly one place, and no file under a real name is half written.
        QMap<QByteArray, int> found;
        QSet<QString> inTarget;
        for (const QString &name : QDir(childTarget).entryList(QDir::Files))
            inTarget.insert(name);
        const QString childTrash = QDir(childHome).filePath(QStringLiteral("data/Trash/files"));
        QSet<QString> inTrash;
        for (const QString &name : QDir(childTrash).entryList(QDir::Files))
            inTrash.insert(name);
        for (const QString &place : {childCard, childTarget, childTrash}) {
            QDirIterator it(place, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                const QByteArray hash = hashOf(path);
                EXPECT_TRUE(std::find(originals.begin(), originals.end(), hash) != originals.end())
                    << "not a photo of the session, or half written: " << qPrintable(path);
                ++found[hash];
            }
        }
        for (auto it = originals.begin(); it != originals.end(); ++it)
            EXPECT_EQ(found.value(it.value()), 1) << qPrintable(it.key()) << " is not in exactly one place";

        // The store is whole and holds every decision the user saw when the application last held
        // nothing unsaved.
        const QStringList stores = QDir(QDir(childHome).filePath(QStringLiteral("data")))
                                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QString store;
        for (const QString &folder : stores) {
            const QString path =
                QDir(childHome).filePath(QStringLiteral("data/%1/Vireoscope.storedata").arg(folder));
            if (QFileInfo::exists(path))
                store = path;
        }
        if (store.isEmpty())
            return; // killed before the store was made
        {
            KTSqliteDatabase db;
            ASSERT_TRUE(db.open(store, KTSqliteDatabase::Mode::ReadWrite));
            EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).value_or(QVariant()).toString(),
                      QStringLiteral("ok"));
        }
        Session stored;
        {
            KTCatalogStore reader(KTCatalogModel::sharedModel());
            std::vector<KTRecordValues> records;
            KTError error;
            ASSERT_TRUE(reader.open(store, KTCatalogStore::Access::ReadOnly, &error) &&
                        reader.readAllRecords(&records, &error))
                << error.localizedDescription.toStdString();
            auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
            context->loadStoredObjects(std::move(records));
            for (const KTFolderMO *source : context->fetchAs<KTFolderMO>({kFolderEntityName, {}, {}}))
                *unfinishedImport = *unfinishedImport || source->isImportPending();
            QList<KTTransferMO *> jobs = context->fetchAs<KTTransferMO>({kTransferEntityName, {}, {}});
            std::sort(jobs.begin(), jobs.end(), [](const KTTransferMO *a, const KTTransferMO *b) {
                return a->objectID() < b->objectID();
            });
            for (const KTTransferMO *job : std::as_const(jobs)) {
                KTTransferReport report = job->report();
                report.cutShort = report.cutShort || !job->isEnded();
                jobsToTell->append(KTTransferResult::nextStartMessage(report));
            }
            for (KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}})) {
                const QString name = QFileInfo(image->path()).fileName();
                EXPECT_FALSE(stored.contains(name)) << qPrintable(name) << " is stored twice";
                stored.insert(name,
                              stateOf(folderTag(image->path(), childCard, childTarget),
                                      image->picked().value_or(false), image->rejected().value_or(false)));
            }
        }
        const std::vector<Snapshot> log = readLog(QDir(childHome).filePath(kLogName));
        const Durability durability = durabilityOf(log);
        QStringList steps;
        for (const Snapshot &snapshot : log) {
            if (!snapshot.isDurableMark())
                steps.append(snapshot.what);
        }
        report(
            QStringLiteral("killed %1 ms after the session loaded, after \"%2\" (%3 steps seen); the store "
                           "holds %4 images%5")
                .arg(log.empty() ? 0 : killedAt - log.front().at)
                .arg(steps.isEmpty() ? QStringLiteral("nothing") : steps.last())
                .arg(steps.size())
                .arg(stored.size())
                .arg(*unfinishedImport ? QStringLiteral(", its import not ended") : QString()));
        report(
            QStringLiteral("saves: the longest wait from a step to a store holding everything seen was %1 ms "
                           "(%2 waits); the last such store %3")
                .arg(durability.longestWaitMs)
                .arg(durability.waits)
                .arg(durability.lastDurableStep
                         ? QStringLiteral("%1 ms before the kill").arg(killedAt - durability.lastMarkAt)
                         : QStringLiteral("never came")));
        if (steps.contains(QStringLiteral("end")))
            report(QStringLiteral("the session's steps: ") + steps.join(QLatin1Char(' ')));
        if (!durability.lastDurableStep)
            return; // nothing the user saw was stored whole yet
        // An image may be stored as it was at the last step the store held whole, or as any later
        // step left it (saved since).
        const Snapshot &durable = log[*durability.lastDurableStep];
        for (auto it = originals.begin(); it != originals.end(); ++it) {
            const QString name = it.key();
            const QString now = stored.value(name, QStringLiteral("gone"));
            QSet<QString> allowed;
            for (std::size_t i = *durability.lastDurableStep; i < log.size(); ++i) {
                if (!log[i].isDurableMark())
                    allowed.insert(log[i].session.value(name, QStringLiteral("gone")));
            }
            // A picked photo leaves the session as its file reaches the folder of the picks, while
            // the move runs, and a reject as its file reaches the Trash (the steps log the session
            // before and after each).
            if (inTarget.contains(name) || inTrash.contains(name))
                allowed.insert(QStringLiteral("gone"));
            EXPECT_TRUE(allowed.contains(now))
                << qPrintable(name) << " is stored as " << qPrintable(now)
                << ", but when the application last held nothing unsaved ("
                << (killedAt - durability.lastMarkAt) << " ms before the kill) it was "
                << qPrintable(durable.session.value(name, QStringLiteral("gone"))) << " (after \""
                << qPrintable(durable.what) << "\")";
        }
    }

    QTimer m_durableCheck;
    int m_stepsSinceMark = 0;
    QFile m_log;
};

} // namespace

// The application is killed (SIGKILL) at random moments of a scripted session: the import, picks
// and rejects by key, resolving, the rejects moved to the trash, the picks moved to a folder. After
// each kill the store is whole, every decision the user saw until the application last held
// nothing unsaved is in it (the test reports how long the saves took), every photo is in exactly
// one place (its folder, the trash or the folder the picks went to) and none is half written under
// its real name; the next launch opens the session without a word (but for an import the kill cut
// short, which it names and imports again, and a trash or a move the kill cut short, which it
// tells), none of its records names a missing file, and it quits with the store alone holding it.
TEST_P(KTKillTest, DecisionsAndPhotosSurviveAKillAtAnyMoment)
{
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (role == QLatin1String("session")) {
        ASSERT_NO_FATAL_FAILURE(runScriptedSession(qEnvironmentVariable(kSeedVariable).toUInt()));
        // Waits for the kill.
        QTest::qWait(600000);
        return;
    }
    if (role == QLatin1String("restart")) {
        ASSERT_NO_FATAL_FAILURE(launch());
        // An import the kill cut short is the one thing to speak of; the first answer imports the
        // folder again.
        const bool unfinishedImport = qEnvironmentVariableIsSet(kUnfinishedImportVariable);
        if (unfinishedImport) {
            ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }))
                << "the next launch said nothing of the import the kill cut short";
            ASSERT_EQ(alerts->shown().front().messageText, KTSessionFlow::unfinishedImportMessage());
            ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName));
        }
        // A trash or a move the kill cut short (or whose end it kept from the store) is told: how
        // many photos went, and that the others stayed.
        const QStringList jobsToTell =
            qEnvironmentVariable(kJobsToTellVariable).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!jobsToTell.isEmpty()) {
            const std::size_t told = std::size_t(jobsToTell.size()) + (unfinishedImport ? 1 : 0);
            ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() >= told; }))
                << "the next launch said nothing of the job the kill cut short";
        }
        ASSERT_TRUE(waitUntilIdle());
        std::vector<KTAlert> shown = alerts->shown();
        if (unfinishedImport) {
            shown.erase(shown.begin());
            EXPECT_FALSE(catalogue().images().isEmpty());
            EXPECT_FALSE(catalogue().hasUnfinishedImport());
        }
        for (const QString &job : jobsToTell) {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.front().messageText, job);
            shown.erase(shown.begin());
        }
        for (const KTAlert &alert : shown)
            ADD_FAILURE() << "the next launch said: " << qPrintable(alert.messageText);
        for (const KTImageMO *image : catalogue().images())
            EXPECT_TRUE(QFileInfo::exists(image->path()))
                << "a record names a missing file: " << qPrintable(image->path());
        ASSERT_TRUE(quit());
        return;
    }
    KT_RUN_UNDER_NEW_WINDOW_SYSTEM();

    const unsigned seed = qEnvironmentVariableIsSet(kSeedVariable)
                              ? qEnvironmentVariable(kSeedVariable).toUInt()
                              : std::random_device()();
    SCOPED_TRACE(QStringLiteral("shard %1, seed %2 (%3=%2 repeats it)")
                     .arg(GetParam())
                     .arg(seed)
                     .arg(QString::fromLatin1(kSeedVariable))
                     .toStdString());
    std::mt19937 random(seed);
    // The first run goes to its end: how long a session takes on this machine now.
    qint64 sessionLength = 0;
    for (int run = 0; run <= kKillsPerShard; ++run) {
        SCOPED_TRACE(run == 0 ? std::string("the run to the end") : "kill " + std::to_string(run));
        const QString childHome = QDir(home()).filePath(QStringLiteral("run-%1").arg(run));
        const QString childCard = QDir(childHome).filePath(QStringLiteral("Card"));
        QDir().mkpath(childCard);
        const unsigned sessionSeed = random();
        KTSessionPhotos::writeBursts(childCard, 3, 2, sessionSeed);
        QMap<QString, QByteArray> originals;
        for (const QString &name : QDir(childCard).entryList(QDir::Files))
            originals.insert(name, hashOf(QDir(childCard).filePath(name)));

        QProcess session;
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        ASSERT_NO_FATAL_FAILURE(startRole(session, QStringLiteral("session"), childHome, sessionSeed));
        if (run == 0) {
            const QString logPath = QDir(childHome).filePath(kLogName);
            // To its end, and until the store holds that end.
            const bool ended = waitUntil(
                [&] {
                    const std::vector<Snapshot> log = readLog(logPath);
                    return session.state() == QProcess::NotRunning ||
                           (log.size() >= 2 && log.back().isDurableMark() &&
                            log[log.size() - 2].what == "end");
                },
                std::chrono::seconds(600));
            ASSERT_TRUE(ended && session.state() == QProcess::Running)
                << "the scripted session did not run to its end:\n"
                << session.readAll().toStdString();
            sessionLength = QDateTime::currentMSecsSinceEpoch() - started;
        } else {
            const qint64 delay = std::uniform_int_distribution<qint64>(0, sessionLength)(random);
            session.waitForFinished(int(delay));
            ASSERT_EQ(session.state(), QProcess::Running) << session.readAll().toStdString();
        }
        ::kill(pid_t(session.processId()), SIGKILL);
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        session.waitForFinished(60000);
        bool unfinishedImport = false;
        QStringList jobsToTell;
        ASSERT_NO_FATAL_FAILURE(
            checkWhatSurvived(childHome, killedAt, originals, &unfinishedImport, &jobsToTell));

        QProcess restart;
        ASSERT_NO_FATAL_FAILURE(startRole(restart, QStringLiteral("restart"), childHome, sessionSeed,
                                          unfinishedImport, jobsToTell));
        ASSERT_TRUE(restart.waitForFinished(240000));
        EXPECT_EQ(restart.exitCode(), 0) << "the next launch failed:\n" << restart.readAll().toStdString();
        // Quit folded the journal into the store: the store file alone is the session.
        QDirIterator journals(QDir(childHome).filePath(QStringLiteral("data")),
                              {QStringLiteral("*.storedata-wal")}, QDir::Files, QDirIterator::Subdirectories);
        while (journals.hasNext())
            EXPECT_EQ(QFileInfo(journals.next()).size(), 0) << "the journal was not folded at quit";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, KTKillTest, ::testing::Range(0, 4));
