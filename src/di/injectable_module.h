#pragma once

namespace wayfern {

// The module object whose getters the composition root registers as factories for types that
// are not built by a plain constructor.
struct InjectableModule final {
};

}  // namespace wayfern
