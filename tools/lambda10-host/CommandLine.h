// Reading what the user typed: splitting a line into commands and words, and reading
// numbers and names strictly, so a typo is answered with the command's usage line
// instead of being taken as 0 or as some other command.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lambda10::console {

std::string Lower(std::string text);
std::string Upper(std::string text);

// The commands of one line: ';' separates them (outside double quotes); empty pieces
// are dropped.
std::vector<std::string> SplitCommands(const std::string& line);
// The words of one command; double quotes keep spaces inside a word.
std::vector<std::string> Words(const std::string& command);
// False when a double quote is opened and never closed.
bool QuotesClosed(const std::string& command);

// A command's arguments did not fit its usage line; what() says which one and why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments of one command, read strictly: each reader throws UsageError.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> words);

    const std::string& Command() const { return words_[0]; }
    size_t Count() const { return words_.size() - 1; }    // arguments after the command
    const std::string& At(size_t i) const;                 // argument i (1-based)
    bool Has(size_t i) const { return i < words_.size(); }
    // The rest of the line from argument i on, joined by single spaces.
    std::string Rest(size_t i) const;

    // "A" or "B" (any case).
    char Unit(size_t i) const;
    // An integer in low..high; overflow and trailing text are refused.
    LONG Number(size_t i, const char* what, LONG low, LONG high) const;
    // One of `choices` (any case); gives its lower-case form.
    std::string Choice(size_t i, const char* what, std::initializer_list<const char*> choices) const;
    // Takes a trailing flag word ("nowait", "user") out of the arguments when present.
    bool TakeFlag(const char* flag);
    // No more arguments than `n`.
    void AtMost(size_t n) const;

private:
    std::vector<std::string> words_;
};

// A whole number in low..high, or false (empty, not a number, out of range).
bool ReadNumber(const std::string& text, LONG low, LONG high, LONG* out);

}  // namespace lambda10::console
