// The platform layer on POSIX: code-page conversion under different locales and the
// Windows command-line rules for "Execute" parameters.
#include "platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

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
    };
    for (const auto& [line, args] : cases)
        EXPECT_EQ(platform::SplitCommandLine(line), args) << line;
}

TEST(RunWithStack, RunsTheTaskToItsEnd) {
    int value = 0;
    EXPECT_TRUE(platform::RunWithStack(64 << 20, [&] { value = 42; }));
    EXPECT_EQ(value, 42);
}

TEST(ShellOpen, StartedProgramGetsTheStandardStreamsAndNoOtherDescriptor) {
    // A descriptor left open across exec, as a library may leave one, and standard output
    // marked close-on-exec, as node marks it; the program lists its own descriptors there.
    const int leaked = open("/dev/null", O_RDONLY);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(out[1], 1), 1);
    ASSERT_EQ(fcntl(1, F_SETFD, FD_CLOEXEC), 0);
    const bool started = platform::ShellOpen("/bin/ls", "/proc/self/fd");
    dup2(saved, 1);
    close(saved);
    close(out[1]);
    std::string listed;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) listed.append(buffer, n);
    close(out[0]);
    close(leaked);
    ASSERT_TRUE(started);
    // 3 is the folder ls reads.
    EXPECT_EQ(listed, "0\n1\n2\n3\n");
}

}  // namespace
