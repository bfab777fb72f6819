// Paths are UTF-8 all the way to the file system: a lesson under a name that no ANSI code
// page can write (and that no byte-wise conversion keeps) is loaded, protected, decrypted
// and loaded again.
#include <gtest/gtest.h>

#include <string>

#include "file_cipher.h"
#include "script_player.h"
#include "temp_folder.h"

namespace {

const char kLesson[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<document version=\"1.0\" type=\"Lesson\">\n"
    "  <scene id=\"s\"><action id=\"a\"><act id=\"t\" duration=\"10\"/></action></scene>\n"
    "</document>\n";

TEST(Paths, LessonUnderAnyNameIsLoadedProtectedAndDecrypted) {
    // Japanese, Cyrillic, a character beyond U+FFFF and one of Latin-1.
    CTempFolder folder("mirelo-\xE6\x97\xA5\xE6\x9C\xAC");
    const std::string plain = folder.Path("le\xC3\xA7on \xD1\x83\xD1\x80\xD0\xBE\xD0\xBA.xml");
    const std::string sealed = folder.Path("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x92.xml");
    const std::string opened = folder.Path("\xE6\x97\xA5\xE6\x9C\xAC.xml");
    const std::vector<std::uint8_t> lesson(kLesson, kLesson + sizeof kLesson - 1);
    WriteBytes(plain, lesson);

    ScriptPlayer player;
    EXPECT_EQ(player.Load(plain), 0);
    ASSERT_EQ(EncryptScriptFile(plain, sealed), 1);
    EXPECT_EQ(ReadBytes(sealed).size(), sizeof kLesson - 1 + 524);
    ASSERT_EQ(DecryptScriptFile(sealed, opened), 1);
    EXPECT_EQ(ReadBytes(opened), lesson);
    EXPECT_EQ(player.Load(opened), 0);
    player.Clear();
    // Onto itself: the file is replaced under its own name.
    ASSERT_EQ(EncryptScriptFile(opened, opened), 1);
    ASSERT_EQ(DecryptScriptFile(opened, opened), 1);
    EXPECT_EQ(ReadBytes(opened), lesson);
    EXPECT_EQ(folder.Entries().size(), 3u);
}

}  // namespace
