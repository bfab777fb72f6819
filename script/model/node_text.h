// The texts of a loaded tree's nodes (one pointer each) and the tree's store, where the
// loader builds the nodes and keeps their texts side by side.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTreeStore;

// A node's text, read-only once set: a pointer to its bytes (after a 4-byte length, before
// a zero byte), null when empty. Texts set while loading live in the tree's CTreeStore,
// which goes with the tree; a text set any other way has an allocation of its own.
class CText {
public:
    CText() = default;
    explicit CText(std::string_view text) { Own(text); }
    CText(const CText& other) { Own(other.View()); }
    CText(CText&& other) noexcept : m_bits(other.m_bits) { other.m_bits = 0; }
    CText& operator=(const CText& other) {
        if (this != &other)
            Assign(other.View());
        return *this;
    }
    CText& operator=(CText&& other) noexcept {
        if (this != &other) {
            Free();
            m_bits = other.m_bits;
            other.m_bits = 0;
        }
        return *this;
    }
    CText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    CText& operator=(const std::string& text) { return *this = std::string_view(text); }
    CText& operator=(const char* text) { return *this = std::string_view(text); }
    ~CText() { Free(); }

    size_t size() const {
        const char* bytes = Bytes();
        return bytes != nullptr ? *reinterpret_cast<const uint32_t*>(bytes - 4) : 0;
    }
    bool empty() const { return m_bits == 0; }
    const char* data() const { return m_bits != 0 ? Bytes() : ""; }
    const char* c_str() const { return data(); }
    std::string_view View() const { return std::string_view(data(), size()); }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    std::string str() const { return std::string(View()); }

    friend bool operator==(const CText& a, const CText& b) { return a.View() == b.View(); }
    friend bool operator==(const CText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(std::string_view a, const CText& b) { return a == b.View(); }
    friend bool operator!=(const CText& a, std::string_view b) { return a.View() != b; }
    friend bool operator!=(std::string_view a, const CText& b) { return a != b.View(); }

private:
    friend class CTreeStore;
    static constexpr uintptr_t kOwned = 1;

    const char* Bytes() const { return reinterpret_cast<const char*>(m_bits & ~kOwned); }
    void Own(std::string_view text);
    void Assign(std::string_view text) {
        Free();
        Own(text);
    }
    void Free() {
        if ((m_bits & kOwned) != 0)
            delete[](Bytes() - 4);
        m_bits = 0;
    }

    uintptr_t m_bits = 0;  // the bytes' address; kOwned set when they are this text's own
};

std::ostream& operator<<(std::ostream& out, const CText& text);

// Where one loaded tree keeps its nodes and their texts: blocks filled one after the other
// in the order the loader builds them (which is the order a lesson plays them in),
// released together with the tree.
class CTreeStore {
public:
    CTreeStore() = default;
    CTreeStore(const CTreeStore&) = delete;
    CTreeStore& operator=(const CTreeStore&) = delete;

    // A text whose bytes are kept here.
    CText Keep(std::string_view text);
    // Room for an object of `bytes` and `alignment` (at most 16), kept here. The store
    // never runs destructors: whatever is built here is destroyed by its owner.
    void* Allocate(size_t bytes, size_t alignment);

private:
    // Room of `bytes` (a multiple of 4), from the block being filled or a new one.
    char* Take(size_t bytes, size_t alignment);

    static constexpr size_t kBlockSize = 32 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_large;
    char* m_pFree = nullptr;  // the room left in the last block
    size_t m_nFree = 0;
};
