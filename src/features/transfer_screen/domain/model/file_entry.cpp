#include "features/transfer_screen/domain/model/file_entry.h"

#include <QRegularExpression>

namespace wayfern {

bool FileEntry::isImage() const
{
    // \z, not $: in PCRE "$" also matches before a final newline, so "a.png\n" would pass.
    static const QRegularExpression imageName(QStringLiteral("\\.(png|jpe?g|gif|webp)\\z"));
    return imageName.match(name.toLower()).hasMatch();
}

}  // namespace wayfern
