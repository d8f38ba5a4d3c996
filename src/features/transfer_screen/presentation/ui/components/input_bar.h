#pragma once

#include <QWidget>

#include <memory>

class QLineEdit;
class QToolButton;

namespace wayfern {

class TransferController;

// The bar under both tabs: the message field bound to the controller's input text, an attach
// button that picks and sends files, and a send button. Typing only sets the input text; it
// never re-renders the screen.
class InputBar final : public QWidget {
    Q_OBJECT
public:
    explicit InputBar(std::shared_ptr<TransferController> controller, QWidget* parent = nullptr);

    // Shows the controller's input text in the field. The field is only touched when its text
    // differs, so focus, caret and selection stay where the user left them.
    void refresh();

    QLineEdit* field() const { return _field; }
    QToolButton* attachButton() const { return _attach; }
    QToolButton* sendButton() const { return _send; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();

    std::shared_ptr<TransferController> _controller;
    QLineEdit* _field;
    QToolButton* _attach;
    QToolButton* _send;
};

}  // namespace wayfern
