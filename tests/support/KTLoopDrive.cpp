/*
 * Makes a 16 MiB ext4 image with system tools and attaches and mounts it on demand, with run()
 * wrapping every tool call. The constructor records in m_whyUnavailable why the drive can't be
 * used; plugIn() attaches the image with losetup, detaches older devices once a new one is held,
 * then mounts, and unplug() only unmounts. m_devices lists attached loop devices, newest last, and
 * the destructor unmounts and detaches all of them.
 */
#include "KTLoopDrive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

namespace {

/// Runs a system tool; its output, or nothing with `error` set when it failed.
std::optional<QString> run(const QString &program, const QStringList &arguments, QString *error)
{
    // Searches the sbin directories too, which PATH may not include.
    const QString executable =
        QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (executable.isEmpty()) {
        *error = program + QStringLiteral(" is not installed");
        return std::nullopt;
    }
    QProcess process;
    process.start(executable, arguments);
    // A tool that doesn't finish within 60 seconds, crashes or exits non-zero fails, its standard
    // error joined to the message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3")
                     .arg(program, arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

KTLoopDrive::KTLoopDrive(const QString &folder, const QString &label)
    : m_image(QDir(folder).filePath(label + QStringLiteral(".img")))
{
    if (::geteuid() != 0) {
        m_whyUnavailable = QStringLiteral("loop devices can only be mounted by root");
        return;
    }
    QFile image(m_image);
    // 16 << 20 is 16 MiB.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(16 << 20)) {
        m_whyUnavailable = QStringLiteral("the image cannot be made: ") + image.errorString();
        return;
    }
    // A mkfs failure below leaves its message in m_whyUnavailable, so isAvailable() turns false.
    image.close();
    // Inodes of 256 bytes keep birth times, as every ext4 of a real drive does.
    run(QStringLiteral("mkfs.ext4"), {"-q", "-F", "-I", "256", "-L", label, m_image}, &m_whyUnavailable);
}

KTLoopDrive::~KTLoopDrive()
{
    // Unmounts before detaching; an empty kept name detaches every device.
    unplug();
    detachAllBut({});
}

bool KTLoopDrive::plugIn(const QString &mountPoint, Access access)
{
    // Refuses while still mounted, so each plugIn() needs an unplug() before the next.
    if (!isAvailable() || !m_mountPoint.isEmpty())
        return false;
    QString error;
    const std::optional<QString> device = run(QStringLiteral("losetup"), {"-f", "--show", m_image}, &error);
    if (!device) {
        m_whyUnavailable = error;
        return false;
    }
    m_devices.append(*device);
    // A device that fails to detach stays listed and is tried again on the next call.
    detachAllBut(*device);
    QDir().mkpath(mountPoint);
    const QStringList options = access == Access::ReadOnly ? QStringList{"-o", "ro"} : QStringList{};
    // A failed mount leaves the new device attached and listed, to be detached by the next
    // plugIn() or the destructor.
    if (!run(QStringLiteral("mount"), options + QStringList{*device, mountPoint}, &error)) {
        m_whyUnavailable = error;
        return false;
    }
    m_mountPoint = mountPoint;
    return true;
}

bool KTLoopDrive::unplug()
{
    if (m_mountPoint.isEmpty())
        return true;
    QString error;
    // On a failed umount the mount point is kept, so the drive still counts as plugged in.
    if (!run(QStringLiteral("umount"), {m_mountPoint}, &error))
        return false;
    m_mountPoint.clear();
    return true;
}

void KTLoopDrive::detachAllBut(const QString &kept)
{
    QStringList remaining;
    for (const QString &device : std::as_const(m_devices)) {
        QString error;
        if (device != kept && run(QStringLiteral("losetup"), {"-d", device}, &error))
            continue;
        remaining.append(device);
    }
    m_devices = remaining;
}
