#include "KTApplicationStart.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-warning}W %{endif}%{if-critical}C "
                       "%{endif}%{message}"));
    QApplication app(argc, argv);
    KTApplicationStart::nameApplication();

    // Folders, photos and catalogues to open: the arguments Qt's own options left (a file manager's
    // "Open With" passes them). One application per user session: a later start hands its paths
    // to the first and ends.
    KTApplicationStart start(KTApplicationStart::pathsOfArguments(argc, argv));
    if (start.handOffToRunningInstance())
        return start.exitCode();
    start.launch();
    const int exitCode = QApplication::exec();
    // Before the application object and the start's controllers go: their pools' work may use them.
    KTApplicationStart::finish();
    return exitCode;
}
