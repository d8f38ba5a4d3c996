#pragma once

#include "features/transfer_screen/application/stream_format.h"

#include <QByteArray>
#include <QString>

namespace wayfern::test {

// Whole items of the transfer stream, as a peer would send them, for feeding readers.
inline QByteArray framed(const QByteArray& header)
{
    return stream_format::lengthPrefix(quint32(header.size())) + header;
}
inline QByteArray textItem(const QString& text)
{
    return framed(stream_format::textHeader(text));
}
inline QByteArray fileItem(const QString& name, const QByteArray& body)
{
    return framed(stream_format::fileHeader(name, body.size())) + body;
}

}  // namespace wayfern::test
