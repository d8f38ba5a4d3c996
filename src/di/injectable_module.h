#pragma once

#include <memory>

namespace wayfern {

class AppRouter;

// The module object whose getters the composition root registers as factories for types that
// are not built by a plain constructor.
struct InjectableModule final {
    // A new route table each time it runs; registered as a single instance, it runs once.
    std::shared_ptr<AppRouter> appRouter() const;
};

}  // namespace wayfern
