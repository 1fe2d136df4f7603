#include "KTDecoderRequest.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

} // namespace

QByteArray KTDecoderRequest::encoded() const
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << quint8(kind) << path << data << arguments << budget.cpuSeconds << budget.wallSeconds
        << budget.memoryBytes;
    return payload;
}

std::optional<KTDecoderRequest> KTDecoderRequest::decoded(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    KTDecoderRequest request;
    quint8 kind = 0;
    in >> kind >> request.path >> request.data >> request.arguments >> request.budget.cpuSeconds >>
        request.budget.wallSeconds >> request.budget.memoryBytes;
    if (in.status() != QDataStream::Ok || kind < quint8(Kind::Properties) ||
        kind > quint8(Kind::AutofocusInfo))
        return std::nullopt;
    request.kind = Kind(kind);
    return request;
}
