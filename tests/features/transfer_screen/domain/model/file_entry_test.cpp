/*
 * Checks FileEntry::isImage against a table of names. Every row marked true ends in .png, .jpg,
 * .jpeg, .gif or .webp in some letter case, including a bare ".png" and a Cyrillic stem. Names
 * where such an ending is followed by more text, a newline or extra letters are false, as are
 * names with no dot and the empty name.
 */
#include "features/transfer_screen/domain/model/file_entry.h"

#include <gtest/gtest.h>

using namespace wayfern;

TEST(FileEntry, IsImageByNameEndingInAnyCase)
{
    const struct {
        const char* name;
        bool image;
    } rows[] = {
        {"photo.png", true},     {"photo.PNG", true},    {"a.jpg", true},         {"a.jpeg", true},
        {"a.JpEg", true},        {"anim.gif", true},     {"pic.webp", true},      {"dir.png.txt", false},
        {"png", false},          {"a.jpgx", false},      {"a.jjpg", false},       {"a.bmp", false},
        {".png", true},          {"a.png\n", false},     {"", false},             {"фото.PNG", true},
    };
    for (const auto& row : rows) {
        // Path and flags are the same in every row, so each result depends only on the name; the
        // name is streamed into a failure message to show which row failed.
        const FileEntry entry{QString::fromUtf8(row.name), QStringLiteral("/x"), false, false};
        EXPECT_EQ(entry.isImage(), row.image) << row.name;
    }
}
