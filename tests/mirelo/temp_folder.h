// A new empty folder under the system's temporary folder for one test, removed with all
// it holds when the test ends. Paths go in and out as UTF-8, as the engine takes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

class CTempFolder {
public:
    // `leaf` may hold any character, to put the test's files under such a name.
    explicit CTempFolder(const std::string& leaf = "mirelo-test") {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_strDir.empty(); ++attempt) {
            const std::filesystem::path dir =
                base / std::filesystem::u8path(leaf + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(dir, error))
                m_strDir = dir.u8string();
        }
        EXPECT_FALSE(m_strDir.empty()) << "no temporary folder";
    }
    ~CTempFolder() {
        std::error_code error;
        if (!m_strDir.empty())
            std::filesystem::remove_all(std::filesystem::u8path(m_strDir), error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Dir() const { return m_strDir; }
    std::string Path(const std::string& name) const { return m_strDir + "/" + name; }
    // The names in the folder, in no order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::u8path(m_strDir), error)) {
            names.push_back(entry.path().filename().u8string());
        }
        return names;
    }

private:
    std::string m_strDir;
};

inline bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
