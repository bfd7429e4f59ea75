/*
 * Reads typed input strictly: SplitCommands cuts a line at unquoted semicolons, Words cuts a
 * command at unquoted whitespace, and Arguments wraps the words so that each reader returns a
 * checked value or throws UsageError quoting the offending text. Case is folded with Lower and
 * Upper before names are compared.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace lambda10::console {

// Passing the character through unsigned char keeps tolower defined for bytes above 127, which
// would be negative as a plain char.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> SplitCommands(const std::string& line) {
    std::vector<std::string> commands;
    std::string current;
    bool quoted = false;
    // Pieces made only of whitespace are dropped, so "a;;b" gives two commands.
    auto flush = [&] {
        if (current.find_first_not_of(" \t\r\n") != std::string::npos) commands.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';' && !quoted) {
            flush();
            continue;
        }
        // A comment, and the text of echo, run to the end of the line, ';' and all.
        if (current.find_first_not_of(" \t") == std::string::npos) {
            const std::string head = Lower(line.substr(i, 5));
            // Five characters are taken so that "echo" must be followed by a blank or the end of
            // the line; "echoes" is not an echo.
            const bool echo = head.rfind("echo", 0) == 0 && (head.size() == 4 || head[4] == ' ' || head[4] == '\t');
            if (c == '#' || echo) {
                current += line.substr(i);
                break;
            }
        }
        if (c == '"') quoted = !quoted;
        current += c;
    }
    flush();
    return commands;
}

std::vector<std::string> Words(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    // any marks that a word has started, so a pair of quotes with nothing inside still gives an
    // empty word; e.g. say "" x gives three words.
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

bool QuotesClosed(const std::string& command) {
    size_t quotes = 0;
    for (char c : command) quotes += c == '"';
    return quotes % 2 == 0;
}

// Refuses trailing text, values that overflow long long and values outside low..high; e.g. "12x"
// and "99999999999999999999" both give false.
bool ReadNumber(const std::string& text, LONG low, LONG high, LONG* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text.c_str(), &end, 10);
    if (*end || errno == ERANGE || value < low || value > high) return false;
    *out = static_cast<LONG>(value);
    return true;
}

Arguments::Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    // An empty command still gets a word 0, so Command() and Count() stay defined.
    if (words_.empty()) words_.push_back("");
}

const std::string& Arguments::At(size_t i) const {
    // Argument indexes are 1-based because word 0 is the command.
    if (i >= words_.size()) throw UsageError("missing arguments");
    return words_[i];
}

std::string Arguments::Rest(size_t i) const {
    std::string rest;
    for (size_t k = i; k < words_.size(); ++k) rest += (k > i ? " " : "") + words_[k];
    return rest;
}

char Arguments::Unit(size_t i) const {
    const std::string u = Upper(At(i));
    if (u != "A" && u != "B") throw UsageError("\"" + At(i) + "\" is not a unit (A or B)");
    return u[0];
}

LONG Arguments::Number(size_t i, const char* what, LONG low, LONG high) const {
    LONG value = 0;
    if (!ReadNumber(At(i), low, high, &value))
        throw UsageError("\"" + At(i) + "\" is not a " + what + " (" + std::to_string(low) + " to " +
                         std::to_string(high) + ")");
    return value;
}

std::string Arguments::Choice(size_t i, const char* what, std::initializer_list<const char*> choices) const {
    const std::string word = Lower(At(i));
    std::string list;
    for (const char* choice : choices) {
        if (word == choice) return word;
        list += (list.empty() ? "" : ", ") + std::string(choice);
    }
    throw UsageError("\"" + At(i) + "\" is not a " + what + " (" + list + ")");
}

bool Arguments::TakeFlag(const char* flag) {
    // Only the last word is checked, and never when it is the command itself.
    if (words_.size() > 1 && Lower(words_.back()) == flag) {
        words_.pop_back();
        return true;
    }
    return false;
}

void Arguments::AtMost(size_t n) const {
    // words_[n + 1] is the first extra argument, since word 0 is the command.
    if (Count() > n) throw UsageError("unexpected \"" + words_[n + 1] + "\"");
}

}  // namespace lambda10::console
