#include "features/transfer_screen/presentation/ui/components/input_bar.h"

#include "core/uncaught_errors.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/transfer_screen/presentation/ui/components/transfer_look.h"
#include "theme/icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace wayfern {

namespace {
QToolButton* iconButton(const QString& ligature, const QColor& color, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(theme::materialIcon(ligature, color, 24));
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(name);
    button->setObjectName(ligature + QStringLiteral("Button"));
    return button;
}
}  // namespace

InputBar::InputBar(std::shared_ptr<TransferController> controller, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller))
{
    setObjectName(QStringLiteral("inputBar"));
    auto* row = new QHBoxLayout(this);
    // One pixel at the top is the hairline painted along the edge.
    row->setContentsMargins(12, 9, 8, 8);
    row->setSpacing(4);

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("messageField"));
    _field->setPlaceholderText(QStringLiteral("Type a message"));
    _field->setAccessibleName(QStringLiteral("Message"));
    _field->setFrame(false);
    const auto& colors = look::scheme();
    // Filled, rounded and without a border line in any state, also when focused or hovered.
    _field->setStyleSheet(QStringLiteral("QLineEdit#messageField, QLineEdit#messageField:focus, QLineEdit#messageField:hover {"
                                         " background: %1; border: none; border-bottom: none; border-radius: 12px;"
                                         " padding: 0px 16px; min-height: 44px; color: %2; }")
                              .arg(look::fieldFill().name(), colors.onSurface.name()));
    QPalette palette = _field->palette();
    palette.setColor(QPalette::PlaceholderText, colors.onSurfaceVariant);
    _field->setPalette(palette);
    row->addWidget(_field, 1);

    _attach = iconButton(QStringLiteral("attach_file"), colors.onSurfaceVariant, QStringLiteral("Attach file"), this);
    row->addWidget(_attach);
    _send = iconButton(QStringLiteral("send"), colors.primary, QStringLiteral("Send"), this);
    row->addWidget(_send);

    // textEdited, not textChanged: only the user's edits go to the controller, never the text
    // that refresh puts back.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) { _controller->inputText().set(text); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { _controller->sendText(); });
    connect(_send, &QToolButton::clicked, this, [this] { _controller->sendText(); });
    connect(_attach, &QToolButton::clicked, this, &InputBar::attach);
    refresh();
}

void InputBar::refresh()
{
    const QString& text = _controller->inputText().peek();
    if (_field->text() != text) {
        _field->setText(text);
    }
}

void InputBar::attach()
{
    // The step holds the controller, so that a screen closed while the dialog is open does not
    // leave it waiting on a controller that is gone.
    runDetached([](std::shared_ptr<TransferController> controller) -> QCoro::Task<void> {
        co_await controller->pickFiles();
    }(_controller),
                QStringLiteral("attaching files"));
}

void InputBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), look::hairline());
}

}  // namespace wayfern
