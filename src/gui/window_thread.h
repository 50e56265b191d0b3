// How the window's thread shares the machine with the MIDI path; one implementation per
// platform (window_thread_linux.cpp, window_thread_windows.cpp).
#pragma once

namespace gridlume {

// Before the window system starts: a software OpenGL renderer draws on the window's own
// thread instead of on a thread per core, so a pad press never waits for a core.
void prepare_window_system();

// Once the threads the window's thread starts (the watcher, whose MIDI thread inherits its
// priority) are running: drawing yields to the MIDI threads when cores are scarce.
void lower_window_thread_priority();

}  // namespace gridlume
