#include "platform/connection.h"

Q_LOGGING_CATEGORY(lcConnection, "wayfern.connection")

namespace wayfern {

void Connection::startReceiving()
{
    if (_receiving) {
        return;
    }
    _receiving = true;
    if (_held.empty() && !_ended) {
        return;
    }
    _releasing = true;
    QMetaObject::invokeMethod(this, &Connection::release, Qt::QueuedConnection);
}

void Connection::release()
{
    // A slot may run a nested event loop: what arrives meanwhile is appended behind, so the order
    // holds. `this` outlives the emits, since deletion is deferred to the event loop.
    while (!_held.empty()) {
        Held next = std::move(_held.front());
        _held.pop_front();
        _heldBytes -= next.isText ? next.text.size() * qsizetype(sizeof(QChar)) : next.binary.size();
        if (next.isText) {
            emit textMessageReceived(next.text);
        } else {
            emit binaryMessageReceived(next.binary);
        }
    }
    _releasing = false;
    if (_ended) {
        emitDone();
    }
}

void Connection::hold(Held message, qint64 bytes)
{
    if (_heldBytes + bytes > kMaxHeldBytes) {
        _overflowed = true;
        qCWarning(lcConnection).noquote() << describe() << "sent more than" << kMaxHeldBytes
                                          << "bytes before anyone took up the connection;" << _held.size()
                                          << "held messages dropped and the connection closed";
        _held.clear();
        _heldBytes = 0;
        close();
        return;
    }
    _heldBytes += bytes;
    _held.push_back(std::move(message));
}

void Connection::deliverBinary(const QByteArray& message)
{
    if (_overflowed) {
        return;  // the stream has a gap now: nothing after it can be read
    }
    if (passingThrough()) {
        emit binaryMessageReceived(message);
        return;
    }
    hold(Held{message, {}, false}, message.size());
}

void Connection::deliverText(const QString& message)
{
    if (_overflowed) {
        return;
    }
    if (passingThrough()) {
        emit textMessageReceived(message);
        return;
    }
    hold(Held{{}, message, true}, message.size() * qint64(sizeof(QChar)));
}

void Connection::deliverEnd()
{
    if (_ended) {
        return;
    }
    _ended = true;
    if (passingThrough()) {
        emitDone();
    }
}

void Connection::emitDone()
{
    if (_doneEmitted) {
        return;
    }
    _doneEmitted = true;
    emit done();
}

}  // namespace wayfern
