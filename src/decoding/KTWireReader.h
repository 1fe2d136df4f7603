#pragma once

#include <QByteArray>
#include <QString>

/// Reads a message KTWireWriter wrote, from bytes another process sent, refusing any byte
/// sequence that is not such a message without reading past it or allocating for it: every field
/// is read only when its bytes are there, every length is judged against the most the caller
/// takes before anything is copied, a boolean is 0 or 1, a double is finite. The first refusal
/// sticks, with its reason: every later read gives zero or empty, and isValid() is false.
///
/// Threading: a value; one thread at a time.
class KTWireReader
{
public:
    explicit KTWireReader(const QByteArray &bytes) : m_bytes(bytes) {}

    quint8 u8();
    bool boolean();
    quint16 u16();
    quint32 u32();
    qint32 i32() { return qint32(u32()); }
    qint64 i64();
    double real();
    /// Byte strings of at most `mostBytes`.
    QByteArray bytes(qint64 mostBytes);
    /// Text of at most `mostBytes` of UTF-8.
    QString string(qint64 mostBytes);

    /// Refuses the message: `why` says which field held what.
    void refuse(const QString &why);
    /// `value` when it lies in [least, most], else 0 after a refusal naming `what`.
    qint64 within(qint64 value, qint64 least, qint64 most, const char *what);

    bool isValid() const { return m_refusal.isEmpty(); }
    /// Whether every byte was read and none refused: a message with bytes left over is refused.
    bool finish();
    /// Why the message was refused; empty when it was not.
    const QString &refusal() const { return m_refusal; }

private:
    /// Whether `length` more bytes are there to read; refuses when not.
    bool has(qint64 length);

    const QByteArray m_bytes;
    qint64 m_at = 0;
    QString m_refusal;
};
