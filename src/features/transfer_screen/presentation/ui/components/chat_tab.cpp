#include "features/transfer_screen/presentation/ui/components/chat_tab.h"

#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/transfer_screen/presentation/ui/components/row_list_view.h"
#include "features/transfer_screen/presentation/ui/components/transfer_look.h"
#include "platform/gui/notices.h"
#include "theme/icons.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>

Q_LOGGING_CATEGORY(lcChatTab, "wayfern.ui.chat")

using namespace std::chrono_literals;

namespace wayfern {

namespace {

constexpr auto kCopiedNoticeTime = 4s;

// A line's text: selectable with the mouse, wrapped to the width it gets, and broken inside a
// word too long for a line (a link, a hash), which a label cannot do.
class LineText final : public QTextEdit {
public:
    explicit LineText(QWidget* parent = nullptr) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("chatLineText"));
        setReadOnly(true);
        setAcceptRichText(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setStyleSheet(QStringLiteral("QTextEdit#chatLineText { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        // Body large of the theme: 16 px.
        setFont(theme::font(theme::TextStyle::BodyLarge));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // A style sheet may set the font when the widget is polished; measure with that font.
        ensurePolished();
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(document()->documentMargin());
        doc.setDefaultTextOption(document()->defaultTextOption());
        doc.setPlainText(toPlainText());
        doc.setTextWidth(qMax(1, width - 2 * frameWidth()));
        return qCeil(doc.size().height()) + 2 * frameWidth();
    }

    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }

protected:
    // The chat list scrolls under the mouse; a line never scrolls or zooms by itself.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// One line's box with a thin light-grey border and rounded corners, and space under it.
class ChatRow final : public QWidget {
public:
    explicit ChatRow(QWidget* parent = nullptr) : QWidget(parent)
    {
        _outer = new QVBoxLayout(this);
        auto* box = _box = new QFrame(this);
        box->setObjectName(QStringLiteral("chatLineBox"));
        // The theme's panel: white, a thin light-grey border, rounded corners.
        box->setProperty("variant", QStringLiteral("panel"));
        _outer->addWidget(box);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 4, 8);
        row->setSpacing(4);
        text = new LineText(box);
        // Centred across the row, as a one-line text beside the taller button reads best.
        row->addWidget(text, 1, Qt::AlignVCenter);
        copy = new QToolButton(box);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setAutoRaise(true);
        copy->setIcon(theme::materialIcon(QStringLiteral("content_copy"), look::scheme().onSurfaceVariant, 20));
        copy->setIconSize(QSize(20, 20));
        copy->setCursor(Qt::PointingHandCursor);
        copy->setAccessibleName(QStringLiteral("Copy"));
        row->addWidget(copy, 0, Qt::AlignVCenter);
        // Shown explicitly: a layout counts a child that was never shown as empty, and the row
        // that measures the others is never shown itself.
        box->show();
        text->show();
        copy->show();
        setFirst(false);
    }

    void setFirst(bool first) { _outer->setContentsMargins(12, first ? 8 : 0, 12, 8); }

    void setLine(const QString& line)
    {
        text->setPlainText(line);
        text->setAccessibleName(line);
        // Layouts keep the heights they computed per width; new text needs new ones.
        text->updateGeometry();
        _box->updateGeometry();
        _box->layout()->invalidate();
        _outer->invalidate();
    }

    LineText* text;
    QToolButton* copy;

private:
    QVBoxLayout* _outer;
    QFrame* _box;
};

}  // namespace

void ChatLinesModel::sync(const QStringList& lines)
{
    const bool grows = lines.size() >= _lines.size() && std::equal(_lines.cbegin(), _lines.cend(), lines.cbegin());
    if (!grows) {
        beginResetModel();
        _lines = lines;
        endResetModel();
        return;
    }
    if (lines.size() == _lines.size()) {
        _lines = lines;
        return;
    }
    beginInsertRows({}, int(_lines.size()), int(lines.size()) - 1);
    _lines = lines;
    endInsertRows();
}

int ChatLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_lines.size());
}

QVariant ChatLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _lines.size()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _lines.at(index.row());
    default:
        return {};
    }
}

ChatTab::ChatTab(std::shared_ptr<TransferController> controller, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller)), _model(new ChatLinesModel(this))
{
    // A row that is not built yet is measured with this one, so its height is exactly what its
    // widget will need.
    auto* measure = new ChatRow(this);
    measure->hide();
    _list = new RowListView([this](const QModelIndex& index) { return buildRow(index.row()); },
                            [this, measure](const QModelIndex& index, int width) {
                                measure->setFirst(index.row() == 0);
                                measure->setLine(_model->data(index, Qt::DisplayRole).toString());
                                return measure->heightForWidth(width);
                            },
                            this);
    _list->setObjectName(QStringLiteral("chatList"));
    _list->setAccessibleName(QStringLiteral("Chat"));
    _list->setModel(_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    refresh();
}

void ChatTab::refresh()
{
    _model->sync(_controller->chatLines().peek());
}

QWidget* ChatTab::buildRow(int row)
{
    auto* widget = new ChatRow;
    widget->setFirst(row == 0);
    widget->setLine(_model->data(_model->index(row), Qt::DisplayRole).toString());
    connect(widget->copy, &QToolButton::clicked, this, [this, row] { copyLine(row); });
    return widget;
}

void ChatTab::copyLine(int row)
{
    // The line is read again at the time of the tap, not taken from the row.
    const QStringList& lines = _controller->chatLines().peek();
    if (row < 0 || row >= lines.size()) {
        qCWarning(lcChatTab) << "copy of chat line" << row << "refused: there are" << lines.size() << "lines";
        return;
    }
    const QString text = lines.at(row);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->text(QClipboard::Clipboard) != text) {
        qCWarning(lcChatTab) << "the clipboard did not take the copied line";
        return;
    }
    showNotice(this, QStringLiteral("Скопировано"), kCopiedNoticeTime);
}

}  // namespace wayfern
