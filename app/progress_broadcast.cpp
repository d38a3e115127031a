#include "app/progress_broadcast.h"

#include <QDBusMessage>
#include <QString>
#include <utility>

CProgressBroadcast::CProgressBroadcast() : connection_(QDBusConnection::sessionBus()) {}

CProgressBroadcast::CProgressBroadcast(QDBusConnection connection) : connection_(std::move(connection)) {}

void CProgressBroadcast::Send(std::int32_t percent) {
    if (!connection_.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember));
    signal << percent;
    // send() only queues the message: a slow or absent listener never holds up the load.
    connection_.send(signal);
}
