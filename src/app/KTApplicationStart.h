#pragma once

#include "KTSingleInstance.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class KTAppDelegate;
class KTDataFolderLock;

/// One start of the application, once its QApplication exists: hands the paths to an instance
/// that runs already, or becomes the running instance and launches. The launch prepares the
/// process (the controls' look, decoding limits, focus-mask defaults, pictures, the migration
/// window), installs the layers above the catalogue into it (similarity search, external
/// catalogues), gives the main window the review modes and runs the application delegate, which
/// shows the main window. The program's entry and the end-to-end tests start the application
/// through this one class, so both start it alike.
///
/// Threading: main thread only; handOffToRunningInstance() blocks while it talks to the other
/// instance (it runs before the event loop).
class KTApplicationStart
{
public:
    /// The names under which the application keeps its settings and shows itself.
    static void nameApplication();
    /// The paths the program was given: its arguments after the program's name (as the
    /// QApplication left them), each taken as the file system's bytes (KTFileName), so that a name
    /// that is not UTF-8 still names its file.
    static QStringList pathsOfArguments(int argc, const char *const *argv);

    /// A start with `paths` (folders, photos or a catalogue; empty for a plain start; a relative
    /// path is taken from the current folder) that listens for later starts on `serverName`.
    explicit KTApplicationStart(QStringList paths,
                                const QString &serverName = KTSingleInstance::defaultServerName());
    /// After a launch, the application's end: the delegate and the main window (with its modes)
    /// go, before the QApplication does.
    ~KTApplicationStart();
    KTApplicationStart(const KTApplicationStart &) = delete;
    KTApplicationStart &operator=(const KTApplicationStart &) = delete;

    /// The exit code of a start whose paths the running instance did not take (a job under way
    /// there); why is written on standard error.
    static constexpr int kNotTakenExitCode = 2;

    /// True when this start is over: an instance that runs already took the paths (exitCode()
    /// 0) or answered why it did not (kNotTakenExitCode, the reason on standard error), or
    /// another process holds the session's data folder and could not take them, which the user
    /// is told (exitCode() 1; nothing was written). Otherwise this start listens for later ones
    /// and holds the data folder for as long as it lives (false).
    bool handOffToRunningInstance();
    int exitCode() const { return m_exitCode; }
    /// Prepares the process and launches the application delegate with the paths; later starts
    /// reach the delegate through the single-instance socket. Once per process.
    void launch();

    /// The end of the process once its event loop has ended, before this start and the
    /// QApplication go: every window leaves the screen at once, then the background work is
    /// stopped and waited for (KTBackgroundWork::finish(), at most `limit`), and every decoder
    /// process is killed. False when work still ran past the limit. Blocks; the main queue stays
    /// closed afterwards.
    static bool finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

    /// Null until launch().
    KTAppDelegate *delegate() const { return m_delegate.get(); }
    KTSingleInstance &instance() { return m_instance; }

private:
    /// Takes the data folder; when another process holds it, hands the paths to it or tells the
    /// user. True when this start may go on.
    bool takeDataFolder();
    /// Hands the paths to the instance listening at `instance`; true when it answered (exitCode()
    /// says whether it took them).
    bool handOff(KTSingleInstance &instance);

    QStringList m_paths;
    std::unique_ptr<KTDataFolderLock> m_dataFolderLock;
    int m_exitCode = 0;
    KTSingleInstance m_instance;
    std::unique_ptr<KTAppDelegate> m_delegate;
};
