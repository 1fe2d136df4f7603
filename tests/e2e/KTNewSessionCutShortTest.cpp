#include "KTMoveCutShortTest.h"

#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMainWindowController.h"
#include "KTSessionFlow.h"
#include "KTSessionHooks.h"
#include "KTTasksNotifier.h"

#include <QDir>
#include <QFileInfo>

namespace {

/// Set in the process that starts the new session and is killed while the old one is cleared.
const char kKilledVariable[] = "VS_NEW_SESSION_KILLED";

class KTNewSessionCutShortTest : public KTMoveCutShortTest
{
protected:
    /// The photos of `name`, written once per home.
    static QStringList photosIn(const QString &name, unsigned seed)
    {
        const QString path = folder(name);
        if (filesIn(path).isEmpty())
            KTSessionPhotos::writeBursts(path, 1, 2, seed);
        return filesIn(path);
    }
};

} // namespace

// The program is killed (SIGKILL) as a new session clears the one it replaces. The next start does
// not open the old session as if nothing had happened: it says that the import of the new folder
// did not finish, as it says of an import the kill cut short later, and Import Again imports the
// new folder in place of the old session.
TEST_F(KTNewSessionCutShortTest, ANewSessionKilledWhileTheOldOneIsClearedIsToldAtTheNextStart)
{
    const QStringList old = photosIn(QStringLiteral("Old"), 5);
    const QStringList shoot = photosIn(QStringLiteral("Shoot"), 9);
    const QString shootFolder = QFileInfo(shoot.first()).path();

    if (qEnvironmentVariableIsSet(kKilledVariable)) {
        ASSERT_NO_FATAL_FAILURE(launchWithNewSession({QFileInfo(old.first()).path()}));
        // The clearing's first step, on its queue: the old session is still whole in the store.
        KTSessionHooks hooks = catalogue().sessionHooks();
        hooks.cleanHashes = [] { killThisProcess(); };
        catalogue().setSessionHooks(hooks);
        press(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return mainWindow().isImageSourcesWindowVisible(); }));
        ASSERT_NO_FATAL_FAILURE(addFoldersInSourcesWindow({shootFolder}));
        ASSERT_NO_FATAL_FAILURE(startSessionAndWait());
        ADD_FAILURE() << "the new session began without the kill";
        return;
    }
    if (launchNumber() == 2) {
        // Import Again, the question's first button, is the scripted answer.
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); })) << "the next start said nothing";
        ASSERT_TRUE(waitForTaskEnd(kLoadImagesTaskName));
        ASSERT_TRUE(waitUntilIdle());
        const std::vector<KTAlert> shown = alerts->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageText, KTSessionFlow::unfinishedImportMessage());
        EXPECT_TRUE(shown[0].informativeText.contains(QDir::toNativeSeparators(shootFolder)))
            << shown[0].informativeText.toStdString();
        QStringList session;
        for (const KTImageMO *image : catalogue().images())
            session.append(image->path());
        session.sort();
        EXPECT_EQ(session, shoot);
        ASSERT_TRUE(quit());
        return;
    }

    ASSERT_NO_FATAL_FAILURE(runInAProcessThatIsKilled(kKilledVariable, QStringLiteral("1")));
    EXPECT_EQ(readStore().imagePaths, old) << "the kill came after the old session had been cleared";
    EXPECT_TRUE(launchAgain());
}
