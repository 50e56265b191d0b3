/* What the sequencer shim and the fixture's daemon say to each other over the shim's control
   socket: one request, one reply, each a SOCK_SEQPACKET message. C, for the shim. */
#ifndef GRIDLUME_TEST_SEQ_WIRE_H
#define GRIDLUME_TEST_SEQ_WIRE_H

#include <stdint.h>

enum seq_wire_op {
  SEQ_WIRE_OPEN = 1,  /* argument: the card to pose as (-1: a user client); the reply
                         carries the client's end of its event socket (SCM_RIGHTS) */
  SEQ_WIRE_IOCTL = 2, /* argument: the request; payload: the argument's bytes */
  SEQ_WIRE_WRITE = 3, /* payload: the bytes written */
};

struct seq_wire_request {
  uint32_t op;
  int32_t pid;
  int64_t argument;
  /* payload follows */
};

struct seq_wire_reply {
  int64_t result; /* as the system call returns it, or -errno */
  /* for an ioctl, the argument's bytes as the call leaves them follow */
};

/* The kernel keeps flags in the top bits of a variable-length event's data.ext.len. */
#define SEQ_EXT_LENGTH(len) ((len)&0x3fffffffu)

/* The largest payload: writes are split to fit (the kernel handles a write event by event). */
#define SEQ_WIRE_MAX_PAYLOAD (64 * 1024)

#endif
