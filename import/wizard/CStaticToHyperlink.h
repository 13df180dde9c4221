#pragma once
// A text that behaves as a link: blue and underlined in the parent's font, the hand cursor over it,
// and a click opens its address with the desktop's handler (QDesktopServices::openUrl).

#include <QLabel>
#include <QUrl>

namespace Tarvik::Import::Wizard {

class CStaticToHyperlink : public QLabel {
    Q_OBJECT
  public:
    explicit CStaticToHyperlink(QWidget* parent = nullptr);

    void SetAddress(const QUrl& address) { address_ = address; }
    const QUrl& Address() const { return address_; }

  signals:
    // The address was handed to the desktop.
    void Opened();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QUrl address_;
};

}  // namespace Tarvik::Import::Wizard
