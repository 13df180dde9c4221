#pragma once
// The dialog that offers a newer version of the program found on the server: the information text
// (1058), a link to the download (1059) and Cancel (2). Following the link closes the dialog.

#include <QDialog>
#include <QUrl>

namespace Tarvik::Import::Wizard {

class CDownloadNewVersion : public QDialog {
    Q_OBJECT
  public:
    CDownloadNewVersion(const QUrl& download, QWidget* parent);
};

}  // namespace Tarvik::Import::Wizard
