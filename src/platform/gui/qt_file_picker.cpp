/*
 * Opens a multiple-selection file dialog without blocking and awaits its finished signal. Returns
 * the selection, or nothing on cancel, on an empty selection or when the dialog was destroyed
 * meanwhile.
 */
#include "platform/gui/qt_file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace wayfern {

QCoro::Task<std::optional<QStringList>> QtFilePicker::pickFiles()
{
    QPointer<QFileDialog> dialog = new QFileDialog;
    // Kept alive after closing so that selectedFiles can still be read; deleteLater frees it
    // afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog) {
        co_return std::nullopt;
    }
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files;
}

}  // namespace wayfern
