// The X server named by DISPLAY is opened on the first keys sent, and again after it failed.
#include "actions/key_sender.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <X11/XF86keysym.h>

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

// Xlib's own Status, a macro, would hide ours.
#undef Status

namespace gridlume {

namespace {

// The array size must follow the number of rows: more rows than 22 do not compile, fewer leave
// entries with an empty name at the end.
constexpr std::array<std::pair<std::string_view, KeySym>, 22> NAMED_KEYSYMS = {{
    {"enter", XK_Return},
    {"tab", XK_Tab},
    {"space", XK_space},
    {"escape", XK_Escape},
    {"backspace", XK_BackSpace},
    {"delete", XK_Delete},
    {"insert", XK_Insert},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},
    {"up", XK_Up},
    {"down", XK_Down},
    {"left", XK_Left},
    {"right", XK_Right},
    {"printscreen", XK_Print},
    {"mute", XF86XK_AudioMute},
    {"volumeup", XF86XK_AudioRaiseVolume},
    {"volumedown", XF86XK_AudioLowerVolume},
    {"playpause", XF86XK_AudioPlay},
    {"nexttrack", XF86XK_AudioNext},
    {"prevtrack", XF86XK_AudioPrev},
}};

// Tries a single character first, so "f" is the letter and "f5" a function key. Names found
// nowhere give NoSymbol, which send reports as a missing key.
KeySym key_symbol(const std::string& key) {
  if (key.size() == 1) return static_cast<KeySym>(static_cast<unsigned char>(key[0]));  // Latin-1
  // The function keysyms are consecutive: "f5" gives XK_F1 + 4, which is XK_F5.
  if (key[0] == 'f' && key.size() <= 3) return XK_F1 + (std::atoi(key.c_str() + 1) - 1);
  for (const auto& [name, symbol] : NAMED_KEYSYMS)
    if (name == key) return symbol;
  return NoSymbol;
}

}  // namespace

// Inside KeySender this name hides Xlib's Display, so the X type has to be written ::Display.
struct KeySender::Display {
  ::Display* display = nullptr;
  ~Display() {
    if (display) XCloseDisplay(display);
  }
};

KeySender::KeySender() : display_(std::make_unique<Display>()) {}
KeySender::~KeySender() = default;

// The connection stays open between calls. A failed attempt leaves the pointer null, so the next
// call starts again from the environment variables.
Status KeySender::send(const KeyCombination& keys) {
  if (!display_->display) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      // Set only for a missing or empty DISPLAY. A server that cannot be opened, or lacks XTEST,
      // fails this call without marking keys as unavailable.
      unavailable_ = true;
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      return fail(wayland && *wayland ? "keys cannot be sent on a Wayland session without X"
                                      : "keys cannot be sent: no X display (DISPLAY is not set)");
    }
    display_->display = XOpenDisplay(name);
    if (!display_->display)
      return fail(std::string("keys cannot be sent: cannot open the display ") + name);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_->display, &event, &error, &major, &minor)) {
      // The pointer is set to null as the connection closes, so the destructor does not close it
      // again and the next send opens a new one.
      XCloseDisplay(std::exchange(display_->display, nullptr));
      return fail("keys cannot be sent: the X server has no XTEST extension");
    }
  }
  ::Display* display = display_->display;
  std::vector<KeyCode> codes;
  for (const auto& [held, symbol] :
       {std::pair{keys.ctrl, KeySym(XK_Control_L)}, std::pair{keys.shift, KeySym(XK_Shift_L)},
        std::pair{keys.alt, KeySym(XK_Alt_L)}, std::pair{keys.super, KeySym(XK_Super_L)}})
    if (held) codes.push_back(XKeysymToKeycode(display, symbol));
  const KeySym symbol = key_symbol(keys.key);
  const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  // Keycode 0 means that no key carries the symbol. This is checked before any key goes down, so
  // this failure leaves no modifier held.
  if (key == 0) return fail("the key '" + keys.key + "' is not on this keyboard");
  codes.push_back(key);
  // With ctrl and shift set and the key "a", the order is Control, Shift, a down, then a, Shift,
  // Control up.
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
  // Xlib buffers requests. This pushes them out and waits until the server has processed them, so
  // the keys do not sit in the buffer until a later call.
  XSync(display, False);
  return success();
}

}  // namespace gridlume
