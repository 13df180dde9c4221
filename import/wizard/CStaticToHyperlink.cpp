/*
 * Styles a label as a link and opens its address when a left click is released over it.
 */
#include "import/wizard/CStaticToHyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace Tarvik::Import::Wizard {

CStaticToHyperlink::CStaticToHyperlink(QWidget* parent) : QLabel(parent) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(colours);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // The Maximum width policy keeps the clickable area to the width of the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void CStaticToHyperlink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Only a left-button release inside the label opens a valid address; releasing after dragging
    // off the label does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        address_.isValid()) {
        QDesktopServices::openUrl(address_);
        emit Opened();
    }
}

}  // namespace Tarvik::Import::Wizard
