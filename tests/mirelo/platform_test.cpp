// The platform layer: code-page conversion (under different locales on POSIX, to the ANSI
// code page on Windows), the Windows command-line rules for "Execute" parameters, the
// shell open on Windows, and threads with a large stack.
#include "platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../fuzz/command_line_input.h"
#include "temp_folder.h"

namespace {

#ifdef _WIN32

// The ANSI code page belongs to the system, not to the process: these are the answers of
// Western European Windows (1252), which wine gives under the C locale the tests set. One "?"
// stands for each UTF-16 unit the code page lacks, two for a character beyond U+FFFF.
TEST(Utf8ToAnsi, ConvertsToTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 1252u);
    const std::pair<std::string, std::string> cases[] = {
        {"plain/ascii.xml", "plain/ascii.xml"}, {"le\xC3\xA7on.xml", "le\xE7on.xml"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},     {"\xF0\x9F\x98\x80!", "?\?!"},
        {"broken \xC3 end", "broken ? end"},    {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::Utf8ToAnsi(in), out) << in;
}

TEST(Utf8ToAnsi, KeepsALongTextWhole) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        text += "a\xC3\xA9\xE6\x97\xA5";
        expected += "a\xE9?";
    }
    EXPECT_EQ(platform::Utf8ToAnsi(text), expected);
}

#else

// Sets LC_ALL for one test and puts the old value back.
class Locale {
public:
    explicit Locale(const char* name) {
        if (const char* old = getenv("LC_ALL"))
            m_old = old, m_had = true;
        setenv("LC_ALL", name, 1);
    }
    ~Locale() {
        if (m_had) {
            setenv("LC_ALL", m_old.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(Utf8ToAnsi, PassesTextUnchangedUnderAUtf8Locale) {
    Locale locale("C.UTF-8");
    const std::string text = "/tmp/le\xC3\xA7on \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.xml";
    EXPECT_EQ(platform::Utf8ToAnsi(text), text);
    EXPECT_EQ(platform::Utf8ToAnsi(""), "");
}

TEST(Utf8ToAnsi, ReplacesWhatTheCodesetLacksWithAQuestionMark) {
    Locale locale("C");
    const std::pair<std::string, std::string> cases[] = {
        {"plain/ascii.xml", "plain/ascii.xml"}, {"le\xC3\xA7on.xml", "le?on.xml"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},     {"\xF0\x9F\x98\x80!", "?!"},
        {"broken \xC3 end", "broken ? end"},    {"cut \xE6\x97", "cut ?"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::Utf8ToAnsi(in), out) << in;
}

TEST(Utf8ToAnsi, KeepsALongTextWhole) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        text += "a\xC3\xA9";
        expected += "a?";
    }
    {
        Locale locale("C");
        EXPECT_EQ(platform::Utf8ToAnsi(text), expected);
    }
    Locale locale("C.UTF-8");
    EXPECT_EQ(platform::Utf8ToAnsi(text), text);
}

#endif

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const std::pair<const char*, Args> cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\\\"a", {"\"a"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"unterminated b", {"unterminated b"}},
        {"C:\\dir\\ \"C:\\with space\\\\\"", {"C:\\dir\\", "C:\\with space\\"}},
        {"$(touch x) ; | & `id` 'q r' *",
         {"$(touch", "x)", ";", "|", "&", "`id`", "'q", "r'", "*"}},
        {"line\nbreak", {"line\nbreak"}},
        // UTF-8 in and out, whatever the code page.
        {"le\xC3\xA7on \"\xE6\x97\xA5 \xE6\x9C\xAC\" \xF0\x9F\x98\x80",
         {"le\xC3\xA7on", "\xE6\x97\xA5 \xE6\x9C\xAC", "\xF0\x9F\x98\x80"}},
    };
    for (const auto& [line, args] : cases)
        EXPECT_EQ(platform::SplitCommandLine(line), args) << line;
}

// The command-line fuzzer's seed corpus, quoted and split back. On Windows this holds the
// system's own splitter, with the conversions to and from UTF-16, to the same lists; an
// argument that is not UTF-8 cannot come back whole from UTF-16 and is left out there.
TEST(SplitCommandLine, GivesBackWhatWasQuoted) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(LESSON_FIXTURE_DIR).parent_path().parent_path() / "fuzz" /
                            "corpus" / "command_line";
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::vector<std::uint8_t> bytes = ReadBytes(entry.path().u8string());
        std::vector<std::string> args =
            command_line_input::ArgumentsFromBytes(bytes.data(), bytes.size());
#ifdef _WIN32
        const bool utf8 = std::all_of(args.begin(), args.end(), [](const std::string& a) {
            return a.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, a.data(),
                                                    static_cast<int>(a.size()), nullptr, 0) > 0;
        });
        if (!utf8)
            continue;
#endif
        const std::string line = command_line_input::QuoteCommandLine(args);
        EXPECT_EQ(platform::SplitCommandLine(line), args) << entry.path().filename().u8string();
        ++replayed;
    }
    EXPECT_GE(replayed, 6);
}

#ifdef _WIN32

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        if (FileExists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The shell opens a batch file in a folder whose name the ANSI code page cannot write, and
// hands it a parameter that names another such file.
TEST(ShellOpen, OpensAnyPathWithAnyParameters) {
    CTempFolder folder("mirelo-\xE6\x97\xA5\xE6\x9C\xAC");
    const std::string script = folder.Path("\xE6\x97\xA5\xE6\x9C\xAC.bat");
    WriteBytes(script, {'@', 't', 'y', 'p', 'e', ' ', 'n', 'u', 'l', ' ', '>', ' ', '%', '1'});
    const std::string marker = folder.Path("\xE6\x97\xA5\xE6\x9C\xAC done.txt");
    std::string parameter = "\"" + marker + "\"";
    for (char& c : parameter) c = c == '/' ? '\\' : c;
    ASSERT_TRUE(platform::ShellOpen(script, parameter));
    EXPECT_TRUE(WaitForFile(marker));
    EXPECT_FALSE(platform::ShellOpen(folder.Path("missing.bat"), ""));
    // Give the shell's process time to let go of the folder before it is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

#endif

TEST(RunWithStack, RunsTheTaskToItsEnd) {
    int value = 0;
    EXPECT_TRUE(platform::RunWithStack(64 << 20, [&] { value = 42; }));
    EXPECT_EQ(value, 42);
}

}  // namespace
