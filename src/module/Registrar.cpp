/*
 * Parses a registry script into a tree of Key and Value nodes, then walks that tree to create or
 * delete keys beneath a root. Parsing uses a tokenizer and recursive descent: a root name, then a
 * braced body, with nothing allowed after its closing brace. Registration writes keys depth-first
 * and stops at the first failure. Unregistration deletes whole subtrees except under NoRemove
 * keys, where only the children are visited, and it returns the first error only after trying
 * every key.
 */
#include "module/Registrar.h"

#include <cwctype>
#include <memory>
#include <vector>

#include "support/Text.h"

namespace lambda10 {

namespace {

struct Value {
    std::wstring name;
    std::wstring text;
};

// Only one of NoRemove or ForceRemove is read before a name, so a parsed key never has both set.
struct Key {
    std::wstring name;
    bool noRemove = false;
    bool forceRemove = false;
    bool hasDefault = false;
    std::wstring defaultText;
    std::vector<Value> values;
    std::vector<Key> children;
};

class Parser {
public:
    explicit Parser(std::wstring_view text) : text_(text) {}

    bool ParseScript(Key* root) {
        std::wstring name;
        if (!Next(&name)) return false;
        root->name = name;  // HKCR
        std::wstring brace;
        if (!Next(&brace) || brace != L"{") return false;
        if (!ParseBody(root)) return false;
        std::wstring rest;
        // Any token after the root's closing brace makes the script invalid.
        return !Next(&rest);
    }

private:
    // Tokens: "{", "}", "=", a quoted string (returned with its quote), or a word.
    // A word may be a GUID in braces ({xxxxxxxx-...}).
    bool Next(std::wstring* token) {
        while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return false;
        wchar_t c = text_[pos_];
        // The token keeps its opening quote but drops the closing one, so Unquote can tell a
        // string from a word: 'it''s' yields the token 'it's.
        if (c == L'\'') {
            std::wstring s = L"'";
            for (++pos_; pos_ < text_.size(); ++pos_) {
                if (text_[pos_] == L'\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {  // '' is a quote
                        s += L'\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    *token = s;
                    return true;
                }
                s += text_[pos_];
            }
            return false;  // unterminated
        }
        // A brace directly followed by a non-space starts a GUID word taken up to the next closing
        // brace; a brace followed by whitespace, or at the end of the text, is the body opener.
        if (c == L'{' && pos_ + 1 < text_.size() && !std::iswspace(text_[pos_ + 1])) {
            size_t end = text_.find(L'}', pos_);
            if (end == std::wstring_view::npos) return false;
            *token = std::wstring(text_.substr(pos_, end - pos_ + 1));
            pos_ = end + 1;
            return true;
        }
        if (c == L'{' || c == L'}' || c == L'=') {
            *token = std::wstring(1, c);
            ++pos_;
            return true;
        }
        size_t start = pos_;
        // Words stop at whitespace, braces and '=', so a=b gives three tokens; a quote inside a
        // word stays part of it.
        while (pos_ < text_.size() && !std::iswspace(text_[pos_]) && text_[pos_] != L'{' && text_[pos_] != L'}' &&
               text_[pos_] != L'=')
            ++pos_;
        *token = std::wstring(text_.substr(start, pos_ - start));
        return true;
    }

    bool Peek(std::wstring* token) {
        size_t saved = pos_;
        bool ok = Next(token);
        pos_ = saved;
        return ok;
    }

    // Only the opening quote needs stripping, since Next has already dropped the closing one.
    static bool Unquote(const std::wstring& token, std::wstring* text) {
        if (token.empty() || token[0] != L'\'') return false;
        *text = token.substr(1);
        return true;
    }

    bool ParseStringValue(std::wstring* text) {
        std::wstring type, quoted;
        // Only string values, typed s or S, are accepted.
        if (!Next(&type) || (type != L"s" && type != L"S")) return false;
        return Next(&quoted) && Unquote(quoted, text);
    }

    bool ParseBody(Key* parent) {
        for (;;) {
            std::wstring token;
            if (!Next(&token)) return false;
            if (token == L"}") return true;
            if (token == L"val") {
                Value value;
                std::wstring eq;
                if (!Next(&value.name) || !Next(&eq) || eq != L"=" || !ParseStringValue(&value.text)) return false;
                parent->values.push_back(value);
                continue;
            }
            Key key;
            if (token == L"NoRemove") {
                key.noRemove = true;
                if (!Next(&token)) return false;
            } else if (token == L"ForceRemove") {
                key.forceRemove = true;
                if (!Next(&token)) return false;
            }
            // A key name must be a word or a GUID; punctuation or a quoted string here refuses the
            // whole script.
            if (token == L"{" || token == L"}" || token == L"=" || token.empty() || token[0] == L'\'') return false;
            key.name = token;
            std::wstring look;
            // Both the default value and the body are optional, and a key with neither is still
            // added.
            if (Peek(&look) && look == L"=") {
                Next(&look);
                if (!ParseStringValue(&key.defaultText)) return false;
                key.hasDefault = true;
            }
            if (Peek(&look) && look == L"{") {
                Next(&look);
                if (!ParseBody(&key)) return false;
            }
            parent->children.push_back(std::move(key));
        }
    }

    std::wstring_view text_;
    size_t pos_ = 0;
};

// Each %MODULE% is replaced by the path and all other text is copied as is: %MODULE%,1 with path
// C:\x.dll gives C:\x.dll,1.
std::wstring Expand(const std::wstring& text, const std::wstring& modulePath) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 8, L"%MODULE%") == 0) {
            out += modulePath;
            i += 8;
        } else {
            out += text[i++];
        }
    }
    return out;
}

HRESULT SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(rc);
}

HRESULT Register(HKEY parent, const Key& key, const std::wstring& modulePath) {
    // ForceRemove clears any existing subtree first, ignoring the result, so old subkeys and
    // values do not survive re-registration.
    if (key.forceRemove) RegDeleteTreeW(parent, key.name.c_str());
    HKEY handle = nullptr;
    LONG rc = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // The guard closes the handle on every return path, including the early failures below.
    std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> guard(handle, &RegCloseKey);
    if (key.hasDefault) {
        HRESULT hr = SetString(handle, nullptr, Expand(key.defaultText, modulePath));
        if (FAILED(hr)) return hr;
    }
    for (const Value& v : key.values) {
        HRESULT hr = SetString(handle, v.name.c_str(), Expand(v.text, modulePath));
        if (FAILED(hr)) return hr;
    }
    // Children are created after this key's values, each one beneath this key's handle.
    for (const Key& child : key.children) {
        HRESULT hr = Register(handle, child, modulePath);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Unregister(HKEY parent, const Key& key) {
    if (!key.noRemove) {
        LONG rc = RegDeleteTreeW(parent, key.name.c_str());
        // A key that is already missing counts as removed.
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
            RegDeleteKeyW(parent, key.name.c_str());
            return S_OK;
        }
        return HRESULT_FROM_WIN32(rc);
    }
    HKEY handle = nullptr;
    LONG rc = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &handle);
    // A NoRemove key that does not exist has nothing beneath it to remove.
    if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    HRESULT first = S_OK;
    for (const Key& child : key.children) {
        HRESULT hr = Unregister(handle, child);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    // The NoRemove key itself and its values stay; only its children were visited.
    RegCloseKey(handle);
    return first;
}

}  // namespace

HRESULT RunRegistryScriptText(std::wstring_view script, const std::wstring& modulePath, RegistryMode mode, HKEY root) {
    Key top;
    Parser parser(script);
    // Parsing finishes before any registry call, so a script that does not parse changes nothing.
    if (!parser.ParseScript(&top)) return E_INVALIDARG;
    HRESULT first = S_OK;
    for (const Key& key : top.children) {
        // The keys directly inside the root's body are created or deleted beneath the root handle
        // passed in.
        HRESULT hr = mode == RegistryMode::Register ? Register(root, key, modulePath) : Unregister(root, key);
        if (FAILED(hr)) {
            // Registration stops at the first failure; unregistration keeps going and remembers
            // the first error.
            if (mode == RegistryMode::Register) return hr;
            if (SUCCEEDED(first)) first = hr;
        }
    }
    return first;
}

HRESULT RunRegistryScript(HMODULE module, UINT resourceId, const std::wstring& modulePath, RegistryMode mode) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
    if (!resource) return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, resource);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data) return E_FAIL;
    // The length comes from SizeofResource, because the resource bytes need not end in a
    // terminator.
    std::wstring script = Widen(std::string_view(data, SizeofResource(module, resource)));
    return RunRegistryScriptText(script, modulePath, mode);
}

}  // namespace lambda10
