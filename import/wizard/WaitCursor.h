#pragma once
// The wait cursor over the whole application while a page waits for a server.

#include <QApplication>

namespace Tarvik::Import::Wizard {

// Shows the wait cursor while it lives.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace Tarvik::Import::Wizard
