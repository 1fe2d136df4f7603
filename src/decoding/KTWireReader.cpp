/*
 * Reads fields in order from the front of m_bytes, with m_at marking the next unread byte. Each
 * fixed-size read first calls has(), which fails when the reader is already refused or the bytes
 * run out, and then gives 0. Integers are read little-endian, as KTWireWriter puts them. A caller
 * reads every field, then calls finish() to refuse leftover bytes.
 */
#include "KTWireReader.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

bool KTWireReader::has(qint64 length)
{
    if (!isValid())
        return false;
    // Comparing against the bytes remaining avoids overflow in m_at + length. With 10 bytes, m_at
    // 8 and a length of 4, 4 > 2 refuses with 2 bytes into a field at byte 8 of 10.
    if (length < 0 || length > m_bytes.size() - m_at) {
        refuse(QStringLiteral("it ends %1 bytes into a field at byte %2 of %3")
                   .arg(m_bytes.size() - m_at)
                   .arg(m_at)
                   .arg(m_bytes.size()));
        return false;
    }
    return true;
}

quint8 KTWireReader::u8()
{
    if (!has(1))
        return 0;
    return quint8(m_bytes.at(m_at++));
}

bool KTWireReader::boolean()
{
    const quint8 value = u8();
    // A value above 1 refuses the message and yields false.
    if (value > 1)
        refuse(QStringLiteral("a boolean holds %1").arg(value));
    return value == 1;
}

quint16 KTWireReader::u16()
{
    if (!has(2))
        return 0;
    const quint16 value = qFromLittleEndian<quint16>(m_bytes.constData() + m_at);
    m_at += 2;
    return value;
}

quint32 KTWireReader::u32()
{
    if (!has(4))
        return 0;
    const quint32 value = qFromLittleEndian<quint32>(m_bytes.constData() + m_at);
    m_at += 4;
    return value;
}

qint64 KTWireReader::i64()
{
    if (!has(8))
        return 0;
    const quint64 value = qFromLittleEndian<quint64>(m_bytes.constData() + m_at);
    m_at += 8;
    return qint64(value);
}

double KTWireReader::real()
{
    // A short message gives zero bits, which are 0.0 and finite, so only the earlier refusal
    // stands.
    const quint64 bits = quint64(i64());
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) {
        refuse(QStringLiteral("a number is not finite"));
        return 0;
    }
    return value;
}

QByteArray KTWireReader::bytes(qint64 mostBytes)
{
    const qint64 length = u32();
    if (!isValid())
        return {};
    // The length is judged against the cap before the bytes are checked, so an oversized field is
    // named as such even when it is also cut short.
    if (length > mostBytes) {
        refuse(QStringLiteral("a field of %1 bytes, where %2 at most are taken").arg(length).arg(mostBytes));
        return {};
    }
    if (!has(length))
        return {};
    const QByteArray value = m_bytes.mid(qsizetype(m_at), qsizetype(length));
    m_at += length;
    return value;
}

QString KTWireReader::string(qint64 mostBytes)
{
    return QString::fromUtf8(bytes(mostBytes));
}

void KTWireReader::refuse(const QString &why)
{
    // Only the first reason is kept; later refusals change nothing.
    if (isValid())
        m_refusal = why;
}

qint64 KTWireReader::within(qint64 value, qint64 least, qint64 most, const char *what)
{
    // An already refused reader gives 0 without naming a second field.
    if (!isValid())
        return 0;
    if (value < least || value > most) {
        refuse(QStringLiteral("%1 is %2, outside %3 to %4")
                   .arg(QLatin1String(what))
                   .arg(value)
                   .arg(least)
                   .arg(most));
        return 0;
    }
    return value;
}

bool KTWireReader::finish()
{
    if (isValid() && m_at != m_bytes.size())
        refuse(QStringLiteral("%1 bytes are left over").arg(m_bytes.size() - m_at));
    return isValid();
}
