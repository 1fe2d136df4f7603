#include "KTEndToEndTest.h"

#include "KTAlert.h"
#include "KTApplicationStart.h"
#include "KTDataFolderLock.h"
#include "KTFilesManager.h"
#include "KTImageSourcesWindowController.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTTasksNotifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <unistd.h>

namespace {

class KTSecondStartTest : public KTEndToEndTest
{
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
