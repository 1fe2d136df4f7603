#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTAnalysisGate.h"
#include "KTApplicationStart.h"
#include "KTDataFolderLock.h"
#include "KTDuplicatesSeeker.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTImageMO.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTTasksNotifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class KTSecondStartTest : public KTEndToEndTest
{
protected:
    /// A photo at `bytes`, a path as the file system's bytes whose name need not be UTF-8 (its
    /// folder is made, by its bytes too); its path as the program holds it (KTFileName).
    static QString writePhotoAt(const QByteArray &bytes, unsigned seed)
    {
        const QString plain = folder(QStringLiteral("plain-%1").arg(seed));
        const QString photo = KTSessionPhotos::writeBursts(plain, 1, 0, seed).first();
        const QByteArray parent = bytes.left(bytes.lastIndexOf('/'));
        EXPECT_TRUE(::mkdir(parent.constData(), 0755) == 0 || errno == EEXIST) << parent.constData();
        EXPECT_EQ(::rename(QFile::encodeName(photo).constData(), bytes.constData()), 0) << bytes.constData();
        return KTFileName::decode(bytes);
    }
};

/// The paths of a photo whose name is not UTF-8 (Latin-1, as an old camera card names it) below
/// `photos`, in a folder of a plain name, and of one in a folder whose name is not UTF-8 either.
struct PhotosOfAnyName
{
    explicit PhotosOfAnyName(const QString &photos)
        : relative("Shoot/caf\xe9.jpg"), absolute(QFile::encodeName(photos) + "/\xc9t\xe9/pr\xe9s.jpg")
    {}
    /// Relative to the photos' folder.
    QByteArray relative;
    QByteArray absolute;
};

} // namespace

// The program started again with a folder (as a file manager's "Open With" does) hands it to the
// running application and ends; the running one asks about the rejects of its session and opens
// the sources window with the folder.
TEST_F(KTSecondStartTest, ASecondStartHandsItsFolderToTheRunningApplication)
{
    const QString first = folder(QStringLiteral("Photos/Morning"));
    KTSessionPhotos::writeBursts(first, 2, 1, 3);
    const QString second = folder(QStringLiteral("Photos/Evening"));
    KTSessionPhotos::writeBursts(second, 1, 1, 4);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({first}));
    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_FALSE(rejectedNames().isEmpty());

    alerts->answer(KTAlert::kAlternateReturn);
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VS_VIREOSCOPE_PROGRAM), {second});
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }, std::chrono::seconds(60)))
        << program.readAll().toStdString();
    EXPECT_EQ(sources().imageSources(), QStringList{second});
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown().front().messageText.startsWith(QStringLiteral("There are ")));
    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    // The session is still there until the user starts the new one.
    EXPECT_FALSE(rejectedNames().isEmpty());
}

// A second program on the same session folder but with a runtime folder of its own (another
// login on the same home) cannot find the first through its own runtime folder: it finds the
// session taken, hands its folder to the program that holds it, and ends without opening the
// session.
TEST_F(KTSecondStartTest, StoreLockHandsTheFolderOverFromAnotherRuntimeFolder)
{
    const QString second = folder(QStringLiteral("Photos/Evening"));
    KTSessionPhotos::writeBursts(second, 1, 1, 4);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_TRUE(sources().imageSources().isEmpty());

    const QString otherRuntime = folder(QStringLiteral("other-runtime"));
    QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VS_VIREOSCOPE_PROGRAM), {second});
    ASSERT_TRUE(
        waitUntil([&] { return sources().imageSources() == QStringList{second}; }, std::chrono::seconds(60)))
        << program.readAll().toStdString();
    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// When the program that holds the session does not answer (it hangs, or runs on another machine
// over a shared home), a second program says that the session is open elsewhere and ends without
// writing anything.
TEST_F(KTSecondStartTest, StoreLockRefusesTheSessionWhenItsHolderDoesNotAnswer)
{
    const QString data = KTFilesManager::sharedManager().applicationFilesDirectoryPath();
    const QString store = QDir(data).filePath(QStringLiteral("Vireoscope.storedata"));
    if (qEnvironmentVariableIsSet("VS_SECOND_START")) {
        KTApplicationStart start({folder(QStringLiteral("Photos"))});
        EXPECT_TRUE(start.handOffToRunningInstance());
        EXPECT_EQ(start.exitCode(), 1);
        ASSERT_EQ(alerts->shown().size(), 1u);
        EXPECT_EQ(alerts->shown()[0].messageText,
                  QStringLiteral("Your session is open in another Vireoscope."));
        EXPECT_TRUE(alerts->shown()[0].informativeText.contains(QString::number(::getppid())))
            << alerts->shown()[0].informativeText.toStdString();
        EXPECT_FALSE(QFileInfo::exists(store));
        return;
    }
    KTDataFolderLock holder(data);
    ASSERT_EQ(holder.tryLock(QDir(home()).filePath(QStringLiteral("nobody-listens"))),
              KTDataFolderLock::Result::Locked);
    const KTChildProcessRun second = runCurrentTestInChildProcess("VS_SECOND_START");
    EXPECT_TRUE(second.passed) << second.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(store));
}

// A folder named by a relative path is the one below the folder the command ran in. At the first
// start the sources window lists it whole, names a relative folder that does not exist as the
// folder meant, and Start imports every photo of the one that does. A second start run from there
// hands over a relative folder and a photo's path, which stands for its folder.
TEST_F(KTSecondStartTest, RelativeFolderIsTheOneBelowTheFolderTheCommandRanIn)
{
    const QString photos = folder(QStringLiteral("Photos"));
    const QString morning = folder(QStringLiteral("Photos/Morning"));
    const QStringList shots = KTSessionPhotos::writeBursts(morning, 2, 1, 3);
    const QString evening = folder(QStringLiteral("Photos/Evening"));
    KTSessionPhotos::writeBursts(evening, 1, 1, 4);
    // As `vireoscope Morning Gone` from the Photos folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(photos));
    const std::shared_ptr<void> back(nullptr, [before](void *) { QDir::setCurrent(before); });
    ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("Morning"), QStringLiteral("Gone")}));
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    EXPECT_EQ(sources().imageSources(), QStringList{morning});
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("This item cannot be added to the sources."));
    EXPECT_EQ(alerts->shown()[0].informativeText,
              QStringLiteral("“%1” does not exist.").arg(QDir(photos).filePath(QStringLiteral("Gone"))));
    ASSERT_NO_FATAL_FAILURE(startSessionAndWait());
    EXPECT_EQ(int(catalogue().images().size()), int(shots.size()));

    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(photos);
    program.start(QStringLiteral(VS_VIREOSCOPE_PROGRAM),
                  {QStringLiteral("Evening"), QDir(photos).relativeFilePath(shots.first())});
    ASSERT_TRUE(
        waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }, std::chrono::seconds(60)))
        << program.readAll().toStdString();
    EXPECT_EQ(sources().imageSources(), (QStringList{evening, morning}));
    EXPECT_EQ(alerts->shown().size(), 1u) << alerts->shown().back().informativeText.toStdString();
    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// A photo whose name is not UTF-8 (a byte 0xE9, as a camera card in Latin-1 names it) given on the
// command line opens its folder, whether the path is relative or absolute and whether the folder's
// own name is UTF-8 or not: the sources window lists both folders without a word, and Start
// imports both photos.
TEST_F(KTSecondStartTest, PhotoOfAnyNameOpensItsFolderAtTheFirstStart)
{
    const QString photos = folder(QStringLiteral("Photos"));
    const PhotosOfAnyName paths(photos);
    const QString near = writePhotoAt(QFile::encodeName(photos) + '/' + paths.relative, 1);
    const QString far = writePhotoAt(paths.absolute, 2);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(photos));
    const std::shared_ptr<void> back(nullptr, [before](void *) { QDir::setCurrent(before); });
    // As the program's entry reads them: `vireoscope Shoot/caf?.jpg /.../?t?/pr?s.jpg` from Photos.
    const char *const argv[] = {"vireoscope", paths.relative.constData(), paths.absolute.constData()};
    ASSERT_NO_FATAL_FAILURE(launch(KTApplicationStart::pathsOfArguments(3, argv)));
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return sources().imageSources().size() == 2; }))
        << sources().imageSources().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sources().imageSources(),
              (QStringList{KTFileName::decode(QFile::encodeName(photos) + "/Shoot"),
                           KTFileName::decode(QFile::encodeName(photos) + "/\xc9t\xe9")}));
    EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().informativeText.toStdString();
    ASSERT_NO_FATAL_FAILURE(startSessionAndWait());
    QStringList imported;
    for (const KTImageMO *image : catalogue().images())
        imported.append(image->path());
    imported.sort();
    QStringList expected{near, far};
    expected.sort();
    EXPECT_EQ(imported, expected);
}

// The same photos handed to the running application by a second start (a file manager's Open
// With), relative to the folder the second start ran in and absolute: the sources window opens
// with their folders, without a word, and the second start ends with status 0.
TEST_F(KTSecondStartTest, PhotoOfAnyNameHandedOverOpensItsFolder)
{
    const QString photos = folder(QStringLiteral("Photos"));
    const PhotosOfAnyName paths(photos);
    writePhotoAt(QFile::encodeName(photos) + '/' + paths.relative, 3);
    writePhotoAt(paths.absolute, 4);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_TRUE(sources().imageSources().isEmpty());

    // Arguments reach a program only as bytes through a shell: QProcess would encode them as UTF-8.
    const QString script = QDir(home()).filePath(QStringLiteral("open-with.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("exec '" + QFile::encodeName(QStringLiteral(VS_VIREOSCOPE_PROGRAM)) + "' '" +
                   paths.relative + "' '" + paths.absolute + "'\n");
    }
    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(photos);
    program.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(waitUntil([&] { return sources().imageSources().size() == 2; }, std::chrono::seconds(60)))
        << program.readAll().toStdString() << sources().imageSources().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sources().imageSources(),
              (QStringList{KTFileName::decode(QFile::encodeName(photos) + "/Shoot"),
                           KTFileName::decode(QFile::encodeName(photos) + "/\xc9t\xe9")}));
    EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().informativeText.toStdString();
    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// A second start while the running application imports (a job it does not interrupt for a start)
// says on its standard error why nothing happened and ends with a status that is not 0; the
// import goes on and the sources window stays shut.
TEST_F(KTSecondStartTest, ASecondStartThatIsNotTakenSaysWhyAndFails)
{
    const QString earlier = folder(QStringLiteral("Photos/Earlier"));
    KTSessionPhotos::writeBursts(earlier, 1, 1, 3);
    const QString shoot = folder(QStringLiteral("Photos/Shoot"));
    const int photos = int(KTSessionPhotos::writeBursts(shoot, 3, 2, 5).size());
    const QString later = folder(QStringLiteral("Photos/Later"));
    KTSessionPhotos::writeBursts(later, 1, 1, 7);
    ASSERT_NO_FATAL_FAILURE(launchWithNewSession({earlier}));
    auto *seeker = catalogue().findChild<KTDuplicatesSeeker *>();
    ASSERT_NE(seeker, nullptr);
    KTAnalysisGate gate(*seeker);
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
    ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({shoot}));
    ASSERT_NO_FATAL_FAILURE(activateSourcesWindow());
    const int loads = tasks.count(kTaskDidFinishNotification, kLoadImagesTaskName);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gate.held() > 0; }));

    QProcess program;
    QSignalSpy finished(&program, &QProcess::finished);
    program.start(QStringLiteral(VS_VIREOSCOPE_PROGRAM), {later});
    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), KTApplicationStart::kNotTakenExitCode) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("did not take what you opened: a job is under way")))
        << said.toStdString();
    drainMainQueue();
    EXPECT_FALSE(mainWindow().isImageSourcesWindowVisible());

    gate.open();
    ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName, loads + 1, std::chrono::seconds(600)));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(int(catalogue().images().size()), photos);
    EXPECT_FALSE(mainWindow().isImageSourcesWindowVisible());
}
