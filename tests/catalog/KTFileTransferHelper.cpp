// Helper process of the mover's interruption tests: a run of the application that moves or copies
// one image file into a folder, or that starts and removes what earlier runs left behind. It says
// on stdout how it ended.
//   killed <move|copy> <file> <folder>: may write no file beyond 1 MiB; when the copy reaches that,
//                                       says "mid-copy" and waits to be killed
//   refused <move|copy> <file> <folder>: the same limit refuses the write ("File too large");
//                                        says "failed: <the job's failures>"
//   plain <move|copy> <file> <folder>: says "landed <n>"
//   start: says "removed <n>"

#include "KTCatalogModel.h"
#include "KTImageMO.h"
#include "KTImageMover.h"
#include "KTObjectContext.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr rlim_t kWriteLimit = 1 << 20;

void announceAndWait(int)
{
    static const char text[] = "mid-copy\n";
    // Only what a signal handler may call.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text, sizeof text - 1);
    for (;;)
        ::pause();
}

void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The test program's home, so that this run shares its user defaults.
    const QString home = qEnvironmentVariable("VS_TEST_HOME");
    if (home.isEmpty())
        return 2;
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("start")}) {
        KTImageMover::removeLeftoversOfEarlierRuns([](int removed) {
            say(QStringLiteral("removed %1").arg(removed));
            QCoreApplication::quit();
        });
        return QCoreApplication::exec();
    }
    if (arguments.size() != 4)
        return 2;
    const QString mode = arguments[0];
    const bool move = arguments[1] == QLatin1String("move");

    auto context = KTObjectContext::makeMainContext(KTCatalogModel::sharedModel());
    auto *image = context->insert<KTImageMO>(kImageEntityName);
    image->setPath(arguments[2]);
    context->save();
    KTImageMover mover(context, &app, {});
    mover.setReportHandler([mode](const KTImageMover::Report &report) {
        if (mode == QLatin1String("refused"))
            say(QStringLiteral("failed: ") + report.failures.join(QStringLiteral("; ")));
        else
            say(QStringLiteral("landed %1").arg(report.transferred));
        QCoreApplication::quit();
    });

    if (mode == QLatin1String("killed") || mode == QLatin1String("refused")) {
        if (mode == QLatin1String("killed"))
            std::signal(SIGXFSZ, announceAndWait);
        else
            std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {kWriteLimit, kWriteLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
    } else if (mode != QLatin1String("plain")) {
        return 2;
    }
    if (move)
        mover.moveImages({image}, arguments[3]);
    else
        mover.copyImages({image}, arguments[3]);
    return QCoreApplication::exec();
}
