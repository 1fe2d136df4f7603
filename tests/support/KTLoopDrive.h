#pragma once

#include <QString>
#include <QStringList>

/// A small ext4 file system in an image file, plugged in and out as a drive is: each plugIn()
/// attaches the image to a loop device it was never attached to before (the previous one stays
/// attached until the new one is taken, so the kernel cannot hand the same one out again) and
/// mounts it. Needs root, loop devices and mkfs.ext4; isAvailable() tells whether this machine
/// allows it, and why not. Everything is unmounted and detached when the drive goes.
class KTLoopDrive
{
public:
    /// Makes the image "<folder>/<label>.img" with the file system's label `label`.
    KTLoopDrive(const QString &folder, const QString &label);
    ~KTLoopDrive();
    KTLoopDrive(const KTLoopDrive &) = delete;
    KTLoopDrive &operator=(const KTLoopDrive &) = delete;

    bool isAvailable() const { return m_whyUnavailable.isEmpty(); }
    QString whyUnavailable() const { return m_whyUnavailable; }

    enum class Access
    {
        ReadWrite,
        /// As a card whose write-protect switch is on.
        ReadOnly
    };
    /// Attaches the image to a new loop device and mounts it at `mountPoint` (made when missing).
    bool plugIn(const QString &mountPoint, Access access = Access::ReadWrite);
    /// Unmounts; the loop device stays attached until the next plugIn() has taken another.
    bool unplug();
    /// The loop device of the last plugIn() ("/dev/loop3").
    QString device() const { return m_devices.isEmpty() ? QString() : m_devices.last(); }

private:
    void detachAllBut(const QString &kept);

    QString m_image;
    QString m_mountPoint;
    QStringList m_devices;
    QString m_whyUnavailable;
};
