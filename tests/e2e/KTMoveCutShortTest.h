#pragma once

#include "KTEndToEndTest.h"
#include "KTImageMover.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

/// Moves (and copies) of the picks cut short: a session of photos in "Card", every photo picked, Move
/// Picks into "Selects" (both folders in the test's home), and what the store on disk and the files
/// hold after; and the process killed in the middle of such a job.
class KTMoveCutShortTest : public KTEndToEndTest
{
protected:
    static QString card();
    static QString selects();
    /// Writes the photos of the session into the card (once per home); the hashes of the photos,
    /// wherever they are now, by file name.
    static QMap<QString, QByteArray> writePhotos();

    /// Picks every photo of the session, one at a time in the timeline's single image.
    void pickEveryPhoto();
    /// Picks mode, then Move Picks (Ctrl+Shift+M) into the selects, its question answered Yes.
    void startMovePicks();
    /// Picks mode, then Copy Picks (Ctrl+Shift+C) into the selects.
    void startCopyPicks();

    /// The next start: launches, and checks that it says what `expected` says, and nothing else,
    /// and that its session holds exactly the photos in the card, each where its file is.
    void launchAndCheckWhatTheNextStartTells(const KTTransferReport &expected);

    /// Runs this test in a process of its own over this home, with the environment variable
    /// `variable` set to `value` (the process plays the session and dies there), and waits until
    /// a kill has ended it; fails the test when it ended otherwise.
    static void runInAProcessThatIsKilled(const char *variable, const QString &value);
    /// The end of the process that plays the session: SIGKILL, from any thread.
    [[noreturn]] static void killThisProcess();

    /// What the session store on disk holds: the paths of its images, sorted, and how many moves
    /// or copies it keeps in its journal. Reads the file alone (the application need not run).
    struct Stored
    {
        QStringList imagePaths;
        int journalEntries = 0;
    };
    static Stored readStore();
    /// The paths of the files in `folder`, sorted.
    static QStringList filesIn(const QString &folder);
    /// Checks that every photo is whole in exactly one of the card and the selects, and that the
    /// store names exactly the photos left in the card, each where its file is, with no journal.
    static void checkTheStoreFollowsTheFiles(const QMap<QString, QByteArray> &photos);
};

/// A destination as slow as the test wants: each file of a move waits at the gate until the test
/// lets it through, then lands as the file manager lands it.
class KTFileGate
{
public:
    KTFileGate();
    /// Lets every file through: a job never waits for a gate that has gone.
    ~KTFileGate();
    KTFileGate(const KTFileGate &) = delete;
    KTFileGate &operator=(const KTFileGate &) = delete;
    /// The transfer to install (KTImageStorage::setFileTransfer).
    KTImageMover::FileTransfer transfer() const;
    /// Lets `count` more files through.
    void allow(int count);
    /// Lets every file through from now on.
    void open();
    /// Files that have landed.
    int landed() const;
    /// True while a file waits at the gate.
    bool isHolding() const;

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
        int landed = 0;
        bool holding = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state;
};
