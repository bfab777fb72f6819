// The protected lesson-file format: round trips, the three header modes, refused files,
// the key as a parameter, and destinations that survive a failed write.
#include "file_cipher.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cipher.h"
#include "platform.h"
#include "temp_folder.h"
#ifndef _WIN32
#include "fifo_feeder.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kLesson[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<document version=\"1.0\" type=\"Lesson\">\n"
    "  <cast><txt id=\"t_hi\" text=\"Grüß dich! Hello.\"/></cast>\n"
    "  <scene id=\"s\"><action id=\"a\"><act id=\"t_hi\" duration=\"2000\"/></action></scene>\n"
    "</document>\n";

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Bytes that are not all alike, so a misplaced key byte shows.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    return b;
}

void PutLe32(Bytes* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class CipherFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder.Path(name); }
    std::vector<std::string> Entries() const { return m_folder.Entries(); }
    // A mode-2 file of `source`, written by the module.
    Bytes Encrypted(const Bytes& source) {
        WriteBytes(Path("plain"), source);
        EXPECT_EQ(EncryptScriptFile(Path("plain"), Path("sealed")), 1);
        return ReadBytes(Path("sealed"));
    }

    CTempFolder m_folder{"mirelo-cipher"};
    const std::string& m_strDir = m_folder.Dir();
};

// ---- The key stream ----------------------------------------------------------------------

CCipherKey CountingKey() {
    CCipherKey key{};
    for (int i = 0; i < 511; ++i) key.m_cipherTable[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 8; ++i) key.m_chunkLengths[i] = static_cast<std::uint32_t>(i + 1);
    key.m_nKeyStep = 1;
    key.m_nLengthMask = 0;
    return key;
}

TEST(FileCipher, KeyStreamRunsChunksFromTheFrontOfTheKey) {
    const CCipherKey key = CountingKey();
    std::uint8_t seed[256] = {};
    seed[255] = 3;  // offset seed[3] = 0, chunk counter 3: chunks of 4, 5, 6 bytes
    CFileCipher cipher(key);
    cipher.DeriveKeyBlock(seed);
    EXPECT_EQ(cipher.m_keyBlock[0], 0);
    EXPECT_EQ(cipher.m_keyBlock[255], 255 ^ 3);
    std::uint8_t buffer[10] = {};
    cipher.ApplyKeyStream(buffer, sizeof buffer);
    const std::uint8_t expected[10] = {0, 1, 2, 3, 1, 2, 3, 4, 4, 2};
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(expected, expected + 10));
    EXPECT_EQ(cipher.m_nChunkCounter, 6u);
}

// The key stream written as plainly as possible, to hold the fast one to the same bytes.
void ReferenceKeyStream(const CCipherKey& key, std::uint8_t* block, std::uint32_t* counter,
                        std::uint8_t* buffer, std::size_t length) {
    for (std::size_t pos = 0; pos < length;) {
        const std::size_t c = key.m_chunkLengths[*counter % 8];
        for (std::size_t i = 0; i < c && pos + i < length; ++i) {
            buffer[pos + i] ^= block[i];
            block[i] = static_cast<std::uint8_t>(block[i] + key.m_nKeyStep);
        }
        ++*counter;
        pos += c;
    }
}

TEST(FileCipher, KeyStreamMatchesThePlainFormForAnyLengthAndStep) {
    std::uint8_t seed[256];
    for (int i = 0; i < 256; ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 5);
    // Steps whose additions carry out of the low bits or out of the byte.
    for (int step : {int{ModuleCipherKey().m_nKeyStep}, 0x01, 0x80, 0xff}) {
        CCipherKey key = ModuleCipherKey();
        key.m_nKeyStep = static_cast<std::uint8_t>(step);
        // Lengths that end inside chunks, at a chunk's end and across many chunks; the
        // second call starts where a cut-short chunk left the key and the counter.
        for (std::size_t length : {1, 7, 97, 211, 255, 256, 257, 1308, 3001, 70000}) {
            CFileCipher cipher(key);
            cipher.DeriveKeyBlock(seed);
            std::uint8_t block[256];
            std::memcpy(block, cipher.m_keyBlock, 256);
            std::uint32_t counter = cipher.m_nChunkCounter;
            Bytes fast = Pattern(length), plain = fast;
            for (int call = 0; call < 2; ++call) {
                ReferenceKeyStream(key, block, &counter, plain.data(), plain.size());
                cipher.ApplyKeyStream(fast.data(), fast.size());
                ASSERT_EQ(fast, plain) << "step " << step << " length " << length;
            }
            EXPECT_EQ(Bytes(cipher.m_keyBlock, cipher.m_keyBlock + 256), Bytes(block, block + 256));
            EXPECT_EQ(cipher.m_nChunkCounter, counter);
        }
    }
}

// ---- Round trips ---------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    Bytes source;
    bool ontoItself;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class CipherRoundTrip : public CipherFiles, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CipherRoundTrip, EncryptsToHeaderPlusSourcePlusTrailerAndBack) {
    const RoundTripCase& c = GetParam();
    const std::string plain = Path("plain");
    const std::string sealed = c.ontoItself ? plain : Path("sealed");
    const std::string opened = c.ontoItself ? plain : Path("opened");
    WriteBytes(plain, c.source);

    ASSERT_EQ(EncryptScriptFile(plain, sealed), 1);
    const Bytes file = ReadBytes(sealed);
    ASSERT_EQ(file.size(), c.source.size() + 524);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'H', 'S', 1, 2}));
    EXPECT_NE(Bytes(file.begin() + 268, file.begin() + 268 + c.source.size()), c.source);

    ASSERT_EQ(DecryptScriptFile(sealed, opened), 1);
    EXPECT_EQ(ReadBytes(opened), c.source);
    // The in-memory form reads the same file the same way.
    CCipherOutput out;
    ASSERT_TRUE(CipherDecryptBytes(file.data(), file.size(), ModuleCipherKey(), &out));
    EXPECT_EQ(Bytes(out.m_pBytes.get(), out.m_pBytes.get() + out.m_nLength), c.source);
    // Nothing is left behind in the folder.
    EXPECT_EQ(Entries().size(), c.ontoItself ? 1u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CipherRoundTrip,
    ::testing::Values(RoundTripCase{"OneByte", {0x42}, false},
                      RoundTripCase{"FewKiB", Pattern(5000), false},
                      // Read, transformed and written in several slices.
                      RoundTripCase{"NineMiB", Pattern(9 << 20), false},
                      RoundTripCase{"Lesson", TextBytes(kLesson), false},
                      RoundTripCase{"LessonOntoItself", TextBytes(kLesson), true},
                      RoundTripCase{"CrLfAndNulBytes", TextBytes(std::string("a\r\n\0\x1a\r", 6)),
                                    false}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Modes 0 and 1 are only read: build them from what "EncryptFile" wrote.
TEST_F(CipherFiles, ModeZeroAndOneFilesFromTheSameSeedBlockDecrypt) {
    const Bytes source = Pattern(3000);
    const Bytes mode2 = Encrypted(source);
    const auto payload = mode2.begin() + 268;

    Bytes mode1(mode2.begin(), mode2.begin() + 264);  // seed block and payload length
    mode1[3] = 1;
    mode1.insert(mode1.end(), payload, payload + source.size());
    mode1.push_back(0x00);  // the byte that must follow the payload; ignored

    Bytes mode0(mode2.begin(), mode2.begin() + 260);
    mode0[3] = 0;
    mode0.insert(mode0.end(), payload, payload + source.size());

    for (const Bytes& file : {mode1, mode0}) {
        WriteBytes(Path("in"), file);
        ASSERT_EQ(DecryptScriptFile(Path("in"), Path("out")), 1) << "mode " << int(file[3]);
        EXPECT_EQ(ReadBytes(Path("out")), source) << "mode " << int(file[3]);
    }
}

// ---- Refused files -------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // Turns a valid mode-2 file of a 100-byte source into the refused one.
    std::function<void(Bytes*)> spoil;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

const std::uint32_t kMask = ModuleCipherKey().m_nLengthMask;

class CipherRefused : public CipherFiles, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CipherRefused, DecryptAnswersZeroAndLeavesTheDestination) {
    Bytes file = Encrypted(Pattern(100));
    ASSERT_EQ(file.size(), 624u);
    GetParam().spoil(&file);
    WriteBytes(Path("in"), file);
    const Bytes before = TextBytes("the destination as it was");
    WriteBytes(Path("out"), before);
    EXPECT_EQ(DecryptScriptFile(Path("in"), Path("out")), 0);
    EXPECT_EQ(ReadBytes(Path("out")), before);
    EXPECT_EQ(DecryptScriptFile(Path("in"), Path("new")), 0);
    EXPECT_FALSE(FileExists(Path("new")));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CipherRefused,
    ::testing::Values(
        RefusedCase{"BadMagic", [](Bytes* f) { (*f)[1] = 'T'; }},
        RefusedCase{"LowerCaseMagic", [](Bytes* f) { (*f)[0] = 'h'; }},
        RefusedCase{"VersionTwo", [](Bytes* f) { (*f)[2] = 2; }},
        RefusedCase{"VersionZero", [](Bytes* f) { (*f)[2] = 0; }},
        RefusedCase{"ModeThree", [](Bytes* f) { (*f)[3] = 3; }},
        RefusedCase{"PayloadLengthOneMore", [](Bytes* f) { PutLe32(f, 260, 101 ^ kMask); }},
        RefusedCase{"PayloadLengthOneLess", [](Bytes* f) { PutLe32(f, 260, 99 ^ kMask); }},
        RefusedCase{"TrailerLengthOneMore", [](Bytes* f) { PutLe32(f, 264, 257 ^ kMask); }},
        RefusedCase{"TrailerLengthOneLess", [](Bytes* f) { PutLe32(f, 264, 255 ^ kMask); }},
        RefusedCase{"FileOneByteLonger", [](Bytes* f) { f->push_back(0); }},
        RefusedCase{"FileOneByteShorter", [](Bytes* f) { f->pop_back(); }},
        RefusedCase{"ZeroPayload",
                    [](Bytes* f) {
                        PutLe32(f, 260, 0 ^ kMask);
                        PutLe32(f, 264, 356 ^ kMask);
                    }},
        RefusedCase{"NegativeTrailer",
                    [](Bytes* f) {
                        PutLe32(f, 260, 457 ^ kMask);
                        PutLe32(f, 264, static_cast<std::uint32_t>(-101) ^ kMask);
                    }},
        RefusedCase{"LargestPayloadLength", [](Bytes* f) { PutLe32(f, 260, 0x7fffffff ^ kMask); }},
        RefusedCase{"ModeOneWithoutTrailingByte",
                    [](Bytes* f) {
                        (*f)[3] = 1;
                        f->erase(f->begin() + 264, f->begin() + 268);
                        f->resize(264 + 100);
                    }},
        RefusedCase{"ModeZeroOfExactlyItsHeader",
                    [](Bytes* f) {
                        (*f)[3] = 0;
                        f->resize(260);
                    }},
        RefusedCase{"ModeZeroShorterThanItsHeader",
                    [](Bytes* f) {
                        (*f)[3] = 0;
                        f->resize(258);
                    }},
        RefusedCase{"TwoHundredFiftySixBytes", [](Bytes* f) { f->resize(256); }},
        RefusedCase{"PlainFileOf257Bytes", [](Bytes* f) { *f = Bytes(257, 'x'); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(CipherFiles, PathsAndSourcesThatCannotBeUsed) {
    WriteBytes(Path("plain"), TextBytes(kLesson));
    EXPECT_EQ(EncryptScriptFile("", Path("x")), -1);
    EXPECT_EQ(EncryptScriptFile(Path("plain"), ""), -1);
    EXPECT_EQ(DecryptScriptFile("", ""), -1);
    EXPECT_EQ(EncryptScriptFile(Path("missing"), Path("x")), 0);
    EXPECT_EQ(DecryptScriptFile(Path("missing"), Path("x")), 0);
    EXPECT_EQ(EncryptScriptFile(m_strDir, Path("x")), 0);  // a folder is not a file
    WriteBytes(Path("empty"), {});
    EXPECT_EQ(EncryptScriptFile(Path("empty"), Path("x")), 0);
    EXPECT_EQ(EncryptScriptFile(Path("plain"), Path("no-such-folder/x")), 0);
    EXPECT_EQ(EncryptScriptFile(Path("plain"), m_strDir), 0);  // nor is the destination
    std::vector<std::string> left = Entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"empty", "plain"}));
}

void ResizeFile(const std::string& path, std::uintmax_t size) {
    std::error_code error;
    std::filesystem::resize_file(std::filesystem::u8path(path), size, error);
    ASSERT_FALSE(error) << error.message();
}

// Sizes the signed 32-bit lengths cannot hold, as sparse files (no data is written); the
// last one would pass for a small file if its size were taken in 32 bits.
TEST_F(CipherFiles, RefusesFilesTooLargeForTheFormat) {
    const std::string big = Path("big");
    WriteBytes(big, {});
    ResizeFile(big, kCipherMaxSourceSize + 1);
    EXPECT_EQ(EncryptScriptFile(big, Path("x")), 0);

    Bytes header = Encrypted(Pattern(10));
    header.resize(260);
    header[3] = 0;  // mode 0: the payload would be the whole rest of the file
    for (std::uintmax_t size : {std::uintmax_t{INT32_MAX} + 1, (std::uintmax_t{1} << 32) + 1000}) {
        WriteBytes(big, header);
        ResizeFile(big, size);
        EXPECT_EQ(DecryptScriptFile(big, Path("x")), 0) << size;
        EXPECT_FALSE(FileExists(Path("x"))) << size;
    }
}

// ---- The seed block and the key ------------------------------------------------------------

TEST_F(CipherFiles, EncryptionsInDifferentSecondsDifferAndBothDecrypt) {
    const Bytes source = TextBytes(kLesson);
    const std::size_t n = source.size();
    WriteBytes(Path("plain"), source);
    const CCipherKey& key = ModuleCipherKey();
    const std::time_t now = 1766000000;
    ASSERT_EQ(EncryptScriptFile(Path("plain"), Path("a"), key, now), 1);
    ASSERT_EQ(EncryptScriptFile(Path("plain"), Path("b"), key, now + 1), 1);
    ASSERT_EQ(EncryptScriptFile(Path("plain"), Path("c"), key, now), 1);
    const Bytes a = ReadBytes(Path("a")), b = ReadBytes(Path("b")), c = ReadBytes(Path("c"));
    EXPECT_NE(Bytes(a.begin() + 4, a.begin() + 260), Bytes(b.begin() + 4, b.begin() + 260));
    EXPECT_NE(Bytes(a.begin() + 268, a.begin() + 268 + n),
              Bytes(b.begin() + 268, b.begin() + 268 + n));
    // In the same second header and payload agree; the trailer is random each time.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 268 + n), Bytes(c.begin(), c.begin() + 268 + n));
    EXPECT_NE(Bytes(a.begin() + 268 + n, a.end()), Bytes(c.begin() + 268 + n, c.end()));
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(DecryptScriptFile(Path(name), Path("out")), 1) << name;
        EXPECT_EQ(ReadBytes(Path("out")), source) << name;
    }
}

TEST_F(CipherFiles, AnotherKeyDoesNotDecryptTheModulesFiles) {
    const Bytes source = TextBytes(kLesson);
    Encrypted(source);
    CCipherKey other = ModuleCipherKey();
    for (std::uint8_t& b : other.m_cipherTable) b = static_cast<std::uint8_t>(b ^ 0x5c);
    // With the module's mask the header reads, but the payload comes out as noise.
    ASSERT_EQ(DecryptScriptFile(Path("sealed"), Path("out"), other), 1);
    EXPECT_NE(ReadBytes(Path("out")), source);
    // With another mask the lengths do not fit the file at all.
    other.m_nLengthMask ^= 0x01000000;
    EXPECT_EQ(DecryptScriptFile(Path("sealed"), Path("out2"), other), 0);
    // The other key decrypts its own files.
    ASSERT_EQ(EncryptScriptFile(Path("plain"), Path("other"), other, 1766000000), 1);
    EXPECT_EQ(DecryptScriptFile(Path("other"), Path("out3")), 0);
    ASSERT_EQ(DecryptScriptFile(Path("other"), Path("out3"), other), 1);
    EXPECT_EQ(ReadBytes(Path("out3")), source);
    // A key without the format's form is refused rather than run (a chunk of 0 bytes
    // would never end).
    for (std::uint32_t bad : {0u, 257u, other.m_chunkLengths[0]}) {
        CCipherKey broken = other;
        broken.m_chunkLengths[5] = bad;
        EXPECT_EQ(EncryptScriptFile(Path("plain"), Path("bad"), broken, 1766000000), 0) << bad;
        EXPECT_EQ(DecryptScriptFile(Path("other"), Path("bad"), broken), 0) << bad;
    }
}

// ---- Destinations that survive ---------------------------------------------------------------

struct ShortWriteCase {
    const char* name;
    bool encrypt;
    bool ontoItself;
    std::int64_t limit;  // the size the new file may not grow past
    int expected;        // the operation's answer
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class CipherShortWrite : public CipherFiles,
                         public ::testing::WithParamInterface<ShortWriteCase> {};

// The operation with its new file limited to `limit` bytes. On POSIX a real short write:
// a child process whose files may not grow past the limit (with SIGXFSZ ignored, write()
// then stops short and fails with EFBIG). Windows has no such limit: the platform layer's
// own stands in, stopping the write at the limit as a full disk would.
int RunWithSizeLimit(std::int64_t limit, const std::function<int()>& operation) {
#ifdef _WIN32
    platform::SetReplacerSizeLimit(limit);
    const int rc = operation();
    platform::SetReplacerSizeLimit(-1);
    return rc;
#else
    const pid_t pid = fork();
    if (pid < 0)
        return -100;
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(100);
        _exit(operation() + 10);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -100;
    return WEXITSTATUS(status) - 10;
#endif
}

TEST_P(CipherShortWrite, LeavesTheDestinationByteForByte) {
    const ShortWriteCase& c = GetParam();
    const Bytes plain = Pattern(64 * 1024);
    const Bytes source = c.encrypt ? plain : Encrypted(plain);
    std::error_code error;
    if (!c.encrypt)
        std::filesystem::remove(std::filesystem::u8path(Path("plain")), error);
    WriteBytes(Path("source"), source);
    const std::string destination = c.ontoItself ? Path("source") : Path("destination");
    const Bytes before = c.ontoItself ? source : Pattern(48 * 1024 + 3);
    if (!c.ontoItself)
        WriteBytes(destination, before);
    std::filesystem::remove(std::filesystem::u8path(Path("sealed")), error);

    const std::string from = Path("source");
    const int rc = RunWithSizeLimit(c.limit, [&] {
        return c.encrypt ? EncryptScriptFile(from, destination)
                         : DecryptScriptFile(from, destination);
    });
    ASSERT_EQ(rc, c.expected);

    const Bytes after = ReadBytes(destination);
    if (c.expected == 0) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_EQ(after.size(), c.encrypt ? plain.size() + 524 : plain.size());
    }
    // The new file does not stay behind, written or not.
    EXPECT_EQ(Entries().size(), c.ontoItself ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CipherShortWrite,
    ::testing::Values(ShortWriteCase{"EncryptOntoItself", true, true, 16 * 1024, 0},
                      ShortWriteCase{"EncryptOntoAnother", true, false, 16 * 1024, 0},
                      ShortWriteCase{"DecryptOntoItself", false, true, 16 * 1024, 0},
                      ShortWriteCase{"DecryptOntoAnother", false, false, 16 * 1024, 0},
                      ShortWriteCase{"LimitOneByteShort", true, true, 64 * 1024 + 523, 0},
                      ShortWriteCase{"LimitJustEnough", true, true, 64 * 1024 + 524, 1}),
    [](const ::testing::TestParamInfo<ShortWriteCase>& info) { return info.param.name; });

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
    return std::filesystem::u8path(utf8).wstring();
}

// Another program's handle on the destination. The runtime's own fopen shares reading and
// writing but not deletion, so the destination cannot be renamed over while it is open.
struct HeldCase {
    const char* name;
    DWORD share;   // what the other handle lets others do
    int expected;  // the operation's answer
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class CipherHeldDestination : public CipherFiles, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(CipherHeldDestination, IsReplacedWholeOrLeftAsItWas) {
    const HeldCase& c = GetParam();
    const Bytes source = Pattern(200 * 1024);  // larger than the old bytes: the file grows
    WriteBytes(Path("plain"), source);
    const Bytes before = Pattern(5000);
    WriteBytes(Path("held"), before);
    HANDLE held = CreateFileW(Wide(Path("held")).c_str(), GENERIC_READ, c.share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const int rc = EncryptScriptFile(Path("plain"), Path("held"));
    // The holder reads what the file holds now, through its own handle.
    Bytes seen(source.size() + 1024);
    DWORD got = 0;
    const BOOL read = ReadFile(held, seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr);
    CloseHandle(held);
    ASSERT_TRUE(read);
    seen.resize(got);

    EXPECT_EQ(rc, c.expected);
    if (c.expected == 1) {
        EXPECT_EQ(seen.size(), source.size() + 524);
        ASSERT_EQ(DecryptScriptFile(Path("held"), Path("opened")), 1);
        EXPECT_EQ(ReadBytes(Path("opened")), source);
    } else {
        EXPECT_EQ(seen, before);
        EXPECT_EQ(ReadBytes(Path("held")), before);
    }
    // Neither the new file nor the backup of the old bytes stays behind.
    EXPECT_EQ(Entries().size(), c.expected == 1 ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, CipherHeldDestination,
    ::testing::Values(HeldCase{"SharingReadAndWrite", FILE_SHARE_READ | FILE_SHARE_WRITE, 1},
                      HeldCase{"SharingEverything",
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 1},
                      // Nothing may write it, in place or by rename: refused, untouched.
                      HeldCase{"SharingReadOnly", FILE_SHARE_READ, 0}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

TEST_F(CipherFiles, ReadOnlyDestinationIsLeftAsItWas) {
    WriteBytes(Path("plain"), TextBytes(kLesson));
    WriteBytes(Path("target"), TextBytes("old"));
    ASSERT_TRUE(SetFileAttributesW(Wide(Path("target")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(EncryptScriptFile(Path("plain"), Path("target")), 0);
    EXPECT_EQ(ReadBytes(Path("target")), TextBytes("old"));
    SetFileAttributesW(Wide(Path("target")).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Entries().size(), 2u);
}

#else

// The new file's mode, from the moment it exists: the replacer's new file is the one
// entry of `dir` that starts with ".mirelo-".
mode_t NewFileMode(const std::string& dir) {
    mode_t mode = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            if (std::strncmp(e->d_name, ".mirelo-", 8) == 0 &&
                stat((dir + "/" + e->d_name).c_str(), &st) == 0)
                mode = st.st_mode & 07777;
        }
        closedir(d);
    }
    return mode;
}

TEST_F(CipherFiles, NewFileIsPrivateUntilItTakesTheDestinationsPermissions) {
    const mode_t oldMask = umask(022);
    WriteBytes(Path("plain"), TextBytes(kLesson));
    WriteBytes(Path("kept"), TextBytes("old"));
    ASSERT_EQ(chmod(Path("kept").c_str(), 0640), 0);
    // An existing destination keeps its mode; a new one gets the umask's.
    const std::pair<std::string, mode_t> cases[] = {{"kept", 0640}, {"new", 0644}};
    for (const auto& [name, mode] : cases) {
        platform::CFileReplacer replacer;
        ASSERT_TRUE(replacer.Open(Path(name)));
        ASSERT_TRUE(replacer.Write("secret", 6));
        EXPECT_EQ(NewFileMode(m_strDir), 0600u) << name;
        ASSERT_TRUE(replacer.Commit());
        struct stat st;
        ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    ASSERT_EQ(EncryptScriptFile(Path("plain"), Path("kept")), 1);
    struct stat st;
    ASSERT_EQ(stat(Path("kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(Path("kept")).size(), sizeof kLesson - 1 + 524);
    umask(oldMask);
}

// A symbolic link as the destination is refused, whoever made it: one of the caller's own,
// and one another user left in a shared sticky folder that points at the caller's file.
TEST_F(CipherFiles, SymbolicLinkDestinationsAreRefusedAndTheirTargetsKept) {
    Encrypted(TextBytes(kLesson));  // "plain" and "sealed"
    WriteBytes(Path("target"), TextBytes("precious"));
    ASSERT_EQ(symlink(Path("target").c_str(), Path("own-link").c_str()), 0);

    char shared[] = "/tmp/mirelo-shared-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    ASSERT_EQ(chmod(shared, 01777), 0);
    const std::string target = Path("target");
    const std::string foreign = std::string(shared) + "/lesson.xml";
    std::vector<std::string> links = {Path("own-link")};
    // Another user (nobody) plants the link; only root can act as another user.
    if (geteuid() == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(setgid(65534) == 0 && setuid(65534) == 0 &&
                          symlink(target.c_str(), foreign.c_str()) == 0
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat st;
        ASSERT_EQ(lstat(foreign.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        links.push_back(foreign);
    }

    for (const std::string& link : links) {
        EXPECT_EQ(DecryptScriptFile(Path("sealed"), link), 0) << link;
        EXPECT_EQ(EncryptScriptFile(Path("plain"), link), 0) << link;
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(ReadBytes(Path("target")), TextBytes("precious"));
    unlink(foreign.c_str());
    EXPECT_EQ(rmdir(shared), 0);  // no new file was left behind either
}

TEST_F(CipherFiles, SourcesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
    const Bytes sealed = Encrypted(TextBytes(kLesson));
    const std::string text(sealed.begin(), sealed.end());
    for (bool encrypt : {true, false}) {
        // Opened as a file it would wait for the feeder and transform what it hands over.
        CFifoFeeder feeder(Path("fifo"), encrypt ? std::string(kLesson) : text);
        ASSERT_TRUE(feeder.Made());
        EXPECT_EQ(encrypt ? EncryptScriptFile(Path("fifo"), Path("out"))
                          : DecryptScriptFile(Path("fifo"), Path("out")),
                  0);
        EXPECT_FALSE(feeder.Stop()) << "the FIFO was opened";
        EXPECT_EQ(access(Path("out").c_str(), F_OK), -1);
    }
    EXPECT_EQ(EncryptScriptFile("/dev/zero", Path("out")), 0);
    EXPECT_EQ(DecryptScriptFile("/dev/zero", Path("out")), 0);
}

#endif

}  // namespace
