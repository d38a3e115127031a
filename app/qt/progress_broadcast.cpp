#include "app/qt/progress_broadcast.h"

#include "app/qt/session_bus_probe.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <utility>

CProgressBroadcast::CProgressBroadcast(QDBusConnection connection)
    : connection_(std::move(connection)), connectTried_(true) {}

void CProgressBroadcast::Send(std::int32_t percent) {
    if (!connectTried_) {
        Connect();
    }
    if (!connection_ || !connection_->isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember));
    signal << percent;
    // send() only queues the message: a slow or absent listener never holds up the load.
    connection_->send(signal);
}

void CProgressBroadcast::Connect() {
    connectTried_ = true;
    const std::optional<std::string> addresses = SessionBusAddress();
    if (!addresses) {
        return;
    }
    // Qt's own connection waits for the bus without any limit, and so would the load and, at exit, the
    // program: it is made only to a bus that has just answered.
    const std::optional<std::string> answering = FirstAnsweringBusAddress(*addresses, kConnectTimeout);
    if (!answering) {
        std::fprintf(stderr,
                     "didfwupdate: the session bus did not answer within %lld ms; the load's progress is not "
                     "broadcast.\n",
                     static_cast<long long>(kConnectTimeout.count()));
        return;
    }
    connection_ = QDBusConnection::connectToBus(QString::fromStdString(*answering),
                                                QStringLiteral("didfwupdate-progress"));
}

void CProgressBroadcast::HideStalledSessionBus() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
        return;
    }
    if (HideUnansweringSessionBus(kConnectTimeout)) {
        std::fprintf(stderr,
                     "didfwupdate: the session bus did not answer within %lld ms; it is not used, and the "
                     "load's progress is not broadcast.\n",
                     static_cast<long long>(kConnectTimeout.count()));
    }
}
