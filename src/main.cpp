#include "core/service_registry.h"
#include "di/configure_dependencies.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wayfern"));
    QApplication::setApplicationName(QStringLiteral("Wayfern"));

    wayfern::configureDependencies();

    QLabel window(QStringLiteral("Wayfern"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(480, 640);
    window.show();

    const int code = QApplication::exec();
    // Services own sockets and timers: release them while the application object still exists.
    wayfern::ServiceRegistry::instance().clear();
    return code;
}
