#pragma once

#include <QByteArray>
#include <QString>

/// Writes a message between the application and a decoder process (KTDecoderRequest,
/// KTDecoderReply) as fields of fixed types: integers of fixed width and doubles, little-endian,
/// and byte strings after their length. KTWireReader reads them back, field by field, in the
/// same order.
///
/// Threading: a value; one thread at a time.
class KTWireWriter
{
public:
    void putU8(quint8 value) { put(&value, sizeof value); }
    void putBool(bool value) { putU8(value ? 1 : 0); }
    void putU16(quint16 value);
    void putU32(quint32 value);
    void putI32(qint32 value) { putU32(quint32(value)); }
    void putI64(qint64 value);
    void putDouble(double value);
    /// The length as a 32-bit count, then the bytes.
    void putBytes(const QByteArray &bytes);
    /// putBytes of the text's UTF-8.
    void putString(const QString &text) { putBytes(text.toUtf8()); }

    const QByteArray &bytes() const { return m_bytes; }

private:
    void put(const void *data, qsizetype length);

    QByteArray m_bytes;
};
