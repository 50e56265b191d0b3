/* Small X11 helper for the window tests (Xvfb has no window manager):
     x11_probe close WINDOW             sends WM_DELETE_WINDOW, like a close button
     x11_probe pixel WINDOW X Y         prints the pixel's colour as RRGGBB
     x11_probe wait-pixel WINDOW X Y RRGGBB SECONDS
                                        waits until the pixel has that colour; prints the
                                        milliseconds waited, exits 1 on timeout
     x11_probe wait-shown TITLE X Y RRGGBB SECONDS
                                        waits until a window so titled is shown with that
                                        pixel's colour, polling in one process (a benchmark's
                                        loop of xdotool starts would load the machine); prints
                                        its id, exits 1 on timeout
     x11_probe extent WINDOW X Y        prints WIDTHxHEIGHT of the runs of the pixel's colour
                                        through it, across and down
     x11_probe keys SECONDS             opens a window with the keyboard focus, prints "ready",
                                        then "press KEYSYM STATE" for each key pressed in it
                                        (STATE: the modifier mask in hex), for SECONDS
     x11_probe panel HEIGHT             tells, as a window manager would (EWMH), that a panel
                                        HEIGHT pixels high takes the screen's bottom: the work
                                        area is the rest; prints "ready" and holds it until
                                        killed */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static long read_pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return (long)(pixel & 0xFFFFFF);
}

/* A shown top-level window titled `title`, or 0. */
static Window shown_window_titled(Display* display, const char* title) {
  Window root, parent, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    char* name = NULL;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name &&
        strcmp(name, title) == 0)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

/* Records the keys typed into a focused window of its own. */
static int record_keys(Display* display, double seconds) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapRaised(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != MapNotify);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  const double end = now_ms() + seconds * 1000;
  while (now_ms() < end) {
    if (!XPending(display)) {
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, NULL);
      continue;
    }
    XNextEvent(display, &event);
    if (event.type != KeyPress) continue;
    const KeySym symbol = XLookupKeysym(&event.xkey, 0);
    const char* name = XKeysymToString(symbol);
    printf("press %s %x\n", name ? name : "?", event.xkey.state);
    fflush(stdout);
  }
  return 0;
}

/* The window manager's check window and the work area on the root window, as EWMH has them;
   GLFW reads the work area only where a window manager announces itself this way. */
static int hold_panel(Display* display, int height) {
  const Window root = DefaultRootWindow(display);
  const Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom wm_check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom workarea = XInternAtom(display, "_NET_WORKAREA", False);
  const Atom desktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  XChangeProperty(display, root, wm_check, XA_WINDOW, 32, PropModeReplace,
                  (const unsigned char*)&check, 1);
  XChangeProperty(display, check, wm_check, XA_WINDOW, 32, PropModeReplace,
                  (const unsigned char*)&check, 1);
  const Atom names[] = {workarea, desktop};
  XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                  (const unsigned char*)names, 2);
  const long current = 0;
  XChangeProperty(display, root, desktop, XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char*)&current, 1);
  const Screen* screen = DefaultScreenOfDisplay(display);
  const long area[] = {0, 0, WidthOfScreen(screen), HeightOfScreen(screen) - height};
  XChangeProperty(display, root, workarea, XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char*)area, 4);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: x11_probe close|pixel|wait-pixel WINDOW ...\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  if (strcmp(argv[1], "keys") == 0) return record_keys(display, atof(argv[2]));
  if (strcmp(argv[1], "panel") == 0) return hold_panel(display, atoi(argv[2]));
  if (strcmp(argv[1], "wait-shown") == 0 && argc == 7) {
    const long wanted = strtol(argv[5], NULL, 16);
    const double start = now_ms(), limit = atof(argv[6]) * 1000;
    while (now_ms() - start < limit) {
      const Window shown = shown_window_titled(display, argv[2]);
      if (shown && read_pixel(display, shown, atoi(argv[3]), atoi(argv[4])) == wanted) {
        printf("%lu\n", (unsigned long)shown);
        return 0;
      }
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, NULL);
    }
    return 1;
  }
  const Window window = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "close") == 0) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False); /* processed before this client goes, not just written */
    return 0;
  }
  if (strcmp(argv[1], "pixel") == 0 && argc == 5) {
    const long pixel = read_pixel(display, window, atoi(argv[3]), atoi(argv[4]));
    if (pixel < 0) return 1;
    printf("%06lX\n", pixel);
    return 0;
  }
  if (strcmp(argv[1], "wait-pixel") == 0 && argc == 7) {
    const long wanted = strtol(argv[5], NULL, 16);
    const double start = now_ms(), limit = atof(argv[6]) * 1000;
    while (now_ms() - start < limit) {
      if (read_pixel(display, window, atoi(argv[3]), atoi(argv[4])) == wanted) {
        printf("%.1f\n", now_ms() - start);
        return 0;
      }
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, NULL);
    }
    return 1;
  }
  if (strcmp(argv[1], "extent") == 0 && argc == 5) {
    const int x = atoi(argv[3]), y = atoi(argv[4]);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image || x < 0 || y < 0 || x >= attributes.width || y >= attributes.height) return 1;
    const unsigned long colour = XGetPixel(image, x, y);
    int left = x, right = x, top = y, bottom = y;
    while (left > 0 && XGetPixel(image, left - 1, y) == colour) --left;
    while (right + 1 < attributes.width && XGetPixel(image, right + 1, y) == colour) ++right;
    while (top > 0 && XGetPixel(image, x, top - 1) == colour) --top;
    while (bottom + 1 < attributes.height && XGetPixel(image, x, bottom + 1) == colour) ++bottom;
    XDestroyImage(image);
    printf("%dx%d\n", right - left + 1, bottom - top + 1);
    return 0;
  }
  fprintf(stderr, "x11_probe: unknown command\n");
  return 2;
}
