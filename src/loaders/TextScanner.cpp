/*
 * Reads words, numbers and lines from a text by moving one cursor, pos_, forward. The text is only
 * viewed, not copied, so its buffer must outlive the scanner. The number readers skip whitespace
 * first; when no number follows, the cursor stays in front of the offending characters, whereas a
 * number out of range is consumed although the read fails.
 */
#include "loaders/TextScanner.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tsr {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void TextScanner::skipWhitespace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

bool TextScanner::word(std::string& out, std::size_t limit) {
    out.clear();
    skipWhitespace();
    if (atEnd()) return false;
    // The limit shortens only the copy: "abcdef" with limit 4 gives "abcd", and the next read
    // starts after the "f".
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    out.assign(text_.substr(start, std::min(pos_ - start, limit)));
    return true;
}

bool TextScanner::readInt(int& out) {
    skipWhitespace();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !isDigit(text_[p])) return false;
    long long value = 0;
    bool overflow = false;
    for (; p < text_.size() && isDigit(text_[p]); ++p) {
        value = value * 10 + (text_[p] - '0');
        // One above the int maximum is let through because -2147483648 is a valid int. Resetting
        // value to 0 keeps it from overflowing however many digits follow; the flag remembers the
        // failure.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            overflow = true;
            value = 0;
        }
    }
    pos_ = p;
    if (negative) value = -value;
    if (overflow || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    out = static_cast<int>(value);
    return true;
}

bool TextScanner::readFloat(float& out) {
    skipWhitespace();
    std::size_t p = pos_;
    const std::size_t start = p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    // Digits on both sides of the point count together, so "1." and ".5" are numbers but "." is
    // not.
    std::size_t digits = 0;
    for (; p < text_.size() && isDigit(text_[p]); ++p) ++digits;
    if (p < text_.size() && text_[p] == '.')
        for (++p; p < text_.size() && isDigit(text_[p]); ++p) ++digits;
    if (digits == 0) return false;
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        // An exponent is taken only if it has a digit: "2e" reads 2 and leaves the "e".
        std::size_t q = p + 1;
        if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
        if (q < text_.size() && isDigit(text_[q])) {
            while (q < text_.size() && isDigit(text_[q])) ++q;
            p = q;
        }
    }
    pos_ = p;
    std::string_view number = text_.substr(start, p - start);
    if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Range is judged in double before narrowing: 1e39 is a finite double but too large for a
    // float, so it is refused.
    if (result.ec != std::errc() || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(value);
    return true;
}

std::string TextScanner::restOfLine(std::size_t limit) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    std::size_t end = pos_;
    if (pos_ < text_.size()) ++pos_;
    // The end > start test keeps an empty line from looking at a character before its own start.
    if (end > start && text_[end - 1] == '\r') --end;
    return std::string(text_.substr(start, std::min(end - start, limit)));
}

void TextScanner::skipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) ++pos_;
}

}  // namespace tsr
