/*
 * Shows the files tab: the list of exchanged files, with an area under it holding up to two
 * progress rows for files in flight. FilesModel mirrors the controller's file list on each
 * refresh. It appends rows when the list grows and resets otherwise, and it emits dataChanged when
 * a kept row's subtitle or path changes. The tab answers dataChanged by re-presenting the FileRow
 * widgets already built. A FileRow turns a click, Enter or Space into tap(), which previews images
 * and hands other files to the desktop; its download button goes to the controller. Both refresh
 * methods only read the controller, so the screen around them has to call them.
 */
#include "features/transfer_screen/presentation/ui/components/file_tab.h"

#include "core/uncaught_errors.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/transfer_screen/presentation/ui/components/image_preview.h"
#include "features/transfer_screen/presentation/ui/components/row_list_view.h"
#include "features/transfer_screen/presentation/ui/components/transfer_look.h"
#include "router/route_stack.h"
#include "theme/icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcFilesTab, "wayfern.ui.files")

namespace wayfern {

namespace {

// A two-line list row as Material lays it out, and the divider between neighbouring rows.
constexpr int kRowHeight = 72;
// Rows after the first are kRowHeight + kDivider tall, so the divider is painted in their own top
// pixel and the 72 px of content stay the same for every row.
constexpr int kDivider = 1;

// The image at `path` scaled to cover a `side` square and cropped to it; null when the file
// cannot be read or decoded.
QPixmap coverThumbnail(const QString& path, int side, qreal ratio)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The target side in device pixels: for example, side 40 at ratio 1.25 gives px 50.
    const int px = int(std::ceil(side * ratio));
    const QSize original = reader.size();
    // reader.size() is invalid when the format cannot report a size before decoding; the image is
    // then decoded at full size and scaled below.
    if (original.isValid() && !original.isEmpty()) {
        // Decoders that can scale while decoding (JPEG) then never hold the full image.
        reader.setScaledSize(original.scaled(px, px, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcFilesTab).noquote() << "no thumbnail for" << path << ":" << reader.errorString();
        return {};
    }
    // Scales again when the decoder ignored the requested size or rounding left a side short, or
    // when both sides still exceed px. A 1000x500 image with px 50 becomes 100x50. An image with
    // one side exactly px and the other longer already covers the square and is left as it is.
    if (image.width() < px || image.height() < px || (image.width() > px && image.height() > px)) {
        image = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // Crops the centre: for 100x50 with px 50 the offsets are 25 and 0.
    const QImage square = image.copy((image.width() - px) / 2, (image.height() - px) / 2, px, px);
    QPixmap pixmap = QPixmap::fromImage(square);
    // With the ratio set, the pixmap lays out as `side` logical pixels and stays sharp on
    // high-density screens.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// A one-line label that cuts its text with an ellipsis at the end when it does not fit; screen
// readers still get the whole text.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // A width hint of 0 keeps a long name from widening the row; the layout gives the label
    // whatever width is left, and paintEvent elides the text to fit it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        // Only the painted text is cut; text() keeps the full name.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// One file's row widget, built by the list for a fixed row index. present() reads whatever the
// model holds at that index at the time it runs.
class FileRow final : public QWidget {
public:
    FileRow(FilesTab* tab, int row) : _tab(tab), _row(row)
    {
        setObjectName(QStringLiteral("fileRow"));
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        const auto& colors = look::scheme();

        auto* layout = new QHBoxLayout(this);
        // The top margin of kDivider keeps the children off the hairline that paintEvent draws for
        // rows after the first.
        layout->setContentsMargins(16, row > 0 ? kDivider : 0, 12, 0);
        layout->setSpacing(16);

        _leading = new QLabel(this);
        _leading->setObjectName(QStringLiteral("leading"));
        _leading->setFixedSize(FilesTab::kThumbnailPx, FilesTab::kThumbnailPx);
        _leading->setAlignment(Qt::AlignCenter);
        layout->addWidget(_leading);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addStretch();
        _title = new ElidedLabel(this);
        _title->setObjectName(QStringLiteral("title"));
        _title->setTextFormat(Qt::PlainText);
        _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        _title->setFont(theme::font(theme::TextStyle::BodyLarge));
        setTextColor(_title, colors.onSurface);
        texts->addWidget(_title);
        _subtitle = new QLabel(this);
        _subtitle->setObjectName(QStringLiteral("subtitle"));
        _subtitle->setTextFormat(Qt::PlainText);
        _subtitle->setFont(theme::font(theme::TextStyle::BodyMedium));
        setTextColor(_subtitle, colors.onSurfaceVariant);
        texts->addWidget(_subtitle);
        texts->addStretch();
        layout->addLayout(texts, 1);

        _download = new QToolButton(this);
        _download->setObjectName(QStringLiteral("downloadButton"));
        _download->setAutoRaise(true);
        _download->setIcon(theme::materialIcon(QStringLiteral("download"), colors.onSurfaceVariant, 24));
        _download->setIconSize(QSize(24, 24));
        _download->setAccessibleName(QStringLiteral("Download"));
        layout->addWidget(_download);
        // Only the row index is captured; FilesTab::download looks the entry up at the time of the
        // click and refuses a row that no longer exists.
        QObject::connect(_download, &QToolButton::clicked, tab, [tab, row] { tab->download(row); });
    }

    // Reads the row's values as of the latest re-render.
    void present(const FilesModel& model)
    {
        const auto entry = model.entryAt(_row);
        // After a reset the model may be shorter than when this widget was built; the row then
        // keeps its old values.
        if (!entry) {
            return;
        }
        _title->setText(entry->name);
        _subtitle->setText(model.subtitleAt(_row));
        setAccessibleName(entry->name);
        setAccessibleDescription(model.subtitleAt(_row));
        const QString path = model.pathAt(_row);
        // The leading image is rebuilt only the first time and when the path changes, for example
        // after auto-save moved the file. A change of subtitle alone does not decode the image
        // again.
        if (!_leadingShown || path != _leadingPath) {
            _leadingShown = true;
            _leadingPath = path;
            if (entry->isImage()) {
                _leading->setPixmap(coverThumbnail(path, FilesTab::kThumbnailPx, devicePixelRatioF()));
                _leading->setAccessibleName(QStringLiteral("Thumbnail"));
            } else {
                // Files without an image get an icon instead: upload_file for sent files,
                // description for received ones.
                const QString icon = entry->isOutgoing ? QStringLiteral("upload_file") : QStringLiteral("description");
                _leading->setPixmap(theme::materialIconPixmap(icon, look::scheme().onSurfaceVariant, 24, devicePixelRatioF()));
                _leading->setAccessibleName(icon);
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (_row > 0) {
            painter.fillRect(QRect(0, 0, width(), kDivider), look::hairline());
        }
        // Material's state layers: a faint tint of the text colour under the pointer or focus.
        QColor layer = look::scheme().onSurface;
        // A pressed or focused row gets 0.10 opacity and a hovered one 0.08; otherwise nothing is
        // drawn.
        layer.setAlphaF(_pressed ? 0.10 : hasFocus() ? 0.10 : underMouse() ? 0.08 : 0.0);
        if (layer.alpha() > 0) {
            // The layer starts below the divider, so the hairline stays visible on a highlighted
            // row.
            painter.fillRect(rect().adjusted(0, _row > 0 ? kDivider : 0, 0, 0), layer);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _pressed = true;
            update();
        }
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap needs the left button both pressed and released inside the row; dragging out
        // before releasing cancels it.
        const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        _pressed = false;
        update();
        event->accept();
        if (tapped) {
            _tab->tap(_row);
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Return, Enter and Space act as a tap. Other keys go to QWidget, so focus navigation
        // keeps working.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            event->accept();
            _tab->tap(_row);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Repaints so the focus layer appears and disappears with focus.
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    static void setTextColor(QLabel* label, const QColor& color)
    {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }

    FilesTab* _tab;
    int _row;
    QLabel* _leading;
    ElidedLabel* _title;
    QLabel* _subtitle;
    QToolButton* _download;
    QString _leadingPath;
    bool _leadingShown = false;
    bool _pressed = false;
};

}  // namespace

QString FilesModel::subtitleFor(const FileEntry& entry)
{
    // Sent files always read "sent", whatever isSaved holds; received files read by isSaved.
    if (entry.isOutgoing) {
        return QStringLiteral("sent");
    }
    return entry.isSaved ? QStringLiteral("received") : QStringLiteral("not saved");
}

FilesModel::Row FilesModel::read(const std::shared_ptr<FileEntry>& entry)
{
    // A null entry yields an empty subtitle and path; entryAt then returns null and the row shows
    // nothing.
    return Row{entry, entry ? subtitleFor(*entry) : QString(), entry ? entry->path : QString()};
}

void FilesModel::sync(const QList<std::shared_ptr<FileEntry>>& files)
{
    // The list grows only when every kept row holds the same shared entry, by pointer, at the same
    // index.
    bool grows = files.size() >= _rows.size();
    for (qsizetype i = 0; grows && i < _rows.size(); ++i) {
        grows = _rows.at(i).entry == files.at(i);
    }
    if (!grows) {
        beginResetModel();
        _rows.clear();
        for (const auto& entry : files) {
            _rows.append(read(entry));
        }
        endResetModel();
        return;
    }
    // Entries are shared, so one can change in place without the list changing. Each kept row is
    // read again, and only rows whose subtitle or path differ emit dataChanged. For example, a
    // received file being saved turns "not saved" into "received".
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        Row now = read(_rows.at(i).entry);
        if (now.subtitle != _rows.at(i).subtitle || now.path != _rows.at(i).path) {
            _rows[i] = std::move(now);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    // With 3 kept rows and 5 files, rows 3 to 4 are inserted.
    if (files.size() > _rows.size()) {
        beginInsertRows({}, int(_rows.size()), int(files.size()) - 1);
        for (qsizetype i = _rows.size(); i < files.size(); ++i) {
            _rows.append(read(files.at(i)));
        }
        endInsertRows();
    }
}

std::shared_ptr<FileEntry> FilesModel::entryAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row).entry : nullptr;
}

QString FilesModel::subtitleAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row).subtitle : QString();
}

QString FilesModel::pathAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row).path : QString();
}

int FilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant FilesModel::data(const QModelIndex& index, int role) const
{
    // An invalid index maps to -1, which entryAt turns into null.
    const auto entry = entryAt(index.isValid() ? index.row() : -1);
    if (!entry) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry->name;
    case Qt::AccessibleDescriptionRole:
        return _rows.at(index.row()).subtitle;
    default:
        return {};
    }
}

FilesTab::FilesTab(std::shared_ptr<TransferController> controller, RouteStack* routes, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller)), _routes(routes), _model(new FilesModel(this))
{
    // Every height is fixed, 72 for the first row and 73 after it, so unlike the chat list no row
    // has to be measured.
    _list = new RowListView([this](const QModelIndex& index) { return buildRow(index.row()); },
                            [](const QModelIndex& index, int) { return kRowHeight + (index.row() > 0 ? kDivider : 0); },
                            this);
    _list->setObjectName(QStringLiteral("filesList"));
    _list->setAccessibleName(QStringLiteral("Files"));
    _list->setModel(_model);
    // Built rows are kept by the list and only refreshed in place. rowWidget gives null for rows
    // not built yet, which get current values when built. The cast holds because buildRow only
    // makes FileRow widgets.
    connect(_model, &FilesModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row) {
            if (auto* widget = static_cast<FileRow*>(_list->rowWidget(row))) {
                widget->present(*_model);
            }
        }
    });
    _progressArea = new QWidget(this);
    _progressArea->setObjectName(QStringLiteral("inFlight"));
    auto* progressColumn = new QVBoxLayout(_progressArea);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(0);
    _progressArea->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_list, 1);
    layout->addWidget(_progressArea);
    refresh();
    refreshProgress();
}

void FilesTab::refreshProgress()
{
    const InFlightList files = _controller->inFlight().peek();
    bool shown[2] = {false, false};
    for (const InFlightFile& file : files) {
        // Slot 0 is incoming and slot 1 outgoing, so each direction reuses one widget.
        const int slot = file.progress.direction == TransferProgress::Direction::Incoming ? 0 : 1;
        if (!_progressRows[slot]) {
            _progressRows[slot] = new ProgressRow(_progressArea);
            // Incoming above outgoing, whichever came first.
            static_cast<QVBoxLayout*>(_progressArea->layout())->insertWidget(slot == 0 ? 0 : -1, _progressRows[slot]);
        }
        _progressRows[slot]->present(file);
        _progressRows[slot]->show();
        shown[slot] = true;
    }
    for (int slot = 0; slot < 2; ++slot) {
        // A direction with nothing in flight has its row hidden, not deleted, so it is reused when
        // the next file starts.
        if (_progressRows[slot] && !shown[slot]) {
            _progressRows[slot]->hide();
        }
    }
    // With nothing in flight the whole area is hidden, and the list takes the full height.
    _progressArea->setVisible(shown[0] || shown[1]);
}

QList<ProgressRow*> FilesTab::progressRows() const
{
    QList<ProgressRow*> rows;
    for (ProgressRow* row : _progressRows) {
        if (row && !row->isHidden()) {
            rows.append(row);
        }
    }
    return rows;
}

QString FilesTab::amountText(qint64 done, qint64 size)
{
    // The C locale gives the same output on every system locale: 1500000 of 3000000 reads "1.5 MB
    // of 3.0 MB".
    const QLocale c = QLocale::c();
    return c.formattedDataSize(done, 1, QLocale::DataSizeSIFormat) + QStringLiteral(" of ") +
           c.formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

QString FilesTab::rateText(qint64 bytesPerSecond)
{
    // A rate of 0, as before a second report, gives an empty text; ProgressRow then leaves the
    // comma out of its description.
    if (bytesPerSecond <= 0) {
        return {};
    }
    return QLocale::c().formattedDataSize(bytesPerSecond, 1, QLocale::DataSizeSIFormat) + QStringLiteral("/s");
}

ProgressRow::ProgressRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progressRow"));
    const auto& colors = look::scheme();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    _leading = new QLabel(this);
    _leading->setObjectName(QStringLiteral("leading"));
    _leading->setFixedSize(FilesTab::kThumbnailPx, FilesTab::kThumbnailPx);
    _leading->setAlignment(Qt::AlignCenter);
    layout->addWidget(_leading);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = new ElidedLabel(this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _title->setFont(theme::font(theme::TextStyle::BodyLarge));
    texts->addWidget(_title);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("progressBar"));
    _bar->setAccessibleName(QStringLiteral("Progress"));
    // The bar counts in tenths of a percent; see present().
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    texts->addWidget(_bar);
    auto* figures = new QHBoxLayout;
    _amount = new QLabel(this);
    _amount->setObjectName(QStringLiteral("amount"));
    _amount->setTextFormat(Qt::PlainText);
    _amount->setFont(theme::font(theme::TextStyle::BodyMedium));
    figures->addWidget(_amount, 1);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("status"));
    _status->setTextFormat(Qt::PlainText);
    _status->setFont(theme::font(theme::TextStyle::BodyMedium));
    figures->addWidget(_status);
    texts->addLayout(figures);
    layout->addLayout(texts, 1);

    for (QLabel* label : {static_cast<QLabel*>(_title), _amount, _status}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == _title ? colors.onSurface : colors.onSurfaceVariant);
        label->setPalette(palette);
    }
}

void ProgressRow::present(const InFlightFile& file)
{
    const TransferProgress& p = file.progress;
    _interrupted = p.state == TransferProgress::State::Interrupted;
    _title->setText(p.name);
    // Per mille, so that a large file still moves the bar; an empty file is all there.
    _bar->setValue(p.size > 0 ? int(std::min<qint64>(p.done, p.size) * 1000 / p.size) : 1000);
    _amount->setText(FilesTab::amountText(p.done, p.size));
    // An interrupted transfer shows "interrupted" in the error colour in place of the rate.
    _status->setText(_interrupted ? QStringLiteral("interrupted") : FilesTab::rateText(file.bytesPerSecond));
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText, _interrupted ? look::scheme().error : look::scheme().onSurfaceVariant);
    _status->setPalette(palette);
    const QString icon = p.direction == TransferProgress::Direction::Outgoing ? QStringLiteral("upload") : QStringLiteral("download");
    // The pixmap is rebuilt only when the direction changes from one present to the next.
    if (icon != _icon) {
        _icon = icon;
        _leading->setPixmap(theme::materialIconPixmap(icon, look::scheme().onSurfaceVariant, 24, devicePixelRatioF()));
        _leading->setAccessibleName(icon);
    }
    setAccessibleName(p.name);
    // The description is "amount, status", or the amount alone when the status is empty.
    setAccessibleDescription(_status->text().isEmpty() ? _amount->text() : _amount->text() + QStringLiteral(", ") + _status->text());
}

void ProgressRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Every progress row draws a hairline on top, which separates it from the list above and from
    // the row above it.
    painter.fillRect(QRect(0, 0, width(), kDivider), look::hairline());
}

QString ProgressRow::title() const
{
    return _title->text();
}

int ProgressRow::percent() const
{
    // Per mille to percent, rounded down: 999 gives 99.
    return _bar->value() / 10;
}

QString ProgressRow::amount() const
{
    return _amount->text();
}

QString ProgressRow::status() const
{
    return _status->text();
}

void FilesTab::refresh()
{
    _model->sync(_controller->files().peek());
}

QWidget* FilesTab::buildRow(int row)
{
    auto* widget = new FileRow(this, row);
    widget->present(*_model);
    return widget;
}

void FilesTab::download(int row)
{
    auto entry = _model->entryAt(row);
    if (!entry) {
        qCWarning(lcFilesTab) << "download of file row" << row << "refused: no such row";
        return;
    }
    // The coroutine takes the controller and the entry as parameters, so copies live in its frame.
    // Lambda captures would belong to the temporary lambda object, which is gone before the
    // coroutine resumes.
    runDetached([](std::shared_ptr<TransferController> controller, std::shared_ptr<FileEntry> e) -> QCoro::Task<void> {
        co_await controller->download(std::move(e));
    }(_controller, entry),
                QStringLiteral("downloading ") + entry->name);
}

void FilesTab::tap(int row)
{
    const auto entry = _model->entryAt(row);
    if (!entry) {
        qCWarning(lcFilesTab) << "tap on file row" << row << "refused: no such row";
        return;
    }
    // Images open in the in-app preview; every other file goes to the desktop's handler.
    if (entry->isImage()) {
        openPreview(entry);
        return;
    }
    // The path as it is now (auto-save may have moved it), handed over as one file path: a URL
    // of the file scheme is never run as a command line, whatever the name holds.
    const QString path = entry->path;
    // A file without a path cannot be opened, so the tap is refused with a warning.
    if (path.isEmpty()) {
        qCWarning(lcFilesTab).noquote() << "cannot open" << entry->name << ": it has no path";
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        qCWarning(lcFilesTab).noquote() << "no application opened" << path;
    }
}

void FilesTab::openPreview(const std::shared_ptr<FileEntry>& entry)
{
    auto* dialog = new ImagePreviewDialog(entry->path, entry->name);
    const QSize area = window()->size();
    // The preview takes four fifths of the window, at least 320x240: a 1000x700 window gives
    // 800x560.
    dialog->resize(QSize(area.width() * 4 / 5, area.height() * 4 / 5).expandedTo(QSize(320, 240)));
    if (_routes) {
        // With a route stack, the dialog is pushed onto it like the other routes.
        runDetached(_routes->pushDialog(dialog, QStringLiteral("ImagePreview")), QStringLiteral("image preview"));
        return;
    }
    // Without a route stack (a screen shown on its own) the dialog is still modal over it.
    qCDebug(lcFilesTab) << "no route stack: the preview is opened over the window";
    // Parenting with Qt::Dialog keeps it a separate window above this one. WA_DeleteOnClose frees
    // it when closed, and open() shows it window-modal without blocking.
    dialog->setParent(window(), Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace wayfern
