#include "KTVolumeIdentity.h"

#include "KTFileName.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <blkid/blkid.h>

#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

std::mutex s_lookupMutex;
KTVolumeIdentity::Lookup s_lookup; // guarded by s_lookupMutex

/// Replaces each escape `introducer` followed by `digits` digits of `base` with the byte it
/// stands for: udev spells a character that a file name cannot hold as "\xNN" (a label's
/// spaces, for one), the kernel's mount table as "\NNN" in octal.
QByteArray decodeEscapes(const QByteArray &text, const QByteArray &introducer, int digits, int base)
{
    QByteArray decoded;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype end = i + introducer.size() + digits;
        if (end <= text.size() && text.mid(i, introducer.size()) == introducer) {
            bool ok = false;
            const int value = text.mid(i + introducer.size(), digits).toInt(&ok, base);
            if (ok) {
                decoded += char(value);
                i = end - 1;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

/// The name of the link in `folder` that leads to the block device `device`; empty without one.
QString linkNameFor(const QString &folder, dev_t device)
{
    const QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        struct stat info;
        if (::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &info) == 0 &&
            S_ISBLK(info.st_mode) && info.st_rdev == device)
            return QString::fromUtf8(decodeEscapes(QFile::encodeName(name), "\\x", 2, 16));
    }
    return {};
}

/// What the mount of device `major`:`minor` was mounted from ("/dev/sdb1", "tmpfs",
/// "server:/share"); empty when no mount has that device number.
QByteArray mountSource(quint32 major, quint32 minor)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    const QByteArray device = QByteArray::number(major) + ':' + QByteArray::number(minor);
    // "36 35 98:0 /root /mnt options [optional fields] - fstype source superoptions"
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != device)
            continue;
        const qsizetype separator = fields.indexOf("-");
        if (separator >= 0 && separator + 2 < fields.size())
            return decodeEscapes(fields[separator + 2], "\\", 3, 8);
    }
    return {};
}

/// The device node of a block device, from sysfs: /sys/dev/block/8:17 leads to .../sdb1.
QByteArray deviceNode(dev_t device)
{
    const QString link = QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
    const QString target = QFileInfo(link).symLinkTarget();
    if (target.isEmpty())
        return {};
    return QFile::encodeName(QStringLiteral("/dev/") + QFileInfo(target).fileName());
}

QString probedValue(blkid_probe probe, const char *name)
{
    const char *value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || !value)
        return {};
    return QString::fromUtf8(value);
}

QString cachedValue(blkid_cache cache, const char *name, const QByteArray &node)
{
    char *value = blkid_get_tag_value(cache, name, node.constData());
    const QString text = value ? QString::fromUtf8(value) : QString();
    std::free(value);
    return text;
}

/// libblkid: the superblock itself where the device may be read (as its owner or root), else the
/// library's cache of earlier probes, which any user may read.
void lookUpWithBlkid(const QByteArray &node, KTVolumeIdentity &identity)
{
    if (blkid_probe probe = blkid_new_probe_from_filename(node.constData())) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
        if (blkid_do_safeprobe(probe) == 0) {
            identity.uuid = probedValue(probe, "UUID");
            identity.label = probedValue(probe, "LABEL");
        }
        blkid_free_probe(probe);
        return;
    }
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0)
        return;
    identity.uuid = cachedValue(cache, "UUID", node);
    identity.label = cachedValue(cache, "LABEL", node);
    blkid_put_cache(cache);
}

} // namespace

std::optional<KTVolumeIdentity> KTVolumeIdentity::forPath(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::stat(KTFileName::encode(path).constData(), &info) != 0)
        return std::nullopt;
    Lookup lookup;
    {
        const std::lock_guard lock(s_lookupMutex);
        lookup = s_lookup;
    }
    const quint32 deviceMajor = major(info.st_dev);
    const quint32 deviceMinor = minor(info.st_dev);
    return lookup ? lookup(deviceMajor, deviceMinor) : systemLookup(deviceMajor, deviceMinor);
}

void KTVolumeIdentity::setLookup(Lookup lookup)
{
    const std::lock_guard lock(s_lookupMutex);
    s_lookup = std::move(lookup);
}

KTVolumeIdentity KTVolumeIdentity::systemLookup(quint32 deviceMajor, quint32 deviceMinor)
{
    KTVolumeIdentity identity;
    identity.deviceMajor = deviceMajor;
    identity.deviceMinor = deviceMinor;
    dev_t block = makedev(deviceMajor, deviceMinor);
    QByteArray node;
    if (deviceMajor == 0) {
        // An anonymous device number (btrfs and its subvolumes, overlays, network shares): the
        // mount table tells what it was mounted from, which is a block device or nothing.
        node = mountSource(deviceMajor, deviceMinor);
        struct stat source;
        if (node.isEmpty() || ::stat(node.constData(), &source) != 0 || !S_ISBLK(source.st_mode))
            return identity;
        block = source.st_rdev;
    }
    identity.uuid = linkNameFor(QStringLiteral("/dev/disk/by-uuid"), block);
    identity.label = linkNameFor(QStringLiteral("/dev/disk/by-label"), block);
    if (!identity.uuid.isEmpty())
        return identity;
    if (node.isEmpty())
        node = deviceNode(block);
    if (!node.isEmpty())
        lookUpWithBlkid(node, identity);
    return identity;
}
