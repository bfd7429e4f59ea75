#include "UiWatcher.h"

#include <commctrl.h>

#include <cstdio>
#include <set>
#include <vector>

#include "host/UiAutomation.h"
#include "support/Text.h"
#include "OutputFiles.h"
#include "TextFile.h"

namespace lambda10::console {

namespace {

struct Found {
    DWORD thread;
    std::vector<HWND> windows;
};

BOOL CALLBACK Collect(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<Found*>(data);
    if (GetWindowThreadProcessId(window, nullptr) != found->thread || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (lstrcmpW(cls, L"#32770") == 0) found->windows.push_back(window);
    return TRUE;
}

// Message boxes carry the system's button ids; the driver's dialogs do not.
bool IsMessageBox(HWND window) {
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE})
        if (GetDlgItem(window, id)) return true;
    return false;
}

std::wstring ClassOf(HWND window) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    return cls;
}

// One line per control, as a user would read the dialog.
std::vector<std::string> Describe(HWND dialog) {
    std::vector<std::string> lines;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring cls = ClassOf(child);
        const std::wstring text = host::WindowText(child);
        const bool enabled = IsWindowEnabled(child) != FALSE;
        std::wstring line;
        if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
            const LONG style = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
            if (style == BS_GROUPBOX) {
                line = L"[" + text + L"]";
            } else if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON) {
                line = L"  <" + text + L">";
            } else {
                DWORD_PTR check = 0;
                SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_BLOCK, 2000, &check);
                const bool radio = style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
                line = std::wstring(L"  ") + (radio ? (check == BST_CHECKED ? L"(o) " : L"( ) ")
                                                    : (check == BST_CHECKED ? L"[x] " : L"[ ] ")) +
                       text;
            }
        } else if (lstrcmpiW(cls.c_str(), L"ComboBox") == 0) {
            DWORD_PTR count = 0, selected = 0;
            SendMessageTimeoutW(child, CB_GETCOUNT, 0, 0, SMTO_BLOCK, 2000, &count);
            SendMessageTimeoutW(child, CB_GETCURSEL, 0, 0, SMTO_BLOCK, 2000, &selected);
            line = L"  list:";
            for (DWORD_PTR i = 0; i < count && i < 64; ++i) {
                wchar_t item[128] = {};
                DWORD_PTR length = 0;
                SendMessageTimeoutW(child, CB_GETLBTEXTLEN, i, 0, SMTO_BLOCK, 2000, &length);
                if (length < 128) SendMessageTimeoutW(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item), SMTO_BLOCK, 2000, nullptr);
                line += (i == selected ? L" >" : L"  ") + std::wstring(item) + (i == selected ? L"<" : L"");
            }
        } else if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
            line = L"  field: " + text;
        } else if (lstrcmpiW(cls.c_str(), UPDOWN_CLASSW) == 0) {
            line = L"  (up/down arrows)";
        } else if (!text.empty()) {
            line = L"  " + text;
        }
        if (line.empty()) continue;
        if (!enabled) line += L"  (disabled)";
        lines.push_back(Utf8(line));
    }
    return lines;
}

}  // namespace

UiWatcher::UiWatcher(DWORD uiThread, bool answerPrompts, std::function<void(const std::string&)> print)
    : uiThread_(uiThread), answerPrompts_(answerPrompts), print_(std::move(print)) {
    thread_ = std::thread([this] { Run(); });
}

UiWatcher::~UiWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void UiWatcher::ExpectDialog(const DialogPlan& plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    plan_ = plan;
    havePlan_ = true;
}

void UiWatcher::CancelPlan() {
    std::lock_guard<std::mutex> lock(mutex_);
    havePlan_ = false;
}

void UiWatcher::Run() {
    std::set<HWND> seen;
    while (!stop_) {
        Found found{uiThread_, {}};
        EnumWindows(&Collect, reinterpret_cast<LPARAM>(&found));
        std::set<HWND> now(found.windows.begin(), found.windows.end());
        std::function<bool()> closeWhen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closeWhen = closeWhen_;
        }
        if (closeWhen && closeWhen()) {
            for (HWND window : found.windows) PostMessageW(window, WM_CLOSE, 0, 0);
            Sleep(25);
            continue;
        }
        for (HWND window : found.windows) {
            if (seen.count(window)) continue;
            if (IsMessageBox(window)) {
                HandleMessageBox(window);
                continue;
            }
            DialogPlan plan;
            bool havePlan = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                havePlan = havePlan_;
                plan = plan_;
                havePlan_ = false;
            }
            if (havePlan) {
                HandleDialog(window, plan);
            } else {
                print_("  [window] \"" + Utf8(host::WindowText(window)) + "\" is open; close it to go on");
            }
        }
        seen = std::move(now);
        Sleep(25);
    }
}

void UiWatcher::HandleMessageBox(HWND box) {
    Sleep(50);  // let the box finish laying out its text
    print_("  [message box] \"" + Utf8(host::WindowText(box)) + "\": " + Utf8(host::MessageBoxText(box)));
    if (!answerPrompts_) return;
    host::PressMessageBoxButton(box, GetDlgItem(box, IDOK) ? IDOK : IDCANCEL);
    print_("  [message box] answered OK");
}

void UiWatcher::HandleDialog(HWND dialog, const DialogPlan& plan) {
    Sleep(100);
    if (plan.describe) {
        print_("  [dialog] \"" + Utf8(host::WindowText(dialog)) + "\"");
        for (const std::string& line : Describe(dialog)) print_("    " + line);
    }
    if (plan.pressButton < 0) return;
    DWORD wait = plan.closeAfterMs;
    if (!plan.screenshotFile.empty() && wait < 500) wait = 500;  // let it paint first
    if (wait) Sleep(wait);
    if (!plan.screenshotFile.empty()) {
        SetLastError(0);
        const bool ok = CaptureWindow(dialog, plan.screenshotFile);
        const DWORD error = ok ? 0 : GetLastError();
        print_(std::string("  [dialog] ") + (ok ? "captured to " : "could not capture to ") +
               Utf8(plan.screenshotFile) + (error ? ": " + SystemErrorText(error) : std::string()));
    }
    if (!IsWindow(dialog)) return;
    if (plan.pressButton > 0) {
        print_("  [dialog] pressing \"" + Utf8(host::ControlText(dialog, plan.pressButton)) + "\"");
        host::Click(dialog, plan.pressButton);
    } else {
        print_("  [dialog] closing it with the close box");
        host::CloseWindow(dialog);
    }
}

bool CaptureWindow(HWND window, const std::wstring& file) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as BMP files store rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
    const int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                               DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height) return false;

    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(out, &header, sizeof header, &written, nullptr) &&
              WriteFile(out, &info, sizeof info, &written, nullptr) &&
              WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    CloseHandle(out);
    return ok;
}

}  // namespace lambda10::console
