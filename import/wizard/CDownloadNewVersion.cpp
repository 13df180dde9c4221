/*
 * Lays out the newer-version dialog: the info text, a link widget set to the download address, and
 * a Cancel button. Opening the link accepts the dialog and Cancel rejects it, so the caller can
 * tell from the result whether the user followed the link.
 */
#include "import/wizard/CDownloadNewVersion.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "import/wizard/CStaticToHyperlink.h"
#include "import/wizard/UiText.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Wizard {

namespace {

}  // namespace

CDownloadNewVersion::CDownloadNewVersion(const QUrl& download, QWidget* parent) : QDialog(parent) {
    setObjectName("CDownloadNewVersion");
    setWindowTitle(UiText("LATEST_VERSION_CAPTION"));
    auto* info = new QLabel(UiText("LATEST_VERSION_INFO"), this);
    info->setObjectName("info_1058");
    info->setWordWrap(true);
    auto* link = new CStaticToHyperlink(this);
    link->setObjectName("link_1059");
    link->setText(UiText("LATEST_VERSION_CLICK"));
    // The link shows the caption text but opens this address.
    link->SetAddress(download);
    auto* cancel = new QPushButton(UiText("LATEST_VERSION_CANCEL"), this);
    cancel->setObjectName("cancel_2");
    connect(link, &CStaticToHyperlink::Opened, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(link);
    layout->addWidget(cancel, 0, Qt::AlignRight);
}

}  // namespace Tarvik::Import::Wizard
