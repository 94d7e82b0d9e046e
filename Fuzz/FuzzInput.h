// FuzzInput.h - taking a fuzz input apart into the values a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Fuzz {

// The first `count` texts of `data`, which NUL bytes separate (a C string
// cannot hold one); missing texts are "", bytes after the last are ignored.
inline std::vector<std::string> SplitTexts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> texts(count);
    std::size_t field = 0;
    for (std::size_t i = 0; i < size && field < count; ++i) {
        if (data[i] == 0)
            ++field;
        else
            texts[field] += static_cast<char>(data[i]);
    }
    return texts;
}

// Reads an input from the front, one value at a time. Past the end every
// read gives 0, so that any input decodes to something.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_position >= m_size; }

    std::uint8_t Byte() { return AtEnd() ? 0 : m_data[m_position++]; }

    // A little-endian 16-bit value.
    std::uint16_t Word() {
        std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }

    // A length byte (at most `maxLength`, taken modulo maxLength + 1), then
    // that many bytes; cut short at the end of the input.
    std::string Text(std::size_t maxLength) {
        std::size_t length = Byte() % (maxLength + 1);
        std::string text;
        while (text.size() < length && !AtEnd())
            text += static_cast<char>(Byte());
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

} // namespace Fuzz
