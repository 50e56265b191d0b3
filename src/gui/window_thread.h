// How the window's thread shares the machine with the MIDI path, and gives back what the
// window took once it is gone; one implementation per platform (window_thread_linux.cpp,
// window_thread_windows.cpp).
#pragma once

#include <string>
#include <vector>

namespace gridlume {

// The files the process has mapped into memory (shared libraries among them), where the
// platform tells.
using MappedFiles = std::vector<std::string>;
MappedFiles mapped_files();

// Before the window system starts: a software OpenGL renderer draws on two threads instead of
// one per core (they yield to the MIDI threads as the window's thread does, below).
void prepare_window_system();

// Once the threads the window's thread starts (the watcher, whose MIDI thread inherits its
// priority) are running: drawing, the software renderer's threads with it, yields to the
// MIDI threads when cores are scarce.
void lower_window_thread_priority();

// Once the window and the window system are gone: the heap's free memory goes back to the
// system, and so do the pages of libraries the window system loaded (not among
// `mapped_before`) that cannot be unloaded, until they are used again.
void give_memory_back(const MappedFiles& mapped_before);

}  // namespace gridlume
