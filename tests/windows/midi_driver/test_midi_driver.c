/* A MIDI driver for Wine that lets a test play the other end of a program's WinMM ports.
 *
 * Wine's winmm takes its MIDI driver from the module its audio device layer (mmdevapi)
 * selects: the names in HKCU\Software\Wine\Drivers "Audio" each name a "wine<name>.drv", and
 * the loadable one with the highest priority wins. This module is "winegridlumetest.drv": it
 * reports no audio endpoints, and its modMessage and midMessage serve the MIDI ports the test
 * names. Wine's own winmm still does the handle checks, the header bookkeeping and the
 * callbacks' dispatch, so the program under test runs unchanged.
 *
 * The environment says what to serve:
 *   GRIDLUME_TEST_MIDI_PORTS   port names separated by '|': each is an input and an output
 *   GRIDLUME_TEST_MIDI_BRIDGE  the UDP port on 127.0.0.1 where the test listens
 *   GRIDLUME_TEST_MIDI_LOCKED  the ports held by another program from the start, as digits
 *
 * One datagram per message. From the driver: 'H' (hello, once loaded), 'O' port bytes (what
 * the program sent, short or SysEx), 'E' text (an open or close, for the test's waits), 'K'
 * sequence (done with a command). From the test: 'I' port bytes (input, delivered to the
 * program from this driver's own thread), and the commands 'A' (away: the cable is pulled),
 * 'B' (back), 'L' (locked by another program: opens are refused) and 'F' (free), each as
 * letter, port, 4-byte sequence.
 *
 * Wine's winmm counts a driver's devices once per process, so a port that is away stays in
 * the list with an empty name (it is not the controller any more); opens and sends fail, and
 * a port that comes back is a new device: what was open before stays dead, as after a replug.
 */
// winsock2.h before windows.h, and the multimedia headers after it, which they need.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
// clang-format on
#include <stdlib.h>
#include <string.h>

BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                           DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

#define MAX_PORTS 4
#define NAME_SIZE 32

typedef struct {
  BOOL open;
  unsigned generation; /* the port's generation when opened: a replug makes it stale */
  MIDIOPENDESC desc;
  WORD flags;
} Opening;

typedef struct {
  Opening opening;
  BOOL started;
  MIDIHDR* queue;           /* SysEx buffers given by the program, in order */
  DWORD in_callback_thread; /* the thread calling the program, or 0 */
  DWORD started_at;
} Input;

typedef struct {
  char name[NAME_SIZE];
  BOOL away, locked;
  unsigned generation;
  Input input;
  Opening output;
} Port;

static CRITICAL_SECTION lock;
static CONDITION_VARIABLE callback_done;
static Port ports[MAX_PORTS];
static int port_count;
static SOCKET bridge = INVALID_SOCKET;
static struct sockaddr_in test_address;
static INIT_ONCE started_once = INIT_ONCE_STATIC_INIT;

static void tell_test(char kind, int port, const void* bytes, size_t size) {
  char datagram[1024];
  if (bridge == INVALID_SOCKET || size + 2 > sizeof datagram) return;
  datagram[0] = kind;
  datagram[1] = (char)port;
  memcpy(datagram + 2, bytes, size);
  sendto(bridge, datagram, (int)(size + 2), 0, (const struct sockaddr*)&test_address,
         sizeof test_address);
}

static void tell_event(const char* what, int port) {
  tell_test('E', port, what, strlen(what));
}

static BOOL usable(const Port* port, const Opening* opening) {
  return opening->open && !port->away && opening->generation == port->generation;
}

static void notify(const Opening* opening, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  DriverCallback(opening->desc.dwCallback, opening->flags, (HDRVR)opening->desc.hMidi, message,
                 opening->desc.dwInstance, param1, param2);
}

/* Calls the program about `input` outside the lock (its callback may call back in, e.g. to
 * queue a buffer); a close waits for it. Entered and left with the lock held. */
static void call_program(Input* input, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  const Opening opening = input->opening;
  input->in_callback_thread = GetCurrentThreadId();
  LeaveCriticalSection(&lock);
  notify(&opening, message, param1, param2);
  EnterCriticalSection(&lock);
  input->in_callback_thread = 0;
  WakeAllConditionVariable(&callback_done);
}

static void deliver(int index, const unsigned char* bytes, size_t size) {
  EnterCriticalSection(&lock);
  Port* port = &ports[index];
  Input* input = &port->input;
  if (usable(port, &input->opening) && input->started) {
    const DWORD stamp = GetTickCount() - input->started_at;
    if (bytes[0] != 0xF0) {
      DWORD packed = 0;
      memcpy(&packed, bytes, size < 4 ? size : 4);
      call_program(input, MIM_DATA, packed, stamp);
    } else if (input->queue) {
      MIDIHDR* header = input->queue;
      input->queue = header->lpNext;
      const size_t room = header->dwBufferLength;
      header->dwBytesRecorded = (DWORD)(size < room ? size : room);
      memcpy(header->lpData, bytes, header->dwBytesRecorded);
      header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
      call_program(input, MIM_LONGDATA, (DWORD_PTR)header, stamp);
    }
  }
  LeaveCriticalSection(&lock);
}

static void command(char letter, int index, const char* sequence) {
  EnterCriticalSection(&lock);
  Port* port = &ports[index];
  if (letter == 'A' && !port->away) {
    port->away = TRUE;
  } else if (letter == 'B' && port->away) {
    port->away = FALSE;
    ++port->generation;
  } else if (letter == 'L' || letter == 'F') {
    port->locked = letter == 'L';
  }
  LeaveCriticalSection(&lock);
  tell_test('K', index, sequence, 4);
}

/* The driver's own thread: takes what the test sends, and delivers input from here. */
static DWORD WINAPI bridge_thread(void* unused) {
  (void)unused;
  unsigned char datagram[1024];
  while (TRUE) {
    const int got = recv(bridge, (char*)datagram, sizeof datagram, 0);
    if (got == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAECONNRESET) continue; /* the test is not listening yet */
      return 0;
    }
    if (got < 2 || datagram[1] >= port_count) continue;
    if (datagram[0] == 'I' && got > 2) {
      deliver(datagram[1], datagram + 2, (size_t)got - 2);
    } else if (got == 6 && strchr("ABLF", datagram[0])) {
      command((char)datagram[0], datagram[1], (const char*)datagram + 2);
    }
  }
}

static BOOL CALLBACK start(INIT_ONCE* once, void* parameter, void** context) {
  (void)once, (void)parameter, (void)context;
  InitializeCriticalSection(&lock);
  InitializeConditionVariable(&callback_done);
  const char* names = getenv("GRIDLUME_TEST_MIDI_PORTS");
  const char* bridge_port = getenv("GRIDLUME_TEST_MIDI_BRIDGE");
  if (!names || !bridge_port) return TRUE; /* no test: no ports */
  for (const char* at = names; *at && port_count < MAX_PORTS;) {
    const char* end = strchr(at, '|');
    const size_t length = end ? (size_t)(end - at) : strlen(at);
    memcpy(ports[port_count].name, at, length < NAME_SIZE - 1 ? length : NAME_SIZE - 1);
    ++port_count;
    at += length + (end ? 1 : 0);
  }
  const char* locked = getenv("GRIDLUME_TEST_MIDI_LOCKED");
  for (; locked && *locked; ++locked)
    if (*locked >= '0' && *locked < '0' + port_count) ports[*locked - '0'].locked = TRUE;
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return TRUE;
  bridge = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  struct sockaddr_in own = {0};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  test_address = own;
  test_address.sin_port = htons((u_short)atoi(bridge_port));
  if (bind(bridge, (const struct sockaddr*)&own, sizeof own) != 0) return TRUE;
  CloseHandle(CreateThread(NULL, 0, bridge_thread, NULL, 0, NULL));
  tell_test('H', 0, "", 0);
  return TRUE;
}

static void started(void) {
  InitOnceExecuteOnce(&started_once, start, NULL, NULL);
}

static DWORD device_caps(UINT index, DWORD_PTR caps, DWORD_PTR size, BOOL output) {
  if (!caps) return MMSYSERR_INVALPARAM;
  EnterCriticalSection(&lock);
  WCHAR name[NAME_SIZE] = {0};
  if (!ports[index].away)
    MultiByteToWideChar(CP_UTF8, 0, ports[index].name, -1, name, NAME_SIZE - 1);
  LeaveCriticalSection(&lock);
  if (output) {
    MIDIOUTCAPSW filled = {0};
    filled.wMid = 0xFFFF; /* unmapped */
    filled.vDriverVersion = 0x0100;
    lstrcpynW(filled.szPname, name, MAXPNAMELEN);
    filled.wTechnology = MOD_MIDIPORT;
    memcpy((void*)caps, &filled, size < sizeof filled ? size : sizeof filled);
  } else {
    MIDIINCAPSW filled = {0};
    filled.wMid = 0xFFFF; /* unmapped */
    filled.vDriverVersion = 0x0100;
    lstrcpynW(filled.szPname, name, MAXPNAMELEN);
    memcpy((void*)caps, &filled, size < sizeof filled ? size : sizeof filled);
  }
  return MMSYSERR_NOERROR;
}

/* Opens `opening` of port `index`; with the lock held. */
static DWORD open_port(int index, Opening* opening, DWORD_PTR desc, DWORD_PTR flags) {
  Port* port = &ports[index];
  if (!desc) return MMSYSERR_INVALPARAM;
  if (port->away) return MIDIERR_NODEVICE;
  if (port->locked || usable(port, opening)) return MMSYSERR_ALLOCATED;
  opening->open = TRUE;
  opening->generation = port->generation;
  opening->desc = *(const MIDIOPENDESC*)desc;
  opening->flags = HIWORD(flags & CALLBACK_TYPEMASK);
  return MMSYSERR_NOERROR;
}

static DWORD prepare(DWORD_PTR header_address, BOOL prepared) {
  MIDIHDR* header = (MIDIHDR*)header_address;
  if (!header) return MMSYSERR_INVALPARAM;
  if (!prepared && (header->dwFlags & MHDR_INQUEUE)) return MIDIERR_STILLPLAYING;
  header->dwFlags = prepared ? (header->dwFlags | MHDR_PREPARED) & ~(MHDR_DONE | MHDR_INQUEUE)
                             : header->dwFlags & ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

/* What outputs (modMessage) and inputs (midMessage) answer alike: TRUE, with `result` set,
 * when `message` is one of those. */
static BOOL shared_message(BOOL output, UINT index, UINT message, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD* result) {
  started();
  if (message == DRVM_INIT || message == DRVM_EXIT) {
    *result = MMSYSERR_NOERROR;
  } else if (message == (output ? MODM_GETNUMDEVS : MIDM_GETNUMDEVS)) {
    *result = (DWORD)port_count;
  } else if ((int)index >= port_count) {
    *result = MMSYSERR_BADDEVICEID;
  } else if (message == (output ? MODM_GETDEVCAPS : MIDM_GETDEVCAPS)) {
    *result = device_caps(index, param1, param2, output);
  } else if (message == (output ? MODM_PREPARE : MIDM_PREPARE)) {
    *result = prepare(param1, TRUE);
  } else if (message == (output ? MODM_UNPREPARE : MIDM_UNPREPARE)) {
    *result = prepare(param1, FALSE);
  } else {
    return FALSE;
  }
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI
    modMessage(UINT index, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
  (void)user;
  DWORD result = MMSYSERR_NOERROR;
  if (shared_message(TRUE, index, message, param1, param2, &result)) return result;
  Port* port = &ports[index];
  switch (message) {
    case MODM_OPEN:
      EnterCriticalSection(&lock);
      result = open_port((int)index, &port->output, param1, param2);
      LeaveCriticalSection(&lock);
      if (result == MMSYSERR_NOERROR) {
        tell_event("open out", (int)index);
        notify(&port->output, MOM_OPEN, 0, 0);
      }
      return result;
    case MODM_CLOSE:
      EnterCriticalSection(&lock);
      port->output.open = FALSE;
      LeaveCriticalSection(&lock);
      tell_event("close out", (int)index);
      notify(&port->output, MOM_CLOSE, 0, 0);
      return MMSYSERR_NOERROR;
    case MODM_DATA: {
      const unsigned char status = (unsigned char)param1;
      const size_t size = status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2 ? 3
                          : status < 0xE0 || status == 0xF1 || status == 0xF3                  ? 2
                                                                                               : 1;
      EnterCriticalSection(&lock);
      result = usable(port, &port->output) ? MMSYSERR_NOERROR : MIDIERR_NODEVICE;
      LeaveCriticalSection(&lock);
      if (result == MMSYSERR_NOERROR) tell_test('O', (int)index, &param1, size);
      return result;
    }
    case MODM_LONGDATA: {
      MIDIHDR* header = (MIDIHDR*)param1;
      if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
      if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
      EnterCriticalSection(&lock);
      result = usable(port, &port->output) ? MMSYSERR_NOERROR : MIDIERR_NODEVICE;
      LeaveCriticalSection(&lock);
      if (result != MMSYSERR_NOERROR) return result;
      tell_test('O', (int)index, header->lpData, header->dwBufferLength);
      header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
      notify(&port->output, MOM_DONE, param1, 0);
      return MMSYSERR_NOERROR;
    }
    case MODM_RESET:
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

/* Hands every queued buffer back, empty; with the lock held. */
static void return_buffers(Input* input) {
  while (input->queue) {
    MIDIHDR* header = input->queue;
    input->queue = header->lpNext;
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    call_program(input, MIM_LONGDATA, (DWORD_PTR)header, 0);
  }
}

__declspec(dllexport) DWORD WINAPI
    midMessage(UINT index, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
  (void)user;
  DWORD result = MMSYSERR_NOERROR;
  if (shared_message(FALSE, index, message, param1, param2, &result)) return result;
  Port* port = &ports[index];
  Input* input = &port->input;
  switch (message) {
    case MIDM_OPEN:
      EnterCriticalSection(&lock);
      result = open_port((int)index, &input->opening, param1, param2);
      if (result == MMSYSERR_NOERROR) {
        input->started = FALSE;
        input->queue = NULL;
      }
      LeaveCriticalSection(&lock);
      if (result == MMSYSERR_NOERROR) {
        tell_event("open in", (int)index);
        notify(&input->opening, MIM_OPEN, 0, 0);
      }
      return result;
    case MIDM_CLOSE: {
      EnterCriticalSection(&lock);
      if (input->queue) {
        LeaveCriticalSection(&lock);
        return MIDIERR_STILLPLAYING;
      }
      input->started = FALSE;
      /* A call to the program in flight finishes first, unless this is that call. */
      while (input->in_callback_thread && input->in_callback_thread != GetCurrentThreadId())
        SleepConditionVariableCS(&callback_done, &lock, INFINITE);
      input->opening.open = FALSE;
      const Opening closed = input->opening;
      LeaveCriticalSection(&lock);
      tell_event("close in", (int)index);
      notify(&closed, MIM_CLOSE, 0, 0);
      return MMSYSERR_NOERROR;
    }
    case MIDM_ADDBUFFER: {
      MIDIHDR* header = (MIDIHDR*)param1;
      if (!header || !header->lpData || !header->dwBufferLength) return MMSYSERR_INVALPARAM;
      if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
      if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
      EnterCriticalSection(&lock);
      header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
      header->dwBytesRecorded = 0;
      header->lpNext = NULL;
      MIDIHDR** last = &input->queue;
      while (*last) last = &(*last)->lpNext;
      *last = header;
      LeaveCriticalSection(&lock);
      return MMSYSERR_NOERROR;
    }
    case MIDM_START:
      EnterCriticalSection(&lock);
      input->started = TRUE;
      input->started_at = GetTickCount();
      LeaveCriticalSection(&lock);
      tell_event("start in", (int)index);
      return MMSYSERR_NOERROR;
    case MIDM_STOP:
      EnterCriticalSection(&lock);
      input->started = FALSE;
      LeaveCriticalSection(&lock);
      return MMSYSERR_NOERROR;
    case MIDM_RESET:
      EnterCriticalSection(&lock);
      input->started = FALSE;
      return_buffers(input);
      LeaveCriticalSection(&lock);
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

/* winmm opens the module as an installable driver first. */
__declspec(dllexport) LRESULT WINAPI
    DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
      return 1;
    default:
      return DefDriverProc(id, driver, message, param1, param2);
  }
}

/* What mmdevapi asks of every audio driver. There are no audio endpoints. */
enum { PRIORITY_PREFERRED = 3 };
__declspec(dllexport) int WINAPI GetPriority(void) {
  return PRIORITY_PREFERRED;
}
__declspec(dllexport) HRESULT WINAPI
    GetEndpointIDs(int flow, WCHAR*** ids, GUID** guids, UINT* count, UINT* default_index) {
  (void)flow;
  *ids = NULL;
  *guids = NULL;
  *count = 0;
  *default_index = 0;
  return S_OK;
}
__declspec(dllexport) HRESULT WINAPI GetAudioEndpoint(void* guid, void* device, void** client) {
  (void)guid, (void)device;
  *client = NULL;
  return E_NOTIMPL;
}
__declspec(dllexport) HRESULT WINAPI GetAudioSessionManager(void* device, void** manager) {
  (void)device;
  *manager = NULL;
  return E_NOTIMPL;
}
