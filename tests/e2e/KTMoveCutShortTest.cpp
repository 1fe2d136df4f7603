/*
 * Helpers for the cut-short move tests: folders in the test's home, photos written and hashed,
 * picks and Move or Copy Picks driven by keys, the next start's alert checked, the store file read
 * on its own, and a gate for slow files. A kill test runs in two processes: the parent calls
 * runInAProcessThatIsKilled, which starts this same binary filtered to the current test with a
 * variable set, so the child plays the session and ends in killThisProcess; the parent then reads
 * the store and checks it against the files. KTFileGate's transfer lambdas share one State with
 * the gate through a shared_ptr, so a lambda the job still holds keeps that state alive after the
 * gate is gone.
 */
#include "KTMoveCutShortTest.h"

#include "KTCatalogModel.h"
#include "KTCatalogStore.h"
#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTModeShareActions.h"
#include "KTObjectContext.h"
#include "KTTransferResult.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <unistd.h>

QString KTMoveCutShortTest::card()
{
    return QDir(home()).filePath(QStringLiteral("Card"));
}

QString KTMoveCutShortTest::selects()
{
    return QDir(home()).filePath(QStringLiteral("Selects"));
}

namespace {

// An unreadable file gives an empty hash rather than a failure; hashes are hex strings compared as
// bytes.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

} // namespace

QMap<QString, QByteArray> KTMoveCutShortTest::writePhotos()
{
    QDir().mkpath(card());
    QDir().mkpath(selects());
    // Writes only when both folders are empty, so a later launch over the same home, or the killed
    // child, keeps the same photos.
    if (filesIn(card()).isEmpty() && filesIn(selects()).isEmpty())
        KTSessionPhotos::writeBursts(card(), 2, 6, 71);
    QMap<QString, QByteArray> photos;
    // Keyed by file name, so a photo's hash is found whether it is still in the card or already in
    // the selects.
    for (const QString &path : filesIn(card()) + filesIn(selects()))
        photos.insert(QFileInfo(path).fileName(), hashOf(path));
    return photos;
}

void KTMoveCutShortTest::pickEveryPhoto()
{
    press(Qt::Key_T);
    press(Qt::Key_3, Qt::ControlModifier);
    const qsizetype photos = catalogue().images().size();
    // The first photo is already shown, so Right comes only before each later Ctrl+P.
    for (qsizetype i = 0; i < photos; ++i) {
        if (i > 0)
            press(Qt::Key_Right);
        press(Qt::Key_P, Qt::ControlModifier);
    }
    ASSERT_EQ(pickedNames().size(), photos);
    // The picks settle before a move is started on them.
    ASSERT_TRUE(waitUntilIdle());
}

void KTMoveCutShortTest::startMovePicks()
{
    KTModeShareActions::setFolderPanel(
        [](QWidget *, qsizetype, bool, std::function<void(const QString &)> done) { done(selects()); });
    press(Qt::Key_P);
    ASSERT_EQ(mainWindow().UIMode(), kFavoritesUIMode);
    // "Moving images to other location will remove them ...": the scripted answer is Yes.
    press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
}

void KTMoveCutShortTest::startCopyPicks()
{
    KTModeShareActions::setFolderPanel(
        [](QWidget *, qsizetype, bool, std::function<void(const QString &)> done) { done(selects()); });
    press(Qt::Key_P);
    ASSERT_EQ(mainWindow().UIMode(), kFavoritesUIMode);
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
}

void KTMoveCutShortTest::launchAndCheckWhatTheNextStartTells(const KTTransferReport &expected)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // Waits for a first alert, then for idle, so an alert raised later in the start still counts
    // and makes the size check fail.
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); })) << "the next start said nothing";
    ASSERT_TRUE(waitUntilIdle());
    const std::vector<KTAlert> shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, KTTransferResult::nextStartMessage(expected));
    EXPECT_EQ(shown[0].informativeText, KTTransferResult::nextStartAlert(expected).informativeText)
        << shown[0].informativeText.toStdString();
    QStringList session;
    for (const KTImageMO *image : catalogue().images()) {
        session.append(image->path());
        EXPECT_TRUE(QFileInfo::exists(image->path())) << "a record names a missing file";
    }
    session.sort();
    // Sorted, as filesIn is, so equality means the same set of paths.
    EXPECT_EQ(session, filesIn(card()));
}

void KTMoveCutShortTest::runInAProcessThatIsKilled(const char *variable, const QString &value)
{
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VS_TEST_HOME"), home());
    environment.insert(QStringLiteral("VS_E2E_ALONE"), QStringLiteral("1"));
    // The variable makes the child take the session branch of the test; its value carries the
    // moment.
    environment.insert(QString::fromLatin1(variable), value);
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names exactly this test, parameter suffix included, so the child runs only it.
    session.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(session.waitForStarted());
    // Waits at most 240 s; a timeout makes waitForFinished return false and fails here.
    ASSERT_TRUE(session.waitForFinished(240000));
    // A process ended by a signal is reported as CrashExit; any normal exit fails, with the
    // child's merged output.
    ASSERT_EQ(session.exitStatus(), QProcess::CrashExit) << "the session was not killed:\n"
                                                         << session.readAll().toStdString();
}

void KTMoveCutShortTest::killThisProcess()
{
    ::kill(::getpid(), SIGKILL);
    // Keeps the call from returning while the signal is on its way, as [[noreturn]] requires.
    for (;;)
        ::pause();
}

KTMoveCutShortTest::Stored KTMoveCutShortTest::readStore()
{
    Stored stored;
    const QString path =
        KTFilesManager::sharedManager().applicationFilesDirectoryPath() + QLatin1Char('/') + kStoreFileName;
    KTCatalogStore reader(KTCatalogModel::sharedModel());
    std::vector<KTRecordValues> records;
    KTError error;
    // EXPECT rather than ASSERT: on failure an empty Stored comes back, and the callers' checks
    // report against it.
    EXPECT_TRUE(reader.open(path, KTCatalogStore::Access::ReadOnly, &error) &&
                reader.readAllRecords(&records, &error))
        << path.toStdString() << ": " << error.localizedDescription.toStdString();
    // A fresh context of its own, loaded only from the records on disk, so nothing of a running
    // application's memory shows.
    auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    context->loadStoredObjects(std::move(records));
    for (const KTImageMO *image : context->fetchAs<KTImageMO>({kImageEntityName, {}, {}}))
        stored.imagePaths.append(image->path());
    stored.imagePaths.sort();
    stored.journalEntries = int(context->count({kTransferEntityName, {}, {}}));
    return stored;
}

QStringList KTMoveCutShortTest::filesIn(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        paths.append(QDir(folder).filePath(name));
    return paths;
}

void KTMoveCutShortTest::checkTheStoreFollowsTheFiles(const QMap<QString, QByteArray> &photos)
{
    QMap<QString, int> places;
    for (const QString &folder : {card(), selects()}) {
        for (const QString &path : filesIn(folder)) {
            const QString name = QFileInfo(path).fileName();
            EXPECT_EQ(hashOf(path), photos.value(name))
                << qPrintable(path) << " is not the photo, or not whole";
            // A photo found in both folders counts 2 and one found in neither counts 0; either
            // fails below.
            ++places[name];
        }
    }
    for (auto it = photos.begin(); it != photos.end(); ++it)
        EXPECT_EQ(places.value(it.key()), 1) << qPrintable(it.key()) << " is not in exactly one place";
    const Stored stored = readStore();
    for (const QString &path : stored.imagePaths)
        EXPECT_TRUE(QFileInfo::exists(path)) << "the store names a missing file: " << qPrintable(path);
    EXPECT_EQ(stored.imagePaths, filesIn(card())) << "the store does not hold exactly the photos that stayed";
    // Zero: the start after the cut-short move has told it and dropped it from the journal.
    EXPECT_EQ(stored.journalEntries, 0) << "the store still keeps a move to tell";
}

KTFileGate::KTFileGate() : m_state(std::make_shared<State>()) {}

KTFileGate::~KTFileGate()
{
    // Releases any transfer still waiting, so a job thread is not left blocked.
    open();
}

KTImageMover::FileTransfer KTFileGate::transfer() const
{
    return [state = m_state](KTImageMover::Operation operation, const QString &source, const QString &folder,
                             const std::function<QString(quint64)> &candidates, QString *error) {
        {
            std::unique_lock lock(state->mutex);
            state->holding = true;
            state->changed.notify_all();
            // Holding is set and announced before waiting, so the test can see a file at the gate;
            // the wait ends when the gate is open or an allowance remains.
            state->changed.wait(lock, [&] { return state->open || state->allowed > 0; });
            if (!state->open)
                --state->allowed;
            state->holding = false;
        }
        // The file moves outside the lock, so the test can query the gate meanwhile.
        const QString landed = operation == KTImageMover::Operation::Move
                                   ? KTFilesManager::moveFileToFreeName(source, folder, candidates, error)
                                   : KTFilesManager::copyFileToFreeName(source, folder, candidates, error);
        const std::lock_guard lock(state->mutex);
        // A failed transfer returns an empty path and is not counted as landed.
        if (!landed.isEmpty())
            ++state->landed;
        state->changed.notify_all();
        return landed;
    };
}

void KTFileGate::allow(int count)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->allowed += count;
    m_state->changed.notify_all();
}

void KTFileGate::open()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->open = true;
    m_state->changed.notify_all();
}

int KTFileGate::landed() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->landed;
}

bool KTFileGate::isHolding() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->holding;
}
