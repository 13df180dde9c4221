#pragma once
// A text of the language tables as the wizard's widgets show it.

#include <QString>

#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

inline QString UiText(const char* key) {
    return QString::fromStdString(LookupText(key));
}

}  // namespace Tarvik::Import::Wizard
