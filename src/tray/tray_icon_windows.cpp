// The tray on Windows: an icon in the notification area (Shell_NotifyIconW).
//
// - A tray thread owns a hidden window that receives the icon's mouse and keyboard callbacks
//   and runs the popup menu; the icon belongs to that window. It is a top-level window, not a
//   message-only one, so that it hears "TaskbarCreated" and puts the icon back when Explorer
//   restarts.
// - The context menu opens the system's usual way (right click, or the keyboard's menu key on
//   the icon); a plain click does nothing. A chosen entry pushes its id to the menu-event queue.
// - Tooltip and menu changes are handed to the tray thread with SendMessage, so the caller
//   learns whether the system took them.
#include <windows.h>  // first: the other system headers need it

#include <shellapi.h>
#include <windowsx.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/os_error.h"
#include "base/wide_text.h"
#include "tray/menu_text_windows.h"
#include "tray/tray_icon.h"

namespace gridlume {

namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;  // the icon's mouse and keyboard events
constexpr UINT APPLY_TOOLTIP = WM_APP + 2;     // the tray thread applies tooltip_
constexpr const wchar_t* WINDOW_CLASS = L"GridlumeTrayWindow";

Status last_error() {
  return fail(os_error_text(static_cast<int>(GetLastError())));
}

// szTip holds 127 UTF-16 units and a terminator; a surrogate pair is never cut in half.
void copy_tooltip(const std::wstring& text, wchar_t (&tip)[128]) {
  std::size_t length = std::min<std::size_t>(text.size(), 127);
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  text.copy(tip, length);
  tip[length] = L'\0';
}

// A colour icon at the size the shell shows in the notification area.
HICON make_icon(const RgbaImage& image) {
  const RgbaImage small =
      scale_image(image, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = small.width;
  header.bV5Height = -small.height;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < small.pixels.size(); i += 4) {  // RGBA to BGRA
    out[i] = small.pixels[i + 2];
    out[i + 1] = small.pixels[i + 1];
    out[i + 2] = small.pixels[i];
    out[i + 3] = small.pixels[i + 3];
  }
  HBITMAP mask = CreateBitmap(small.width, small.height, 1, 1, nullptr);  // alpha decides
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

class NotificationAreaIcon : public TrayIcon {
 public:
  NotificationAreaIcon(const std::string& tooltip, const TrayMenu& menu,
                       const std::optional<RgbaImage>& image, MenuEventQueue& events)
      : tooltip_(to_utf16(tooltip)), menu_(menu), image_(image), events_(events) {}

  ~NotificationAreaIcon() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

  Status start() {
    std::promise<Status> started;
    std::future<Status> result = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    Status status = result.get();
    if (!status) thread_.join();
    return status;
  }

  Status set_tooltip(const std::string& tooltip) override {
    {
      std::lock_guard lock(mutex_);
      tooltip_ = to_utf16(tooltip);
    }
    if (!SendMessageW(window_, APPLY_TOOLTIP, 0, 0)) return last_error();
    return success();
  }

  Status set_menu(const TrayMenu& menu) override {
    std::lock_guard lock(mutex_);
    menu_ = menu;  // read when the menu next opens
    return success();
  }

 private:
  void run(std::promise<Status>& started) {
    const Status created = create_window_and_icon();
    const bool ok = static_cast<bool>(created);
    started.set_value(created);  // `started` is gone after this
    if (!ok) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  Status create_window_and_icon() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &NotificationAreaIcon::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return last_error();
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    window_ = CreateWindowExW(0, WINDOW_CLASS, L"Gridlume", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return last_error();

    if (image_) {
      icon_ = make_icon(*image_);
      if (!icon_) log_to_stderr("tray: icon: " + last_error().error());
    }
    owns_icon_ = icon_ != nullptr;
    if (!icon_) icon_ = LoadIconW(nullptr, IDI_APPLICATION);  // the system's default look
    if (!add_icon()) {
      const Status failed = last_error();
      DestroyWindow(window_);  // also ends the message loop that was never entered
      window_ = nullptr;
      return failed;
    }
    return success();
  }

  NOTIFYICONDATAW icon_data() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = ICON_ID;
    return data;
  }

  bool add_icon() {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = CALLBACK_MESSAGE;
    data.hIcon = icon_;
    {
      std::lock_guard lock(mutex_);
      copy_tooltip(tooltip_, data.szTip);
    }
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;  // WM_CONTEXTMENU for right click and keyboard
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  bool apply_tooltip() {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    {
      std::lock_guard lock(mutex_);
      copy_tooltip(tooltip_, data.szTip);
    }
    return Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // Builds the popup from the current menu; `ids` gets each command's entry id (command n is
  // ids[n - 1]).
  static void append_entries(HMENU menu, const TrayMenu& entries, std::vector<std::string>& ids) {
    for (const TrayMenuEntry& entry : entries) {
      switch (entry.kind) {
        case TrayMenuEntry::Kind::Separator:
          AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
          break;
        case TrayMenuEntry::Kind::Submenu: {
          HMENU submenu = CreatePopupMenu();
          if (!submenu) break;  // the entry is simply missing
          append_entries(submenu, entry.children, ids);
          const UINT flags = MF_POPUP | (entry.enabled ? MF_ENABLED : MF_GRAYED);
          if (!AppendMenuW(menu, flags, reinterpret_cast<UINT_PTR>(submenu),
                           menu_text(entry.text).c_str()))
            DestroyMenu(submenu);
          break;
        }
        case TrayMenuEntry::Kind::Item: {
          ids.push_back(entry.id);
          const UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
          AppendMenuW(menu, flags, ids.size(), menu_text(entry.text).c_str());
          break;
        }
      }
    }
  }

  void show_menu(POINT anchor) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mutex_);
      append_entries(popup, menu_, ids);
    }
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const int command = static_cast<int>(
        TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | align, anchor.x,
                         anchor.y, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(popup);  // and its submenus
    if (command > 0 && static_cast<std::size_t>(command) <= ids.size())
      events_.push(ids[command - 1]);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == CALLBACK_MESSAGE) {
      if (LOWORD(lparam) == WM_CONTEXTMENU) show_menu({GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
      return 0;
    }
    if (message == taskbar_created_ && taskbar_created_) {
      add_icon();  // Explorer restarted with an empty notification area
      return 0;
    }
    switch (message) {
      case APPLY_TOOLTIP:
        return apply_tooltip();
      case WM_CLOSE: {
        NOTIFYICONDATAW data = icon_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyWindow(window_);
        return 0;
      }
      case WM_DESTROY:
        if (owns_icon_) DestroyIcon(icon_);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<NotificationAreaIcon*>(
          reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NotificationAreaIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
  }

  std::mutex mutex_;  // guards tooltip_ and menu_, which the GUI thread replaces
  std::wstring tooltip_;
  TrayMenu menu_;
  const std::optional<RgbaImage> image_;

  // Owned by the tray thread once it runs.
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  bool owns_icon_ = false;
  UINT taskbar_created_ = 0;
  MenuEventQueue& events_;
  std::thread thread_;
};

}  // namespace

std::wstring menu_text(const std::string& text) {
  std::wstring escaped;
  for (wchar_t c : to_utf16(text)) {
    if (c == L'&') escaped += L'&';
    escaped += c == L'\t' ? L' ' : c;
  }
  return escaped;
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& tooltip, const TrayMenu& menu,
                                                   const std::optional<RgbaImage>& image,
                                                   MenuEventQueue& events) {
  auto icon = std::make_unique<NotificationAreaIcon>(tooltip, menu, image, events);
  if (Status started = icon->start(); !started) return fail(started.error());
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace gridlume
