#pragma once

#include "platform/file_picker.h"

namespace wayfern {

// QFileDialog with multiple selection and every other setting at its default. Shown with open()
// rather than exec(), so no nested event loop runs while the user chooses.
class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles() override;
};

}  // namespace wayfern
