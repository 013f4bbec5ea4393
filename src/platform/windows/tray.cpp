#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr UINT TRAY_MESSAGE = WM_APP + 1;
constexpr UINT MENU_OPEN = 1;
constexpr UINT MENU_QUIT = 2;
constexpr int ICON_SIZE = 64;
constexpr COLORREF BACKGROUND = RGB(0x1e, 0x3a, 0x5f);
constexpr COLORREF ACCENT = RGB(0xf9, 0x73, 0x16);
constexpr const wchar_t* ICON_NAME = L"orva_dovoved";

struct Tray {
    const TrayActions* actions = nullptr;
    NOTIFYICONDATAW icon{};
    UINT taskbar_created = 0;
    bool quit = false;
};

void fill(HDC dc, RECT area, COLORREF color)
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

/// The product's initial on the brand colours: a 3-pixel square outline from (12, 12) to (52, 52), both ends
/// included, and a capital O at (24, 20) in the default interface font.
HICON draw_icon()
{
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP colour = CreateCompatibleBitmap(screen, ICON_SIZE, ICON_SIZE);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ previous_bitmap = SelectObject(dc, colour);
    fill(dc, RECT{0, 0, ICON_SIZE, ICON_SIZE}, BACKGROUND);
    fill(dc, RECT{12, 12, 53, 53}, ACCENT);
    fill(dc, RECT{15, 15, 50, 50}, BACKGROUND);
    const HGDIOBJ previous_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ACCENT);
    TextOutW(dc, 24, 20, L"O", 1);
    SelectObject(dc, previous_font);
    SelectObject(dc, previous_bitmap);
    DeleteDC(dc);

    // An all-zero mask keeps every pixel of the colour image opaque.
    const std::vector<unsigned char> opaque(ICON_SIZE * ICON_SIZE / 8, 0);
    const HBITMAP mask = CreateBitmap(ICON_SIZE, ICON_SIZE, 1, 1, opaque.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    const HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

NOTIFYICONDATAW icon_data(HWND window, HICON image)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = TRAY_MESSAGE;
    data.hIcon = image;
    lstrcpynW(data.szTip, L"ORVA Rivovod", static_cast<int>(std::size(data.szTip)));
    return data;
}

Tray* tray_of(HWND window)
{
    return reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void run_entry(HWND window, Tray& tray, UINT entry)
{
    if (entry == MENU_OPEN) {
        tray.actions->open();
    } else if (entry == MENU_QUIT) {
        tray.actions->quit();
        Shell_NotifyIconW(NIM_DELETE, &tray.icon);
        tray.quit = true;
        DestroyWindow(window);
    }
}

void show_menu(HWND window, Tray& tray)
{
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, MENU_OPEN, L"Ouvrir ORVA Rivovod");
    AppendMenuW(menu, MF_STRING, MENU_QUIT, L"Quitter");
    SetMenuDefaultItem(menu, MENU_OPEN, FALSE);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground, the menu would stay open after a click elsewhere.
    SetForegroundWindow(window);
    const UINT entry = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    run_entry(window, tray, entry);
}

LRESULT CALLBACK tray_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    Tray* tray = tray_of(window);
    if (tray == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    if (message == TRAY_MESSAGE) {
        if (LOWORD(lparam) == WM_LBUTTONUP)
            run_entry(window, *tray, MENU_OPEN);
        else if (LOWORD(lparam) == WM_RBUTTONUP)
            show_menu(window, *tray);
        return 0;
    }
    if (message == tray->taskbar_created) {
        // Explorer restarted and forgot every icon: show ours again.
        Shell_NotifyIconW(NIM_ADD, &tray->icon);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_window()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = tray_window;
    window_class.hInstance = instance;
    window_class.lpszClassName = ICON_NAME;
    if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    // A hidden top-level window rather than a message-only one: the popup menu needs a window that can take the
    // foreground.
    return CreateWindowExW(0, ICON_NAME, L"ORVA Rivovod", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

} // namespace

TrayEnd run_tray(const TrayActions& actions)
{
    const HWND window = create_window();
    if (window == nullptr)
        return TrayEnd::NotAvailable;
    Tray tray;
    tray.actions = &actions;
    tray.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    tray.icon = icon_data(window, draw_icon());
    if (!Shell_NotifyIconW(NIM_ADD, &tray.icon)) {
        DestroyWindow(window);
        DestroyIcon(tray.icon.hIcon);
        return TrayEnd::NotAvailable;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tray));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!tray.quit) {
        // The loop failed: take the icon away rather than leave one whose menu no longer answers.
        Shell_NotifyIconW(NIM_DELETE, &tray.icon);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    DestroyIcon(tray.icon.hIcon);
    return tray.quit ? TrayEnd::Quit : TrayEnd::NotAvailable;
}

} // namespace platform
