#include "app/my_app.h"
#include "core/service_registry.h"
#include "di/configure_dependencies.h"
#include "router/route_stack.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wayfern"));
    QApplication::setApplicationName(QStringLiteral("Wayfern"));

    wayfern::configureDependencies();

    int code = 0;
    {
        // The window goes first: its screens dispose the controllers they hold on their way out.
        auto window = wayfern::MyApp().build(app);
        window->show();
        code = QApplication::exec();
    }
    // Services own sockets and timers: release them while the application object still exists.
    wayfern::ServiceRegistry::instance().clear();
    return code;
}
