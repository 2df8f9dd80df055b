#pragma once
// A cursor over text in memory with the word and number reading of formatted stream input,
// independent of the process locale and never reading past the end.
#include <cstddef>
#include <string>
#include <string_view>

namespace tsr {

/// Reads words, numbers, characters and lines from a block of text.
class TextScanner {
public:
    static constexpr int End = -1;

    explicit TextScanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    void rewind() { pos_ = 0; }
    /// The next character, or End.
    int get() { return atEnd() ? End : static_cast<unsigned char>(text_[pos_++]); }
    int peek() const { return atEnd() ? End : static_cast<unsigned char>(text_[pos_]); }
    void unget() {
        if (pos_ > 0) --pos_;
    }

    /// The next whitespace-separated word, cut to `limit` characters (the rest of the word is skipped).
    /// False, with `out` empty, at the end of the text.
    bool word(std::string& out, std::size_t limit);
    /// Skips whitespace, then reads a decimal integer; false (nothing stored) when there is none or it
    /// does not fit.
    bool readInt(int& out);
    /// Skips whitespace, then reads a decimal floating-point number; false when there is none or it is
    /// not a finite float.
    bool readFloat(float& out);
    /// Skips blanks, tabs and line ends.
    void skipWhitespace();
    /// The rest of the current line without its line end (and a carriage return before it), cut to `limit`.
    std::string restOfLine(std::size_t limit);
    /// Skips everything up to and including the next newline.
    void skipLine();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace tsr
