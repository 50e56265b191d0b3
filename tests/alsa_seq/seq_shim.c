/* LD_PRELOAD library of the test sequencer: opening /dev/snd/seq connects to the daemon named
   by GRIDLUME_TEST_SEQ (a socket path) and returns the client's end of its event socket, so
   that read, poll and fcntl work on it as they do on the device. ioctl and write on that
   descriptor go to the daemon as request and reply (the kernel, too, delivers an event inside
   write); close ends the client. GRIDLUME_TEST_SEQ_CARD=N makes the client sound card N's
   kernel client (16 + 4 * N). Without GRIDLUME_TEST_SEQ, or with no daemon listening, the
   device is missing (ENOENT), as on a machine without the sequencer. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sound/asequencer.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "seq_wire.h"

#define SEQ_DEVICE "/dev/snd/seq"
#define FD_LIMIT 4096

static struct {
  int control; /* 0: not a sequencer descriptor; else the control socket + 1 */
  pthread_mutex_t lock;
} clients[FD_LIMIT];
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int control_of(int fd) {
  if (fd < 0 || fd >= FD_LIMIT) return -1;
  return __atomic_load_n(&clients[fd].control, __ATOMIC_ACQUIRE) - 1;
}

static const char* daemon_path(void) {
  return getenv("GRIDLUME_TEST_SEQ");
}

static int is_device(const char* path) {
  return path && strcmp(path, SEQ_DEVICE) == 0;
}

/* One request and its reply; the reply's bytes beyond the result go to `out`. */
static long long call(int fd, int control, uint32_t op, long long argument, const void* payload,
                      size_t size, void* out, size_t out_size, int* passed_fd) {
  char request[sizeof(struct seq_wire_request) + SEQ_WIRE_MAX_PAYLOAD];
  struct seq_wire_request head = {op, (int32_t)getpid(), argument};
  if (size > SEQ_WIRE_MAX_PAYLOAD) return -EMSGSIZE;
  memcpy(request, &head, sizeof head);
  if (size) memcpy(request + sizeof head, payload, size);
  char reply[sizeof(struct seq_wire_reply) + SEQ_WIRE_MAX_PAYLOAD];
  char control_bytes[CMSG_SPACE(sizeof(int))];
  struct iovec vector = {reply, sizeof reply};
  struct msghdr message = {0};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control_bytes;
  message.msg_controllen = sizeof control_bytes;
  ssize_t got;
  if (fd >= 0) pthread_mutex_lock(&clients[fd].lock);
  if (send(control, request, sizeof head + size, MSG_NOSIGNAL) < 0) {
    got = -1;
  } else {
    do got = recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
  }
  if (fd >= 0) pthread_mutex_unlock(&clients[fd].lock);
  if (got < (ssize_t)sizeof(struct seq_wire_reply)) return -(got < 0 ? errno : EPIPE);
  struct seq_wire_reply result;
  memcpy(&result, reply, sizeof result);
  if (out && (size_t)got >= sizeof result + out_size) memcpy(out, reply + sizeof result, out_size);
  if (passed_fd) {
    *passed_fd = -1;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_type == SCM_RIGHTS)
      memcpy(passed_fd, CMSG_DATA(header), sizeof(int));
  }
  return result.result;
}

static int open_sequencer(int flags) {
  const char* path = daemon_path();
  if (!path || strlen(path) >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
    errno = ENOENT;
    return -1;
  }
  int control = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (control < 0) return -1;
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strcpy(address.sun_path, path);
  if (connect(control, (struct sockaddr*)&address, sizeof address) < 0) {
    REAL(close)(control);
    errno = ENOENT;
    return -1;
  }
  const char* card = getenv("GRIDLUME_TEST_SEQ_CARD");
  int events = -1;
  const long long result =
      call(-1, control, SEQ_WIRE_OPEN, card && *card ? atoi(card) : -1, NULL, 0, NULL, 0, &events);
  if (result < 0 || events < 0 || events >= FD_LIMIT) {
    if (events >= 0) REAL(close)(events);
    REAL(close)(control);
    errno = result < 0 ? (int)-result : EMFILE;
    return -1;
  }
  if (!(flags & O_CLOEXEC)) fcntl(events, F_SETFD, 0);
  if (flags & O_NONBLOCK) fcntl(events, F_SETFL, fcntl(events, F_GETFL) | O_NONBLOCK);
  pthread_mutex_lock(&table_lock);
  pthread_mutex_init(&clients[events].lock, NULL);
  __atomic_store_n(&clients[events].control, control + 1, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&table_lock);
  return events;
}

static mode_t mode_of(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  if (is_device(path)) return open_sequencer(flags);
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  if (is_device(path)) return open_sequencer(flags);
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return REAL(open64)(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  if (is_device(path)) return open_sequencer(flags);
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return REAL(openat)(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  if (is_device(path)) return open_sequencer(flags);
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return REAL(openat64)(folder, path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (is_device(path)) return open_sequencer(flags);
  return REAL(__open_2)(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (is_device(path)) return open_sequencer(flags);
  return REAL(__open64_2)(path, flags);
}

int access(const char* path, int mode) {
  if (!is_device(path)) return REAL(access)(path, mode);
  const char* socket_path = daemon_path();
  if (socket_path && REAL(access)(socket_path, F_OK) == 0) return 0;
  errno = ENOENT;
  return -1;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int control = control_of(fd);
  if (control < 0) return REAL(ioctl)(fd, request, argument);
  const size_t size = _IOC_SIZE(request);
  /* The whole argument comes back: some requests declared write-only return results too. */
  const long long result = call(fd, control, SEQ_WIRE_IOCTL, (long long)request, argument,
                                argument ? size : 0, argument, argument ? size : 0, NULL);
  if (result < 0) {
    errno = (int)-result;
    return -1;
  }
  return (int)result;
}

/* The length of the event at `bytes`, its variable data included, as written (unpadded). */
static size_t event_length(const unsigned char* bytes, size_t available) {
  struct snd_seq_event event;
  if (available < sizeof event) return available;
  memcpy(&event, bytes, sizeof event);
  if ((event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) != SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
    return sizeof event;
  return sizeof event + SEQ_EXT_LENGTH(event.data.ext.len);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  const int control = control_of(fd);
  if (control < 0) return REAL(write)(fd, buffer, size);
  /* In parts of whole events, each part no larger than a message may be. */
  const unsigned char* bytes = buffer;
  size_t written = 0;
  while (written < size) {
    size_t part = 0;
    while (written + part < size) {
      const size_t next = event_length(bytes + written + part, size - written - part);
      if (part > 0 && part + next > SEQ_WIRE_MAX_PAYLOAD) break;
      part += next;
    }
    const long long result =
        call(fd, control, SEQ_WIRE_WRITE, 0, bytes + written, part, NULL, 0, NULL);
    if (result < 0) {
      if (written) return (ssize_t)written;
      errno = (int)-result;
      return -1;
    }
    written += (size_t)result;
    if ((size_t)result < part) break;
  }
  return (ssize_t)written;
}

int close(int fd) {
  const int control = control_of(fd);
  if (control >= 0) {
    pthread_mutex_lock(&table_lock);
    __atomic_store_n(&clients[fd].control, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&table_lock);
    REAL(close)(control);
  }
  return REAL(close)(fd);
}
