#pragma once

#include <cstdint>

namespace Tarvik::Import {

// The kinds of items a batch carries; the value is what pending and in-flight records store.
enum class ItemKind : int32_t { Mail = 0, Contact = 1, Appointment = 2, Task = 3 };

}  // namespace Tarvik::Import
